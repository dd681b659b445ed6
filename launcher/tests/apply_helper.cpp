// Test helper.
//   apply_helper update           runs the launcher's pending-update steps from its own folder;
//                                 exit code = tenths of a second the temp clean-up took
//   apply_helper hold PATH MS     opens PATH without sharing, then makes PATH.held appear (closed),
//                                 waits MS ms
//   apply_helper reg KEY          points HKEY_CLASSES_ROOT\KEY's default value at itself
//   apply_helper extract          reads "update.zip" in its own folder with the archive reader
//                                 and extracts every entry; prints "INDEX CODE" per entry (hex)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "PendingUpdate.h"
#include "ShellIntegration.h"
#include "UpdateZipReader.h"

namespace {

int RunUpdate() {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 250;
    std::wstring dir(exe, n);
    dir.erase(dir.rfind(L'\\'));
    SetCurrentDirectoryW(dir.c_str());

    ULONGLONG start = GetTickCount64();
    ApplyPendingUpdateFiles();
    ULONGLONG tenths = (GetTickCount64() - start) / 100;
    ExtractUpdateZip();
    return static_cast<int>(tenths < 249 ? tenths : 249);
}

bool EnterOwnFolder() {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    std::wstring dir(exe, n);
    dir.erase(dir.rfind(L'\\'));
    return SetCurrentDirectoryW(dir.c_str()) != FALSE;
}

int ExtractEach() {
    if (!EnterOwnFolder()) return 250;
    std::unique_ptr<UpdateZipReader> reader = UpdateZipReader::Open();
    if (!reader) return 3;
    ZipEntryInfo summary{};
    reader->GetEntry(-1, summary);
    for (int32_t i = 0; i < summary.index; ++i) {
        ZipEntryInfo entry{};
        reader->GetEntry(i, entry);
        std::printf("%d %x\n", static_cast<int>(i), static_cast<unsigned>(reader->Extract(i, entry.name)));
    }
    reader->Close();
    return 0;
}

int Hold(const wchar_t* path, const wchar_t* ms) {
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    // The marker appears under its name only once it is closed, so that whoever waits for it
    // can delete it at once.
    const std::wstring marker = std::wstring(path) + L".held";
    const std::wstring making = marker + L".new";
    HANDLE file = CreateFileW(making.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!MoveFileExW(making.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING)) return 3;
    Sleep(static_cast<DWORD>(_wtoi(ms)));
    CloseHandle(h);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && wcscmp(argv[1], L"update") == 0) return RunUpdate();
    if (argc >= 2 && wcscmp(argv[1], L"extract") == 0) return ExtractEach();
    if (argc >= 4 && wcscmp(argv[1], L"hold") == 0) return Hold(argv[2], argv[3]);
    if (argc >= 3 && wcscmp(argv[1], L"reg") == 0) {
        WriteRegFun(argv[2]);
        return 0;
    }
    return 1;
}
