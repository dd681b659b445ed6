#include "QuorLaunch.h"

#include <shellapi.h>

#include <exception>
#include <new>

#include "ConfigParser.h"
#include "ContainedNames.h"
#include "LaunchConfig.h"
#include "Logger.h"
#include "PendingUpdate.h"
#include "ShellIntegration.h"
#include "text_codepage.h"
#include "win_path.h"
#include "win_process.h"
#include "win_raii.h"

namespace {

const wchar_t kForceRun[] = L"forcerun:";
const size_t kForceRunLength = 9;

const wchar_t* NoneIfEmpty(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

void ShowAlreadyRunningNotice(HWND owner, bool chinese) {
    const wchar_t* text = chinese ? L"检测到程序已经在运行!" : L"Another program is already in progress!";
    const wchar_t* caption = chinese ? L"提示" : L"Prompt";
    ::MessageBoxW(owner, text, caption, MB_OK);
}

void BringToFront(HWND window) {
    if (::IsIconic(window)) {
        ::SetFocus(window);
        ::ShowWindow(window, SW_RESTORE);
    }
    ::BringWindowToTop(window);
    ::SetForegroundWindow(window);
}

// Ends the processes whose handles are listed, in the order found, and waits for them: a
// process that is still ending keeps its program file open, which the update step replaces.
void TerminateListed(std::vector<qb::Handle>& list) {
    for (qb::Handle& process : list) ::TerminateProcess(process.get(), 0);
    WaitForProcessesToEnd(list, kTerminateWaitMs);
    list.clear();
}

// A shortcut name names a file on the desktop: one that is not a plain name would reach
// outside it, and counts as absent.
std::wstring PlainShortcutName(const std::wstring& name, const char* setting) {
    if (name.empty() || qb::IsPlainName(name)) return name;
    LAUNCH_LOG_INFO << setting << " is not a plain name, ignored: " << cpplog::NarrowForLog(name);
    return std::wstring();
}

void UpdateShortcut(const LaunchConfig& config, const std::wstring& launcherPath, const std::wstring& folder) {
    std::wstring name = ProgramBaseName(config.ProgName);
    std::wstring icon = IconPath(folder, name);
    bool chinese = ConfigParser::Instance().isChinese;
    const std::wstring oldName = chinese ? PlainShortcutName(config.shortcut_cn, "shortcut_cn")
                                         : PlainShortcutName(config.shortcut_en, "shortcut_en");
    const std::wstring newName = chinese ? PlainShortcutName(config.shortcut_new_cn, "shortcut_new_cn")
                                         : PlainShortcutName(config.shortcut_new_en, "shortcut_new_en");
    // The description is the base name, also an empty one.
    UpdateDesktopShortcut(NoneIfEmpty(oldName), NoneIfEmpty(newName), NoneIfEmpty(launcherPath), name.c_str(),
                          NoneIfEmpty(icon), NoneIfEmpty(folder));
}

UINT ResolvedCodePage(UINT codePage) {
    if (codePage == CP_ACP) return ::GetACP();
    if (codePage == CP_OEMCP) return ::GetOEMCP();
    return codePage;
}

// Room for the parameters with every extra argument appended, so that they grow without
// copies; without it they grow as they go.
void ReserveForArguments(std::wstring& parameters, const std::vector<std::wstring>& extraArgs) {
    size_t total = parameters.size();
    for (const std::wstring& name : extraArgs) total += 1 + name.size();
    try {
        parameters.reserve(total);
    } catch (const std::exception&) {
    }
}

// A name is appended unless the parameters as they stand, earlier names included,
// contain it; the matcher reads each character once however many names there are.
void AppendByMatcher(std::wstring& parameters, const std::vector<std::wstring>& extraArgs) {
    ContainedNames contained(extraArgs);
    contained.Append(parameters);
    std::wstring appended;
    for (size_t i = 0; i < extraArgs.size(); ++i) {
        if (contained.Contains(i)) continue;
        appended.assign(1, L' ').append(extraArgs[i]);
        parameters += appended;
        contained.Append(appended);
    }
}

// The same rule by a search of the whole parameters for each name.
void AppendBySearch(std::wstring& parameters, const std::vector<std::wstring>& extraArgs) {
    for (const std::wstring& name : extraArgs) {
        if (parameters.find(name) == std::wstring::npos) parameters += L" " + name;
    }
}

bool CtrlAndAltDown() {
    return (::GetAsyncKeyState(VK_CONTROL) & 0x8000) && (::GetAsyncKeyState(VK_MENU) & 0x8000);
}

}  // namespace

LaunchCommand ParseLaunchCommand(const wchar_t* commandLine) {
    LaunchCommand command;
    command.text = commandLine ? commandLine : L"";
    if (command.text.compare(0, kForceRunLength, kForceRun) == 0) {
        command.forcerun = true;
        command.text.erase(0, kForceRunLength);
    }
    return command;
}

size_t FindLinkPosition(const std::wstring& text, const std::wstring& protocol) { return text.find(protocol); }

std::wstring LinkRemainder(const std::wstring& text, const std::wstring& protocol, size_t linkPosition) {
    if (linkPosition == std::wstring::npos) return std::wstring();
    size_t start = linkPosition + protocol.size() + 3;
    return start < text.size() ? text.substr(start) : std::wstring();
}

std::wstring ClientParameters(const std::wstring& text, const std::wstring& remainder, size_t linkPosition) {
    if (linkPosition == std::wstring::npos) return text;
    return L"\"" + remainder;
}

void AppendClientArguments(std::wstring& parameters, bool isAdmin, const std::vector<std::wstring>& extraArgs) {
    if (isAdmin) parameters += L" IsAdmin";
    ReserveForArguments(parameters, extraArgs);
    try {
        AppendByMatcher(parameters, extraArgs);
        return;
    } catch (const std::exception&) {
        // No memory for the matcher (or names it refuses). The names it already took are
        // contained, so the plain search from the start gives the same parameters.
        LAUNCH_LOG_INFO << "extra arguments: matcher unavailable, searching for each of " << extraArgs.size();
    }
    try {
        AppendBySearch(parameters, extraArgs);
    } catch (const std::bad_alloc&) {
        // The client is started with the parameters as they stand.
        LAUNCH_LOG_INFO << "extra arguments: out of memory, the rest left out";
    }
}

std::string PipeMessage(const std::wstring& remainder, UINT codePage) {
    std::string message = qb::WideToCodePage(remainder, codePage);
    // Keep room for the NUL; a longer text is cut on a character boundary.
    const size_t maxText = kPipeMessageSize - 1;
    if (message.size() > maxText && ResolvedCodePage(codePage) == CP_UTF8) {
        // IsDBCSLeadByteEx knows no UTF-8 lead bytes: back off over continuation bytes.
        size_t end = maxText;
        while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
        message.resize(end);
    } else if (message.size() > maxText) {
        size_t end = 0;
        while (end < maxText) {
            size_t step = ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(message[end])) ? 2 : 1;
            if (end + step > maxText) break;
            end += step;
        }
        message.resize(end);
    }
    message.push_back('\0');
    return message;
}

