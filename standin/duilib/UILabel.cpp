/*
 * Labels draw their text over the base control's background. The text rect is the control rect
 * less the text padding. A single line that does not fit is first widened to the control rect
 * inset by 4 pixels, and then drawn with a temporary smaller copy of its font. Skin attributes map
 * onto DrawText flags, colour, font index and padding, and each setter invalidates so the window
 * draws again.
 */
#include "UILabel.h"

#include <cwchar>

#include "UIManager.h"
#include "UIRender.h"

namespace DuiLib {

// Single line at the top left; DT_NOPREFIX keeps an ampersand as plain text instead of an
// underline marker.
CLabelUI::CLabelUI() : m_uTextStyle(DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX) {}

LPCTSTR CLabelUI::GetClass() const { return L"Label"; }

UINT CLabelUI::GetTextStyle() const { return m_uTextStyle; }
void CLabelUI::SetTextStyle(UINT style) {
    m_uTextStyle = style;
    Invalidate();
}
DWORD CLabelUI::GetTextColor() const { return m_dwTextColor; }
void CLabelUI::SetTextColor(DWORD argb) {
    m_dwTextColor = argb;
    Invalidate();
}
int CLabelUI::GetFont() const { return m_iFont; }
void CLabelUI::SetFont(int index) {
    m_iFont = index;
    Invalidate();
}
RECT CLabelUI::GetTextPadding() const { return m_rcTextPadding; }
void CLabelUI::SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    Invalidate();
}

void CLabelUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (wcscmp(name, L"align") == 0) {
        // All horizontal flags are cleared first, so any value other than "center" or "right"
        // leaves DT_LEFT, which is zero.
        UINT style = m_uTextStyle & ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (_wcsicmp(value, L"center") == 0)
            style |= DT_CENTER;
        else if (_wcsicmp(value, L"right") == 0)
            style |= DT_RIGHT;
        SetTextStyle(style);
    } else if (wcscmp(name, L"valign") == 0) {
        UINT style = m_uTextStyle & ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
        if (_wcsicmp(value, L"center") == 0)
            style |= DT_VCENTER;
        else if (_wcsicmp(value, L"bottom") == 0)
            style |= DT_BOTTOM;
        SetTextStyle(style);
    } else if (wcscmp(name, L"wordbreak") == 0) {
        // Word break and single line are kept exclusive: true turns wrapping on and single line
        // off, false the reverse.
        SetTextStyle(attr::ParseBool(value) ? (m_uTextStyle | DT_WORDBREAK) & ~DT_SINGLELINE
                                            : (m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE);
    } else if (wcscmp(name, L"textcolor") == 0) {
        SetTextColor(attr::ParseColor(value));
    } else if (wcscmp(name, L"font") == 0) {
        SetFont(attr::ParseInt(value));
    } else if (wcscmp(name, L"textpadding") == 0) {
        SetTextPadding(attr::ParseRect(value));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

namespace {
// Width in pixels of the text as one line, measured on a throwaway memory DC; 0 when no DC can be
// made.
int TextWidth(HFONT font, const CDuiString& text) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    if (!dc) return 0;
    HGDIOBJ old = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    SIZE size = {0, 0};
    ::GetTextExtentPoint32W(dc, text.GetData(), text.GetLength(), &size);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return size.cx;
}

// The font at `percent` of its height (at least 70 %), or none.
HFONT ScaledFont(HFONT font, int percent) {
    LOGFONTW lf = {};
    if (!font || !::GetObjectW(font, sizeof(lf), &lf)) return nullptr;
    if (percent < 70) percent = 70;
    // lfHeight is negative for a character height, so the product keeps its sign: -12 at 75 %
    // gives -9, and at the 70 % floor gives -8.
    lf.lfHeight = lf.lfHeight * percent / 100;
    if (lf.lfHeight == 0) return nullptr;
    return ::CreateFontIndirectW(&lf);
}
}  // namespace

void CLabelUI::PaintText(CRenderSurface& surface, const RECT& clip) {
    if (m_sText.IsEmpty() || !m_pManager) return;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    HFONT font = m_pManager->GetFont(m_iFont);
    HFONT fitted = nullptr;
    // Wrapped text is never measured or shrunk; DrawText breaks it within the padded rect.
    if (!(m_uTextStyle & DT_WORDBREAK)) {
        // A line too long for its inner margins may use the control's whole width, and
        // when even that is short, a smaller size of its font.
        int need = TextWidth(font, m_sText);
        if (need > rc.right - rc.left) {
            rc.left = m_rcItem.left + 4;
            rc.right = m_rcItem.right - 4;
            int avail = rc.right - rc.left;
            // Example: a need of 200 pixels with 150 available gives 75 %, so a -12 font becomes
            // -9; the 100LL keeps the product from overflowing int.
            if (need > avail && avail > 0) fitted = ScaledFont(font, static_cast<int>(100LL * avail / need));
        }
    }
    surface.DrawText(fitted ? fitted : font, m_dwTextColor, m_sText.GetData(), rc, m_uTextStyle, clip);
    // The scaled font is made for this one paint and deleted right after drawing.
    if (fitted) ::DeleteObject(fitted);
}

void CLabelUI::DoPaint(CRenderSurface& surface, const RECT& clip) {
    // Background first, text over it.
    CControlUI::DoPaint(surface, clip);
    PaintText(surface, clip);
}

LPCTSTR CTextUI::GetClass() const { return L"Text"; }

}  // namespace DuiLib
