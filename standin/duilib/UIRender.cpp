/*
 * A software renderer on a 32-bit top-down DIB section whose pixels are premultiplied ARGB.
 * Rectangles, bilinear-scaled images and GDI text are all composed with source-over blending, so
 * the result can go to a layered window unchanged. Images are decoded with WIC into the same
 * premultiplied BGRA layout. Text is rendered white on black into a scratch surface, and its
 * brightness becomes the coverage of the colour. Until Reset succeeds, every draw call returns
 * without effect.
 */
#include "UIRender.h"

#include <wincodec.h>

#include <algorithm>

#include "win_raii.h"

namespace DuiLib {
namespace {

// Source-over for premultiplied pixels: dst times (255 minus source alpha), rounded and divided by
// 256, plus src. Red and blue, then alpha and green, are done two channels per multiply. Alpha 0
// keeps dst, and 255 replaces it.
inline uint32_t Blend(uint32_t dst, uint32_t src) {
    uint32_t sa = src >> 24;
    if (sa == 0) return dst;
    if (sa == 255) return src;
    uint32_t inv = 255 - sa;
    uint32_t rb = ((dst & 0x00FF00FF) * inv + 0x00800080) >> 8 & 0x00FF00FF;
    uint32_t ag = ((dst >> 8) & 0x00FF00FF) * inv + 0x00800080;
    ag = ag & 0xFF00FF00;
    return src + (rb | ag);
}

// Premultiplied pixel of an ARGB colour at the given coverage (0..255).
inline uint32_t Premultiply(DWORD argb, uint32_t coverage) {
    // Example: 0x80FF0000 at full coverage gives alpha 128 and red 128, that is 0x80800000;
    // coverage 0 gives 0.
    uint32_t a = ((argb >> 24) * coverage + 127) / 255;
    uint32_t r = (((argb >> 16) & 0xFF) * a + 127) / 255;
    uint32_t g = (((argb >> 8) & 0xFF) * a + 127) / 255;
    uint32_t b = ((argb & 0xFF) * a + 127) / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

bool Intersect(RECT& out, const RECT& a, const RECT& b) {
    return ::IntersectRect(&out, &a, &b) != FALSE;
}

// f of 0 gives p and f of 256 gives q, two channels per multiply as in Blend.
uint32_t Lerp(uint32_t p, uint32_t q, uint32_t f) {  // f in 0..256
    uint32_t rb = ((p & 0x00FF00FF) * (256 - f) + (q & 0x00FF00FF) * f) >> 8 & 0x00FF00FF;
    uint32_t ag = (((p >> 8) & 0x00FF00FF) * (256 - f) + ((q >> 8) & 0x00FF00FF) * f) & 0xFF00FF00;
    return rb | ag;
}

}  // namespace

bool DecodeImage(const std::vector<uint8_t>& bytes, CImageData& out) {
    // The cap keeps the byte count within the DWORD passed to InitializeFromMemory.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return false;
    qb::ComInit com;  // the caller's thread may have none yet
    qb::ComPtr<IWICImagingFactory> factory;
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, factory.put_void())))
        return false;
    qb::ComPtr<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.put()))) return false;
    if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size()))))
        return false;
    qb::ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.put())))
        return false;
    qb::ComPtr<IWICBitmapFrameDecode> frame;
    // Only the first frame is used, so a multi-frame image shows its first image.
    if (FAILED(decoder->GetFrame(0, frame.put()))) return false;
    qb::ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.put()))) return false;
    // Converted to premultiplied BGRA, the layout the surface blends directly.
    if (FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return false;
    UINT w = 0, h = 0;
    // The 8192 cap keeps the stride and the buffer's byte count within UINT: 8192 × 8192 × 4 bytes
    // is 256 MiB.
    if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > 8192 || h > 8192) return false;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    if (FAILED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(pixels.data()))))
        return false;
    // out is written only on success.
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.pixels = std::move(pixels);
    return true;
}

CRenderSurface::~CRenderSurface() { Release(); }

