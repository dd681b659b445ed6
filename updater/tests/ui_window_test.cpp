// In-process tests of the window library and the updater's windows: skin archive,
// layout, notifications, modal codes, key filter and the main window without a job.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TipsBoxWnd.h"
#include "UIRender.h"
#include "UpdaterWnd.h"

using namespace DuiLib;

namespace {

// Tests the window library and the updater's windows inside the test process, with the skin
// archive loaded once by a global environment before any test runs. Each test builds a window on
// the test thread, posts input messages to it and runs the thread's queue with Pump or ShowModal
// before checking the controls. Positions, sizes and texts are compared with fixed values taken
// from the skin. Worker reports are sent from another thread, and their effect is checked only
// after the queue has been pumped.
class SkinSetUp : public ::testing::Environment {
public:
    // COM is initialised before any window exists; the resource path must be set before
    // SetResourceZip, which loads the archive from the executable's own resources; if the archive
    // is missing, the assert records a failure.
    void SetUp() override {
        ::CoInitialize(nullptr);
        CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
        CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath());
        ASSERT_TRUE(CPaintManagerUI::SetResourceZip(kSkinArchiveResource));
    }
};
// Registering in a static initialiser adds the environment before the tests run; gtest owns the
// object, and the pointer is kept only so that the call takes place.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SkinSetUp);

// Gives the control's centre in client coordinates, as mouse messages expect; for stopButton at
// 51,183,237,232 that is (144,207).
LPARAM Middle(CControlUI* c) {
    RECT rc = c->GetPos();
    return MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

// The assert returns only from this helper. The clicks are only queued, so they take effect when
// Pump or ShowModal dispatches them. No mouse move is sent before the button down.
void PostClick(HWND hwnd, CControlUI* c) {
    ASSERT_NE(c, nullptr);
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, Middle(c));
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, Middle(c));
}

// Runs the thread's messages for a while (the windows post their repaints and clicks):
// everything already posted is handled, however long this thread was kept waiting.
void Pump(DWORD ms) {
    // Unsigned subtraction of tick counts stays correct when the counter wraps.
    const DWORD start = ::GetTickCount();
    MSG msg;
    for (;;) {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // The time is checked only after draining, so even Pump(0) handles everything already
        // posted.
        if (::GetTickCount() - start >= ms) return;
        ::Sleep(5);
    }
}

// The stop prompt with its manager in reach.
class TestPrompt : public CTipsBoxWnd {
public:
    // A null parent gives an ownerless prompt.
    TestPrompt() : CTipsBoxWnd(nullptr) {}
    CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
    CPaintManagerUI& Manager() { return m_PaintManager; }
};

class TestMainWindow : public CUpdaterWnd {
public:
    explicit TestMainWindow(const ZipDwCfg& cfg) : CUpdaterWnd(nullptr, cfg, nullptr) {}
    CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
    // Page 0 is the start page and 1 the download page, as the tests below use them.
    int Page() { return static_cast<CTabLayoutUI*>(Find(L"updaterTab"))->GetCurSel(); }
};

RECT Rect(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

void ExpectRect(CControlUI* c, RECT want) {
    ASSERT_NE(c, nullptr);
    RECT got = c->GetPos();
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

}  // namespace

// The failed call for resource 4711 leaves the archive from setup in place. Index 160 * 288 + 144
// is row 160, column 144, the centre of the 288 by 320 image; the alpha is in the top byte.
TEST(UiSkinArchive, MissingResourceIsRefusedAndKnownOneLoads) {
    EXPECT_FALSE(CPaintManagerUI::SetResourceZip(4711));
    EXPECT_TRUE(CPaintManagerUI::IsResourceZipSet());
    CPaintManagerUI manager;
    const CImageData* bg = manager.GetImage(L"bg.png");
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->width, 288);
    EXPECT_EQ(bg->height, 320);
    // Corners are transparent, the middle opaque white (premultiplied BGRA).
    EXPECT_EQ(bg->pixels[0] >> 24, 0u);
    EXPECT_EQ(bg->pixels[160 * 288 + 144], 0xFFFFFFFFu);
    const CImageData* blue = manager.GetImage(L"BG_BLUE.PNG");  // names without case
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(blue->width, 182);
    EXPECT_EQ(manager.GetImage(L"missing.png"), nullptr);
}

