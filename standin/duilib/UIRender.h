// Drawing inside the library: a 32-bit premultiplied BGRA surface that the window
// shows (per-pixel alpha for layered windows), PNG decoding through WIC and text
// drawn with GDI as coverage and blended in the text colour.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace DuiLib {

// A decoded image: premultiplied BGRA pixels, top row first.
struct CImageData {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Decodes a PNG (or any WIC-readable image) held in memory. False on any failure.
bool DecodeImage(const std::vector<uint8_t>& bytes, CImageData& out);

class CRenderSurface {
public:
    CRenderSurface() = default;
    ~CRenderSurface();
    CRenderSurface(const CRenderSurface&) = delete;
    CRenderSurface& operator=(const CRenderSurface&) = delete;

    // Makes the surface width x height and clears it to transparent.
    bool Reset(int width, int height);
    HDC GetDC() const { return dc_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const uint32_t* Pixels() const { return bits_; }

    // ARGB colour (not premultiplied), blended over what is there.
    void FillRect(const RECT& rc, DWORD argb, const RECT& clip);
    // The image stretched to dest (bilinear), blended over what is there.
    void DrawImage(const CImageData& image, const RECT& dest, const RECT& clip);
    // Text with DrawText flags; DT_VCENTER and DT_BOTTOM also work for wrapped text.
    void DrawText(HFONT font, DWORD argb, const std::wstring& text, const RECT& rc, UINT style,
                  const RECT& clip);

private:
    void Release();

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    uint32_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// A font face that exists on this system: the face itself, else a CJK-capable fallback.
std::wstring ResolveFontFace(const std::wstring& face);

}  // namespace DuiLib
