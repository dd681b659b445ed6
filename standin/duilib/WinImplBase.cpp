/*
 * WindowImplBase turns window messages into calls to overridable handlers. HandleMessage starts
 * with bHandled TRUE and switches to the matching On* handler. Most defaults clear bHandled, so
 * the message falls through to HandleCustomMessage, then the paint manager's MessageHandler, then
 * CWindowWnd::HandleMessage. OnCreate fixes the setup order: clip styles, paint manager Init,
 * optional zip resource, skin build and attach, registration as notifier and filter, layered
 * style, initial size, InitWindow, then the first render.
 */
#include "WinImplBase.h"

#include <windowsx.h>

#include "UIBuilder.h"

namespace DuiLib {

LPCTSTR CNotifyPump::GetMessageMap() const { return nullptr; }

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() {
    // The window must not reach this object while its parts are going away.
    DestroyAttachedWindow();
}

void WindowImplBase::InitWindow() {}
void WindowImplBase::OnFinalMessage(HWND) {}

// Only click notifications are forwarded, to OnClick; every other type stops here.
void WindowImplBase::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI&) {}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM) { return FALSE; }

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;  // DefWindowProc destroys the window
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

// When minimised, default processing handles activation. Otherwise the message stays handled and
// returns TRUE, so activation proceeds without DefWindowProc painting a frame.
LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    if (::IsIconic(m_hWnd)) {
        bHandled = FALSE;
        return 0;
    }
    return TRUE;  // no frame to draw
}

// bHandled stays TRUE, so DefWindowProc never subtracts borders from the client rectangle.
LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) {
    return 0;  // the whole window is client area
}

LRESULT WindowImplBase::OnWindowPosChanging(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// lParam holds signed screen coordinates, which is why GET_X_LPARAM is used: monitors left of or
// above the primary one give negative values. A caption point with no control under it returns
// HTCAPTION so the system drags the window. Every other point is HTCLIENT, and no border codes are
// ever returned.
LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
    POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    if (m_PaintManager.IsInCaption(pt) && !m_PaintManager.FindMouseTarget(pt)) return HTCAPTION;
    return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;  // the paint manager lays out again
    return 0;
}

LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

// The low four bits of wParam are used by the system, so they are masked off before comparing.
// Returning with bHandled TRUE swallows the maximise.
LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    // A skinned window is never maximised.
    if ((wParam & 0xFFF0) == SC_MAXIMIZE) return 0;
    bHandled = FALSE;
    return 0;
}

// Returning -1 from WM_CREATE makes window creation fail, which is the result when the skin cannot
// be built.
LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    LONG style = GetStyle();
    ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
    m_PaintManager.Init(m_hWnd);
    // The zip is set only when no window has set it yet, so the first window using zip resources
    // supplies it for later ones.
    if (GetResourceType() == UILIB_ZIPRESOURCE && !CPaintManagerUI::IsResourceZipSet())
        CPaintManagerUI::SetResourceZip(GetResourceID());
    CControlUI* root = BuildSkin(GetSkinFile(), this, &m_PaintManager);
    if (!root) {
        ::OutputDebugStringW(L"DuiLib: the skin file cannot be loaded\n");
        return -1;
    }
    m_PaintManager.AttachDialog(root);
    m_PaintManager.AddNotifier(this);
    m_PaintManager.AddMessageFilter(this);
    // The layered style is added only after the skin is built and attached, and only when the
    // paint manager reports transparency.
    if (m_PaintManager.IsTransparent())
        ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    SIZE size = m_PaintManager.GetInitSize();
    // A non-positive width or height from the skin keeps the size given at creation.
    if (size.cx > 0 && size.cy > 0)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // InitWindow runs after sizing and before the first render, so changes a subclass makes appear
    // in the first frame.
    InitWindow();
    m_PaintManager.RenderNow();
    return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

// Adds the clipping bits to the current style; OnCreate writes the result back.
LONG WindowImplBase::GetStyle() {
    return ::GetWindowLongW(m_hWnd, GWL_STYLE) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}

CDuiString WindowImplBase::GetZIPFileName() const { return CDuiString(); }
// With UILIB_FILE, OnCreate loads no zip unless a subclass overrides this.
UILIB_RESOURCETYPE WindowImplBase::GetResourceType() const { return UILIB_FILE; }
UINT WindowImplBase::GetResourceID() const { return 0; }

CControlUI* WindowImplBase::CreateControl(LPCTSTR) { return nullptr; }

// As a message filter, sees Escape and Return key presses before the window does. The default
// ResponseDefaultKeyEvent returns FALSE, and bHandled is not set here.
LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool&) {
    if (uMsg == WM_KEYDOWN && (wParam == VK_ESCAPE || wParam == VK_RETURN)) return ResponseDefaultKeyEvent(wParam);
    return FALSE;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    // Starts TRUE so a handler that leaves it alone claims the message; the default case clears
    // it.
    BOOL bHandled = TRUE;
    switch (uMsg) {
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_NCACTIVATE: lRes = OnNcActivate(uMsg, wParam, lParam, bHandled); break;
    case WM_NCCALCSIZE: lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled); break;
    case WM_WINDOWPOSCHANGING: lRes = OnWindowPosChanging(uMsg, wParam, lParam, bHandled); break;
    case WM_NCPAINT: lRes = OnNcPaint(uMsg, wParam, lParam, bHandled); break;
    case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
    case WM_GETMINMAXINFO: lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEWHEEL: lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEHOVER: lRes = OnMouseHover(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_CHAR: lRes = OnChar(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
    case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
    default: bHandled = FALSE; break;
    }
    if (bHandled) return lRes;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled) return lRes;
    // The paint manager fills lRes and returns true when it consumed the message.
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
