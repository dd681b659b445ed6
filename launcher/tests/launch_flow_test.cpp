// Pieces of the launcher's main flow: command line, link, client parameters, the pipe
// hand-off and the ending of client processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ContainedNames.h"
#include "QuorLaunch.h"
#include "win_raii.h"

namespace fs = std::filesystem;

namespace {

const size_t npos = std::wstring::npos;

std::wstring UniqueName(const wchar_t* prefix) {
    static int counter = 0;
    return prefix + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

fs::path FakeClientExe() {
    std::string path = FAKECLIENT_EXE;  // a Unix path; Wine maps the root as Z:
    for (char& c : path) if (c == '/') c = '\\';
    return fs::path("Z:" + path);
}

// A folder of its own under the temp folder, removed at the end.
class TempFolder {
public:
    TempFolder() {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        path_ = fs::path(temp) / UniqueName(L"launchflow_");
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Starts the stand-in client under `exe` and waits until it reports itself ready.
qb::Handle StartClient(const fs::path& exe, const std::wstring& args) {
    std::wstring cmd = L"\"" + exe.wstring() + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return qb::Handle();
    ::CloseHandle(pi.hThread);
    fs::path ready = exe.parent_path() /
                     (exe.stem().wstring() + L".start." + std::to_wstring(pi.dwProcessId) + L".txt");
    for (int i = 0; i < 600 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return qb::Handle(pi.hProcess);
}

bool Ends(const qb::Handle& process) { return ::WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0; }

// A pipe server of one instance that keeps the bytes of its first connection.
class OnePipeServer {
public:
    explicit OnePipeServer(const std::wstring& name)
        : pipe_(::CreateNamedPipeW((L"\\\\.\\Pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr)) {
        thread_ = std::thread([this] {
            // A client that wrote and closed already leaves ERROR_NO_DATA, its bytes still readable.
            if (!::ConnectNamedPipe(pipe_.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED &&
                ::GetLastError() != ERROR_NO_DATA)
                return;
            char buffer[4096];
            DWORD got = 0;
            while (::ReadFile(pipe_.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
        });
    }
    ~OnePipeServer() {
        if (thread_.joinable()) thread_.join();
    }
    std::string Received() {
        thread_.join();
        return bytes;
    }
    std::string bytes;

private:
    qb::Handle pipe_;
    std::thread thread_;
};

}  // namespace

TEST(LaunchCommandLine, ForcerunCountsOnlyAtTheStartInThatCase) {
    const struct {
        const wchar_t* commandLine;
        bool forcerun;
        const wchar_t* text;
    } cases[] = {
        {L"forcerun:", true, L""},
        {L"forcerun:quorclass://x", true, L"quorclass://x"},
        {L"forcerun:forcerun:", true, L"forcerun:"},
        {L" forcerun:x", false, L" forcerun:x"},
        {L"a forcerun:", false, L"a forcerun:"},
        {L"ForceRun:x", false, L"ForceRun:x"},
        {L"forcerun", false, L"forcerun"},
        {L"", false, L""},
        {nullptr, false, L""},
    };
    for (const auto& c : cases) {
        LaunchCommand command = ParseLaunchCommand(c.commandLine);
        EXPECT_EQ(command.forcerun, c.forcerun) << (c.commandLine ? c.commandLine : L"(null)");
        EXPECT_EQ(command.text, c.text);
    }
}

TEST(LaunchCommandLine, LinkPositionRemainderAndClientParameters) {
    const struct {
        const wchar_t* text;
        const wchar_t* protocol;
        size_t position;
        const wchar_t* remainder;
        const wchar_t* parameters;
    } cases[] = {
        {L"quorclass://room/1?a=b", L"quorclass", 0, L"room/1?a=b", L"\"room/1?a=b"},
        {L"\"quorclass://room/1\"", L"quorclass", 1, L"room/1\"", L"\"room/1\""},
        {L"x quorclass://a quorclass://b", L"quorclass", 2, L"a quorclass://b", L"\"a quorclass://b"},
        {L"QUORCLASS://a", L"quorclass", npos, L"", L"QUORCLASS://a"},
        {L"plain args", L"quorclass", npos, L"", L"plain args"},
        {L"quorclass:/", L"quorclass", 0, L"", L"\""},
        {L"quorclass://", L"quorclass", 0, L"", L"\""},
        {L"quorclass", L"quorclass", 0, L"", L"\""},
        {L"abcdef", L"", 0, L"def", L"\"def"},
        {L"", L"", 0, L"", L"\""},
    };
    for (const auto& c : cases) {
        size_t position = FindLinkPosition(c.text, c.protocol);
        EXPECT_EQ(position, c.position) << c.text;
        std::wstring remainder = LinkRemainder(c.text, c.protocol, position);
        EXPECT_EQ(remainder, c.remainder) << c.text;
        EXPECT_EQ(ClientParameters(c.text, remainder, position), c.parameters) << c.text;
    }
}

// The containment rule as it reads: a plain search in the parameters as they stand.
std::wstring AppendBySearch(std::wstring parameters, bool admin, const std::vector<std::wstring>& names) {
    if (admin) parameters += L" IsAdmin";
    for (const std::wstring& name : names)
        if (parameters.find(name) == std::wstring::npos) parameters += L" " + name;
    return parameters;
}

TEST(LaunchCommandLine, AdminFlagThenExtraArgumentsOnceEach) {
    const struct {
        const wchar_t* parameters;
        bool admin;
        std::vector<std::wstring> extra;
        const wchar_t* expected;
    } cases[] = {
        {L"\"abc", false, {L"-a", L"-b"}, L"\"abc -a -b"},
        {L"\"abc", true, {L"-a"}, L"\"abc IsAdmin -a"},
        {L"-abc", false, {L"-a"}, L"-abc"},               // contained as the start of a longer argument
        {L"x", false, {L"-a", L"-a", L"-b"}, L"x -a -b"},  // a repeated name once
        {L"x", false, {L"-A"}, L"x -A"},
        {L"x -a", false, {L"-A"}, L"x -a -A"},             // case-sensitive containment
        {L"", true, {L"IsAdmin", L"-z"}, L" IsAdmin -z"},
        {L"", false, {}, L""},
        {L"x", false, {L"-ab", L"-a", L"b", L"-abc"}, L"x -ab -abc"},         // inside an appended name
        {L"x", false, {L"-abc", L"-ab", L"-a"}, L"x -abc"},
        {L"x", false, {L"-a", L"-ab", L"-abc"}, L"x -a -ab -abc"},
        {L"x", false, {L"a", L"b", L"a b", L"b a"}, L"x a b b a"},            // across a blank added
        {L"room/1", false, {L"-v", L"1 -v", L"/1 -"}, L"room/1 -v"},          // across the parameters' end
        {L"\"room/abc", false, {L"abc", L"room", L"/a", L"abcd"}, L"\"room/abc abcd"},  // in the link
        {L"x", false, {L" ", L"  ", L"   "}, L"x      "},
        {L"x", false, {L"", L"a", L""}, L"x a"},                              // "" is always contained
        {L"", true, {L"sAd", L"n -z", L"-z"}, L" IsAdmin n -z"},
        {L"a", false, {L"aa", L"aaa", L"a a"}, L"a aa aaa"},
        {L"xabcf", false, {L"abcd", L"bce", L"cf", L"d b"}, L"xabcf abcd bce"},
        {L"\xD83D\xDE00", false, {L"\xDE00", L"\xD83D", L"\xDE00\xD83D"}, L"\xD83D\xDE00 \xDE00\xD83D"},
    };
    for (const auto& c : cases) {
        std::wstring parameters = c.parameters;
        AppendClientArguments(parameters, c.admin, c.extra);
        EXPECT_EQ(parameters, c.expected) << c.parameters;
        EXPECT_EQ(parameters, AppendBySearch(c.parameters, c.admin, c.extra)) << c.parameters;
    }
}

TEST(LaunchCommandLine, ExtraArgumentsMatchAPlainSearchOnRandomNames) {
    // Texts over small alphabets give every kind of overlap between the names, the blanks
    // put between them and the parameters. Short names; then longer ones, many made from
    // others, which share long prefixes and runs deep in the matcher.
    const struct {
        const wchar_t* alphabet;
        unsigned parameterLength, nameLength, names, rounds;
        bool derived;
    } shapes[] = {
        {L"ab -", 8, 5, 12, 3000, false},
        {L"ab", 40, 40, 60, 600, true},
        {L"a ", 30, 24, 40, 600, true},
        {L"abc -", 60, 80, 80, 300, true},
        {L"\xFFFF\x0001a", 20, 12, 30, 600, false},
    };
    unsigned seed = 19;
    auto next = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (const auto& shape : shapes) {
        const size_t letters = wcslen(shape.alphabet);
        auto text = [&](unsigned maxLength) {
            std::wstring out(next(maxLength + 1), L'a');
            for (wchar_t& c : out) c = shape.alphabet[next(static_cast<unsigned>(letters))];
            return out;
        };
        for (unsigned round = 0; round < shape.rounds; ++round) {
            const std::wstring parameters = text(shape.parameterLength);
            const bool admin = next(4) == 0;
            std::vector<std::wstring> names(next(shape.names));
            for (size_t i = 0; i < names.size(); ++i)
                names[i] = shape.derived && i % 3 == 1 ? names[next(static_cast<unsigned>(i))] + text(4)
                                                       : text(shape.nameLength);
            std::wstring fast = parameters;
            AppendClientArguments(fast, admin, names);
            ASSERT_EQ(fast, AppendBySearch(parameters, admin, names))
                << "alphabet of " << letters << ", round " << round;
        }
    }
}

TEST(LaunchCommandLine, NamesTheMatcherRefusesFollowTheSameRule) {
    // Names longer than the matcher takes go through the plain search, as an automaton that
    // cannot be allocated does; the result is the same.
    const std::wstring longName(ContainedNames::kMaxNameLength + 1, L'x');
    const struct {
        std::wstring parameters;
        std::vector<std::wstring> extra;
    } cases[] = {
        {L"x", {L"-a", longName, L"-a", L"x-a"}},
        {L"\"" + longName, {longName, L"xx", L"-b"}},
        {L"", {L"-a", longName + L"y", L"y", longName}},
    };
    for (const auto& c : cases) {
        std::wstring parameters = c.parameters;
        AppendClientArguments(parameters, false, c.extra);
        EXPECT_EQ(parameters, AppendBySearch(c.parameters, false, c.extra)) << c.extra.size();
    }
}

TEST(LaunchCommandLine, NamesAndPaths) {
    EXPECT_EQ(ProgramBaseName(L"Client.exe"), L"Client");
    EXPECT_EQ(ProgramBaseName(L"a.ex"), L"");
    EXPECT_EQ(ProgramBaseName(L"abc"), L"abc");
    EXPECT_EQ(ProgramBaseName(L""), L"");
    EXPECT_EQ(FolderOf(L"C:\\app\\quorlaunch.exe"), L"C:\\app");
    EXPECT_EQ(FolderOf(L"quorlaunch.exe"), L"");
    EXPECT_EQ(IconPath(L"C:\\app", L"Client"), L"C:\\app//Client.ico");
    // 259 characters fit the 260-character buffer with the NUL; 260 do not.
    std::wstring folder(259 - 2 - 4 - 1, L'f');
    EXPECT_EQ(IconPath(folder, L"x").size(), 259u);
    EXPECT_EQ(IconPath(folder + L"f", L"x"), L"");

    wchar_t own[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    EXPECT_EQ(ModulePath(nullptr), own);
}

TEST(LaunchPipe, MessageIsTheAnsiTextAndItsNul) {
    EXPECT_EQ(PipeMessage(L"room/1?a=b\""), std::string("room/1?a=b\"\0", 12));
    EXPECT_EQ(PipeMessage(L""), std::string(1, '\0'));

    char expected[8] = {};
    ::WideCharToMultiByte(CP_ACP, 0, L"\x4e2d", 1, expected, sizeof(expected), nullptr, nullptr);
    EXPECT_EQ(PipeMessage(L"\x4e2d"), std::string(expected) + '\0');  // the code page's form or its default

    std::string longest = PipeMessage(std::wstring(50000, L'a'));
    ASSERT_EQ(longest.size(), kPipeMessageSize);
    EXPECT_EQ(longest.back(), '\0');
    EXPECT_EQ(longest.find('\0'), kPipeMessageSize - 1);
    EXPECT_EQ(PipeMessage(std::wstring(kPipeMessageSize - 1, L'b')).size(), kPipeMessageSize);
}

TEST(LaunchPipe, CutNeverSplitsADoubleByteCharacter) {
    // Two-byte characters only: 10239 bytes of text would end inside one, so 10238 are kept.
    std::string message = PipeMessage(std::wstring(6000, L'\x4e2d'), 936);
    ASSERT_EQ(message.size(), kPipeMessageSize - 1);
    EXPECT_EQ(message.back(), '\0');
    EXPECT_EQ(message.substr(message.size() - 3, 2), "\xd6\xd0");
    // With one ASCII letter in front they fill the buffer exactly.
    EXPECT_EQ(PipeMessage(L"a" + std::wstring(6000, L'\x4e2d'), 936).size(), kPipeMessageSize);
}

TEST(LaunchPipe, Utf8CutEndsOnACharacterBoundary) {
    // "a" and three-byte characters: 10239 bytes of text would end inside one.
    std::string message = PipeMessage(L"a" + std::wstring(4000, L'\x4e2d'), CP_UTF8);
    ASSERT_EQ(message.size(), 1 + 3 * 3412 + 1u);
    EXPECT_EQ(message.back(), '\0');
    const std::string text = message.substr(0, message.size() - 1);
    EXPECT_GT(::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0),
              0);
    // Four-byte characters (a surrogate pair each) are kept whole too.
    std::wstring pairs;
    for (int i = 0; i < 3000; ++i) pairs += L"\xD83D\xDE00";
    std::string emoji = PipeMessage(pairs, CP_UTF8);
    EXPECT_EQ(emoji.size(), 4 * 2559 + 1u);
}

TEST(LaunchPipe, HandsTheRemainderToTheClientPipe) {
    std::wstring name = UniqueName(L"launchflow_pipe_");
    OnePipeServer server(name);
    EXPECT_EQ(ClientUrlPipe(name, L"room/1\""), 0);
    EXPECT_EQ(server.Received(), std::string("room/1\"\0", 8));
}

TEST(LaunchPipe, LongRemainderIsCutToTheMessageBuffer) {
    std::wstring name = UniqueName(L"launchflow_pipe_");
    OnePipeServer server(name);
    EXPECT_EQ(ClientUrlPipe(name, std::wstring(20000, L'r')), 0);
    std::string got = server.Received();
    EXPECT_EQ(got.size(), kPipeMessageSize);
    EXPECT_TRUE(got == std::string(kPipeMessageSize - 1, 'r') + '\0');
}

TEST(LaunchPipe, NoServerBusyPipeOrEmptyNameGiveOne) {
    EXPECT_EQ(ClientUrlPipe(UniqueName(L"launchflow_none_"), L"x"), 1);
    EXPECT_EQ(ClientUrlPipe(L"", L"x"), 1);

    std::wstring name = UniqueName(L"launchflow_busy_");
    OnePipeServer server(name);
    qb::Handle first(::CreateFileW((L"\\\\.\\Pipe\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(first);
    EXPECT_EQ(ClientUrlPipe(name, L"x"), 1);  // the single instance is taken
    first.reset();
    EXPECT_EQ(server.Received(), "");
}

TEST(LaunchProcesses, EndsEveryMatchingProcessBeyondAFullList) {
    TempFolder folder;
    std::wstring exeName = UniqueName(L"killme_") + L".exe";
    fs::path exe = folder.path() / exeName;
    fs::path other = folder.path() / (L"x" + exeName);
    fs::copy_file(FakeClientExe(), exe);
    fs::copy_file(FakeClientExe(), other);

    std::vector<qb::Handle> clients;
    for (int i = 0; i < 5; ++i) clients.push_back(StartClient(exe, L"--no-window --lifetime=120"));
    qb::Handle bystander = StartClient(other, L"--no-window --lifetime=120");
    for (const qb::Handle& c : clients) ASSERT_TRUE(c);
    ASSERT_TRUE(bystander);

    KillProcessesByName(exeName, 2);  // a list of two for five processes

    for (const qb::Handle& c : clients) EXPECT_TRUE(Ends(c));
    EXPECT_EQ(::WaitForSingleObject(bystander.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    KillProcessesByName(L"x" + exeName);
    EXPECT_TRUE(Ends(bystander));
}

// Clients that take a moment to end are waited for; one that outlives the limit is left.
TEST(LaunchProcesses, WaitFollowsClientsUntilTheyEndWithinTheLimit) {
    TempFolder folder;
    fs::path exe = folder.path() / (UniqueName(L"slowend_") + L".exe");
    fs::copy_file(FakeClientExe(), exe);
    std::vector<qb::Handle> ending;
    ending.push_back(StartClient(exe, L"--no-window --lifetime=10"));
    ending.push_back(StartClient(exe, L"--no-window --lifetime=11"));
    for (const qb::Handle& c : ending) ASSERT_TRUE(c);
    // They had not ended yet when the wait began.
    for (const qb::Handle& c : ending) ASSERT_EQ(::WaitForSingleObject(c.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ULONGLONG start = ::GetTickCount64();
    EXPECT_TRUE(WaitForProcessesToEnd(ending, 20000));
    for (const qb::Handle& c : ending) EXPECT_EQ(::WaitForSingleObject(c.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));

    std::vector<qb::Handle> staying;
    staying.push_back(StartClient(exe, L"--no-window --lifetime=120"));
    ASSERT_TRUE(staying[0]);
    start = ::GetTickCount64();
    EXPECT_FALSE(WaitForProcessesToEnd(staying, 500));
    const ULONGLONG waited = ::GetTickCount64() - start;
    EXPECT_GE(waited, 450u);
    EXPECT_LT(waited, 500u + 29500u);  // the limit plus a margin: a guard against a hang
    EXPECT_EQ(::WaitForSingleObject(staying[0].get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::TerminateProcess(staying[0].get(), 0);
    EXPECT_TRUE(Ends(staying[0]));
}

TEST(LaunchProcesses, WindowSearchStopsAtTheProcessWindow) {
    HWND own = ::CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    WindowSearch search;
    search.processId = ::GetCurrentProcessId();
    ::EnumWindows(FindProcessWindowProc, reinterpret_cast<LPARAM>(&search));
    EXPECT_NE(search.window, nullptr);  // a window of this process, visible or not

    WindowSearch none;
    none.processId = 0xFFFFFFF0;  // no such process
    ::EnumWindows(FindProcessWindowProc, reinterpret_cast<LPARAM>(&none));
    EXPECT_EQ(none.window, nullptr);
    ::DestroyWindow(own);
}
