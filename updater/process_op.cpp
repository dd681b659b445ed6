#include "process_op.h"

#include "UpdaterLog.h"
#include "win_process.h"
#include "text_codepage.h"
#include "win_path.h"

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
    DWORD found = 0;
    const bool walked = qb::ForEachProcess([&](const PROCESSENTRY32W& entry) {
        if (!SameFileName(wanted, entry.szExeFile)) return true;
        found = entry.th32ProcessID;
        return false;
    });
    if (!walked) LOG(ERROR) << "process32 first error, error[" << ::GetLastError() << "]";
    return found;
}

qb::Handle OpenProcess_ByName(const std::string& exeName, DWORD access) {
    const DWORD pid = FindProcess_ByName(exeName);
    if (pid == 0) return qb::Handle();
    qb::Handle process(::OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // The found process may have ended and its id gone to another program.
    if (!process || !SameFileName(qb::CodePageToWide(exeName, CP_ACP), qb::ProcessFileName(process.get()).c_str()))
        return qb::Handle();
    return process;
}

std::wstring GetExeDir() {
    const std::wstring full = qb::ModuleFileName(nullptr);
    std::wstring::size_type slash = full.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
}
