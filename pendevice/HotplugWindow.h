// Hot-plug notification window: a hidden window on a thread of its own that tells
// the host when a supported tablet arrives or is removed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

constexpr char kHotplugWindowClass[] = "wnd_class_name_qtrn_2021_02_26";

struct WindowSession;
// The window thread's body; the session's ready event is set once the window
// exists or cannot be made.
void HotplugWindowThread(const std::shared_ptr<WindowSession>& session);
LRESULT CALLBACK HotplugWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// USB vendor and product id in a device-interface name; 0 when there is none.
int32_t ParseVidFromName(const char* name);
int32_t ParsePidFromName(const char* name);
