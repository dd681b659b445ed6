/*
 * Drives the updater window through three tab pages: the new-version offer, the download page and
 * the finished page. Button clicks arrive in Notify, and BeginDownload hands the shared
 * ZipDownloader two callbacks and starts it. A timer then polls the job's progress on the UI
 * thread. The callbacks run on the job's worker thread and only post private messages, which
 * HandleMessage turns into the failure or checking-files view. Callbacks are set and cleared under
 * the job's jobMutex, so the destructor can detach the window while the job lives on.
 */
#include "UpdaterWnd.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "ConfigParser.h"
#include "TipsBoxWnd.h"
#include "UpdaterLog.h"
#include "vornUtil.h"
#include "zipDownloader.h"

namespace {

// Work the worker thread hands over to the UI thread (wParam: the result code).
constexpr UINT kMsgDownloadError = WM_USER + 0x121;
// Both ids sit above WM_USER, so they cannot collide with system messages this window also
// handles.
constexpr UINT kMsgCheckingFile = WM_USER + 0x122;

// The formatted texts are built in buffers of 260 wide characters, terminator included.
constexpr size_t kTextBufferChars = 260;

// Null both when the control is missing and when its class name differs, so callers' null checks
// cover a skin with the wrong control type.
template <class T>
T* As(DuiLib::CControlUI* control, const wchar_t* className) {
    return (control && wcscmp(control->GetClass(), className) == 0) ? static_cast<T*>(control) : nullptr;
}

// Keeps at most 259 characters, the text a 260-character buffer holds beside its terminator.
std::wstring Bounded(std::wstring text) {
    if (text.size() > kTextBufferChars - 1) text.resize(kTextBufferChars - 1);
    return text;
}

void Show(DuiLib::CControlUI* control, bool visible) {
    if (control) control->SetVisible(visible);
}

// Controls that are not labels are skipped; for labels, the existing style bits are kept and the
// new ones are added.
void AddTextStyle(DuiLib::CControlUI* control, UINT style) {
    if (auto* label = dynamic_cast<DuiLib::CLabelUI*>(control)) label->SetTextStyle(label->GetTextStyle() | style);
}

}  // namespace

const char* UpdateErrorText(int code) {
    switch (code) {
    case -1: return "get update file length is zero";
    case -2: return "open dst write file failed.";
    case -3: return "combine file wrong.";
    case -4: return "download file size is not enough";
    case -5: return "get zip md5 wrong";
    case -6: return "init curl faield";
    default: return "";
    }
}

CUpdaterWnd::CUpdaterWnd(HWND owner, const ZipDwCfg& cfg, std::shared_ptr<ZipDownloader> job)
    : cfg_(cfg), job_(std::move(job)), chinese_(ConfigParser::Instance().isChinese) {
    // WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, shown later by the application; WS_EX_WINDOWEDGE.
    Create(owner, chinese_ ? L"升级程序" : L"Update Program", 0x86000000, 0x100, CW_USEDEFAULT, CW_USEDEFAULT,
           CW_USEDEFAULT, CW_USEDEFAULT, nullptr);
    SetIcon(kWindowIconResource);
}

// Clearing the callbacks under the same lock BeginDownload uses keeps the worker from calling into
// this window after it is destroyed.
CUpdaterWnd::~CUpdaterWnd() {
    if (job_) {
        std::lock_guard<std::mutex> lock(job_->jobMutex);
        job_->onError = nullptr;
        job_->onDownloaded = nullptr;
    }
    if (m_hWnd) ::KillTimer(m_hWnd, kProgressTimerId);
}

LPCTSTR CUpdaterWnd::GetWindowClassName() const { return L"vorn_updater_wnd_class_name"; }

DuiLib::CDuiString CUpdaterWnd::GetSkinFile() {
    return DuiLib::CDuiString(chinese_ ? L"UpdaterWnd.xml" : L"UpdaterWnd_en.xml");
}

// Centering has to wait until the base class has created the controls and sized the window.
LRESULT CUpdaterWnd::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    LRESULT result = WindowImplBase::OnCreate(uMsg, wParam, lParam, bHandled);
    CenterWindow();
    return result;
}

void CUpdaterWnd::InitWindow() {
    updaterTab = As<DuiLib::CTabLayoutUI>(m_PaintManager.FindControl(L"updaterTab"), L"TabLayout");
    closeButton = m_PaintManager.FindControl(L"closeButton");
    retryButton = m_PaintManager.FindControl(L"retryButton");
    downloadProgress = As<DuiLib::CProgressUI>(m_PaintManager.FindControl(L"downloadProgress"), L"Progress");
    up_tipMsg2 = m_PaintManager.FindControl(L"up_tipMsg2");
    dp_tipMsg1 = m_PaintManager.FindControl(L"dp_tipMsg1");
    dp_tipMsg2 = m_PaintManager.FindControl(L"dp_tipMsg2");
    fp_tipMsg2 = m_PaintManager.FindControl(L"fp_tipMsg2");

    if (updaterTab) updaterTab->SelectItem(0);
    // In a forced update the close button stays hidden, so the only way on is to update.
    if (cfg_.forcedUpdate > 0) Show(closeButton, false);
    const UINT wrap = DT_EDITCONTROL | DT_WORDBREAK;  // 0x2010
    if (up_tipMsg2) {
        AddTextStyle(up_tipMsg2, wrap);
        std::wstring text = (chinese_ ? L"发现新版本 V" : L"new version: V") + cfg_.newVersion;
        up_tipMsg2->SetText(Bounded(text).c_str());
    }
    AddTextStyle(dp_tipMsg2, wrap);
    AddTextStyle(fp_tipMsg2, wrap);
}

