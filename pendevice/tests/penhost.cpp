// Host program for the pen library: loads a build of it by path, registers every
// callback (printing one line per call) and runs the calls given on its command line.
//   penhost DLL [init] [open MODEL] [close] [info] [mode N] [speed F] [sleep MS]
//               [wait-data N MS] [region L T R B TYPE] [aspect W H TYPE] [threads] [window] [unit]
//               [cursor] [set-cursor X Y] [wait-keys N MS] [click-window L T R B] [wait-clicks N MS]
//               [device-notify] [wait-window MS] [free MS] [wait-env N MS] [broadcast]
//               [slow-callback MS COUNT] [callback-close data|virtual AT MODEL]
//               [host-window] [host-window-close MS] [host-close-on N] [env-forward] [env-reopen MODEL COUNT]
//               [watchdog MS] [hook-set-cursor] [env-lock] [lock] [unlock] [notice arrival|removal MODEL]
//               [await-callback-close MS] [plugin-close] [button] [wait-log TEXT MS]
//               [open-thread MODEL] [wait-open-thread MS] [plugin-unit] [exit] [foreign-class]
//               [window-module] [copy-load PATH] [copy-open MODEL] [copy-close] [copy-unit]
//               [wait-line TEXT MS] [wait-cursor X Y TOLERANCE MS] [wait-threads MS] [wait-no-window MS]
//               [sentinel-click MS] [after-close MS] [release-hold]
//   penhost --plugin-first DLL ...: penplugin.dll is loaded before the library
#include <windows.h>

#include <dbt.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
struct PenEvent {
  int32_t state, x, y, screenX, screenY;
  float ratioX, ratioY, pressure;
  int32_t reserved[3];
};
struct DeviceInfo {
  int32_t reserved1, maxX, reserved2, maxY, pressureLevels;
  char version[32];
  int32_t infoCode;
  char vendor[32];
  char reserved3[32];
  char serial[64];
};
static_assert(sizeof(PenEvent) == 44 && sizeof(DeviceInfo) == 184, "library records");

typedef void(__cdecl* DataCallBack)(const PenEvent*, int32_t);
typedef void(__cdecl* EnvCallBack)(const uint8_t*, int32_t);
typedef void(__cdecl* KeyCallBack)(int32_t, int32_t);

std::mutex outputMutex;
std::vector<std::string> printed;  // every line so far, for wait-line; under outputMutex
std::atomic<int> dataCalls{0};
std::atomic<int> keyCalls{0};
std::atomic<int> envCalls{0};
std::atomic<int> clickCalls{0};
std::atomic<int> clickWindows{0};  // click windows that finished starting

// The library's open and close, for callbacks that call them.
int32_t(WINAPI* libraryOpen)(int32_t) = nullptr;
int32_t(WINAPI* libraryClose)() = nullptr;

// slow-callback: the first `slowCount` data callbacks (0: all) sleep this long.
std::atomic<int> slowMs{0};
std::atomic<int> slowCount{0};
std::atomic<int> slowCalls{0};

// callback-close: the AT-th call of one callback closes the library, then opens
// the model again unless it is negative.
enum class CloseIn { None, Data, Virtual, Env };
std::atomic<CloseIn> closeIn{CloseIn::None};
std::atomic<int> closeAt{0};
std::atomic<int> closeCalls{0};
std::atomic<int> reopenModel{-1};
// after-close: the callback that closed works on this long, then prints callback-after-close-end.
std::atomic<int> afterCloseMs{0};

// host-window: a window thread that data callbacks forward their events to with
// SendMessage, and that closes the library when asked.
constexpr UINT kForwardedEvent = WM_APP;
constexpr UINT kCloseRequest = WM_APP + 1;
std::atomic<HWND> hostWindow{nullptr};
HANDLE hostWindowClosed = nullptr;  // set once the window thread's ZqClose returned
// host-close-on: the window thread closes the library at the N-th forwarded event.
constexpr UINT kForwardedEnv = WM_APP + 2;
std::atomic<int> hostCloseOn{0};
std::atomic<int> forwardedEvents{0};
// env-forward: env callbacks forward to the host window too; env-reopen: the first
// COUNT forwarded removals make the window thread close and open MODEL again.
std::atomic<bool> envForward{false};
std::atomic<int> envReopenModel{-1};
std::atomic<int> envReopenCount{0};

