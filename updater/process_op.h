// Process look-up and the program's own folder.
#pragma once

#include <windows.h>

#include <string>

#include "win_raii.h"

// Id of the first running process whose executable file name equals `exeName`
// (ANSI; compared without regard to case), 0 when none.
DWORD FindProcess_ByName(const std::string& exeName);

// The first running process named `exeName`, opened with `access`, checked to run
// that program still once opened; empty when there is none or it could not be opened.
qb::Handle OpenProcess_ByName(const std::string& exeName, DWORD access);

// Folder of the running program, UTF-16, up to and including the last backslash.
std::wstring GetExeDir();
