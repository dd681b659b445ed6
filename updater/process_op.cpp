#include "process_op.h"

#include <tlhelp32.h>

#include <vector>

#include "UpdaterLog.h"
#include "win_raii.h"
#include "text_codepage.h"

namespace {

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Same length and the same characters, ASCII letters without regard to case.
bool SameFileName(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == L'\0' || AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return b[i] == L'\0';
}

}  // namespace

DWORD FindProcess_ByName(const std::string& exeName) {
    const std::wstring wanted = qb::CodePageToWide(exeName, CP_ACP);
    // No name names no process (Wine lists nameless system entries).
    if (wanted.empty()) return 0;
    qb::Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    if (!snapshot || !::Process32FirstW(snapshot.get(), &entry)) {
        LOG(ERROR) << "process32 first error, error[" << ::GetLastError() << "]";
        return 0;
    }
    do {
        if (SameFileName(wanted, entry.szExeFile)) return entry.th32ProcessID;
        entry.dwSize = sizeof entry;
    } while (::Process32NextW(snapshot.get(), &entry));
    return 0;
}

std::wstring GetExeDir() {
    // 1024 characters cover every ordinary path; longer module paths get a larger buffer.
    std::vector<wchar_t> path(1024, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            std::wstring full(path.data(), n);
            std::wstring::size_type slash = full.rfind(L'\\');
            return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
        }
        if (path.size() >= 32768) return std::wstring();
        path.assign(path.size() * 2, L'\0');
    }
}
