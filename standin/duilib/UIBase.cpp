/*
 * Ties one C++ object to one native window so that a single static window procedure can route
 * every message to the virtual HandleMessage. Create registers the class and passes the object as
 * the creation parameter. WndProcThunk then stores the object in the window's user data at
 * WM_NCCREATE and unlinks it at WM_NCDESTROY before OnFinalMessage. ShowModal runs its own message
 * loop until the window is destroyed, usually after Close posts WM_CLOSE with the result code.
 */
#include "UIBase.h"

#include "UIManager.h"

namespace DuiLib {

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() { DestroyAttachedWindow(); }

void CWindowWnd::DestroyAttachedWindow() {
    HWND hwnd = m_hWnd;
    if (!hwnd) return;
    // m_hWnd and the user data are cleared before DestroyWindow, so the thunk finds no object for
    // WM_DESTROY and WM_NCDESTROY. Those messages go to DefWindowProc and OnFinalMessage is not
    // called, which matters when this runs from the destructor.
    m_hWnd = nullptr;
    if (::IsWindow(hwnd)) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd);
    }
}

void CWindowWnd::Close(UINT nRet) {
    if (m_hWnd && ::IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

HWND CWindowWnd::GetHWND() const { return m_hWnd; }
CWindowWnd::operator HWND() const { return m_hWnd; }

LPCTSTR CWindowWnd::GetSuperClassName() const { return nullptr; }
UINT CWindowWnd::GetClassStyle() const { return 0; }

bool CWindowWnd::RegisterWindowClass() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = GetClassStyle();
    wc.lpfnWndProc = WndProcThunk;
    wc.hInstance = CPaintManagerUI::GetInstance();
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = GetWindowClassName();
    // A class that is already registered counts as success, so every instance of a window class
    // can call this before creating its window.
    if (::RegisterClassExW(&wc)) return true;
    return ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx,
                        int cy, HMENU hMenu) {
    if (m_hWnd) return nullptr;
    if (!RegisterWindowClass()) return nullptr;
    // WndProcThunk attaches m_hWnd at WM_NCCREATE.
    HWND hwnd = ::CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy, hwndParent,
                                  hMenu, CPaintManagerUI::GetInstance(), this);
    // m_hWnd was set by the thunk at WM_NCCREATE; if creation fails after that message, it is
    // reset so the object does not keep a dead handle.
    if (!hwnd) m_hWnd = nullptr;
    return m_hWnd;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return;
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return 0;
    HWND self = m_hWnd;
    HWND owner = ::GetWindow(self, GW_OWNER);
    ShowWindow(true, true);
    if (owner) ::EnableWindow(owner, FALSE);
    UINT result = 0;
    bool quit = false;
    WPARAM quitCode = 0;
    MSG msg;
    while (::IsWindow(self)) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // GetMessage returns 0 for WM_QUIT and -1 on error; both end the run, but only WM_QUIT is
        // remembered so it can be posted again.
        if (got <= 0) {
            quit = got == 0;
            quitCode = msg.wParam;
            break;
        }
        // Close posts WM_CLOSE, so it passes through this loop and its wParam becomes the return
        // value. The owner is re-enabled before dispatch because a disabled owner cannot be
        // activated when the default WM_CLOSE handling destroys this window.
        if (msg.message == WM_CLOSE && msg.hwnd == self) {
            result = static_cast<UINT>(msg.wParam);
            // The owner takes the activation back before this window goes.
            if (owner) ::EnableWindow(owner, TRUE);
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (owner) {
        ::EnableWindow(owner, TRUE);
        ::SetForegroundWindow(owner);
    }
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));  // the outer loop must see it too
    return result;
}

void CWindowWnd::CenterWindow() {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return;
    RECT rc;
    ::GetWindowRect(m_hWnd, &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    RECT area = mi.rcWork;
    RECT center = area;
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &center);
    // Example: with a work area of 0,0,1920,1040, no visible owner and a 400 by 300 window, x =
    // 960 - 200 = 760 and y = 520 - 150 = 370.
    int x = (center.left + center.right) / 2 - w / 2;
    int y = (center.top + center.bottom) / 2 - h / 2;
    // Keep it on the work area.
    if (x + w > area.right) x = area.right - w;
    if (y + h > area.bottom) y = area.bottom - h;
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
    if (!m_hWnd) return;
    HINSTANCE instance = CPaintManagerUI::GetInstance();
    auto load = [&](int metricX, int metricY) {
        return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(nRes), IMAGE_ICON,
                                               ::GetSystemMetrics(metricX), ::GetSystemMetrics(metricY),
                                               LR_DEFAULTCOLOR | LR_SHARED));
    };
    // LR_SHARED icons are managed by the system and are not destroyed here; each size is set only
    // if it loads.
    if (HICON big = load(SM_CXICON, SM_CYICON))
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (HICON small = load(SM_CXSMICON, SM_CYSMICON))
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CALLBACK CWindowWnd::WndProcThunk(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* self = nullptr;
    // WM_NCCREATE is the first message that carries the object passed by Create; messages before
    // it find no user data and go to DefWindowProc.
    if (uMsg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
        self = static_cast<CWindowWnd*>(cs->lpCreateParams);
        self->m_hWnd = hWnd;
        ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    }
    if (!self) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
    // WM_NCDESTROY is the last message. The handler runs while the object is still attached, then
    // the link is cut, and OnFinalMessage is the last use of self in this call.
    if (uMsg == WM_NCDESTROY) {
        LRESULT result = self->HandleMessage(uMsg, wParam, lParam);
        ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
        self->OnFinalMessage(hWnd);
        return result;
    }
    return self->HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
