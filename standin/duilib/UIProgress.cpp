/*
 * Progress bars keep min, max and a value that is always clamped into the range. Painting draws
 * the base background, then the fill image over the done part from the left, then the label text
 * on top.
 */
#include "UIProgress.h"

#include <cwchar>

#include "UIManager.h"
#include "UIRender.h"

namespace DuiLib {

// Unlike a label, the text is centred both ways.
CProgressUI::CProgressUI() { m_uTextStyle = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX; }

LPCTSTR CProgressUI::GetClass() const { return L"Progress"; }

int CProgressUI::GetMinValue() const { return m_nMin; }
void CProgressUI::SetMinValue(int value) {
    m_nMin = value;
    // Clamps the current value again into the new range.
    SetValue(m_nValue);
}
int CProgressUI::GetMaxValue() const { return m_nMax; }
void CProgressUI::SetMaxValue(int value) {
    m_nMax = value;
    SetValue(m_nValue);
}
int CProgressUI::GetValue() const { return m_nValue; }
void CProgressUI::SetValue(int value) {
    // Example: the range 0..100 turns 150 into 100 and -5 into 0; an empty or inverted range pins
    // the value to min.
    if (m_nMax > m_nMin) {
        if (value < m_nMin) value = m_nMin;
        if (value > m_nMax) value = m_nMax;
    } else {
        value = m_nMin;
    }
    m_nValue = value;
    Invalidate();
}
void CProgressUI::SetForeImage(LPCTSTR name) {
    m_sForeImage = name;
    Invalidate();
}
void CProgressUI::SetStretchForeImage(bool stretch) {
    m_bStretchForeImage = stretch;
    Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (wcscmp(name, L"foreimage") == 0)
        SetForeImage(value);
    else if (wcscmp(name, L"min") == 0)
        SetMinValue(attr::ParseInt(value));
    else if (wcscmp(name, L"max") == 0)
        SetMaxValue(attr::ParseInt(value));
    else if (wcscmp(name, L"value") == 0)
        SetValue(attr::ParseInt(value));
    else if (wcscmp(name, L"isstretchfore") == 0)
        SetStretchForeImage(attr::ParseBool(value));
    else
        CLabelUI::SetAttribute(name, value);
}

void CProgressUI::DoPaint(CRenderSurface& surface, const RECT& clip) {
    CControlUI::DoPaint(surface, clip);
    // No fill at or below min, without an image, or without a manager.
    if (m_nMax > m_nMin && m_nValue > m_nMin && !m_sForeImage.IsEmpty() && m_pManager) {
        if (const CImageData* fore = m_pManager->GetImage(m_sForeImage)) {
            LONG width = m_rcItem.right - m_rcItem.left;
            // Example: a 200-pixel bar at 30 in 0..100 fills 60 pixels; the 64-bit product keeps
            // wide bars with large ranges from overflowing.
            LONG done = static_cast<LONG>(static_cast<long long>(width) * (m_nValue - m_nMin) / (m_nMax - m_nMin));
            RECT part = m_rcItem;
            part.right = part.left + done;
            RECT partClip;
            // Stretched, the image is scaled into the done part; otherwise it is scaled to the
            // whole bar and clipped to the done part.
            if (::IntersectRect(&partClip, &part, &clip))
                surface.DrawImage(*fore, m_bStretchForeImage ? part : m_rcItem, partClip);
        }
    }
    // The text is painted last, so it sits above the fill.
    PaintText(surface, clip);
}

void CProgressUI::Describe(CDuiString& out) const { DescribeLine(out, m_nValue); }

}  // namespace DuiLib
