/*
 * The base control keeps name, text, visibility, fixed size, margin and background, and parses
 * skin attribute strings into them. Setters that change the look call Invalidate, and those that
 * change layout call NeedUpdate. Both reach the paint manager only after SetOwner has set one.
 * Containers override the search, hit-test, layout, paint and describe hooks, and DescribeLine
 * writes one tab-separated line per named control.
 */
#include "UIControl.h"

#include <cwchar>
#include <string>

#include "UIManager.h"
#include "UIRender.h"

namespace DuiLib {

namespace attr {
// Only "true", in any letter case, is true; null or any other text is false.
bool ParseBool(LPCTSTR value) { return value && _wcsicmp(value, L"true") == 0; }

// Parsing stops at the first non-digit, so text without a leading number gives 0.
int ParseInt(LPCTSTR value) { return value ? static_cast<int>(wcstol(value, nullptr, 10)) : 0; }

DWORD ParseColor(LPCTSTR value) {
    if (!value) return 0;
    while (*value == L' ') ++value;
    // An optional # or 0x prefix is skipped and the rest is read as hex, so #FF0000FF and
    // 0xFF0000FF both give 0xFF0000FF.
    if (*value == L'#')
        ++value;
    else if (value[0] == L'0' && (value[1] == L'x' || value[1] == L'X'))
        value += 2;
    return static_cast<DWORD>(wcstoul(value, nullptr, 16));
}

RECT ParseRect(LPCTSTR value) {
    RECT rc = {0, 0, 0, 0};
    if (!value) return rc;
    LONG* parts[] = {&rc.left, &rc.top, &rc.right, &rc.bottom};
    const wchar_t* p = value;
    for (LONG* part : parts) {
        wchar_t* end = nullptr;
        *part = wcstol(p, &end, 10);
        // Stops at the first part not followed by a comma and leaves later parts 0: "1,2" gives
        // left 1, top 2, and right and bottom 0.
        if (end == p || *end != L',') break;
        p = end + 1;
    }
    return rc;
}

SIZE ParseSize(LPCTSTR value) {
    SIZE sz = {0, 0};
    if (!value) return sz;
    wchar_t* end = nullptr;
    sz.cx = wcstol(value, &end, 10);
    // Without a comma the height stays 0: "400" gives 400 by 0.
    if (end && *end == L',') sz.cy = wcstol(end + 1, nullptr, 10);
    return sz;
}
}  // namespace attr

CControlUI::CControlUI() = default;
CControlUI::~CControlUI() = default;

LPCTSTR CControlUI::GetClass() const { return L"Control"; }

CDuiString CControlUI::GetName() const { return m_sName; }
void CControlUI::SetName(LPCTSTR name) { m_sName = name; }
CDuiString CControlUI::GetText() const { return m_sText; }
void CControlUI::SetText(LPCTSTR text) {
    // Unchanged text skips the repaint.
    if (m_sText == text) return;
    m_sText = text;
    Invalidate();
}

bool CControlUI::IsVisible() const { return m_bVisible; }
void CControlUI::SetVisible(bool visible) {
    if (m_bVisible == visible) return;
    m_bVisible = visible;
    // Visibility changes layout, since hidden children are skipped when space is shared.
    NeedUpdate();
}

bool CControlUI::IsShownOnWindow() const {
    // A control counts as shown only if it and every ancestor are visible.
    for (const CControlUI* c = this; c; c = c->m_pParent)
        if (!c->IsVisible()) return false;
    return true;
}

RECT CControlUI::GetPos() const { return m_rcItem; }
void CControlUI::SetPos(RECT rc) { m_rcItem = rc; }
int CControlUI::GetFixedWidth() const { return m_cxyFixed.cx; }
void CControlUI::SetFixedWidth(int cx) {
    // Negative sizes clamp to 0, which the layouts treat as no fixed size.
    m_cxyFixed.cx = cx < 0 ? 0 : cx;
    NeedUpdate();
}
int CControlUI::GetFixedHeight() const { return m_cxyFixed.cy; }
void CControlUI::SetFixedHeight(int cy) {
    m_cxyFixed.cy = cy < 0 ? 0 : cy;
    NeedUpdate();
}
RECT CControlUI::GetPadding() const { return m_rcPadding; }
void CControlUI::SetPadding(RECT rc) {
    m_rcPadding = rc;
    NeedUpdate();
}

void CControlUI::SetBkColor(DWORD argb) {
    m_dwBkColor = argb;
    Invalidate();
}
void CControlUI::SetBkImage(LPCTSTR name) {
    m_sBkImage = name;
    Invalidate();
}

void CControlUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (wcscmp(name, L"name") == 0)
        SetName(value);
    else if (wcscmp(name, L"text") == 0)
        SetText(value);
    else if (wcscmp(name, L"visible") == 0)
        SetVisible(attr::ParseBool(value));
    else if (wcscmp(name, L"width") == 0)
        SetFixedWidth(attr::ParseInt(value));
    else if (wcscmp(name, L"height") == 0)
        SetFixedHeight(attr::ParseInt(value));
    else if (wcscmp(name, L"margin") == 0)
        SetPadding(attr::ParseRect(value));
    else if (wcscmp(name, L"bkcolor") == 0)
        SetBkColor(attr::ParseColor(value));
    else if (wcscmp(name, L"bkimage") == 0)
        SetBkImage(value);
}

