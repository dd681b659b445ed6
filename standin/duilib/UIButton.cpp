/*
 * A label that switches among three images by mouse state: DoEvent keeps hover and press flags,
 * and DoPaint picks the image from them.
 */
#include "UIButton.h"

#include <cwchar>

#include "UIManager.h"

namespace DuiLib {

// Centered single-line text; DT_NOPREFIX shows an ampersand literally instead of as a mnemonic
// underline.
CButtonUI::CButtonUI() { m_uTextStyle = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX; }

LPCTSTR CButtonUI::GetClass() const { return L"Button"; }

void CButtonUI::SetNormalImage(LPCTSTR name) {
    m_sNormalImage = name;
    Invalidate();
}
void CButtonUI::SetHotImage(LPCTSTR name) {
    m_sHotImage = name;
    Invalidate();
}
void CButtonUI::SetPushedImage(LPCTSTR name) {
    m_sPushedImage = name;
    Invalidate();
}

void CButtonUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (wcscmp(name, L"normalimage") == 0)
        SetNormalImage(value);
    else if (wcscmp(name, L"hotimage") == 0)
        SetHotImage(value);
    else if (wcscmp(name, L"pushedimage") == 0)
        SetPushedImage(value);
    else
        CLabelUI::SetAttribute(name, value);
}

bool CButtonUI::IsMouseTarget() const { return true; }

void CButtonUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_MOUSEENTER: m_bHot = true; break;
    case UIEVENT_MOUSELEAVE: m_bHot = false; break;
    case UIEVENT_BUTTONDOWN: m_bPushed = true; break;
    case UIEVENT_BUTTONUP: m_bPushed = false; break;
    }
    // Every event repaints, including event types that change no flag.
    Invalidate();
}

void CButtonUI::DoPaint(CRenderSurface& surface, const RECT& clip) {
    CControlUI::DoPaint(surface, clip);
    // Pushed wins over hot, and either falls back to the normal image when its own name is empty.
    // The image is drawn over the background and under the text.
    const CDuiString* image = &m_sNormalImage;
    if (m_bPushed && !m_sPushedImage.IsEmpty())
        image = &m_sPushedImage;
    else if (m_bHot && !m_sHotImage.IsEmpty())
        image = &m_sHotImage;
    PaintBkImage(surface, clip, *image, m_rcItem);
    PaintText(surface, clip);
}

}  // namespace DuiLib
