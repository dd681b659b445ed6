// Stand-in launcher: records the command line it was started with in launched.txt
// beside itself (UTF-8), then ends.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR cmdLine, int) {
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    std::wstring file(path, n);
    file = file.substr(0, file.find_last_of(L'\\') + 1) + L"launched.txt";
    std::wstring args = cmdLine ? cmdLine : L"";
    int len = ::WideCharToMultiByte(CP_UTF8, 0, args.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(len > 0 ? len - 1 : 0), '\0');
    if (len > 1) ::WideCharToMultiByte(CP_UTF8, 0, args.c_str(), -1, &utf8[0], len, nullptr, nullptr);
    FILE* out = _wfopen(file.c_str(), L"wb");
    if (!out) return 1;
    fwrite(utf8.data(), 1, utf8.size(), out);
    fclose(out);
    return 0;
}
