// Proves that the test harness shows real cross-process Win32 behaviour: this
// program starts a second copy of itself as the peer process.
#include "win_raii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring SelfPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Starts this program with the given child arguments; returns the process handle.
qb::Handle StartChild(const std::wstring& args) {
    std::wstring cmd = L"\"" + SelfPath() + L"\" " + args;
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return qb::Handle();
    ::CloseHandle(pi.hThread);
    return qb::Handle(pi.hProcess);
}

DWORD WaitExit(const qb::Handle& process) {
    ::WaitForSingleObject(process.get(), 120000);  // a guard against a hang
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
}

std::wstring UniqueName(const wchar_t* prefix) {
    return prefix + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(::GetTickCount());
}

// Child: write the text to the pipe and exit 0.
int ChildWritePipe(const std::wstring& pipe, const std::string& text) {
    qb::Handle h(::CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h) return 2;
    DWORD written = 0;
    return ::WriteFile(h.get(), text.data(), DWORD(text.size()), &written, nullptr) && written == text.size() ? 0 : 3;
}

// Child: exit 0 when the named mutex is held elsewhere (the wait times out), 1 when it could be taken.
int ChildProbeMutex(const std::wstring& name) {
    qb::Handle m(::CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!m) return 2;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return 3;
    DWORD r = ::WaitForSingleObject(m.get(), 200);
    if (r == WAIT_OBJECT_0) ::ReleaseMutex(m.get());
    return r == WAIT_TIMEOUT ? 0 : 1;
}

}  // namespace

TEST(WinHarness, NamedPipeCarriesBytesFromAnotherProcess) {
    std::wstring pipe = L"\\\\.\\pipe\\" + UniqueName(L"qb_harness_");
    qb::Handle server(::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                         1, 0, 4096, 0, nullptr));
    ASSERT_TRUE(server.valid());

    qb::Handle child = StartChild(L"--child-pipe " + pipe + L" hello!");
    ASSERT_TRUE(child.valid());
    BOOL connected = ::ConnectNamedPipe(server.get(), nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
    ASSERT_TRUE(connected);

    char buf[64] = {};
    DWORD got = 0;
    ASSERT_TRUE(::ReadFile(server.get(), buf, sizeof(buf), &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "hello!");
    EXPECT_EQ(WaitExit(child), 0u);
}

TEST(WinHarness, NamedMutexHeldHereBlocksAnotherProcess) {
    std::wstring name = UniqueName(L"qb_harness_mutex_");
    qb::Handle m(::CreateMutexW(nullptr, TRUE, name.c_str()));
    ASSERT_TRUE(m.valid());
    EXPECT_EQ(WaitExit(StartChild(L"--child-mutex " + name)), 0u) << "the child could take a mutex held here";

    ::ReleaseMutex(m.get());
    EXPECT_EQ(WaitExit(StartChild(L"--child-mutex " + name)), 1u) << "the child could not take a released mutex";
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wstring(argv[1]) == L"--child-pipe") {
        std::wstring text(argv[3]);
        return ChildWritePipe(argv[2], std::string(text.begin(), text.end()));
    }
    if (argc == 3 && std::wstring(argv[1]) == L"--child-mutex") return ChildProbeMutex(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
