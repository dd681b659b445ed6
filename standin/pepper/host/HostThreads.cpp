// Thread starts of the plug-in that fail on request (fail_threads): the
// plug-in's imports of the thread-creating functions are redirected to
// wrappers that fail while a count lasts and call the real function after.
#include <errno.h>

#include <atomic>
#include <cstring>

#include "Host.h"

namespace pphost {
namespace {

std::atomic<int> failures_left{0};

using BeginThreadEx = uintptr_t(__cdecl*)(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned,
                                          unsigned*);
using CreateThreadFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                       LPDWORD);
std::atomic<BeginThreadEx> real_begin_thread{nullptr};
std::atomic<CreateThreadFn> real_create_thread{nullptr};

bool TakeFailure() {
  int left = failures_left.load();
  while (left > 0)
    if (failures_left.compare_exchange_weak(left, left - 1)) return true;
  return false;
}

uintptr_t __cdecl FailingBeginThreadEx(void* security, unsigned stack, unsigned(__stdcall* start)(void*),
                                       void* arg, unsigned flags, unsigned* id) {
  if (TakeFailure()) {
    errno = EAGAIN;
    return 0;
  }
  return real_begin_thread.load()(security, stack, start, arg, flags, id);
}

HANDLE WINAPI FailingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                  LPVOID arg, DWORD flags, LPDWORD id) {
  if (TakeFailure()) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return real_create_thread.load()(security, stack, start, arg, flags, id);
}

// Points one import slot at `hook`, remembering the real function once.
template <typename Fn>
void Redirect(void** slot, Fn hook, std::atomic<Fn>& real) {
  if (*slot == reinterpret_cast<void*>(hook)) return;
  Fn expected = nullptr;
  real.compare_exchange_strong(expected, reinterpret_cast<Fn>(*slot));
  DWORD old = 0;
  if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return;
  *slot = reinterpret_cast<void*>(hook);
  ::VirtualProtect(slot, sizeof *slot, old, &old);
}

}  // namespace

// Redirects the module's imports of _beginthreadex and CreateThread; returns
// how many import slots now fail on request.
int RedirectThreadImports(HMODULE module) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return 0;
  int redirected = 0;
  for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc) {
    if (!desc->OriginalFirstThunk) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
    auto* slots = reinterpret_cast<void**>(base + desc->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      if (std::strcmp(name, "_beginthreadex") == 0) {
        Redirect(slots, &FailingBeginThreadEx, real_begin_thread);
        ++redirected;
      } else if (std::strcmp(name, "CreateThread") == 0) {
        Redirect(slots, &FailingCreateThread, real_create_thread);
        ++redirected;
      }
    }
  }
  return redirected;
}

void FailThreadStarts(int count) { failures_left = count > 0 ? count : 0; }

}  // namespace pphost