void CUpdaterWnd::SetText(DuiLib::CControlUI* control, const wchar_t* chinese, const wchar_t* english) {
    if (control) control->SetText(chinese_ ? chinese : english);
}

// Only clicks on named controls are handled; every other notification is ignored.
void CUpdaterWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"updateButton") {
        if (updaterTab) updaterTab->SelectItem(1);
        BeginDownload();
        downloading = true;
    } else if (name == L"retryButton") {
        // ShowFailure made the close button visible, so a forced update hides it again before
        // retrying.
        if (cfg_.forcedUpdate > 0) Show(closeButton, false);
        SetText(dp_tipMsg1, L"下载中...", L"downloading...");
        if (downloadProgress) {
            downloadProgress->SetValue(0);
            downloadProgress->SetText(L"");
            downloadProgress->SetVisible(true);
        }
        Show(retryButton, false);
        BeginDownload();
        downloading = true;
    } else if (name == L"closeButton") {
        // While a download runs, closing needs confirmation; only a prompt result of 2 stops the
        // transfer, marked as stopped by the user.
        if (downloading) {
            CTipsBoxWnd prompt(m_hWnd);
            if (prompt.ShowModal() != 2) return;  // continue: nothing changes
            if (job_ && job_->http) {
                job_->http->stopByUser = true;
                job_->http->StopAll();
            }
        }
        downloading = false;
        ::PostQuitMessage(0);
    } else if (name == L"restartButton") {
        if (job_) job_->DoInstall();
        ::PostQuitMessage(0);
    }
}

// Without a job, nothing starts and no timer is set.
void CUpdaterWnd::BeginDownload() {
    if (!job_) return;
    {
        std::lock_guard<std::mutex> lock(job_->jobMutex);
        // The lambdas capture this, which is why the destructor must clear them before the window
        // goes away.
        job_->onError = [this](int code) { ErrorNotify(code); };
        job_->onDownloaded = [this] { OnCheckingFile(); };
    }
    job_->Start();  // waits for a previous worker that is finishing
    ::SetTimer(m_hWnd, kProgressTimerId, kProgressTimerMs, nullptr);
}

// The code travels in wParam sign-extended through INT_PTR, but the UI handler shows the failure
// page without reading it.
void CUpdaterWnd::ErrorNotify(int code) {
    LOG(INFO) << "download err, code: " << code << " strerr: " << UpdateErrorText(code);
    ::PostMessageW(m_hWnd, kMsgDownloadError, static_cast<WPARAM>(static_cast<INT_PTR>(code)), 0);
}

void CUpdaterWnd::OnCheckingFile() { ::PostMessageW(m_hWnd, kMsgCheckingFile, 0, 0); }

// The close button reappears even in a forced update, so the user can leave after a failure.
void CUpdaterWnd::ShowFailure() {
    ::KillTimer(m_hWnd, kProgressTimerId);
    downloading = false;
    SetText(dp_tipMsg1, L"下载失败!", L"download failed!");
    Show(downloadProgress, false);
    Show(retryButton, true);
    Show(closeButton, true);
}

void CUpdaterWnd::ShowChecking() { SetText(dp_tipMsg1, L"检查文件，请稍等...", L"checking files..."); }

// Runs on each timer tick, every kProgressTimerMs.
void CUpdaterWnd::OnProgressTimer() {
    if (!job_) return;
    DownloadInfo info = job_->GetDownloadInfo();
    int64_t percent = 0;
    // Whole percent of the bytes: 512 of 2048 gives 25. An unknown or zero total stays at 0, and
    // values above 100 are cut to 100.
    if (info.total > 0 && info.downloaded > 0) percent = std::min<int64_t>(info.downloaded * 100 / info.total, 100);
    UpdateProgress(static_cast<int>(percent));
}

void CUpdaterWnd::UpdateProgress(int percent) {
    // The bar stops at 98 until the job reports finished. 2048 of 2048 bytes shows 98 while the
    // file is still being checked.
    const int shown = std::min(percent, 98);
    if (downloadProgress) {
        downloadProgress->SetValue(shown);
        wchar_t text[kTextBufferChars];
        swprintf(text, kTextBufferChars, chinese_ ? L"下载%d%%" : L"%d%%", shown);
        downloadProgress->SetText(text);
    }
    // Completion is detected by polling the job, not through a callback: the timer stops and the
    // finished page is selected.
    if (job_ && job_->finished) {
        ::KillTimer(m_hWnd, kProgressTimerId);
        downloading = false;
        if (cfg_.forcedUpdate > 0) SetText(fp_tipMsg2, L"重启客户端完成安装", L"restart client to complete the installation");
        if (updaterTab) updaterTab->SelectItem(2);
    }
}

LRESULT CUpdaterWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_TIMER:
        if (wParam == kProgressTimerId) OnProgressTimer();
        break;
    case kMsgDownloadError:
        ShowFailure();
        return 0;
    case kMsgCheckingFile:
        ShowChecking();
        return 0;
    // Tells the launcher the updater ends and quits the loop, returning without the base class's
    // close handling.
    case WM_CLOSE: {
        vorn::SendStatusToLauncher("msg1:0");
        ::PostQuitMessage(0);
        return 1;
    }
    case WM_NCLBUTTONDBLCLK:
        return 0;  // never maximise
    default:
        break;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}
