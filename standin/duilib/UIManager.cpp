/*
 * Each window's paint manager keeps its state in Impl: the owned control tree, notifier and filter
 * lists, fonts, a cache of decoded images, and the hot and pushed controls. Changes call
 * Invalidate, which posts one registered message; handling it runs Render. Render lays the tree
 * out on the client rect when needed and paints it into a premultiplied surface. It then either
 * pushes that surface to a layered window or invalidates the window so WM_PAINT blends it in.
 * MessageHandler must see the window's messages: it runs the filters, then turns mouse messages
 * into control events, hot tracking and click notifications.
 */
#include "UIManager.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIRender.h"
#include "UIResource.h"

namespace DuiLib {

namespace {
// Posted to the window when its controls changed; coalesced while one is pending.
UINT RepaintMessage() {
    // Registered once per process on first use, so every window shares the same message number.
    static const UINT message = ::RegisterWindowMessageW(L"DuiLib.Repaint");
    return message;
}
}  // namespace

struct CPaintManagerUI::Impl {
    HWND hwnd = nullptr;
    std::unique_ptr<CControlUI> root;
    std::vector<INotifyUI*> notifiers;
    std::vector<IMessageFilterUI*> filters;
    SIZE initSize = {0, 0};
    RECT caption = {0, 0, 0, 0};
    bool transparent = false;
    // True while a repaint message is posted and not yet handled, so repeated Invalidate calls
    // post only one.
    bool repaintPending = false;
    bool layoutNeeded = true;
    CRenderSurface surface;
    std::map<int, HFONT> fonts;
    HFONT defaultFont = nullptr;
    std::map<std::wstring, std::unique_ptr<CImageData>> images;
    // hot is the control that last got a mouse-enter; pushed took a button-down and holds the
    // capture. Both point into root's tree and must be cleared whenever it is replaced.
    CControlUI* hot = nullptr;
    CControlUI* pushed = nullptr;
    bool trackingLeave = false;

    ~Impl() {
        // The tree is destroyed first, while the fonts and the rest of the manager still exist.
        root.reset();
        for (auto& font : fonts) ::DeleteObject(font.second);
        if (defaultFont) ::DeleteObject(defaultFont);
    }

    void Render();
    void Paint(HDC dc);
    void SetHot(CControlUI* control, POINT pt);
    void Describe(HWND target);
};

void CPaintManagerUI::Impl::Render() {
    // Cleared first so an Invalidate made during layout or painting posts a fresh message instead
    // of being dropped.
    repaintPending = false;
    if (!hwnd || !::IsWindow(hwnd)) return;
    RECT client;
    ::GetClientRect(hwnd, &client);
    if (client.right <= 0 || client.bottom <= 0) return;
    RECT placed = root ? root->GetPos() : client;
    // Layout runs when asked for or when the client rect no longer matches the root's placed rect,
    // for example after a resize that did not go through NeedUpdate.
    if (root && (layoutNeeded || !::EqualRect(&client, &placed))) {
        layoutNeeded = false;
        root->SetPos(client);
    }
    if (!surface.Reset(client.right, client.bottom)) return;
    if (root) root->DoPaint(surface, client);
    ::GdiFlush();
    // Layered window: the premultiplied surface goes straight to the screen with per-pixel alpha,
    // and Paint draws nothing. Otherwise the window is invalidated, and Paint copies the surface
    // during WM_PAINT.
    if (transparent) {
        HDC screen = ::GetDC(nullptr);
        SIZE size = {client.right, client.bottom};
        POINT origin = {0, 0};
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ::UpdateLayeredWindow(hwnd, screen, nullptr, &size, surface.GetDC(), &origin, 0, &blend, ULW_ALPHA);
        ::ReleaseDC(nullptr, screen);
    } else {
        ::InvalidateRect(hwnd, nullptr, FALSE);
    }
}

void CPaintManagerUI::Impl::Paint(HDC dc) {
    // Nothing to copy for a layered window, or before the first successful Render.
    if (transparent || !surface.GetDC()) return;
    // Opaque window: the surface over the window's own background colour.
    RECT client;
    ::GetClientRect(hwnd, &client);
    ::FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    // AC_SRC_ALPHA matches the surface's premultiplied pixels; where the surface is transparent,
    // the window colour filled just before shows through.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::GdiAlphaBlend(dc, 0, 0, surface.Width(), surface.Height(), surface.GetDC(), 0, 0, surface.Width(),
                    surface.Height(), blend);
}

