#include <windows.h>

extern "C" __declspec(dllexport) int ExtractZipToDir(const wchar_t*, const wchar_t*, int) { return 0; }