BOOL CALLBACK FindProcessWindowProc(HWND window, LPARAM search) {
    WindowSearch* record = reinterpret_cast<WindowSearch*>(search);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (processId == record->processId) {
        record->window = window;
        return FALSE;
    }
    return TRUE;
}

bool CheckSingleInstance(const std::wstring& clientName, bool forcerun) {
    HWND runningWindow = nullptr;
    if (!clientName.empty()) {
        qb::ForEachProcess([&](const PROCESSENTRY32W& entry) {
            if (clientName != entry.szExeFile) return true;
            if (forcerun) return false;
            WindowSearch search;
            search.processId = entry.th32ProcessID;
            ::EnumWindows(FindProcessWindowProc, reinterpret_cast<LPARAM>(&search));
            runningWindow = search.window;
            return runningWindow == nullptr;
        });
    }
    if (runningWindow != nullptr) {
        BringToFront(runningWindow);
        ShowAlreadyRunningNotice(runningWindow, ConfigParser::Instance().isChinese);
        return false;
    }
    KillProcessesByName(clientName);
    return true;
}

void KillProcessesByName(const std::wstring& clientName) { KillProcessesByName(clientName, kKillListSize); }

void KillProcessesByName(const std::wstring& clientName, size_t listSize) {
    // No name matches no process; a process still starting can show an empty name.
    if (clientName.empty()) return;
    if (listSize == 0) listSize = 1;
    std::vector<qb::Handle> killList;
    killList.reserve(listSize);
    qb::ForEachProcess([&](const PROCESSENTRY32W& entry) {
        if (clientName != entry.szExeFile) return true;
        qb::Handle process(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID));
        if (!process) {
            EnableDebugPrivilege();
            process.reset(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID));
        }
        if (!process) return true;
        // The id may have gone to another program since the snapshot.
        if (_wcsicmp(qb::ProcessFileName(process.get()).c_str(), clientName.c_str()) != 0) return true;
        if (killList.size() == listSize) TerminateListed(killList);
        killList.push_back(std::move(process));
        return true;
    });
    TerminateListed(killList);
}