// The window takes the size of bg.png. Pump lets the posted layout and paint run before positions
// are read.
TEST(UiPromptWindow, LayoutFollowsTheSkin) {
    TestPrompt prompt;
    ASSERT_NE(prompt.GetHWND(), nullptr);
    RECT wr;
    ::GetWindowRect(prompt.GetHWND(), &wr);
    EXPECT_EQ(wr.right - wr.left, 288);
    EXPECT_EQ(wr.bottom - wr.top, 320);
    EXPECT_TRUE(::GetWindowLongW(prompt.GetHWND(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(::GetClassLongW(prompt.GetHWND(), GCL_STYLE), static_cast<DWORD>(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
    Pump(100);
    // Inset 12,7; spacer 20; picture at 69; text at 30; spacers of 8 between the buttons.
    ExpectRect(prompt.Find(L"tipMsg"), Rect(42, 147, 244, 175));
    ExpectRect(prompt.Find(L"stopButton"), Rect(51, 183, 237, 232));
    ExpectRect(prompt.Find(L"continueButton"), Rect(51, 240, 237, 289));
    EXPECT_STREQ(prompt.Find(L"tipMsg")->GetText().GetData(), L"停止下载？");
    EXPECT_EQ(prompt.Find(L"nothing"), nullptr);
    wchar_t caption[64] = {};
    ::GetWindowTextW(prompt.GetHWND(), caption, 64);
    EXPECT_STREQ(caption, L"Taveno提示");
}

// How the prompt is answered, and the code ShowModal gives back.
struct PromptCase {
    const char* what;
    const wchar_t* click;  // control to click, or none
    UINT message;          // else a message to post
    WPARAM wParam;
    UINT expected;
};

// Each case gets a fresh prompt. The answer is posted before ShowModal, so the modal loop
// dispatches it: stop and Escape give 2, continue and Enter give 1, the system close gives 0. The
// HWND is cleared once the run ends.
TEST(UiPromptWindow, AnswersAsTheButtonsAndKeysSay) {
    const PromptCase cases[] = {
        {"stop button", L"stopButton", 0, 0, 2},
        {"continue button", L"continueButton", 0, 0, 1},
        {"escape", nullptr, WM_KEYDOWN, VK_ESCAPE, 2},
        {"enter", nullptr, WM_KEYDOWN, VK_RETURN, 1},
        {"system close", nullptr, WM_SYSCOMMAND, SC_CLOSE, 0},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestPrompt prompt;
        Pump(50);
        if (c.click)
            PostClick(prompt.GetHWND(), prompt.Find(c.click));
        else
            ::PostMessageW(prompt.GetHWND(), c.message, c.wParam, 0);
        EXPECT_EQ(prompt.ShowModal(), c.expected);
        EXPECT_EQ(prompt.GetHWND(), nullptr);
    }
}

// The clicks on the text and on the picture at 140,80 are queued ahead of Enter. A result of 1
// shows that only Enter ended the run.
TEST(UiPromptWindow, ClickOnPictureOrTextDoesNothing) {
    TestPrompt prompt;
    Pump(50);
    PostClick(prompt.GetHWND(), prompt.Find(L"tipMsg"));
    ::PostMessageW(prompt.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(140, 80));  // the picture
    ::PostMessageW(prompt.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(140, 80));
    ::PostMessageW(prompt.GetHWND(), WM_KEYDOWN, VK_RETURN, 0);  // then continue
    EXPECT_EQ(prompt.ShowModal(), 1u);
}

// Looks at the owner from inside the modal run, then answers the prompt.
struct ModalProbe {
    static HWND owner;
    static HWND prompt;
    static bool ownerDisabled;
    // Killing the timer first makes it fire once. The owner's state is sampled before Escape ends
    // the run.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        ownerDisabled = !::IsWindowEnabled(owner);
        ::PostMessageW(prompt, WM_KEYDOWN, VK_ESCAPE, 0);
    }
};
HWND ModalProbe::owner = nullptr;
HWND ModalProbe::prompt = nullptr;
bool ModalProbe::ownerDisabled = false;

// After the 300 ms timer, Escape gives 2. The owner is disabled during the run and enabled again
// afterwards.
TEST(UiPromptWindow, ModalRunDisablesAndRestoresTheOwner) {
    TestMainWindow owner{ZipDwCfg()};
    owner.ShowWindow(true, true);
    CTipsBoxWnd prompt(owner.GetHWND());
    EXPECT_EQ(::GetWindow(prompt.GetHWND(), GW_OWNER), owner.GetHWND());
    ModalProbe::owner = owner.GetHWND();
    ModalProbe::prompt = prompt.GetHWND();
    ::SetTimer(nullptr, 0, 300, &ModalProbe::Tick);
    EXPECT_EQ(prompt.ShowModal(), 2u);
    EXPECT_TRUE(ModalProbe::ownerDisabled);
    EXPECT_TRUE(::IsWindowEnabled(owner.GetHWND()));
}

// The version from the config appears in up_tipMsg2. The window has both big and small icons.
TEST(UiMainWindow, PagesAndTextsWithoutAJob) {
    ZipDwCfg cfg;
    cfg.newVersion = L"3.1.4";
    TestMainWindow wnd(cfg);
    ASSERT_NE(wnd.GetHWND(), nullptr);
    wchar_t caption[64] = {};
    ::GetWindowTextW(wnd.GetHWND(), caption, 64);
    EXPECT_STREQ(caption, L"升级程序");
    EXPECT_NE(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kWindowIconResource), IMAGE_ICON, 32, 32, 0),
              nullptr);
    EXPECT_NE(::SendMessageW(wnd.GetHWND(), WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(::SendMessageW(wnd.GetHWND(), WM_GETICON, ICON_SMALL, 0), 0);
    EXPECT_EQ(wnd.Page(), 0);
    EXPECT_STREQ(wnd.Find(L"up_tipMsg2")->GetText().GetData(), L"发现新版本 V3.1.4");
    EXPECT_TRUE(static_cast<CLabelUI*>(wnd.Find(L"up_tipMsg2"))->GetTextStyle() & 0x2010);
    EXPECT_TRUE(wnd.Find(L"closeButton")->IsVisible());
    Pump(100);

    // Without a job the update button still switches to the download page.
    PostClick(wnd.GetHWND(), wnd.Find(L"updateButton"));
    Pump(200);
    EXPECT_EQ(wnd.Page(), 1);

    auto* progress = static_cast<CProgressUI*>(wnd.Find(L"downloadProgress"));
    const struct {
        int percent;
        int shown;
        const wchar_t* text;
    } steps[] = {{0, 0, L"下载0%"}, {42, 42, L"下载42%"}, {98, 98, L"下载98%"}, {99, 98, L"下载98%"},
                 {100, 98, L"下载98%"}};
    // Without a job, the shown value stops at 98: percent 99 and 100 both show 98 and the text
    // "下载98%".
    for (const auto& s : steps) {
        wnd.UpdateProgress(s.percent);
        EXPECT_EQ(progress->GetValue(), s.shown);
        EXPECT_STREQ(progress->GetText().GetData(), s.text);
    }
    EXPECT_EQ(wnd.Page(), 1);  // no job: never finished
}

TEST(UiMainWindow, ForcedUpdateHidesTheCloseButtonAndIgnoresDoubleClick) {
    ZipDwCfg cfg;
    cfg.forcedUpdate = 1;
    TestMainWindow wnd(cfg);
    EXPECT_FALSE(wnd.Find(L"closeButton")->IsVisible());
    wnd.ShowWindow(true, true);
    ::SendMessageW(wnd.GetHWND(), WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    Pump(100);
    EXPECT_FALSE(::IsZoomed(wnd.GetHWND()));
    RECT wr;
    ::GetWindowRect(wnd.GetHWND(), &wr);
    EXPECT_EQ(wr.right - wr.left, 288);
}

// Each report runs on its own thread, which is joined before checking, so the worker has finished.
TEST(UiMainWindow, WorkerReportsReachTheWindowInOrder) {
    ZipDwCfg cfg;
    cfg.forcedUpdate = 1;
    TestMainWindow wnd(cfg);
    PostClick(wnd.GetHWND(), wnd.Find(L"updateButton"));
    Pump(200);
    ASSERT_EQ(wnd.Page(), 1);
    EXPECT_FALSE(wnd.Find(L"closeButton")->IsVisible());

    // As the job does: on its own thread, never waiting for the window.
    std::thread([&wnd] { wnd.OnCheckingFile(); }).join();
    // The text is still unchanged after the join, so the report was queued for the window rather
    // than applied on the worker thread.
    EXPECT_STREQ(wnd.Find(L"dp_tipMsg1")->GetText().GetData(), L"下载中...");  // not touched there
    Pump(200);
    EXPECT_STREQ(wnd.Find(L"dp_tipMsg1")->GetText().GetData(), L"检查文件，请稍等...");

    // Two reports from one thread are handled in order, so the failure text set by ErrorNotify(-7)
    // is the last one.
    std::thread([&wnd] {
        wnd.OnCheckingFile();
        wnd.ErrorNotify(-7);
    }).join();
    Pump(200);
    EXPECT_STREQ(wnd.Find(L"dp_tipMsg1")->GetText().GetData(), L"下载失败!");
    EXPECT_FALSE(wnd.Find(L"downloadProgress")->IsVisible());
    EXPECT_TRUE(wnd.Find(L"retryButton")->IsVisible());
    EXPECT_TRUE(wnd.Find(L"closeButton")->IsVisible());  // shown after a failure, forced or not

    // Retry: the downloading text, the progress back at 0 and empty, the close button hidden again.
    PostClick(wnd.GetHWND(), wnd.Find(L"retryButton"));
    Pump(200);
    auto* progress = static_cast<CProgressUI*>(wnd.Find(L"downloadProgress"));
    EXPECT_STREQ(wnd.Find(L"dp_tipMsg1")->GetText().GetData(), L"下载中...");
    EXPECT_TRUE(progress->IsVisible());
    EXPECT_EQ(progress->GetValue(), 0);
    EXPECT_TRUE(progress->GetText().IsEmpty());
    EXPECT_FALSE(wnd.Find(L"retryButton")->IsVisible());
    EXPECT_FALSE(wnd.Find(L"closeButton")->IsVisible());
}

// 400 digits are cut to 259 characters: the 7-character prefix plus 252 digits, which fills 260
// with the terminator.
TEST(UiMainWindow, OverlongVersionTextIsCut) {
    ZipDwCfg cfg;
    cfg.newVersion = std::wstring(400, L'9');
    TestMainWindow wnd(cfg);
    std::wstring text = wnd.Find(L"up_tipMsg2")->GetText().GetData();
    EXPECT_EQ(text.size(), 259u);  // 260 with the terminator
    EXPECT_EQ(text.compare(0, 7, L"发现新版本 V"), 0);
}

// Codes -1 to -6 have texts. -7, positive codes and unknown codes give an empty string, not null.
TEST(UiMainWindow, ErrorTexts) {
    const std::pair<int, const char*> table[] = {
        {-1, "get update file length is zero"}, {-2, "open dst write file failed."}, {-3, "combine file wrong."},
        {-4, "download file size is not enough"}, {-5, "get zip md5 wrong"}, {-6, "init curl faield"},
        {-7, ""}, {1, ""}, {-100, ""}};
    for (const auto& row : table) EXPECT_STREQ(UpdateErrorText(row.first), row.second) << row.first;
}

// SetValue keeps the value within 0 to 100: 150 gives 100 and -3 gives 0.
TEST(UiControls, ProgressKeepsItsRangeAndTabSelects) {
    CProgressUI progress;
    progress.SetValue(150);
    EXPECT_EQ(progress.GetValue(), 100);
    progress.SetValue(-3);
    EXPECT_EQ(progress.GetValue(), 0);

    // The first item added is the one shown. SelectItem(2) is past the two items, so it fails and
    // the selection stays at 1.
    CTabLayoutUI tab;
    auto* a = new CControlUI;
    auto* b = new CControlUI;
    tab.Add(a);
    tab.Add(b);
    EXPECT_TRUE(a->IsVisible());
    EXPECT_FALSE(b->IsVisible());
    EXPECT_TRUE(tab.SelectItem(1));
    EXPECT_FALSE(a->IsVisible());
    EXPECT_TRUE(b->IsVisible());
    EXPECT_FALSE(tab.SelectItem(2));
    EXPECT_EQ(tab.GetCurSel(), 1);

    // The length argument takes the first 5 characters. A null pointer gives an empty string.
    CDuiString part(L"click-me", 5);
    EXPECT_TRUE(part == L"click");
    EXPECT_EQ(part.GetLength(), 5);
    EXPECT_TRUE(CDuiString(nullptr).IsEmpty());
}