void CRenderSurface::Release() {
    // The original bitmap goes back into the DC before the DC is deleted, so the DIB section is no
    // longer selected when it is deleted. Every field is reset, so Release may run again.
    if (dc_) {
        ::SelectObject(dc_, oldBitmap_);
        ::DeleteDC(dc_);
    }
    if (bitmap_) ::DeleteObject(bitmap_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    oldBitmap_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
}

bool CRenderSurface::Reset(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // The same size keeps the existing bitmap and only clears it.
    if (width != width_ || height != height_) {
        Release();
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
        bmi.bmiHeader.biWidth = width;
        // Row 0 is the top, matching the bits_ + y * width_ indexing used by every drawing method.
        bmi.bmiHeader.biHeight = -height;  // top-down
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = ::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The previous surface is already released here, so after a failure the surface stays
        // empty.
        if (!bitmap_) return false;
        dc_ = ::CreateCompatibleDC(nullptr);
        if (!dc_) {
            Release();
            return false;
        }
        oldBitmap_ = ::SelectObject(dc_, bitmap_);
        bits_ = static_cast<uint32_t*>(bits);
        width_ = width;
        height_ = height;
    }
    ::GdiFlush();
    // Queued GDI work on the bitmap is flushed first; the pixels then become transparent black.
    std::fill(bits_, bits_ + static_cast<size_t>(width_) * height_, 0u);
    return true;
}

void CRenderSurface::FillRect(const RECT& rc, DWORD argb, const RECT& clip) {
    RECT bounds = {0, 0, width_, height_}, area;
    // Draws only where the rectangle, the clip and the surface overlap.
    if (!bits_ || !Intersect(area, rc, clip) || !Intersect(area, area, bounds)) return;
    uint32_t src = Premultiply(argb, 255);
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = bits_ + static_cast<size_t>(y) * width_;
        for (int x = area.left; x < area.right; ++x) row[x] = Blend(row[x], src);
    }
}

void CRenderSurface::DrawImage(const CImageData& image, const RECT& dest, const RECT& clip) {
    RECT bounds = {0, 0, width_, height_}, area;
    int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    if (!bits_ || image.pixels.empty() || dw <= 0 || dh <= 0) return;
    if (!Intersect(area, dest, clip) || !Intersect(area, area, bounds)) return;
    // An unscaled image copies its pixels directly; otherwise each target pixel is sampled
    // bilinearly.
    const bool same = dw == image.width && dh == image.height;
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = bits_ + static_cast<size_t>(y) * width_;
        // Source position in 8-bit fixed point, pixel centres aligned.
        int64_t sy = ((static_cast<int64_t>(y - dest.top) * 2 + 1) * image.height * 128) / dh - 128;
        // Example: a 2-row image drawn 4 rows high maps target rows 0 to 3 to -64 (clamped to 0),
        // 64, 192 and 320 (clamped to 256), so target row 1 lies a quarter of the way from source
        // row 0 to row 1.
        sy = std::clamp<int64_t>(sy, 0, static_cast<int64_t>(image.height - 1) * 256);
        // On the last row y1 repeats y0, so no row past the image is read.
        int y0 = static_cast<int>(sy >> 8), y1 = std::min(y0 + 1, image.height - 1);
        uint32_t fy = static_cast<uint32_t>(sy & 0xFF);
        for (int x = area.left; x < area.right; ++x) {
            uint32_t px;
            if (same) {
                px = image.pixels[static_cast<size_t>(y - dest.top) * image.width + (x - dest.left)];
            } else {
                int64_t sx = ((static_cast<int64_t>(x - dest.left) * 2 + 1) * image.width * 128) / dw - 128;
                sx = std::clamp<int64_t>(sx, 0, static_cast<int64_t>(image.width - 1) * 256);
                int x0 = static_cast<int>(sx >> 8), x1 = std::min(x0 + 1, image.width - 1);
                uint32_t fx = static_cast<uint32_t>(sx & 0xFF);
                const uint32_t* r0 = &image.pixels[static_cast<size_t>(y0) * image.width];
                const uint32_t* r1 = &image.pixels[static_cast<size_t>(y1) * image.width];
                px = Lerp(Lerp(r0[x0], r0[x1], fx), Lerp(r1[x0], r1[x1], fx), fy);
            }
            row[x] = Blend(row[x], px);
        }
    }
}

