// The paint manager: one per window. It owns the window's control tree, lays it out,
// draws it (a layered window with per-pixel alpha when the skin asks for a transparent
// background), turns mouse messages into control events and "click" notifications, runs
// the message filters, and holds the skin's fonts and images. Its static part holds the
// program instance and the skin source for the whole process.
#pragma once

#include "UIControl.h"

namespace DuiLib {

struct CImageData;

// WM_COPYDATA tag of the test view: a window of this library answers a WM_COPYDATA with this
// tag by sending, with the same tag, one line per named control (UTF-16, see
// CControlUI::Describe) to the window whose handle came as wParam.
constexpr ULONG_PTR kDescribeControlsTag = 0x44554931;  // "DUI1"

class DUILIB_API CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // Process-wide skin source.
    static void SetInstance(HINSTANCE instance);
    static HINSTANCE GetInstance();
    static CDuiString GetInstancePath();  // with trailing backslash
    static void SetResourcePath(LPCTSTR path);
    static CDuiString GetResourcePath();
    // Skin files are then read from the zip archive stored in the instance as resource
    // type "ZIPRES" with this id. False when there is no such resource.
    static bool SetResourceZip(UINT resourceId);
    static bool IsResourceZipSet();

    // Dispatches the thread's messages until WM_QUIT.
    static void MessageLoop();

    void Init(HWND hWnd);
    HWND GetPaintWindow() const;

    // Takes ownership of the root control.
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const;
    CControlUI* FindControl(LPCTSTR name) const;
    CControlUI* FindMouseTarget(POINT pt) const;

    void AddNotifier(INotifyUI* notifier);
    void RemoveNotifier(INotifyUI* notifier);
    void AddMessageFilter(IMessageFilterUI* filter);
    void RemoveMessageFilter(IMessageFilterUI* filter);
    void SendNotify(CControlUI* sender, LPCTSTR type, WPARAM wParam = 0, LPARAM lParam = 0);

    // Window attributes of the skin.
    SIZE GetInitSize() const;
    void SetInitSize(int cx, int cy);
    RECT GetCaptionRect() const;  // left, top, right, bottom insets; see IsInCaption
    void SetCaptionRect(RECT rc);
    bool IsInCaption(POINT pt) const;
    bool IsTransparent() const;
    void SetTransparent(bool transparent);

    void AddFont(int id, LPCTSTR face, int size, bool bold);
    HFONT GetFont(int id);  // the default font for an unknown id
    const CImageData* GetImage(LPCTSTR name);  // cached; none when it cannot be read

    void Invalidate();  // draw again soon
    void NeedUpdate();  // lay out and draw again soon
    void RenderNow();

    // Message filters first, then drawing and mouse handling. True when handled (lRes set).
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace DuiLib
