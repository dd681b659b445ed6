// WinMediaPlayerInstanceImp: the instance class the module creates. Its frame
// channel lives in FrameChannel.cpp.
#include "WinMediaPlayerImp.h"

namespace {

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochIn100ns = 116444736000000000ULL;

uint64_t NowSince1970In100ns() {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value;
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    return value.QuadPart - kUnixEpochIn100ns;
}

}  // namespace

WinMediaPlayerInstanceImp::WinMediaPlayerInstanceImp(PP_Instance instance)
    : MediaPlayerInstance(instance), view_(nullptr), last_stamp_(NowSince1970In100ns()) {}

WinMediaPlayerInstanceImp::~WinMediaPlayerInstanceImp() {
    // While this class's channel operations still dispatch: the frame thread
    // stops and the channel closes before its handles go away.
    Teardown();
}

bool WinMediaPlayerInstanceImp::Init(uint32_t argc, const char* argn[], const char* argv[]) {
    use_3d_ = false;
    return MediaPlayerInstance::Init(argc, argn, argv);
}
