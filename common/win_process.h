// Walking the system's process list, shared by every module.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "win_raii.h"

namespace qb {

// File name (no folder) of the program that the open `process` runs; empty when it
// cannot be read. A process id taken from a snapshot can name another program by
// the time it is opened (ids are reused), so callers that end processes by name
// check the name again through the handle, which keeps the id from being reused.
inline std::wstring ProcessFileName(HANDLE process) {
    wchar_t path[MAX_PATH * 2];
    DWORD size = MAX_PATH * 2;
    if (!::QueryFullProcessImageNameW(process, 0, path, &size)) return std::wstring();
    const std::wstring full(path, size);
    const std::wstring::size_type slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

// Calls `visit` with each entry of a process snapshot until it returns false.
// False when no snapshot could be taken or its first entry could not be read.
template <class Visit>
bool ForEachProcess(Visit visit) {
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    if (!snapshot || !::Process32FirstW(snapshot.get(), &entry)) return false;
    do {
        if (!visit(static_cast<const PROCESSENTRY32W&>(entry))) break;
        entry.dwSize = sizeof entry;
    } while (::Process32NextW(snapshot.get(), &entry));
    return true;
}

}  // namespace qb