// env-lock: the env callback takes the host's own lock, which lock/unlock hold on
// the main thread (a host that guards its library calls with it).
std::atomic<bool> envTakesLock{false};
std::mutex hostLock;

// Set as a callback begins its ZqClose (callback-close).
HANDLE callbackClosing = CreateEventA(nullptr, TRUE, FALSE, nullptr);

// The build's tablet ids, for the notices penhost sends itself.
constexpr uint16_t kDeviceIds[6] = {ZQ_DEVICE_IDS};

int64_t NowMicros() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return c.QuadPart / f.QuadPart * 1000000 + c.QuadPart % f.QuadPart * 1000000 / f.QuadPart;
}

void Print(const char* format, ...) {
  std::lock_guard<std::mutex> lock(outputMutex);
  va_list arguments;
  va_start(arguments, format);
  char line[1024];
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  fputs(line, stdout);
  fflush(stdout);
  printed.emplace_back(line);
}

bool Printed(const std::string& text) {
  std::lock_guard<std::mutex> lock(outputMutex);
  for (const std::string& line : printed)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void PrintData(const PenEvent* e, int32_t user) {
  Print("data state=%d x=%d y=%d screenX=%d screenY=%d ratioX=%.4f ratioY=%.4f pressure=%.4f user=%d t=%lld\n",
        e->state, e->x, e->y, e->screenX, e->screenY, e->ratioX, e->ratioY, e->pressure, user,
        static_cast<long long>(NowMicros()));
  ++dataCalls;
}

void CloseFromCallback(CloseIn kind) {
  if (closeIn.load() != kind || ++closeCalls != closeAt.load()) return;
  SetEvent(callbackClosing);
  int64_t start = NowMicros();
  const int closed = libraryClose();
  Print("ZqClose() = %d ms=%lld in callback\n", closed, static_cast<long long>((NowMicros() - start) / 1000));
  const int model = reopenModel.load();
  if (model >= 0) {
    start = NowMicros();
    const int opened = libraryOpen(model);
    Print("ZqOpen(%d) = %d ms=%lld in callback\n", model, opened, static_cast<long long>((NowMicros() - start) / 1000));
  }
  if (afterCloseMs.load() > 0) {
    Sleep(static_cast<DWORD>(afterCloseMs.load()));
    Print("callback-after-close-end\n");
  }
}

void __cdecl OnData(const PenEvent* e, int32_t user) {
  HWND forward = hostWindow.load();
  if (forward)
    SendMessageA(forward, kForwardedEvent, static_cast<WPARAM>(user), reinterpret_cast<LPARAM>(e));
  else
    PrintData(e, user);
  const int count = slowCount.load();
  if (slowMs.load() > 0 && (count == 0 || ++slowCalls <= count)) {
    Sleep(static_cast<DWORD>(slowMs.load()));
    Print("callback-end\n");
  }
  CloseFromCallback(CloseIn::Data);
}
void __cdecl OnEnv(const uint8_t* e, int32_t user) {
  HWND forward = hostWindow.load();
  if (envForward.load() && forward) {
    SendMessageA(forward, kForwardedEnv, static_cast<WPARAM>(user), reinterpret_cast<LPARAM>(e));
  } else {
    Print("env connected=%d user=%d\n", e[8], user);
  }
  ++envCalls;
  CloseFromCallback(CloseIn::Env);
  if (envTakesLock.load()) {
    std::lock_guard<std::mutex> lock(hostLock);
    Print("env-callback-end\n");
  }
}
void __cdecl OnPhysical(int32_t code, int32_t user) {
  Print("physical code=%d user=%d\n", code, user);
  ++keyCalls;
}
void __cdecl OnVirtual(int32_t code, int32_t user) {
  Print("virtual code=%d user=%d\n", code, user);
  ++keyCalls;
  CloseFromCallback(CloseIn::Virtual);
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kForwardedEvent) {
    PrintData(reinterpret_cast<const PenEvent*>(lParam), static_cast<int32_t>(wParam));
    if (++forwardedEvents == hostCloseOn.load()) {
      const int64_t start = NowMicros();
      const int result = libraryClose();
      Print("ZqClose() = %d ms=%lld on the host window thread, from a forwarded event\n", result,
            static_cast<long long>((NowMicros() - start) / 1000));
    }
    return 0;
  }
  if (message == kForwardedEnv) {
    const uint8_t connected = reinterpret_cast<const uint8_t*>(lParam)[8];
    Print("env connected=%d user=%d forwarded\n", connected, static_cast<int32_t>(wParam));
    const int model = envReopenModel.load();
    if (connected == 0 && model >= 0 && envReopenCount.fetch_sub(1) > 0) {
      int64_t start = NowMicros();
      const int closed = libraryClose();
      Print("ZqClose() = %d ms=%lld on the host window thread, from a forwarded removal\n", closed,
            static_cast<long long>((NowMicros() - start) / 1000));
      start = NowMicros();
      const int opened = libraryOpen(model);
      Print("ZqOpen(%d) = %d ms=%lld on the host window thread\n", model, opened,
            static_cast<long long>((NowMicros() - start) / 1000));
    }
    return 0;
  }
  if (message == kCloseRequest) {
    const int64_t start = NowMicros();
    const int result = libraryClose();
    Print("ZqClose() = %d ms=%lld on the host window thread\n", result,
          static_cast<long long>((NowMicros() - start) / 1000));
    SetEvent(hostWindowClosed);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI HostWindowThread(void* ready) {
  HWND window = CreateWindowExA(0, "STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (window) SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HostWindowProc));
  hostWindow = window;
  SetEvent(static_cast<HANDLE>(ready));
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

// A window that prints the left-button messages it receives (double clicks too).
LRESULT CALLBACK ClickWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const char* what = message == WM_LBUTTONDOWN ? "down" : message == WM_LBUTTONUP ? "up"
                     : message == WM_LBUTTONDBLCLK ? "dblclk" : nullptr;
  if (message == WM_RBUTTONDOWN) {
    // sentinel-click: every left-button message sent before it has been handled.
    Print("click sentinel\n");
    return 0;
  }
  if (what) {
    Print("click %s x=%d y=%d\n", what, static_cast<int>(static_cast<short>(LOWORD(lParam))),
          static_cast<int>(static_cast<short>(HIWORD(lParam))));
    ++clickCalls;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI ClickWindowThread(void* parameter) {
  const RECT area = *static_cast<RECT*>(parameter);
  delete static_cast<RECT*>(parameter);
  WNDCLASSA windowClass{};
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = ClickWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "penhost_click_window";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, windowClass.lpszClassName, "penhost", WS_POPUP | WS_VISIBLE, area.left,
                                area.top, area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
  Print("click-window %s\n", window ? "ready" : "failed");
  ++clickWindows;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

// Polls `done` until it holds or `ms` have passed; whether it held.
template <typename Done>
bool WaitUntil(Done done, int64_t ms) {
  const int64_t deadline = NowMicros() + ms * 1000;
  for (;;) {
    if (done()) return true;
    if (NowMicros() >= deadline) return false;
    Sleep(5);
  }
}

void WaitFor(const std::atomic<int>& counter, int count, int64_t ms) {
  WaitUntil([&] { return counter.load() >= count; }, ms);
}

int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

// Registers and releases one device notification. The system starts a listener
// thread for the process at the first registration and keeps it; doing this
// before a thread count keeps that thread out of the comparison.
bool StartDeviceNotifyListener() {
  HWND window = CreateWindowExA(0, "STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!window) return false;
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HDEVNOTIFY notification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE |
                                                        DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  if (notification) UnregisterDeviceNotification(notification);
  DestroyWindow(window);
  return notification != nullptr;
}

// Sends the hot-plug window a device-interface notice of a model's tablet, the
// way the system does, from a thread of its own; prints when it was handled.
void SendNotice(bool arrival, int model) {
  const int index = model == 0 ? 0 : model == 5 ? 1 : 2;
  std::thread([arrival, index] {
    char name[128];
    snprintf(name, sizeof name, "\\\\?\\USB#VID_%04X&PID_%04X#5&1&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
             kDeviceIds[2 * index], kDeviceIds[2 * index + 1]);
    char buffer[sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + sizeof name] = {};
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(buffer);
    broadcast->dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + strlen(name) + 1);
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    memcpy(broadcast->dbcc_name, name, strlen(name) + 1);
    HWND window = FindWindowA("wnd_class_name_qtrn_2021_02_26", nullptr);
    if (window) Print("notice sending\n");
    if (window) SendMessageA(window, WM_DEVICECHANGE, arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                             reinterpret_cast<LPARAM>(buffer));
    Print("notice %s\n", window ? "handled" : "no-window");
  }).detach();
}

// Ends the process with code 5 when the run takes longer than `ms`: a call that
// never returns fails the run instead of hanging it.
void StartWatchdog(DWORD ms) {
  std::thread([ms] {
    Sleep(ms);
    Print("watchdog fired after %lu ms\n", ms);
    TerminateProcess(GetCurrentProcess(), 5);
  }).detach();
}

// hook-set-cursor: every SetCursorPos the library calls is printed, then made.
BOOL WINAPI PrintedSetCursorPos(int x, int y) {
  Print("SetCursorPos x=%d y=%d\n", x, y);
  return SetCursorPos(x, y);
}

// Points the library's import of user32's SetCursorPos at PrintedSetCursorPos.
bool HookSetCursorPos(HMODULE module) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return false;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name;
       ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "user32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (strcmp(reinterpret_cast<const char*>(byName->Name), "SetCursorPos") != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return false;
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&PrintedSetCursorPos);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return true;
    }
  }
  return false;
}

// plugin-close: a host plug-in that closes the library from its DllMain as it is
// unloaded, i.e. under the loader lock.
typedef void(__cdecl* PluginAttach)(int32_t(WINAPI*)(), int32_t*, int64_t*);

void CloseFromPluginUnload(int32_t(WINAPI* close)()) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string plugin(path, length);
  plugin = plugin.substr(0, plugin.find_last_of("\\/") + 1) + "penplugin.dll";
  HMODULE module = LoadLibraryA(plugin.c_str());
  if (!module) {
    Print("cannot load %s (error %lu)\n", plugin.c_str(), GetLastError());
    return;
  }
  auto attach = reinterpret_cast<PluginAttach>(reinterpret_cast<void*>(GetProcAddress(module, "PenPluginAttach")));
  int32_t result = -100;
  int64_t micros = -1;
  if (attach) attach(close, &result, &micros);
  FreeLibrary(module);
  Print("ZqClose() = %d ms=%lld in DllMain\n", result, static_cast<long long>(micros / 1000));
}

std::string PluginPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string plugin(path, length);
  return plugin.substr(0, plugin.find_last_of("\\/") + 1) + "penplugin.dll";
}