void CPaintManagerUI::Impl::SetHot(CControlUI* control, POINT pt) {
    // Moving within one control sends nothing. Otherwise the old control gets its leave before the
    // new one gets its enter, both with the same point.
    if (control == hot) return;
    TEventUI event;
    event.ptMouse = pt;
    if (hot) {
        event.Type = UIEVENT_MOUSELEAVE;
        hot->DoEvent(event);
    }
    hot = control;
    if (hot) {
        event.Type = UIEVENT_MOUSEENTER;
        hot->DoEvent(event);
    }
}

void CPaintManagerUI::Impl::Describe(HWND target) {
    if (!target || !::IsWindow(target)) return;
    // Lays out first when pending, so the reported positions are current.
    if (layoutNeeded) Render();
    CDuiString text;
    if (root) root->Describe(text);
    COPYDATASTRUCT data = {};
    data.dwData = kDescribeControlsTag;
    // The byte count includes the terminating null: 10 characters send 22 bytes.
    data.cbData = static_cast<DWORD>((text.GetLength() + 1) * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(text.GetData());
    // The reply waits at most 5 seconds and is abandoned if the target is hung; its result is not
    // used.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG, 5000, &ignored);
}

CPaintManagerUI::CPaintManagerUI() : impl_(new Impl) {}
CPaintManagerUI::~CPaintManagerUI() { delete impl_; }

void CPaintManagerUI::SetInstance(HINSTANCE instance) { resource::SetInstance(instance); }
HINSTANCE CPaintManagerUI::GetInstance() { return resource::GetInstance(); }
CDuiString CPaintManagerUI::GetInstancePath() { return CDuiString(resource::GetInstancePath().c_str()); }
void CPaintManagerUI::SetResourcePath(LPCTSTR path) { resource::SetResourcePath(path ? path : L""); }
CDuiString CPaintManagerUI::GetResourcePath() { return CDuiString(resource::GetResourcePath().c_str()); }
bool CPaintManagerUI::SetResourceZip(UINT resourceId) {
    return resource::LoadZipResource(resource::GetInstance(), L"ZIPRES", resourceId);
}
bool CPaintManagerUI::IsResourceZipSet() { return resource::HasZip(); }

void CPaintManagerUI::MessageLoop() {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void CPaintManagerUI::Init(HWND hWnd) { impl_->hwnd = hWnd; }
HWND CPaintManagerUI::GetPaintWindow() const { return impl_->hwnd; }

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    // Hot and pushed point into the old tree, which reset deletes, so they are cleared first. A
    // null root empties the tree and returns false.
    impl_->hot = impl_->pushed = nullptr;
    impl_->root.reset(root);
    impl_->layoutNeeded = true;
    Invalidate();
    return root != nullptr;
}

CControlUI* CPaintManagerUI::GetRoot() const { return impl_->root.get(); }

CControlUI* CPaintManagerUI::FindControl(LPCTSTR name) const {
    return impl_->root ? impl_->root->FindControlByName(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindMouseTarget(POINT pt) const {
    return impl_->root ? impl_->root->FindMouseTarget(pt) : nullptr;
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    // Null and already registered notifiers are ignored, so each is called once per notification.
    if (notifier && std::find(impl_->notifiers.begin(), impl_->notifiers.end(), notifier) == impl_->notifiers.end())
        impl_->notifiers.push_back(notifier);
}
void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    auto& v = impl_->notifiers;
    // Removes every occurrence; an unknown pointer changes nothing.
    v.erase(std::remove(v.begin(), v.end(), notifier), v.end());
}
void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
    if (filter && std::find(impl_->filters.begin(), impl_->filters.end(), filter) == impl_->filters.end())
        impl_->filters.push_back(filter);
}
void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
    auto& v = impl_->filters;
    v.erase(std::remove(v.begin(), v.end(), filter), v.end());
}

