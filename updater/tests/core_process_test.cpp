// Ending the client, the "CU_" pipe server and the launcher status pipe, between
// real processes and real pipe connections.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CmdLineParser.h"
#include "UpdaterApp.h"
#include "UpdaterLog.h"
#include "core_testutil.h"
#include "process_op.h"
#include "vornUtil.h"
#include "win_raii.h"
#include "zipDownloader.h"

using coretest::LogTail;

namespace {

const char kClient[] = "core_client.exe";  // ProgName of the test configuration

// Starts the stand-in client from the test folder; it lives for `ms`.
qb::Handle StartClient(DWORD ms) {
    std::wstring cmd = L"\"" + GetExeDir() + L"core_client.exe\" " + std::to_wstring(ms);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return qb::Handle();
    ::CloseHandle(pi.hThread);
    return qb::Handle(pi.hProcess);
}

void EndAllClients() {
    for (int i = 0; i < 20; ++i) {
        if (FindProcess_ByName(kClient) == 0) return;
        // Checked through the handle: the id of a client that just ended may already
        // be another test's program.
        qb::Handle p = OpenProcess_ByName(kClient, PROCESS_TERMINATE | SYNCHRONIZE);
        if (p) {
            ::TerminateProcess(p.get(), 1);
            ::WaitForSingleObject(p.get(), 5000);
        }
    }
}

bool WaitUntilRunning(int count) {
    for (int i = 0; i < 1200; ++i) {  // up to a minute: a guard against a hang
        // Count the processes of that name through a snapshot of our own.
        int found = 0;
        qb::Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W e = {};
        e.dwSize = sizeof e;
        for (BOOL ok = ::Process32FirstW(snap.get(), &e); ok; ok = ::Process32NextW(snap.get(), &e))
            if (_wcsicmp(e.szExeFile, L"core_client.exe") == 0) ++found;
        if (found >= count) return true;
        ::Sleep(50);
    }
    return false;
}

class KillClientTest : public testing::Test {
protected:
    void SetUp() override { EndAllClients(); }
    void TearDown() override { EndAllClients(); }
};

TEST_F(KillClientTest, NotRunning) {
    LogTail log;
    EXPECT_TRUE(vorn::KillClient());
    EXPECT_TRUE(log.WaitFor("|INFO : quor client is not running\r\n"));
    EXPECT_EQ(std::string::npos, log.Read().find("kill quor client"));
}

TEST_F(KillClientTest, ClientEndsQuickly) {
    qb::Handle client = StartClient(60000);
    ASSERT_TRUE(client);
    ASSERT_TRUE(WaitUntilRunning(1));
    LogTail log;
    EXPECT_TRUE(vorn::KillClient());
    EXPECT_TRUE(log.WaitFor("|INFO : kill quor client success.\r\n"));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(client.get(), 60000));
    DWORD code = 0;
    ::GetExitCodeProcess(client.get(), &code);
    EXPECT_EQ(9u, code);
}

TEST_F(KillClientTest, SecondClientKeepsItRunning) {
    qb::Handle first = StartClient(60000);
    qb::Handle second = StartClient(60000);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(WaitUntilRunning(2));
    LogTail log;
    const DWORD start = ::GetTickCount();
    EXPECT_FALSE(vorn::KillClient());
    const DWORD elapsed = ::GetTickCount() - start;
    EXPECT_GE(elapsed, 3000u);
    EXPECT_TRUE(log.WaitFor("|INFO : kill quor client failed.\r\n"));
    // Exactly one of the two was ended.
    const bool firstEnded = ::WaitForSingleObject(first.get(), 0) == WAIT_OBJECT_0;
    const bool secondEnded = ::WaitForSingleObject(second.get(), 0) == WAIT_OBJECT_0;
    EXPECT_NE(firstEnded, secondEnded);
}

// ---------------------------------------------------------------- "CU_" server

