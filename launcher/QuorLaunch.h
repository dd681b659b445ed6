// The launcher's main flow: one client at a time, class links handed to a running
// client over its pipe, otherwise the pending update applied and the client started.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "win_raii.h"

// Processes of the client's name that one pass of KillProcessesByName holds handles to.
constexpr size_t kKillListSize = 1024;
// Bytes of the message handed to the client's pipe, its NUL included.
constexpr size_t kPipeMessageSize = 10240;
// How long the launcher waits, in all, for the client processes it terminated to end.
constexpr DWORD kTerminateWaitMs = 5000;
// Characters of the icon path buffer, its NUL included.
constexpr size_t kIconPathChars = 260;

// What the command line asks for.
struct LaunchCommand {
    bool forcerun = false;
    std::wstring text;  // the command line without a leading "forcerun:"
};
LaunchCommand ParseLaunchCommand(const wchar_t* commandLine);

// Index of the first `protocol` in `text` (npos when absent), and what follows the
// protocol name and the three characters behind it ("://").
size_t FindLinkPosition(const std::wstring& text, const std::wstring& protocol);
std::wstring LinkRemainder(const std::wstring& text, const std::wstring& protocol, size_t linkPosition);

// Parameters for the client: the command text, or a quote and the link remainder.
std::wstring ClientParameters(const std::wstring& text, const std::wstring& remainder, size_t linkPosition);
// Appends " IsAdmin" when asked, then each extra argument not yet contained.
void AppendClientArguments(std::wstring& parameters, bool isAdmin, const std::vector<std::wstring>& extraArgs);

// The ANSI message for the pipe: the converted remainder and its NUL, at most
// kPipeMessageSize bytes (a longer text is cut at a character boundary).
std::string PipeMessage(const std::wstring& remainder, UINT codePage = CP_ACP);

// Window enumeration: stops at the first top-level window of `processId`.
struct WindowSearch {
    HWND window = nullptr;
    DWORD processId = 0;
};
BOOL CALLBACK FindProcessWindowProc(HWND window, LPARAM search);

bool CheckSingleInstance(const std::wstring& clientName, bool forcerun);
void KillProcessesByName(const std::wstring& clientName);
// Same, holding at most `listSize` handles at a time: a full list is terminated before
// the walk goes on, so every match is ended. Each batch is waited for (kTerminateWaitMs).
void KillProcessesByName(const std::wstring& clientName, size_t listSize);
// Waits until every listed process has ended, all of them together at most `limitMs`;
// logs each wait and each process that outlives it. True when all have ended.
bool WaitForProcessesToEnd(const std::vector<qb::Handle>& processes, DWORD limitMs);
void EnableDebugPrivilege();

// Writes the remainder to "\\.\Pipe\" + pipeName; 1 when the pipe cannot be opened, else 0.
int ClientUrlPipe(const std::wstring& pipeName, const std::wstring& remainder);

// The full path of `module`, whatever its length; empty when it cannot be read.
std::wstring ModulePath(HMODULE module);
// The path without its last component and the separator before it.
std::wstring FolderOf(const std::wstring& path);
// `ProgName` without its last four characters (whole when shorter).
std::wstring ProgramBaseName(const std::wstring& progName);
// folder + "//" + name + ".ico"; empty when it does not fit kIconPathChars.
std::wstring IconPath(const std::wstring& folder, const std::wstring& name);