void CRenderSurface::DrawText(HFONT font, DWORD argb, const std::wstring& text, const RECT& rc, UINT style,
                              const RECT& clip) {
    RECT bounds = {0, 0, width_, height_}, area;
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (!bits_ || text.empty() || w <= 0 || h <= 0) return;
    if (!Intersect(area, rc, clip) || !Intersect(area, area, bounds)) return;

    // White text on black in a scratch bitmap gives the coverage of each pixel.
    CRenderSurface mask;
    // The mask is the size of the text rect, so its pixel 0,0 lies at rc's top-left corner.
    if (!mask.Reset(w, h)) return;
    HGDIOBJ oldFont = ::SelectObject(mask.dc_, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(mask.dc_, TRANSPARENT);
    ::SetTextColor(mask.dc_, RGB(255, 255, 255));
    RECT box = {0, 0, w, h};
    // The measuring and no-clip flags are removed, since the text must really be drawn into the
    // mask and cannot go past it.
    UINT flags = style & ~(DT_CALCRECT | DT_NOCLIP);
    if (flags & DT_WORDBREAK) {
        // Wrapped text: DrawText aligns only single lines vertically, so place the block here.
        flags &= ~DT_SINGLELINE;
        if (flags & (DT_VCENTER | DT_BOTTOM)) {
            RECT calc = box;
            ::DrawTextW(mask.dc_, text.c_str(), static_cast<int>(text.size()), &calc,
                        (flags & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
            int th = calc.bottom - calc.top;
            // Example: a 40-pixel block in a 100-pixel rect starts at 30 when centred and at 60 at
            // the bottom; a block taller than the rect stays at the top.
            if (th < h) box.top = (flags & DT_BOTTOM) ? h - th : (h - th) / 2;
        }
        flags &= ~(DT_VCENTER | DT_BOTTOM);
    }
    ::DrawTextW(mask.dc_, text.c_str(), static_cast<int>(text.size()), &box, flags);
    ::GdiFlush();
    ::SelectObject(mask.dc_, oldFont);

    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = bits_ + static_cast<size_t>(y) * width_;
        const uint32_t* mrow = mask.bits_ + static_cast<size_t>(y - rc.top) * w;
        for (int x = area.left; x < area.right; ++x) {
            uint32_t m = mrow[x - rc.left];
            // Coverage is the mean of the three channels, so text smoothed per channel still gives
            // a single alpha; 0 leaves the pixel untouched.
            uint32_t coverage = (((m >> 16) & 0xFF) + ((m >> 8) & 0xFF) + (m & 0xFF)) / 3;
            if (coverage) row[x] = Blend(row[x], Premultiply(argb, coverage));
        }
    }
}

namespace {
int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Returning 0 stops the enumeration at the first match.
    return 0;
}

bool FaceExists(HDC dc, const std::wstring& face) {
    // A face name of 32 characters or more cannot fit a LOGFONT and counts as missing.
    if (face.empty() || face.size() >= LF_FACESIZE) return false;
    LOGFONTW lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    ::EnumFontFamiliesExW(dc, &lf, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}
}  // namespace

std::wstring ResolveFontFace(const std::wstring& face) {
    static const wchar_t* const kFallbacks[] = {L"Microsoft YaHei", L"WenQuanYi Micro Hei",
                                                L"WenQuanYi Zen Hei", L"Noto Sans CJK SC",
                                                L"SimSun", L"Tahoma"};
    HDC dc = ::CreateCompatibleDC(nullptr);
    if (!dc) return face;
    std::wstring result = face;
    // An installed face is returned unchanged; otherwise the first installed fallback in list
    // order. When none is installed, or no DC could be made, the name comes back as given.
    if (!FaceExists(dc, face)) {
        for (const wchar_t* candidate : kFallbacks) {
            if (FaceExists(dc, candidate)) {
                result = candidate;
                break;
            }
        }
    }
    ::DeleteDC(dc);
    return result;
}

}  // namespace DuiLib
