// The updater's main window: new version, download and finished pages on one tab
// layout, the stop prompt for a running download and the restart (install) button.
#pragma once

#include <memory>

#include "CmdLineParser.h"
#include "VornWndBase.h"

class ZipDownloader;

class CUpdaterWnd : public CVornWndBase {
public:
    CUpdaterWnd(HWND owner, const ZipDwCfg& cfg, std::shared_ptr<ZipDownloader> job);
    ~CUpdaterWnd() override;

    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    void BeginDownload();
    // The job's callbacks, called on its worker thread: they hand their window work to
    // the UI thread and return at once.
    void ErrorNotify(int code);
    void OnCheckingFile();
    void UpdateProgress(int percent);

protected:
    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

private:
    void OnProgressTimer();
    void ShowFailure();
    void ShowChecking();
    void SetText(DuiLib::CControlUI* control, const wchar_t* chinese, const wchar_t* english);
    void SetCloseButtonForForcedUpdate();

    ZipDwCfg cfg_;
    std::shared_ptr<ZipDownloader> job_;
    bool downloading = false;
    bool chinese_ = true;

    DuiLib::CTabLayoutUI* updaterTab = nullptr;
    DuiLib::CControlUI* up_tipMsg2 = nullptr;
    DuiLib::CControlUI* dp_tipMsg1 = nullptr;
    DuiLib::CControlUI* dp_tipMsg2 = nullptr;
    DuiLib::CControlUI* fp_tipMsg2 = nullptr;
    DuiLib::CControlUI* closeButton = nullptr;
    DuiLib::CControlUI* retryButton = nullptr;
    DuiLib::CProgressUI* downloadProgress = nullptr;
};

// Text of a download result code for the log ("" for codes without one, -7 included).
const char* UpdateErrorText(int code);

// Timer of the progress step and its interval.
constexpr UINT_PTR kProgressTimerId = 1121;
constexpr UINT kProgressTimerMs = 1000;