// plugin-unit: the plug-in calls ZqUnit from its DllMain at process exit and prints
// how long it took.
typedef void(__cdecl* PluginUnitAtExit)(int32_t(WINAPI*)());

// hidsim's log (HIDSIM_LOG) has a line starting with `text`.
bool LogHasLine(const std::string& text) {
  const char* path = getenv("HIDSIM_LOG");
  if (!path) return false;
  FILE* file = fopen(path, "r");
  if (!file) return false;
  char line[1024];
  bool found = false;
  while (!found && fgets(line, sizeof line, file)) found = strncmp(line, text.c_str(), text.size()) == 0;
  fclose(file);
  return found;
}

LRESULT CALLBACK ForeignWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) Print("foreign window procedure\n");
  return DefWindowProcA(window, message, wParam, lParam);
}

// foreign-class: this program registers a class of the hot-plug window's name
// with a window procedure of its own, as another copy of the library would.
bool RegisterForeignClass() {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ForeignWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "wnd_class_name_qtrn_2021_02_26";
  return RegisterClassExA(&windowClass) != 0;
}

// The module the hot-plug window's class belongs to: the library, its copy, or other.
const char* WindowClassOwner(HMODULE library, HMODULE copy) {
  HWND window = FindWindowA("wnd_class_name_qtrn_2021_02_26", nullptr);
  if (!window) return "none";
  const auto module = reinterpret_cast<HMODULE>(GetClassLongPtrA(window, GCLP_HMODULE));
  return module == library ? "library" : copy && module == copy ? "copy" : "other";
}