// Writes `bytes` to the updater's pipe as a separate client; waits for the pipe.
bool WriteToServer(const std::string& bytes) {
    const std::wstring path = UpdaterPipePath();
    for (int i = 0; i < 1200; ++i) {  // up to a minute: a guard against a hang
        qb::Handle pipe(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pipe) {
            DWORD written = 0;
            if (!bytes.empty()) ::WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            return bytes.empty() || written == bytes.size();
        }
        ::Sleep(50);
    }
    return false;
}

// Opens a connection to the server, waiting while its one instance is busy.
qb::Handle Connect() {
    const std::wstring path = UpdaterPipePath();
    for (int i = 0; i < 1200; ++i) {  // up to a minute: a guard against a hang
        qb::Handle pipe(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pipe) return pipe;
        ::Sleep(50);
    }
    return qb::Handle();
}

class PipeServerTest : public testing::Test {
protected:
    void SetUp() override {
        ZipDwCfg cfg;
        cfg.pageCallParam = "from-command-line";
        app_ = std::make_unique<CUpdaterApp>(::GetModuleHandleW(nullptr));
        {
            std::lock_guard<std::mutex> lock(app_->jobRefLock);
            app_->job = std::make_shared<ZipDownloader>(cfg);
        }
        job_ = app_->job;
        app_->pipeThread = ::CreateThread(nullptr, 0, &CUpdaterApp::ReadPipeThread, app_.get(), 0, nullptr);
        ASSERT_NE(nullptr, app_->pipeThread);
    }
    void TearDown() override { app_.reset(); }

    std::string Param() {
        std::lock_guard<std::mutex> lock(job_->jobMutex);
        return job_->pageCallParam;
    }
    bool WaitForParam(const std::string& wanted) {
        for (int i = 0; i < 1200; ++i) {  // up to a minute: a guard against a hang
            if (Param() == wanted) return true;
            ::Sleep(50);
        }
        return false;
    }

    std::unique_ptr<CUpdaterApp> app_;
    std::shared_ptr<ZipDownloader> job_;
};

TEST_F(PipeServerTest, MessageReplacesRestartParameters) {
    LogTail log;
    ASSERT_TRUE(WriteToServer("x"));
    EXPECT_TRUE(WaitForParam("x"));
    EXPECT_TRUE(log.WaitFor("|INFO : read pipe buffer: x\r\n"));
    // A second connection replaces the first; a terminating NUL is optional.
    ASSERT_TRUE(WriteToServer(std::string("second y", 8) + '\0'));
    EXPECT_TRUE(WaitForParam("second y"));
}

TEST_F(PipeServerTest, LeadingNulOrEmptyWriteChangesNothing) {
    ASSERT_TRUE(WriteToServer(std::string("\0abc", 4)));
    ASSERT_TRUE(WriteToServer(""));
    // The one instance accepts a new client only after the earlier ones were handled.
    qb::Handle third = Connect();
    ASSERT_TRUE(third);
    EXPECT_EQ("from-command-line", Param());
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(third.get(), "z", 1, &written, nullptr));
    third.reset();
    EXPECT_TRUE(WaitForParam("z"));
}

TEST_F(PipeServerTest, FullSizeMessageIsTakenWhole) {
    std::string big(10240, 'm');
    for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + (i % 26));
    ASSERT_TRUE(WriteToServer(big));
    EXPECT_TRUE(WaitForParam(big));
}

TEST_F(PipeServerTest, SilentClientDoesNotBlockTheStop) {
    qb::Handle silent = Connect();
    ASSERT_TRUE(silent);
    ::Sleep(300);  // the server is now in its read
    LogTail log;
    const DWORD start = ::GetTickCount();
    app_.reset();
    // The server saw the stop while it read (it looks every 200 ms), without the wake-ups'
    // give-up; the time only guards a hang.
    EXPECT_EQ(std::string::npos, log.Read().find("pipe server still running after"));
    EXPECT_LT(::GetTickCount() - start, 30000u);
}

