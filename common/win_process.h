// Walking the system's process list, shared by every module.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include "win_raii.h"

namespace qb {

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