void CPaintManagerUI::SendNotify(CControlUI* sender, LPCTSTR type, WPARAM wParam, LPARAM lParam) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = sender;
    msg.dwTimestamp = ::GetTickCount();
    msg.wParam = wParam;
    msg.lParam = lParam;
    ::GetCursorPos(&msg.ptMouse);
    // The cursor position is read at send time and made client-relative; without a window it stays
    // in screen coordinates.
    if (impl_->hwnd) ::ScreenToClient(impl_->hwnd, &msg.ptMouse);
    std::vector<INotifyUI*> notifiers = impl_->notifiers;  // a handler may change the list
    for (INotifyUI* notifier : notifiers) notifier->Notify(msg);
}

SIZE CPaintManagerUI::GetInitSize() const { return impl_->initSize; }
void CPaintManagerUI::SetInitSize(int cx, int cy) { impl_->initSize = {cx, cy}; }
RECT CPaintManagerUI::GetCaptionRect() const { return impl_->caption; }
void CPaintManagerUI::SetCaptionRect(RECT rc) { impl_->caption = rc; }

bool CPaintManagerUI::IsInCaption(POINT pt) const {
    // Caption "l,t,r,b": from l and t to r short of the right edge, down to b.
    RECT client = {0, 0, 0, 0};
    if (impl_->hwnd) ::GetClientRect(impl_->hwnd, &client);
    const RECT& c = impl_->caption;
    // Example: caption 0,0,10,30 in an 800-pixel-wide client gives the area 0,0,790,30; PtInRect
    // excludes the right and bottom edges.
    RECT area = {c.left, c.top, client.right - c.right, c.bottom};
    return ::PtInRect(&area, pt) != FALSE;
}

bool CPaintManagerUI::IsTransparent() const { return impl_->transparent; }
void CPaintManagerUI::SetTransparent(bool transparent) { impl_->transparent = transparent; }

void CPaintManagerUI::AddFont(int id, LPCTSTR face, int size, bool bold) {
    LOGFONTW lf = {};
    // A negative height asks GDI for that character height; a size of 0 or less becomes 12.
    lf.lfHeight = -(size > 0 ? size : 12);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    std::wstring resolved = ResolveFontFace(face ? face : L"");
    // At most 31 characters go into the zeroed face buffer, so it stays terminated.
    resolved.copy(lf.lfFaceName, LF_FACESIZE - 1);
    HFONT font = ::CreateFontIndirectW(&lf);
    // When creation fails, any font already under this id stays.
    if (!font) return;
    auto it = impl_->fonts.find(id);
    // Replacing an id deletes the old handle; labels look fonts up by id each time they paint.
    if (it != impl_->fonts.end()) ::DeleteObject(it->second);
    impl_->fonts[id] = font;
    Invalidate();
}

HFONT CPaintManagerUI::GetFont(int id) {
    auto it = impl_->fonts.find(id);
    if (it != impl_->fonts.end()) return it->second;
    // Created on first need and kept until the manager goes; a label's default id -1 lands here
    // unless a font was added under -1.
    if (!impl_->defaultFont) {
        LOGFONTW lf = {};
        lf.lfHeight = -12;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = ANTIALIASED_QUALITY;
        ResolveFontFace(L"Microsoft YaHei").copy(lf.lfFaceName, LF_FACESIZE - 1);
        impl_->defaultFont = ::CreateFontIndirectW(&lf);
    }
    return impl_->defaultFont;
}

const CImageData* CPaintManagerUI::GetImage(LPCTSTR name) {
    if (!name || !*name) return nullptr;
    auto it = impl_->images.find(name);
    if (it != impl_->images.end()) return it->second.get();
    std::unique_ptr<CImageData> image(new CImageData);
    std::vector<uint8_t> bytes;
    // A read failure and a decode failure both leave the image null, and that null is what gets
    // cached.
    if (!resource::ReadFile(name, bytes) || !DecodeImage(bytes, *image)) image.reset();
    const CImageData* result = image.get();
    impl_->images[name] = std::move(image);  // a failure is remembered too
    return result;
}

void CPaintManagerUI::Invalidate() {
    // While a message is pending nothing more is posted. The flag is only set when the post
    // succeeds, so after a failed post the next call tries again.
    if (impl_->repaintPending || !impl_->hwnd) return;
    impl_->repaintPending = ::PostMessageW(impl_->hwnd, RepaintMessage(), 0, 0) != FALSE;
}

