// The stop prompt: a small modal window that answers 2 (stop) or 1 (continue).
#pragma once

#include "VornWndBase.h"

class CTipsBoxWnd : public CVornWndBase {
public:
    // Creates the prompt window at once, owned by `owner`.
    explicit CTipsBoxWnd(HWND owner);
    ~CTipsBoxWnd() override;

    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
};
