/*
 * Places a frame in a view and fills 32-bit pixel buffers for the 2D path. The two Compute
 * functions reject any side below 1 and turn the aspect ratios into geometry. ScaleLetterbox
 * scales the whole frame into part of the view, ScaleCentreCrop scales a centred cut-out over all
 * of it, and DrawBlackBorder can then frame the result.
 */
#include "FrameScale.h"

#include <cstring>

#include "libyuv/convert_argb.h"
#include "libyuv/scale_argb.h"

namespace {

// Products of a view side and a frame side can pass 2^31; the quotients cannot
// (each is below the view's or the frame's own side).
int32_t MulDiv(int32_t a, int32_t b, int32_t c) { return static_cast<int32_t>(int64_t(a) * b / c); }

// The offset is computed in 64 bits, so row x width x 4 does not overflow int32 on large images.
uint32_t* Row(uint8_t* pixels, int32_t width, int32_t row) {
    return reinterpret_cast<uint32_t*>(pixels + int64_t(row) * width * 4);
}

// Byte 3 is alpha in both byte orders, so on a zero-filled pixel this leaves opaque black.
void SetAlpha(uint8_t* pixel) { pixel[3] = 0xFF; }

}  // namespace

bool ComputeLetterbox(int32_t W, int32_t H, int32_t w, int32_t h, LetterboxGeometry* out) {
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return false;
    LetterboxGeometry g = {};
    // Compares the ratios by cross-multiplying. View 640x360 with frame 480x360 gives 172800 <
    // 230400, so the frame is narrower, with sw = 480 and x0 = (640 - 480 + 1) / 2 = 80. Equal
    // ratios take the other branch, with sh = H and y0 = 0.
    g.narrower = int64_t(H) * w < int64_t(W) * h;
    if (g.narrower) {
        g.sw = MulDiv(H, w, h);
        g.sh = H;
        g.x0 = (W - g.sw + 1) / 2;
    } else {
        g.sw = W;
        g.sh = MulDiv(W, h, w);
        g.y0 = (H - g.sh + 1) / 2;
    }
    *out = g;
    return true;
}

bool ComputeCrop(int32_t W, int32_t H, int32_t w, int32_t h, CropGeometry* out) {
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return false;
    CropGeometry g = {};
    // A frame narrower than the view keeps its full width and loses height. View 640x360 with
    // frame 480x360 gives kh = 360 x 480 / 640 = 270 and y = 45.
    if (int64_t(H) * w < int64_t(W) * h) {
        g.kw = w;
        g.kh = MulDiv(H, w, W);
        g.y = (h - g.kh + 1) / 2;
    } else {
        g.kw = MulDiv(W, h, H);
        g.kh = h;
        g.x = (w - g.kw + 1) / 2;
    }
    *out = g;
    return true;
}

void ConvertI420(const uint8_t* y, int32_t stride_y, const uint8_t* u, int32_t stride_u, const uint8_t* v,
                 int32_t stride_v, uint8_t* dst, int32_t width, int32_t height, bool bgra) {
    // libyuv names pixels by a 32-bit word: its "ARGB" is B, G, R, A in memory.
    if (bgra)
        libyuv::I420ToARGB(y, stride_y, u, stride_u, v, stride_v, dst, width * 4, width, height);
    else
        libyuv::I420ToABGR(y, stride_y, u, stride_u, v, stride_v, dst, width * 4, width, height);
}

void ScaleLetterbox(uint8_t* dst, int32_t W, int32_t H, const uint8_t* src, int32_t w, int32_t h,
                    const LetterboxGeometry& g) {
    if (g.narrower) {
        // Scaled to the start of every row, then moved right by the left bar.
        libyuv::ARGBScale(src, w * 4, w, h, dst, W * 4, g.sw, H, libyuv::kFilterBox);
        for (int32_t r = 0; r < H; ++r) {
            uint32_t* row = Row(dst, W, r);
            // memmove, because the source and destination ranges overlap within the row.
            if (g.x0 > 0) std::memmove(row + g.x0, row, size_t(g.sw) * 4);
            for (int32_t c = 0; c < g.x0; ++c) row[c] = kOpaqueBlack;
            // Right bar: columns past x0 + sw were not written by the scale and stay zero, so
            // setting alpha makes them black.
            for (int32_t c = W - g.x0; c < W; ++c) SetAlpha(reinterpret_cast<uint8_t*>(row + c));
        }
        return;
    }
    for (int32_t r = 0; r < g.y0; ++r) {
        uint8_t* top = reinterpret_cast<uint8_t*>(Row(dst, W, r));
        uint8_t* bottom = reinterpret_cast<uint8_t*>(Row(dst, W, H - 1 - r));
        for (int32_t c = 0; c < W; ++c) {
            SetAlpha(top + c * 4);
            SetAlpha(bottom + c * 4);
        }
    }
    // Scaled after the bars. With an odd surplus the bottom bar is one row shorter, so the loop's
    // last bottom row is the image's last row, and this scale overwrites it.
    libyuv::ARGBScale(src, w * 4, w, h, reinterpret_cast<uint8_t*>(Row(dst, W, g.y0)), W * 4, W, g.sh,
                      libyuv::kFilterBox);
}

void ScaleCentreCrop(uint8_t* dst, int32_t W, int32_t H, const uint8_t* src, int32_t w, const CropGeometry& g,
                     uint8_t* cut) {
    // Gathers the cut-out rows, which lie w x 4 bytes apart in src, into cut packed at kw x 4
    // bytes per row.
    for (int32_t r = 0; r < g.kh; ++r)
        std::memcpy(cut + int64_t(r) * g.kw * 4, src + (int64_t(g.y) + r) * w * 4 + int64_t(g.x) * 4,
                    size_t(g.kw) * 4);
    libyuv::ARGBScale(cut, g.kw * 4, g.kw, g.kh, dst, W * 4, W, H, libyuv::kFilterBox);
}

void DrawBlackBorder(uint8_t* pixels, int32_t W, int32_t H) {
    if (W <= 0 || H <= 0) return;
    uint32_t* first = Row(pixels, W, 0);
    uint32_t* last = Row(pixels, W, H - 1);
    for (int32_t c = 0; c < W; ++c) first[c] = last[c] = kOpaqueBlack;
    for (int32_t r = 0; r < H; ++r) {
        uint32_t* row = Row(pixels, W, r);
        // When W is 1, both writes hit the same pixel.
        row[0] = row[W - 1] = kOpaqueBlack;
    }
}
