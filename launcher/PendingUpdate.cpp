#include "PendingUpdate.h"

#include <windows.h>

#include <cstdio>

#include "Logger.h"
#include "UpdateZipReader.h"

namespace {

constexpr int kDeleteAttempts = 6;
constexpr DWORD kDeleteRetryMs = 1000;

// The updater may still be ending and hold its program file; give it a few seconds.
void DeleteWithRetries(const std::string& path) {
    for (int attempt = 1; attempt <= kDeleteAttempts; ++attempt) {
        if (::DeleteFileA(path.c_str())) return;
        DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return;
        if (attempt < kDeleteAttempts) ::Sleep(kDeleteRetryMs);
    }
}

bool FileExistsA(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Tells support why an update did not take: the entry stays as it was installed.
void LogFailedEntry(int32_t index, const wchar_t* name, ZipResult result) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%X", static_cast<unsigned>(result));
    LAUNCH_LOG_INFO << "extract failed: entry " << index << " \"" << cpplog::NarrowForLog(name) << "\" result " << code;
}

}  // namespace

bool GetExeDirA(std::string& out) {
    char buf[1024];
    DWORD n = ::GetModuleFileNameA(nullptr, buf, sizeof(buf));
    // A cut-off name would give a wrong folder.
    if (n == 0 || n >= sizeof(buf)) return false;
    std::string path(buf, n);
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return false;
    out = path.substr(0, slash + 1);
    return true;
}

void ApplyPendingUpdateFiles() {
    std::string folder;
    if (!GetExeDirA(folder)) return;

    DeleteWithRetries(folder + "temp\\Updater.exe");
    for (const char* part : {"temp\\update.td0", "temp\\update.td1", "temp\\update.td2", "temp\\update.td3",
                             "temp\\update.td"})
        ::DeleteFileA((folder + part).c_str());

    const std::string pending = folder + "temp\\update.zip";
    if (FileExistsA(pending) && ::CopyFileA(pending.c_str(), (folder + "update.zip").c_str(), FALSE))
        ::DeleteFileA(pending.c_str());
}

void ExtractUpdateZip() {
    if (::GetFileAttributesW(L"update.zip") == INVALID_FILE_ATTRIBUTES) return;

    if (std::unique_ptr<UpdateZipReader> reader = UpdateZipReader::Open()) {
        if (!reader->DirectoryAsDeclared())
            LAUNCH_LOG_INFO << "extract failed: central directory does not match its end record, no entry written";
        ZipEntryInfo summary{};
        reader->GetEntry(-1, summary);
        for (int32_t i = 0; i < summary.index; ++i) {
            ZipEntryInfo entry{};
            entry.name[0] = L'\0';
            reader->GetEntry(i, entry);
            // The reader replaces the old copy only with a complete, verified new one.
            const ZipResult result = reader->Extract(i, entry.name);
            if (result != kZipOk) LogFailedEntry(i, entry.name, result);
        }
        reader->Close();
    }
    ::DeleteFileW(L"update.zip");
}
