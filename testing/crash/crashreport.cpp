// The test Wine prefix's crash debugger (AeDebug "Debugger"). Wine starts it
// with the crashing process's id and an event to set once attached; it takes the
// unhandled exception, appends
//   crash: exception 0xc0000005 at Plavex.dll+0x1a2b (pepperhost.exe, pid 260, thread 264)
// to the --log file, prints the same line on standard error (the crashing
// program's, which it inherits) and lets the process end with the exception code
// as it would without a debugger, also when that write blocks. Wine's own debugger instead opens a crash
// dialog that nobody closes. The log is named on the command line: Wine hands
// the debugger a garbled environment.
//   crashreport [--log FILE] PID EVENT
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "win_raii.h"

namespace {

// Nothing happens in the debuggee for this long: end it anyway.
constexpr DWORD kEventWaitMs = 60000;
// A report write (an output pipe nobody reads, a locked log) may take this long.
constexpr DWORD kReportWriteMs = 3000;

std::string ModuleBaseName(HANDLE process, HMODULE module) {
  char name[MAX_PATH] = {};
  if (!GetModuleBaseNameA(process, module, name, MAX_PATH)) return "?";
  return name;
}

// "module+0xoffset" for an address in the process, or the bare address.
std::string Locate(HANDLE process, ULONG_PTR address) {
  HMODULE modules[1024];
  DWORD needed = 0;
  if (process && EnumProcessModules(process, modules, sizeof modules, &needed)) {
    const DWORD count = std::min<DWORD>(needed / sizeof(HMODULE), 1024);
    for (DWORD i = 0; i < count; ++i) {
      MODULEINFO info{};
      if (!GetModuleInformation(process, modules[i], &info, sizeof info)) continue;
      const auto base = reinterpret_cast<ULONG_PTR>(info.lpBaseOfDll);
      if (address < base || address - base >= info.SizeOfImage) continue;
      char text[MAX_PATH + 32];
      std::snprintf(text, sizeof text, "%s+0x%llx", ModuleBaseName(process, modules[i]).c_str(),
                    static_cast<unsigned long long>(address - base));
      return text;
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
  return text;
}

std::string Describe(HANDLE process, const DEBUG_EVENT& event) {
  const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
  std::string line;
  char text[160];
  std::snprintf(text, sizeof text, "crash: exception 0x%08lx at ", record.ExceptionCode);
  line = text + Locate(process, reinterpret_cast<ULONG_PTR>(record.ExceptionAddress));
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
    const ULONG_PTR kind = record.ExceptionInformation[0];
    std::snprintf(text, sizeof text, ", %s 0x%llx",
                  kind == 0 ? "reading" : kind == 1 ? "writing" : "executing",
                  static_cast<unsigned long long>(record.ExceptionInformation[1]));
    line += text;
  }
  std::snprintf(text, sizeof text, " (%s, pid %lu, thread %lu)",
                process ? ModuleBaseName(process, nullptr).c_str() : "?", event.dwProcessId, event.dwThreadId);
  return line + text;
}

void AppendToLog(const wchar_t* path, const std::string& line) {
  if (!path) return;
  qb::Handle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The debugger owns the image file handles of the attach's events.
void CloseImageFile(HANDLE file) { qb::Handle owned(file); }

DWORD WINAPI WriteToStandardError(void* text) {
  std::unique_ptr<std::string> owned(static_cast<std::string*>(text));
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), owned->data(), static_cast<DWORD>(owned->size()), &written, nullptr);
  return 0;
}

// Appends the line to the log, then writes it to standard error on a thread of
// its own, waiting at most kReportWriteMs: the crashing program's output pipe may
// be full, and the program stays stopped until this reporter lets it go on. A
// write still blocked then ends with this reporter.
void Report(const wchar_t* log, const std::string& line) {
  AppendToLog(log, line);
  auto text = std::make_unique<std::string>(line + "\n");
  qb::Handle writer(CreateThread(nullptr, 0, WriteToStandardError, text.get(), 0, nullptr));
  if (!writer) return;
  text.release();  // the writer's now
  WaitForSingleObject(writer.get(), kReportWriteMs);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* log = nullptr;
  if (argc > 2 && std::wcscmp(argv[1], L"--log") == 0) {
    log = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: crashreport [--log FILE] PID EVENT\n");
    return 2;
  }
  const DWORD pid = std::wcstoul(argv[1], nullptr, 10);
  qb::Handle attached(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::wcstoull(argv[2], nullptr, 10))));
  if (!DebugActiveProcess(pid)) {
    SetEvent(attached.get());  // the process then ends with its exception code
    Report(log, "crash: exception in pid " + std::to_string(pid) + " (the crash reporter could not attach)");
    return 3;
  }
  HANDLE process = nullptr;  // the system's handle from the attach; closed by it at exit
  DWORD last_code = 1;
  DEBUG_EVENT event;
  while (WaitForDebugEvent(&event, kEventWaitMs)) {
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        process = event.u.CreateProcessInfo.hProcess;
        CloseImageFile(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        CloseImageFile(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT:
        if (attached) {
          // The attach's own breakpoint: let the crashing thread go on, which
          // raises its exception again, now to this debugger.
          SetEvent(attached.get());
          attached.reset();
          if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) break;
        }
        status = DBG_EXCEPTION_NOT_HANDLED;
        if (!event.u.Exception.dwFirstChance) {
          last_code = event.u.Exception.ExceptionRecord.ExceptionCode;
          Report(log, Describe(process, event));
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
        return 0;
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  if (process) TerminateProcess(process, last_code);
  return 4;
}
