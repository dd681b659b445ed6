// Containers: a list of child controls inside an inset; vertical, horizontal and tab layouts.
#pragma once

#include <vector>

#include "UIControl.h"

namespace DuiLib {

class DUILIB_API CContainerUI : public CControlUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    LPCTSTR GetClass() const override;

    // Takes ownership of the child.
    virtual bool Add(CControlUI* control);
    int GetCount() const;
    CControlUI* GetItemAt(int index) const;

    RECT GetInset() const;
    void SetInset(RECT rc);

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    CControlUI* FindControlByName(LPCTSTR name) override;
    CControlUI* FindMouseTarget(POINT pt) override;
    void SetPos(RECT rc) override;
    void DoPaint(CRenderSurface& surface, const RECT& clip) override;
    void Describe(CDuiString& out) const override;

protected:
    RECT InnerRect() const;

    std::vector<CControlUI*> m_items;  // owned
    RECT m_rcInset = {0, 0, 0, 0};
};

// Children from top to bottom; a child without a height shares the height left over.
class DUILIB_API CVerticalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    void SetPos(RECT rc) override;
};

// Children from left to right; a child without a width shares the width left over.
class DUILIB_API CHorizontalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    void SetPos(RECT rc) override;
};

// Pages on top of each other; only the selected one is shown.
class DUILIB_API CTabLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    bool Add(CControlUI* control) override;
    bool SelectItem(int index);
    int GetCurSel() const;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void Describe(CDuiString& out) const override;

private:
    int m_iCurSel = 0;
};

}  // namespace DuiLib
