// Pixel work of the 2D drawing path: I420 conversion, letterbox and centre-crop
// geometry and scaling, and the black border. Pixels are 32-bit, rows 4 x width
// bytes apart; opaque black is 0xFF000000 in both byte orders.
#pragma once

#include <cstdint>

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Letterbox of a w x h frame in a W x H view. A frame narrower than the view is
// drawn sw x H at column x0; otherwise W x sh at row y0. An odd surplus gives the
// left or top bar the extra pixel.
struct LetterboxGeometry {
    bool narrower;
    int32_t x0, y0, sw, sh;
};
bool ComputeLetterbox(int32_t W, int32_t H, int32_t w, int32_t h, LetterboxGeometry* out);

// Centre cut-out of a w x h frame with the view's aspect ratio: kw x kh pixels at (x, y).
struct CropGeometry {
    int32_t x, y, kw, kh;
};
bool ComputeCrop(int32_t W, int32_t H, int32_t w, int32_t h, CropGeometry* out);

// Converts an I420 frame to 32-bit pixels: B, G, R, A in memory when `bgra`,
// else R, G, B, A.
void ConvertI420(const uint8_t* y, int32_t stride_y, const uint8_t* u, int32_t stride_u, const uint8_t* v,
                 int32_t stride_v, uint8_t* dst, int32_t width, int32_t height, bool bgra);

// Draws the whole frame letterboxed into a zero-filled W x H destination.
void ScaleLetterbox(uint8_t* dst, int32_t W, int32_t H, const uint8_t* src, int32_t w, int32_t h,
                    const LetterboxGeometry& g);

// Copies the cut-out into `cut` (room for kw x kh pixels) and scales it over the
// whole W x H destination.
void ScaleCentreCrop(uint8_t* dst, int32_t W, int32_t H, const uint8_t* src, int32_t w, const CropGeometry& g,
                     uint8_t* cut);

// Sets the first and last row and column of a W x H image to opaque black.
void DrawBlackBorder(uint8_t* pixels, int32_t W, int32_t H);
