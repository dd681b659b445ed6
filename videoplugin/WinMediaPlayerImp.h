// The instance class the module creates: the frame channel over Windows named
// objects (FrameChannel.cpp) on top of MediaPlayerInstance; it draws in 2D.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "MediaPlayer.h"
#include "win_raii.h"

class WinMediaPlayerInstanceImp : public MediaPlayerInstance {
public:
    explicit WinMediaPlayerInstanceImp(PP_Instance instance);
    ~WinMediaPlayerInstanceImp() override;

    bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
    bool InitSHM() override;
    void UnInitSHM() override;
    void GetFrame() override;
    void NotifyFrameShown() override;

protected:
    qb::Handle mutex_;
    qb::Handle file_map_;
    qb::Handle event_;
    void* view_;           // the mapped view of the whole mapping; UnInitSHM unmaps it
    uint64_t last_stamp_;  // 100-ns units since 1970-01-01 UTC at construction
    bool bounds_refusal_logged_ = false;  // a refused header was logged; frame thread only
};

// The channel's mapping and the header at its start.
constexpr uint32_t kFrameMapSize = 8294400;  // 1920 x 1080 x 4
#pragma pack(push, 4)
struct FrameHeader {
    uint64_t stamp;
    int32_t data_size;
    int32_t width;
    int32_t height;
    int32_t stride_y;
    int32_t stride_u;
    int32_t stride_v;
    int32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(FrameHeader) == 36, "the channel header is 36 bytes");
