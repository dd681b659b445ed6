/*
 * Shows the stop prompt: a top-most tool window, centred when created, whose skin follows the
 * configured language and which closes with 2 for the stop button or 1 for the continue button.
 */
#include "TipsBoxWnd.h"

#include "ConfigParser.h"

CTipsBoxWnd::CTipsBoxWnd(HWND owner) {
    // WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
    // WS_EX_TOOLWINDOW | WS_EX_TOPMOST.
    Create(owner, L"Taveno提示", 0x96C80000, 0x88, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
           nullptr);
}

CTipsBoxWnd::~CTipsBoxWnd() = default;

LPCTSTR CTipsBoxWnd::GetWindowClassName() const { return L"vorn_updater_tips_wnd_class_name"; }

DuiLib::CDuiString CTipsBoxWnd::GetSkinFile() {
    // The Chinese skin or the English one, chosen by the configuration's language flag.
    return DuiLib::CDuiString(ConfigParser::Instance().isChinese ? L"TipsBoxWnd.xml" : L"TipsBoxWnd_en.xml");
}

LRESULT CTipsBoxWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CTipsBoxWnd::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    LRESULT result = WindowImplBase::OnCreate(uMsg, wParam, lParam, bHandled);
    CenterWindow();
    return result;
}

// Only clicks count; a click on any other control leaves the window open.
void CTipsBoxWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
    DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"stopButton")
        Close(2);
    else if (name == L"continueButton")
        Close(1);
}