TEST(PipeServerEnded, DestructorDoesNotWait) {
    // The first server holds the one instance, so the second cannot create its pipe.
    auto first = std::make_unique<CUpdaterApp>(::GetModuleHandleW(nullptr));
    first->pipeThread = ::CreateThread(nullptr, 0, &CUpdaterApp::ReadPipeThread, first.get(), 0, nullptr);
    // The first server's instance is there before the second starts.
    const std::wstring path = UpdaterPipePath();
    for (int i = 0; i < 600 && !::WaitNamedPipeW(path.c_str(), 100); ++i) ::Sleep(10);
    ASSERT_TRUE(::WaitNamedPipeW(path.c_str(), 100)) << "the first server made no pipe";
    auto second = std::make_unique<CUpdaterApp>(::GetModuleHandleW(nullptr));
    second->pipeThread = ::CreateThread(nullptr, 0, &CUpdaterApp::ReadPipeThread, second.get(), 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(second->pipeThread, 60000));
    const DWORD start = ::GetTickCount();
    second.reset();
    EXPECT_LT(::GetTickCount() - start, 5000u);  // its server had ended: nothing to wake
    // The first server still answers.
    LogTail log;
    ASSERT_TRUE(WriteToServer("still"));
    EXPECT_TRUE(log.WaitFor("|INFO : read pipe buffer: still\r\n"));
}

TEST(PipeServerNoJob, MessageIsOnlyLogged) {
    auto app = std::make_unique<CUpdaterApp>(::GetModuleHandleW(nullptr));
    app->pipeThread = ::CreateThread(nullptr, 0, &CUpdaterApp::ReadPipeThread, app.get(), 0, nullptr);
    LogTail log;
    ASSERT_TRUE(WriteToServer("early"));
    EXPECT_TRUE(log.WaitFor("|INFO : read pipe buffer: early\r\n"));
    app.reset();
}

// ---------------------------------------------------------------- launcher pipe

// Serves "\\.\Pipe\<name>" for one connection and collects every byte written.
class LauncherPipe {
public:
    explicit LauncherPipe(const std::wstring& name) {
        pipe_.reset(::CreateNamedPipeW((L"\\\\.\\Pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 0, 1000, nullptr));
        if (pipe_) {
            reader_ = std::thread([this] {
                if (!::ConnectNamedPipe(pipe_.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
                char buf[256];
                DWORD got = 0;
                while (::ReadFile(pipe_.get(), buf, sizeof buf, &got, nullptr) && got > 0) received_.append(buf, got);
            });
        }
    }
    ~LauncherPipe() {
        if (reader_.joinable()) reader_.join();
    }
    bool ok() const { return pipe_.valid(); }
    std::string Received() {
        if (reader_.joinable()) reader_.join();
        return received_;
    }

private:
    qb::Handle pipe_;
    std::thread reader_;
    std::string received_;
};

TEST(LauncherPipe, StatusMessageIsExactlyItsBytes) {
    EXPECT_EQ("LU_core_launch.exe", vorn::LauncherPipeName());
    LauncherPipe server(L"LU_core_launch.exe");
    ASSERT_TRUE(server.ok());
    LogTail log;
    vorn::SendStatusToLauncher("msg1:0");
    EXPECT_EQ(std::string("msg1:0"), server.Received());
    EXPECT_TRUE(log.WaitFor("|INFO : pass message to the pipe. name[\\\\.\\Pipe\\LU_core_launch.exe]\r\n"));
}

TEST(LauncherPipe, MissingServerOrOverlongName) {
    LogTail log;
    EXPECT_FALSE(vorn::WritePipeBuf(L"LU_nobody_serves_this", L"msg1:1"));
    EXPECT_TRUE(log.WaitFor("|INFO : pass message to the pipe. name[\\\\.\\Pipe\\LU_nobody_serves_this]\r\n"));
    EXPECT_TRUE(log.WaitFor("|INFO : pipe not exist.\r\n"));
    EXPECT_FALSE(vorn::WritePipeBuf(std::wstring(300, L'n'), L"msg1:1"));
}

}  // namespace

int main(int argc, char** argv) {
    InitUpdaterLog();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
