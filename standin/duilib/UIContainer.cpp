/*
 * Holds owned child controls and positions them inside an inset rectangle. A plain container
 * stacks every child on the whole inner area, and the vertical and horizontal layouts share one
 * axis among their children through LayOut. The tab layout shows only the selected child. Search,
 * hit-testing, painting and description walk the children recursively.
 */
#include "UIContainer.h"

#include <cwchar>

#include "UIManager.h"

namespace DuiLib {

CContainerUI::CContainerUI() = default;

// Children are owned, so deleting a container deletes its whole subtree.
CContainerUI::~CContainerUI() {
    for (CControlUI* item : m_items) delete item;
}

LPCTSTR CContainerUI::GetClass() const { return L"Container"; }

bool CContainerUI::Add(CControlUI* control) {
    if (!control) return false;
    m_items.push_back(control);
    // The child takes the container's current manager, so its later setters reach the same paint
    // manager.
    control->SetOwner(m_pManager, this);
    NeedUpdate();
    return true;
}

int CContainerUI::GetCount() const { return static_cast<int>(m_items.size()); }

CControlUI* CContainerUI::GetItemAt(int index) const {
    return (index >= 0 && index < GetCount()) ? m_items[static_cast<size_t>(index)] : nullptr;
}

RECT CContainerUI::GetInset() const { return m_rcInset; }
void CContainerUI::SetInset(RECT rc) {
    m_rcInset = rc;
    NeedUpdate();
}

void CContainerUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (wcscmp(name, L"inset") == 0)
        SetInset(attr::ParseRect(value));
    else
        CControlUI::SetAttribute(name, value);
}

CControlUI* CContainerUI::FindControlByName(LPCTSTR name) {
    // Searches depth-first, the container itself before its children; the first match wins.
    if (CControlUI* self = CControlUI::FindControlByName(name)) return self;
    for (CControlUI* item : m_items)
        if (CControlUI* found = item->FindControlByName(name)) return found;
    return nullptr;
}

CControlUI* CContainerUI::FindMouseTarget(POINT pt) {
    // A point outside the container never reaches its children, even if a child's rectangle
    // extends past it.
    if (!IsVisible() || !::PtInRect(&m_rcItem, pt)) return nullptr;
    // Children are tried last to first because later children are painted on top.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (CControlUI* found = (*it)->FindMouseTarget(pt)) return found;
    return CControlUI::FindMouseTarget(pt);
}

RECT CContainerUI::InnerRect() const {
    RECT rc = m_rcItem;
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    // Clamped so an inset larger than the box gives an empty rectangle: a width of 10 with insets
    // of 8 and 8 gives right = left, never a negative width.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

void CContainerUI::SetPos(RECT rc) {
    // A plain container stacks its children on its inner rectangle.
    CControlUI::SetPos(rc);
    RECT inner = InnerRect();
    for (CControlUI* item : m_items) item->SetPos(inner);
}

void CContainerUI::DoPaint(CRenderSurface& surface, const RECT& clip) {
    if (!IsVisible()) return;
    CControlUI::DoPaint(surface, clip);
    for (CControlUI* item : m_items)
        if (item->IsVisible()) item->DoPaint(surface, clip);
}

void CContainerUI::Describe(CDuiString& out) const {
    CControlUI::Describe(out);
    for (const CControlUI* item : m_items) item->Describe(out);
}

namespace {
// Lays children along one axis: fixed sizes first, the rest shared by the children without one.
// Margins come before and after each child on the axis; across it the child starts after its
// leading margin and takes its fixed size, else the space between both margins.
template <bool Vertical>
void LayOut(const std::vector<CControlUI*>& items, const RECT& inner) {
    const LONG along = Vertical ? inner.bottom - inner.top : inner.right - inner.left;
    const LONG across = Vertical ? inner.right - inner.left : inner.bottom - inner.top;
    LONG used = 0;
    int flexible = 0;
    for (const CControlUI* item : items) {
        if (!item->IsVisible()) continue;
        RECT m = item->GetPadding();
        int fixed = Vertical ? item->GetFixedHeight() : item->GetFixedWidth();
        // A child's fixed size and margins count as used; a size of 0 marks it as flexible.
        used += (Vertical ? m.top + m.bottom : m.left + m.right) + fixed;
        if (fixed <= 0) ++flexible;
    }
    // If fixed sizes and margins overflow, spare is 0 and flexible children get no size. Example:
    // a spare of 101 shared by two flexible children gives the first 101 / 2 = 50 and the second
    // the remaining 51, so the last flexible child takes the rounding.
    LONG spare = along > used ? along - used : 0;
    LONG pos = Vertical ? inner.top : inner.left;
    for (CControlUI* item : items) {
        if (!item->IsVisible()) continue;
        RECT m = item->GetPadding();
        int fixedAlong = Vertical ? item->GetFixedHeight() : item->GetFixedWidth();
        int fixedAcross = Vertical ? item->GetFixedWidth() : item->GetFixedHeight();
        LONG size = fixedAlong;
        if (fixedAlong <= 0) {
            size = flexible > 0 ? spare / flexible : 0;
            spare -= size;
            --flexible;
        }
        LONG lead = Vertical ? m.left : m.top;
        LONG trail = Vertical ? m.right : m.bottom;
        // Across the axis, a child without a fixed size fills the space between its margins,
        // clamped at 0.
        LONG width = fixedAcross > 0 ? fixedAcross : across - lead - trail;
        if (width < 0) width = 0;
        pos += Vertical ? m.top : m.left;
        RECT rc;
        if (Vertical)
            rc = {inner.left + lead, pos, inner.left + lead + width, pos + size};
        else
            rc = {pos, inner.top + lead, pos + size, inner.top + lead + width};
        item->SetPos(rc);
        pos += size + (Vertical ? m.bottom : m.right);
    }
}
}  // namespace

LPCTSTR CVerticalLayoutUI::GetClass() const { return L"VerticalLayout"; }
void CVerticalLayoutUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    LayOut<true>(m_items, InnerRect());
}

LPCTSTR CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayout"; }
void CHorizontalLayoutUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    LayOut<false>(m_items, InnerRect());
}

LPCTSTR CTabLayoutUI::GetClass() const { return L"TabLayout"; }

bool CTabLayoutUI::Add(CControlUI* control) {
    if (!CContainerUI::Add(control)) return false;
    // A page is shown only if its index equals the current selection, so with selectedid 1 the
    // first added page is hidden and the second is shown.
    control->SetVisible(GetCount() - 1 == m_iCurSel);
    return true;
}

bool CTabLayoutUI::SelectItem(int index) {
    // An index out of range returns false and leaves the selection unchanged.
    if (index < 0 || index >= GetCount()) return false;
    m_iCurSel = index;
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == index);
    NeedUpdate();
    return true;
}

int CTabLayoutUI::GetCurSel() const { return m_iCurSel; }

void CTabLayoutUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (wcscmp(name, L"selectedid") == 0)
        m_iCurSel = attr::ParseInt(value);
    else
        CContainerUI::SetAttribute(name, value);
}

void CTabLayoutUI::Describe(CDuiString& out) const {
    // The tab layout's own line reports the selected index in the value column.
    DescribeLine(out, m_iCurSel);
    for (const CControlUI* item : m_items) item->Describe(out);
}

}  // namespace DuiLib
