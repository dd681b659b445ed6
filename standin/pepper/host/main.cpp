// pepperhost.exe: a Pepper host for tests, driven over stdin/stdout (HostProtocol.cpp).
#include <windows.h>

#include "Host.h"

int main() {
  int code = pphost::Host::Get().RunMain();
  // The reader thread may still block on stdin, and plug-in threads may run
  // after a fast quit: end the process here rather than in static destructors.
  ExitProcess(static_cast<UINT>(code));
}
