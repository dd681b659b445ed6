// Whether the I420 frame that a channel header describes lies within the mapping.
#pragma once

#include <cstdint>

// The planes follow the 36-byte header.
constexpr int64_t kFramePlanesOffset = 36;

// Height as the header states it, sign ignored; a height whose absolute value
// does not fit an int32 reads as 0, which no frame passes.
inline int32_t AbsoluteHeight(int32_t height) {
    if (height == INT32_MIN) return 0;
    return height < 0 ? -height : height;
}

// Offsets of the U and V planes from the mapping's start.
inline int64_t UPlaneOffset(int32_t height, int32_t stride_y) {
    return kFramePlanesOffset + int64_t(height) * stride_y;
}
inline int64_t VPlaneOffset(int32_t height, int32_t stride_y, int32_t stride_u) {
    return UPlaneOffset(height, stride_y) + int64_t(height) * stride_u / 2;
}

// True when every row that the conversion reads ends within `map_size` bytes.
// Taken in 64 bits: each field is below 2^31, so no product or sum overflows.
inline bool FrameLiesWithinMapping(int32_t width, int32_t height, int32_t stride_y, int32_t stride_u,
                                   int32_t stride_v, int64_t map_size) {
    if (width <= 0 || height <= 0 || stride_y <= 0 || stride_u <= 0 || stride_v <= 0) return false;
    const int32_t chroma_width = width / 2 + width % 2;
    if (stride_y < width || stride_u < chroma_width || stride_v < chroma_width) return false;
    const int64_t chroma_rows = height / 2 + height % 2;
    return UPlaneOffset(height, stride_y) + chroma_rows * stride_u <= map_size &&
           VPlaneOffset(height, stride_y, stride_u) + chroma_rows * stride_v <= map_size;
}
