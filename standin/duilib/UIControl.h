// The base of every control: name, text, place, margins, visibility and background.
#pragma once

#include "UIDefine.h"

namespace DuiLib {

class CPaintManagerUI;
class CRenderSurface;

// Mouse events the manager hands to the control under the pointer.
enum UIEVENT { UIEVENT_MOUSEENTER = 1, UIEVENT_MOUSELEAVE, UIEVENT_BUTTONDOWN, UIEVENT_BUTTONUP };

struct TEventUI {
    UIEVENT Type = UIEVENT_MOUSEENTER;
    POINT ptMouse = {0, 0};
};

class DUILIB_API CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual LPCTSTR GetClass() const;

    virtual CDuiString GetName() const;
    virtual void SetName(LPCTSTR name);
    virtual CDuiString GetText() const;
    virtual void SetText(LPCTSTR text);

    virtual bool IsVisible() const;
    virtual void SetVisible(bool visible = true);
    // Visible itself and every container above it.
    bool IsShownOnWindow() const;

    // Place inside the window's client area.
    virtual RECT GetPos() const;
    virtual void SetPos(RECT rc);
    int GetFixedWidth() const;
    void SetFixedWidth(int cx);
    int GetFixedHeight() const;
    void SetFixedHeight(int cy);
    // Margins around the control in its layout: left, top, right, bottom.
    RECT GetPadding() const;
    void SetPadding(RECT rc);

    void SetBkColor(DWORD argb);
    void SetBkImage(LPCTSTR name);

    // A skin attribute by name; unknown names are ignored.
    virtual void SetAttribute(LPCTSTR name, LPCTSTR value);

    // Descendant (or this) with that name, or none.
    virtual CControlUI* FindControlByName(LPCTSTR name);
    // Topmost shown control at the point that takes mouse input, or none.
    virtual CControlUI* FindMouseTarget(POINT pt);
    virtual bool IsMouseTarget() const;
    virtual void DoEvent(TEventUI& event);

    virtual void DoPaint(CRenderSurface& surface, const RECT& clip);

    void SetOwner(CPaintManagerUI* manager, CControlUI* parent);
    CPaintManagerUI* GetManager() const;
    CControlUI* GetParent() const;

    // Asks the window to draw again / to lay out and draw again.
    void Invalidate();
    void NeedUpdate();

    // Test view: one line for this control (and its descendants).
    virtual void Describe(CDuiString& out) const;

protected:
    // "name, class, shown, l,t,r,b, value, text" separated by tabs; skipped for unnamed controls.
    void DescribeLine(CDuiString& out, int value) const;
    void PaintBkImage(CRenderSurface& surface, const RECT& clip, const CDuiString& image, const RECT& dest);

    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    CDuiString m_sName;
    CDuiString m_sText;
    CDuiString m_sBkImage;
    DWORD m_dwBkColor = 0;
    bool m_bVisible = true;
    RECT m_rcItem = {0, 0, 0, 0};
    RECT m_rcPadding = {0, 0, 0, 0};
    SIZE m_cxyFixed = {0, 0};
};

// Attribute value helpers shared by the controls and the builder.
namespace attr {
DUILIB_API bool ParseBool(LPCTSTR value);
DUILIB_API int ParseInt(LPCTSTR value);
DUILIB_API DWORD ParseColor(LPCTSTR value);  // "#AARRGGBB" or "0xAARRGGBB"
DUILIB_API RECT ParseRect(LPCTSTR value);    // "l,t,r,b"
DUILIB_API SIZE ParseSize(LPCTSTR value);    // "cx,cy"
}  // namespace attr

}  // namespace DuiLib