CControlUI* CControlUI::FindControlByName(LPCTSTR name) {
    // A null or empty name never matches, so unnamed controls cannot be found.
    return (name && *name && m_sName == name) ? this : nullptr;
}

CControlUI* CControlUI::FindMouseTarget(POINT pt) {
    // The base control is not a mouse target, so it only answers when a subclass overrides
    // IsMouseTarget.
    if (!IsVisible() || !IsMouseTarget() || !::PtInRect(&m_rcItem, pt)) return nullptr;
    return this;
}

bool CControlUI::IsMouseTarget() const { return false; }
void CControlUI::DoEvent(TEventUI&) {}

void CControlUI::PaintBkImage(CRenderSurface& surface, const RECT& clip, const CDuiString& image,
                              const RECT& dest) {
    if (image.IsEmpty() || !m_pManager) return;
    if (const CImageData* data = m_pManager->GetImage(image)) surface.DrawImage(*data, dest, clip);
}

void CControlUI::DoPaint(CRenderSurface& surface, const RECT& clip) {
    // A color of 0 means no fill.
    if (m_dwBkColor) surface.FillRect(m_rcItem, m_dwBkColor, clip);
    PaintBkImage(surface, clip, m_sBkImage, m_rcItem);
}

void CControlUI::SetOwner(CPaintManagerUI* manager, CControlUI* parent) {
    m_pManager = manager;
    m_pParent = parent;
}
CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }
CControlUI* CControlUI::GetParent() const { return m_pParent; }

void CControlUI::Invalidate() {
    if (m_pManager) m_pManager->Invalidate();
}
void CControlUI::NeedUpdate() {
    if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Describe(CDuiString& out) const { DescribeLine(out, 0); }

void CControlUI::DescribeLine(CDuiString& out, int value) const {
    // Unnamed controls write nothing. A line holds name, class, shown flag, rectangle, a value and
    // the text, separated by tabs.
    if (m_sName.IsEmpty()) return;
    wchar_t place[128];
    swprintf(place, 128, L"\t%d\t%ld,%ld,%ld,%ld\t%d\t", IsShownOnWindow() ? 1 : 0, m_rcItem.left,
             m_rcItem.top, m_rcItem.right, m_rcItem.bottom, value);
    out.Append(m_sName);
    out.Append(L"\t");
    out.Append(GetClass());
    out.Append(place);
    std::wstring text = m_sText.GetData();
    // Tabs and line breaks in the text become spaces, so each control stays on one tab-separated
    // line.
    for (wchar_t& ch : text)
        if (ch == L'\t' || ch == L'\n' || ch == L'\r') ch = L' ';
    out.Append(text.c_str());
    out.Append(L"\n");
}

}  // namespace DuiLib
