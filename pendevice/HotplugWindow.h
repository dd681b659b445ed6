// Hot-plug notification window: a hidden window on a thread of its own that tells
// the host when a supported tablet arrives or is removed.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr char kHotplugWindowClass[] = "wnd_class_name_qtrn_2021_02_26";

void HotplugWindowThread(HANDLE ready);  // sets `ready` once the window exists or cannot be made
LRESULT CALLBACK HotplugWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// USB vendor and product id in a device-interface name; 0 when there is none.
int32_t ParseVidFromName(const char* name);
int32_t ParsePidFromName(const char* name);