void __cdecl OnCopyEnv(const uint8_t* e, int32_t user) { Print("copy env connected=%d user=%d\n", e[8], user); }

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  FARPROC proc = GetProcAddress(module, name);
  if (!proc) {
    Print("missing export %s\n", name);
    exit(3);
  }
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

std::string Serial(const DeviceInfo& info) { return std::string(info.serial, strnlen(info.serial, sizeof info.serial)); }
}  // namespace

// A crash ends the run at once with code 4 instead of waiting for a debugger.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
  fprintf(stderr, "crash: exception 0x%08lx\n", exception->ExceptionRecord->ExceptionCode);
  fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 4);
  return EXCEPTION_EXECUTE_HANDLER;
}

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndOnCrash);
  if (argc > 1 && strcmp(argv[1], "--plugin-first") == 0) {
    // Loaded before the library, the plug-in is detached after it at process exit.
    if (!LoadLibraryA(PluginPath().c_str())) {
      Print("cannot load penplugin.dll (error %lu)\n", GetLastError());
      return 3;
    }
    --argc;
    ++argv;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: penhost DLL COMMAND...\n");
    return 2;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  if (!library) {
    Print("cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 3;
  }
  auto init = Export<int32_t(WINAPI*)()>(library, "ZqInit");
  auto unit = Export<int32_t(WINAPI*)()>(library, "ZqUnit");
  auto open = Export<int32_t(WINAPI*)(int32_t)>(library, "ZqOpen");
  auto close = Export<int32_t(WINAPI*)()>(library, "ZqClose");
  libraryOpen = open;
  libraryClose = close;
  auto getInfo = Export<int32_t(WINAPI*)(DeviceInfo*)>(library, "ZqGetDeviceInfo");
  auto setMode = Export<int32_t(WINAPI*)(int32_t)>(library, "ZqSetPenMode");
  auto getMode = Export<int32_t(WINAPI*)()>(library, "ZqGetPenMode");
  auto setSpeed = Export<void(WINAPI*)(float)>(library, "ZqSetMouseSpeed");
  auto getSpeed = Export<float(WINAPI*)()>(library, "ZqGetMouseSpeed");
  auto setRegion = Export<int32_t(WINAPI*)(const RECT*, RECT*, int32_t)>(library, "ZqSetWorkRegion");
  auto setAspect = Export<int32_t(WINAPI*)(int32_t, int32_t, RECT*, int32_t)>(library, "ZqSetWorkRegionAspect");
  Export<int32_t(WINAPI*)(DataCallBack, int32_t)>(library, "ZqRegisterDataCallBack")(OnData, 11);
  Export<int32_t(WINAPI*)(EnvCallBack, int32_t)>(library, "ZqRegisterEnvCallBack")(OnEnv, 22);
  Export<int32_t(WINAPI*)(KeyCallBack, int32_t)>(library, "ZqRegisterPhysicalCallBack")(OnPhysical, 33);
  Export<int32_t(WINAPI*)(KeyCallBack, int32_t)>(library, "ZqRegisterVirtualCallBack")(OnVirtual, 44);

  auto argument = [&](int& i) -> const char* {
    if (i + 1 >= argc) {
      Print("missing argument after %s\n", argv[i]);
      exit(2);
    }
    return argv[++i];
  };
  bool freed = false;
  HANDLE openThread = nullptr;  // open-thread
  int firstThreadCount = -1;    // the first "threads" count, for wait-threads
  HMODULE copy = nullptr;       // copy-load: a second copy of the library
  int32_t(WINAPI * copyOpen)(int32_t) = nullptr;
  int32_t(WINAPI * copyClose)() = nullptr;
  int32_t(WINAPI * copyUnit)() = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string command = argv[i];
    if (freed && command != "sleep" && command != "threads" && command != "window" && command != "broadcast") {
      Print("%s after free\n", command.c_str());
      return 2;
    }
    const int64_t start = NowMicros();
    auto elapsedMs = [&] { return static_cast<long long>((NowMicros() - start) / 1000); };
    if (command == "init") {
      Print("ZqInit() = %d\n", init());
    } else if (command == "unit") {
      Print("ZqUnit() = %d\n", unit());
    } else if (command == "open") {
      const int model = atoi(argument(i));
      const int result = open(model);
      Print("ZqOpen(%d) = %d ms=%lld\n", model, result, elapsedMs());
    } else if (command == "close") {
      const int result = close();
      Print("ZqClose() = %d ms=%lld\n", result, elapsedMs());
    } else if (command == "info") {
      DeviceInfo info;
      memset(&info, 0xCC, sizeof info);
      const int result = getInfo(&info);
      if (result != 0) {
        Print("ZqGetDeviceInfo() = %d untouched=%d\n", result, static_cast<unsigned char>(info.serial[0]) == 0xCC);
      } else {
        Print("ZqGetDeviceInfo() = 0 maxX=%d maxY=%d pressureLevels=%d infoCode=%d version=%s vendor=%s serial=%s "
              "reserved=%d,%d\n",
              info.maxX, info.maxY, info.pressureLevels, info.infoCode, info.version, info.vendor,
              Serial(info).c_str(), info.reserved1, info.reserved2);
      }
    } else if (command == "mode") {
      const int mode = atoi(argument(i));
      Print("ZqSetPenMode(%d) = %d\n", mode, setMode(mode));
      Print("ZqGetPenMode() = %d\n", getMode());
    } else if (command == "speed") {
      const float speed = static_cast<float>(atof(argument(i)));
      setSpeed(speed);
      Print("ZqGetMouseSpeed() = %.3f\n", getSpeed());
    } else if (command == "sleep") {
      Sleep(static_cast<DWORD>(atoi(argument(i))));
    } else if (command == "wait-data") {
      const int count = atoi(argument(i));
      const int64_t deadline = NowMicros() + atoll(argument(i)) * 1000;
      while (dataCalls.load() < count && NowMicros() < deadline) Sleep(5);
      Print("data calls %d\n", dataCalls.load());
    } else if (command == "region") {
      RECT source;
      source.left = atoi(argument(i));
      source.top = atoi(argument(i));
      source.right = atoi(argument(i));
      source.bottom = atoi(argument(i));
      const int type = atoi(argument(i));
      RECT mapped{-1, -1, -1, -1};
      const int result = setRegion(&source, &mapped, type);
      Print("ZqSetWorkRegion(%d) = %d mapped=%ld,%ld,%ld,%ld\n", type, result, mapped.left, mapped.top, mapped.right,
            mapped.bottom);
    } else if (command == "aspect") {
      const int width = atoi(argument(i));
      const int height = atoi(argument(i));
      const int type = atoi(argument(i));
      RECT mapped{-1, -1, -1, -1};
      const int result = setAspect(width, height, &mapped, type);
      Print("ZqSetWorkRegionAspect(%d,%d,%d) = %d mapped=%ld,%ld,%ld,%ld\n", width, height, type, result, mapped.left,
            mapped.top, mapped.right, mapped.bottom);
    } else if (command == "window") {
      Print("window %d\n", FindWindowA("wnd_class_name_qtrn_2021_02_26", nullptr) != nullptr);
    } else if (command == "wait-window") {
      // The hot-plug window's thread makes it after the open returned.
      const int64_t deadline = NowMicros() + atoll(argument(i)) * 1000;
      bool found = false;
      while (!(found = FindWindowA("wnd_class_name_qtrn_2021_02_26", nullptr) != nullptr) && NowMicros() < deadline)
        Sleep(5);
      Print("window %d\n", found);
    } else if (command == "free") {
      // A thread the library left running would now run unmapped code and end the process.
      FreeLibrary(library);
      Sleep(static_cast<DWORD>(atoi(argument(i))));
      Print("freed\n");
      freed = true;
    } else if (command == "broadcast") {
      // What the system sends every window when devices change: a window left by an
      // unloaded library would now run unmapped code.
      DWORD_PTR ignored = 0;
      const LRESULT sent = SendMessageTimeoutA(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0,
                                               SMTO_ABORTIFHUNG, 5000, &ignored);
      Print("broadcast %s\n", sent ? "sent" : "failed");
    } else if (command == "slow-callback") {
      slowMs = atoi(argument(i));
      slowCount = atoi(argument(i));
    } else if (command == "callback-close") {
      const std::string kind = argument(i);
      closeIn = kind == "data"      ? CloseIn::Data
                : kind == "virtual" ? CloseIn::Virtual
                : kind == "env"     ? CloseIn::Env
                                    : CloseIn::None;
      closeAt = atoi(argument(i));
      reopenModel = atoi(argument(i));
    } else if (command == "host-window") {
      HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      hostWindowClosed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
      CloseHandle(CreateThread(nullptr, 0, HostWindowThread, ready, 0, nullptr));
      WaitForSingleObject(ready, 10000);
      CloseHandle(ready);
      Print("host-window %s\n", hostWindow.load() ? "ready" : "failed");
    } else if (command == "host-window-close") {
      const DWORD ms = static_cast<DWORD>(atoi(argument(i)));
      PostMessageA(hostWindow.load(), kCloseRequest, 0, 0);
      if (WaitForSingleObject(hostWindowClosed, ms) != WAIT_OBJECT_0) {
        Print("host-window-close timed out\n");
        TerminateProcess(GetCurrentProcess(), 5);  // the library and the host wait for each other
      }
      Print("host-window-close done\n");
    } else if (command == "host-close-on") {
      hostCloseOn = atoi(argument(i));
    } else if (command == "env-forward") {
      envForward = true;
    } else if (command == "env-reopen") {
      envReopenModel = atoi(argument(i));
      envReopenCount = atoi(argument(i));
    } else if (command == "watchdog") {
      StartWatchdog(static_cast<DWORD>(atoi(argument(i))));
    } else if (command == "hook-set-cursor") {
      Print("hook-set-cursor %s\n", HookSetCursorPos(library) ? "ok" : "failed");
    } else if (command == "env-lock") {
      envTakesLock = true;
    } else if (command == "lock") {
      hostLock.lock();
    } else if (command == "unlock") {
      hostLock.unlock();
    } else if (command == "notice") {
      const bool arrival = std::string(argument(i)) == "arrival";
      SendNotice(arrival, atoi(argument(i)));
    } else if (command == "await-callback-close") {
      const DWORD ms = static_cast<DWORD>(atoi(argument(i)));
      Print("await-callback-close %s\n", WaitForSingleObject(callbackClosing, ms) == WAIT_OBJECT_0 ? "done" : "timed out");
    } else if (command == "plugin-close") {
      CloseFromPluginUnload(close);
    } else if (command == "plugin-unit") {
      HMODULE plugin = LoadLibraryA(PluginPath().c_str());
      auto attach = plugin ? reinterpret_cast<PluginUnitAtExit>(
                                 reinterpret_cast<void*>(GetProcAddress(plugin, "PenPluginUnitAtExit")))
                           : nullptr;
      if (attach) attach(unit);
      Print("plugin-unit %s\n", attach ? "ready" : "failed");
    } else if (command == "exit") {
      Print("exit\n");
      ExitProcess(0);
    } else if (command == "release-hold") {
      // The simulated tablet's stream goes on past its "hold" line.
      const std::string name = "Local\\hidsim_release_hold_" + std::to_string(GetCurrentProcessId());
      HANDLE release = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
      Print("release-hold %s\n", release && SetEvent(release) ? "done" : "failed");
      if (release) CloseHandle(release);
    } else if (command == "after-close") {
      afterCloseMs = atoi(argument(i));
    } else if (command == "wait-line") {
      const std::string text = argument(i);
      const bool seen = WaitUntil([&] { return Printed(text); }, atoll(argument(i)));
      Print("line %s %s\n", text.c_str(), seen ? "seen" : "timed out");
    } else if (command == "wait-cursor") {
      // Wine applies a pointer move to the X display asynchronously: waits until
      // the pointer is there, then prints where it is.
      const int x = atoi(argument(i));
      const int y = atoi(argument(i));
      const int tolerance = atoi(argument(i));
      POINT point{-1, -1};
      WaitUntil([&] { return GetCursorPos(&point) && abs(point.x - x) <= tolerance && abs(point.y - y) <= tolerance; },
                atoll(argument(i)));
      Print("cursor x=%ld y=%ld\n", point.x, point.y);
    } else if (command == "wait-threads") {
      // Until no more threads run than at the first "threads" count.
      int count = -1;
      WaitUntil([&] { return (count = ThreadCount()) <= firstThreadCount; }, atoll(argument(i)));
      Print("threads %d\n", count);
    } else if (command == "wait-no-window") {
      const bool gone =
          WaitUntil([] { return FindWindowA("wnd_class_name_qtrn_2021_02_26", nullptr) == nullptr; }, atoll(argument(i)));
      Print("window %d\n", !gone);
    } else if (command == "sentinel-click") {
      // A right click after the left-button input the library sent: once the click
      // window has it, it has handled all of that input.
      mouse_event(MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
      if (!WaitUntil([] { return Printed("click sentinel"); }, atoll(argument(i)))) Print("sentinel timed out\n");
    } else if (command == "button") {
      Print("button %s\n", (GetAsyncKeyState(VK_LBUTTON) & 0x8000) ? "down" : "up");
    } else if (command == "wait-log") {
      const std::string text = argument(i);
      const bool seen = WaitUntil([&] { return LogHasLine(text); }, atoll(argument(i)));
      Print("log %s %s\n", text.c_str(), seen ? "seen" : "timed out");
    } else if (command == "open-thread") {
      const int model = atoi(argument(i));
      openThread = CreateThread(nullptr, 0, [](void* parameter) -> DWORD {
        const int model = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
        const int64_t begun = NowMicros();
        const int result = libraryOpen(model);
        Print("ZqOpen(%d) = %d ms=%lld on another thread\n", model, result,
              static_cast<long long>((NowMicros() - begun) / 1000));
        return 0;
      }, reinterpret_cast<void*>(static_cast<intptr_t>(model)), 0, nullptr);
    } else if (command == "wait-open-thread") {
      const DWORD ms = static_cast<DWORD>(atoi(argument(i)));
      Print("open-thread %s\n", openThread && WaitForSingleObject(openThread, ms) == WAIT_OBJECT_0 ? "ended"
                                                                                                     : "running");
    } else if (command == "foreign-class") {
      Print("foreign-class %s\n", RegisterForeignClass() ? "registered" : "failed");
    } else if (command == "window-module") {
      Print("window-module %s\n", WindowClassOwner(library, copy));
    } else if (command == "copy-load") {
      const char* path = argument(i);
      copy = LoadLibraryA(path);
      if (!copy) {
        Print("cannot load %s (error %lu)\n", path, GetLastError());
        return 3;
      }
      copyOpen = Export<int32_t(WINAPI*)(int32_t)>(copy, "ZqOpen");
      copyClose = Export<int32_t(WINAPI*)()>(copy, "ZqClose");
      copyUnit = Export<int32_t(WINAPI*)()>(copy, "ZqUnit");
      Export<int32_t(WINAPI*)(EnvCallBack, int32_t)>(copy, "ZqRegisterEnvCallBack")(OnCopyEnv, 55);
      Print("copy ZqInit() = %d\n", Export<int32_t(WINAPI*)()>(copy, "ZqInit")());
    } else if (command == "copy-open") {
      const int model = atoi(argument(i));
      const int result = copyOpen ? copyOpen(model) : -100;
      Print("copy ZqOpen(%d) = %d ms=%lld\n", model, result, elapsedMs());
    } else if (command == "copy-close") {
      const int result = copyClose ? copyClose() : -100;
      Print("copy ZqClose() = %d ms=%lld\n", result, elapsedMs());
    } else if (command == "copy-unit") {
      Print("copy ZqUnit() = %d ms=%lld\n", copyUnit ? copyUnit() : -100, elapsedMs());
    } else if (command == "cursor") {
      POINT point{-1, -1};
      GetCursorPos(&point);
      Print("cursor x=%ld y=%ld\n", point.x, point.y);
    } else if (command == "set-cursor") {
      const int x = atoi(argument(i));
      const int y = atoi(argument(i));
      SetCursorPos(x, y);
    } else if (command == "wait-keys") {
      const int count = atoi(argument(i));
      WaitFor(keyCalls, count, atoll(argument(i)));
      Print("key calls %d\n", keyCalls.load());
    } else if (command == "click-window") {
      RECT* area = new RECT;
      area->left = atoi(argument(i));
      area->top = atoi(argument(i));
      area->right = atoi(argument(i));
      area->bottom = atoi(argument(i));
      const int before = clickWindows.load();
      CloseHandle(CreateThread(nullptr, 0, ClickWindowThread, area, 0, nullptr));
      WaitFor(clickWindows, before + 1, 10000);
    } else if (command == "wait-clicks") {
      const int count = atoi(argument(i));
      WaitFor(clickCalls, count, atoll(argument(i)));
      Print("click calls %d\n", clickCalls.load());
    } else if (command == "wait-env") {
      const int count = atoi(argument(i));
      WaitFor(envCalls, count, atoll(argument(i)));
      Print("env calls %d ms=%lld\n", envCalls.load(), elapsedMs());
    } else if (command == "device-notify") {
      Print("device-notify %s\n", StartDeviceNotifyListener() ? "ok" : "failed");
    } else if (command == "threads") {
      const int count = ThreadCount();
      if (firstThreadCount < 0) firstThreadCount = count;
      Print("threads %d\n", count);
    } else {
      Print("unknown command %s\n", command.c_str());
      return 2;
    }
  }
  Print("done\n");
  return 0;
}
