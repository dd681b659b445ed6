// The usual base of a skinned window: builds the controls from the skin file at
// WM_CREATE, routes messages through the paint manager and offers overridable handlers.
#pragma once

#include "UIBase.h"
#include "UIControl.h"
#include "UIManager.h"

namespace DuiLib {

// Receives notifications; the window's own handlers come through Notify.
class DUILIB_API CNotifyPump {
public:
    // Virtual, so deleting through a CNotifyPump pointer runs the derived destructor.
    virtual ~CNotifyPump() = default;
    // Name of a routing table for notifications; none in this library.
    virtual LPCTSTR GetMessageMap() const;
};

// Acts as the window, notification sink, message filter and builder callback for its own paint
// manager. OnCreate registers it as notifier and filter and passes it to BuildSkin. A subclass
// must supply GetSkinFile.
class DUILIB_API WindowImplBase : public CWindowWnd,
                                  public CNotifyPump,
                                  public INotifyUI,
                                  public IMessageFilterUI,
                                  public IDialogBuilderCallback {
public:
    WindowImplBase();
    ~WindowImplBase() override;

    // Called once from OnCreate, after the skin is attached and sized and before the first render;
    // does nothing by default.
    virtual void InitWindow();
    void OnFinalMessage(HWND hWnd) override;
    void Notify(TNotifyUI& msg) override;
    virtual void OnClick(TNotifyUI& msg);

protected:
    // The name handed to BuildSkin in OnCreate; an unloadable skin makes window creation fail.
    virtual CDuiString GetSkinFile() = 0;
    virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);

    // Each handler is entered with bHandled TRUE; setting it to FALSE passes the message on down
    // the chain in HandleMessage.
    virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnWindowPosChanging(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseHover(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnChar(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // OnCreate writes the result back to the window; the default adds clipping bits to the current
    // style.
    virtual LONG GetStyle();

    virtual CDuiString GetZIPFileName() const;
    // Chooses whether OnCreate loads a zip from the resource named by GetResourceID.
    virtual UILIB_RESOURCETYPE GetResourceType() const;
    virtual UINT GetResourceID() const;

    // This object is given to BuildSkin as the builder callback; the default returns null.
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    // Held by value; bound to the window by Init in OnCreate.
    CPaintManagerUI m_PaintManager;
};

}  // namespace DuiLib