bool WaitForProcessesToEnd(const std::vector<qb::Handle>& processes, DWORD limitMs) {
    const DWORD start = ::GetTickCount();
    bool allEnded = true;
    for (const qb::Handle& process : processes) {
        if (::WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) continue;
        const DWORD pid = ::GetProcessId(process.get());
        LAUNCH_LOG_INFO << "wait for client process " << pid << " to end";
        // One limit for the whole list, not one per process.
        const DWORD elapsed = ::GetTickCount() - start;
        const DWORD left = elapsed < limitMs ? limitMs - elapsed : 0;
        if (::WaitForSingleObject(process.get(), left) == WAIT_TIMEOUT) {
            LAUNCH_LOG_INFO << "client process " << pid << " still running after " << limitMs << " ms";
            allEnded = false;
        }
    }
    return allEnded;
}

void EnableDebugPrivilege() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
    qb::Handle owner(token);
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ::LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid);
    ::AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
}

int ClientUrlPipe(const std::wstring& pipeName, const std::wstring& remainder) {
    if (pipeName.empty()) return 1;  // "\\.\Pipe\" alone names no pipe
    std::wstring path = L"\\\\.\\Pipe\\" + pipeName;
    qb::Handle pipe(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!pipe) return 1;
    std::string message = PipeMessage(remainder);
    DWORD written = 0;
    ::WriteFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
    return 0;
}

std::wstring ModulePath(HMODULE module) { return qb::ModuleFileName(module); }

std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring ProgramBaseName(const std::wstring& progName) {
    return progName.size() < 4 ? progName : progName.substr(0, progName.size() - 4);
}

std::wstring IconPath(const std::wstring& folder, const std::wstring& name) {
    std::wstring path = folder + L"//" + name + L".ico";
    return path.size() < kIconPathChars ? path : std::wstring();
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    LaunchCommand command = ParseLaunchCommand(commandLine);

    LaunchConfig config;
    std::vector<std::wstring> extraArgs;
    ConfigParser& parser = ConfigParser::Instance();
    bool configRead = ReadLaunchConfig(parser, config, extraArgs);

    bool go = CheckSingleInstance(config.ProgName, command.forcerun);
    size_t linkPosition = FindLinkPosition(command.text, config.Protocol);
    std::wstring remainder = LinkRemainder(command.text, config.Protocol, linkPosition);

    if (!go) {
        if (linkPosition == std::wstring::npos) return 0;
        return ClientUrlPipe(config.Pipe, remainder);
    }

    // Without a protocol name the key would be "\shell\open\command" at the root of the classes.
    if (!config.Protocol.empty()) WriteRegFun(config.Protocol + L"\\shell\\open\\command");

    std::wstring launcherPath = ModulePath(instance);
    std::wstring folder = FolderOf(launcherPath);
    if (!folder.empty()) ::SetCurrentDirectoryW(folder.c_str());

    std::wstring parameters = ClientParameters(command.text, remainder, linkPosition);
    LAUNCH_LOG_INFO << "class path: " << cpplog::NarrowForLog(config.ProgName);
    LAUNCH_LOG_INFO << "par: " << cpplog::NarrowForLog(parameters);

    ApplyPendingUpdateFiles();
    ExtractUpdateZip();

    if (configRead) UpdateShortcut(config, launcherPath, folder);

    // A reference, not a copy: the list may be long.
    const std::vector<std::wstring> noArgs;
    AppendClientArguments(parameters, CtrlAndAltDown(), configRead ? extraArgs : noArgs);

    ::ShellExecuteW(nullptr, L"open", config.ProgName.c_str(), parameters.c_str(), nullptr, SW_SHOW);
    return 0;
}
