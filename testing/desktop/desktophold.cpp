// Keeps the test prefix's desktop in use for a whole test run (scripts/testenv
// starts it with its output going nowhere). Wine starts its desktop process
// (explorer.exe /desktop) from the first program that needs the desktop, and
// ends it when no program uses the desktop any more; a desktop process started
// by a test program inherits that program's output handles and keeps a test
// runner's pipe open until the prefix has been idle for a while. Started here,
// it inherits nothing of a test's, and it stays until the wineserver ends.
#include <windows.h>

#include <cstdio>

int wmain() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"qb_desktop_hold";
  RegisterClassW(&wc);
  // Never shown: it only makes this process a user of the desktop.
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance,
                                nullptr);
  if (!window) {
    std::printf("no desktop (error %lu)\n", GetLastError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