void CPaintManagerUI::NeedUpdate() {
    impl_->layoutNeeded = true;
    Invalidate();
}

void CPaintManagerUI::RenderNow() { impl_->Render(); }

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    // Filters run on a copy of the list, in the order they were added; the first one that sets
    // handled ends processing, and its result becomes lRes.
    std::vector<IMessageFilterUI*> filters = impl_->filters;
    for (IMessageFilterUI* filter : filters) {
        bool handled = false;
        LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = result;
            return true;
        }
    }
    if (uMsg == RepaintMessage()) {
        impl_->Render();
        lRes = 0;
        return true;
    }
    // Coordinates are signed 16-bit, so points left of or above the client area come out negative
    // while the mouse is captured.
    POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (uMsg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(impl_->hwnd, &ps);
        impl_->Paint(dc);
        ::EndPaint(impl_->hwnd, &ps);
        lRes = 0;
        return true;
    }
    case WM_SIZE:
        // Lays out and draws at once, then returns false so default processing of WM_SIZE goes on.
        NeedUpdate();
        impl_->Render();
        return false;
    case WM_MOUSEMOVE: {
        // One TrackMouseEvent each time the mouse enters the window, armed again after every
        // WM_MOUSELEAVE.
        if (!impl_->trackingLeave) {
            TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, impl_->hwnd, 0};
            impl_->trackingLeave = ::TrackMouseEvent(&tme) != FALSE;
        }
        CControlUI* target = FindMouseTarget(pt);
        // While a button is held, only the pushed control may be hot; moving off it leaves no
        // control hot until the pointer comes back.
        if (impl_->pushed && target != impl_->pushed) target = nullptr;
        impl_->SetHot(target, pt);
        return false;
    }
    case WM_MOUSELEAVE:
        impl_->trackingLeave = false;
        // While a control is pushed, leaving the window does not clear the hot control.
        if (!impl_->pushed) impl_->SetHot(nullptr, pt);
        return false;
    case WM_LBUTTONDOWN:
    // A double click is handled as one more press.
    case WM_LBUTTONDBLCLK: {
        CControlUI* target = FindMouseTarget(pt);
        if (!target) return false;
        impl_->SetHot(target, pt);
        // With the capture, the button-up reaches this window even when the button is released
        // outside it.
        impl_->pushed = target;
        ::SetCapture(impl_->hwnd);
        TEventUI event;
        event.Type = UIEVENT_BUTTONDOWN;
        event.ptMouse = pt;
        target->DoEvent(event);
        lRes = 0;
        return true;
    }
    case WM_LBUTTONUP: {
        CControlUI* target = impl_->pushed;
        if (!target) return false;
        // pushed is cleared before ReleaseCapture, so the WM_CAPTURECHANGED that follows finds
        // nothing pushed and sends no second button-up.
        impl_->pushed = nullptr;
        if (::GetCapture() == impl_->hwnd) ::ReleaseCapture();
        TEventUI event;
        event.Type = UIEVENT_BUTTONUP;
        event.ptMouse = pt;
        target->DoEvent(event);
        RECT rc = target->GetPos();
        // Click only when the release lies inside the control and it is still shown; the button-up
        // event goes out either way.
        if (::PtInRect(&rc, pt) && target->IsShownOnWindow()) SendNotify(target, DUI_MSGTYPE_CLICK);
        lRes = 0;
        return true;
    }
    case WM_CAPTURECHANGED:
        // Another window took the capture during a press: the pushed control gets a button-up at
        // 0,0 and no click.
        if (impl_->pushed && reinterpret_cast<HWND>(lParam) != impl_->hwnd) {
            TEventUI event;
            event.Type = UIEVENT_BUTTONUP;
            impl_->pushed->DoEvent(event);
            impl_->pushed = nullptr;
        }
        return false;
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || data->dwData != kDescribeControlsTag) return false;
        // wParam carries the handle of the window that asked.
        impl_->Describe(reinterpret_cast<HWND>(wParam));
        lRes = TRUE;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace DuiLib
