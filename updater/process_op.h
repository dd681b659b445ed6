// Process look-up and the program's own folder.
#pragma once

#include <windows.h>

#include <string>

// Id of the first running process whose executable file name equals `exeName`
// (ANSI; compared without regard to case), 0 when none.
DWORD FindProcess_ByName(const std::string& exeName);

// Folder of the running program, UTF-16, up to and including the last backslash.
std::wstring GetExeDir();
