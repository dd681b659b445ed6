// Stand-in launcher: records the command line it was started with in launched.txt
// beside itself (UTF-8; the file appears complete), then ends.
#include <windows.h>

#include <cstdio>
#include <string>

#include "text_codepage.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR cmdLine, int) {
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    std::wstring file(path, n);
    file = file.substr(0, file.find_last_of(L'\\') + 1) + L"launched.txt";
    std::wstring args = cmdLine ? cmdLine : L"";
    const std::string utf8 = qb::WideToCodePage(args, CP_UTF8);
    // Written under another name first: launched.txt appears complete.
    const std::wstring making = file + L".new";
    FILE* out = _wfopen(making.c_str(), L"wb");
    if (!out) return 1;
    fwrite(utf8.data(), 1, utf8.size(), out);
    fclose(out);
    return ::MoveFileExW(making.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
