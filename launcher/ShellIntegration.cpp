#include "ShellIntegration.h"

void WriteRegFun(const std::wstring&) {}

int UpdateDesktopShortcut(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                          const wchar_t*) {
    return -1;
}
