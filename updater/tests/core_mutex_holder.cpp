// Holds the named mutex argv[1] (created owned) for argv[2] milliseconds, then ends
// without releasing it (the mutex is abandoned, as when an updater ends).
// Prints "held" once it owns the mutex.
#include <cstdio>
#include <cstdlib>

#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, argv[1]);
    if (mutex == nullptr || ::WaitForSingleObject(mutex, 30000) == WAIT_TIMEOUT) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
}
