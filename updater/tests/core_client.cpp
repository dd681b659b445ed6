// Stand-in client program: stays alive for the milliseconds given as its argument.
#include <cstdlib>

#include <windows.h>

int main(int argc, char** argv) {
    DWORD ms = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 60000;
    ::Sleep(ms);
    return 0;
}
