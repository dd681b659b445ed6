// Bodies that keep Plavex.dll linking until the frame thread and the drawing
// have their own sources (FrameChannel.cpp, FrameRender.cpp). None of them
// claims success: no thread starts, nothing is converted or drawn. Each block goes when its real source lands.
#include "SimpleLogger.h"
#include "WinMediaPlayerImp.h"

// ---- frame channel (FrameChannel.cpp) --------------------------------------
// The channel opens and closes for real, so that playAV is answered as it will
// be; frames are never polled.

bool WinMediaPlayerInstanceImp::InitSHM() {
    const char* const fn = "WinMediaPlayerInstanceImp::InitSHM";
    PLAVEX_LOG("INFO", fn, "Enter");
    const std::string mutex_name = userid_ + "Mutex";
    mutex_.reset(::CreateMutexA(nullptr, FALSE, mutex_name.c_str()));
    if (!mutex_) {
        PLAVEX_LOG("INFO", fn, "### CreateMutex failed, mutex name:%s,last error:%d", mutex_name.c_str(),
                   static_cast<int>(::GetLastError()));
        mutex_.reset();
        return false;
    }
    PLAVEX_LOG("INFO", fn, "### CreateMutex succeed, mutex name:%s", mutex_name.c_str());

    const std::string event_name = userid_ + "CallbackEvent";
    event_.reset(::CreateEventA(nullptr, FALSE, FALSE, event_name.c_str()));
    if (!event_) {
        PLAVEX_LOG("INFO", fn, "### CreateEvent failed, event name:%s,last error:%d", event_name.c_str(),
                   static_cast<int>(::GetLastError()));
        event_.reset();
        return false;
    }
    PLAVEX_LOG("INFO", fn, "### CreateEvent succeed, event name:%s", event_name.c_str());

    // The two texts hold a full-width comma and colon in code page 936.
    const std::string map_name = userid_ + "FileMap";
    file_map_.reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kFrameMapSize,
                                         map_name.c_str()));
    if (!file_map_) {
        PLAVEX_LOG("INFO", fn, "### CreateFileMapping failed\xA3\xAC" "fileMapName\xA3\xBA%s,last error:%d",
                   map_name.c_str(), static_cast<int>(::GetLastError()));
        file_map_.reset();
        return false;
    }
    PLAVEX_LOG("INFO", fn, "### CreateFileMapping succeed\xA3\xAC" "fileMapName\xA3\xBA%s", map_name.c_str());

    // Exactly the channel's size: a smaller mapping made by a writer fails here
    // instead of being read past its end.
    view_ = ::MapViewOfFile(file_map_.get(), FILE_MAP_ALL_ACCESS, 0, 0, kFrameMapSize);
    if (!view_) {
        PLAVEX_LOG("INFO", fn, "### MapViewOfFile failed,,last error:%d", static_cast<int>(::GetLastError()));
        return false;
    }
    FrameHeader* header = static_cast<FrameHeader*>(view_);
    header->data_size = 0;
    header->width = 0;
    header->height = 0;
    return true;
}

void WinMediaPlayerInstanceImp::UnInitSHM() {
    PLAVEX_LOG("INFO", "WinMediaPlayerInstanceImp::UnInitSHM", "Enter");
    mutex_.reset();
    event_.reset();
    if (view_) {
        ::UnmapViewOfFile(view_);
        view_ = nullptr;
    }
    file_map_.reset();
}

void WinMediaPlayerInstanceImp::GetFrame() {}
void WinMediaPlayerInstanceImp::NotifyFrameShown() {}

void MediaPlayerInstance::StartThread() {}
void MediaPlayerInstance::StopThread() { playing_ = false; }
void MediaPlayerInstance::ThreadImpl() {}

// ---- conversion and 2D drawing (FrameRender.cpp) ---------------------------

bool MediaPlayerInstance::SetDisFrame() { return false; }
bool MediaPlayerInstance::OnFrameCopied() { return false; }
void InstanceHolder::RenderTask(int32_t) {}
void InstanceHolder::OnFlushDone(int32_t) {}
void InstanceHolder::TaskHelper() {}
bool InstanceHolder::NormalRender() { return false; }
bool MediaPlayerInstance::Render() { return false; }
bool MediaPlayerInstance::DrawRGB() { return false; }
void MediaPlayerInstance::ScaleFrame(int32_t, int32_t, uint8_t*, const uint8_t*) {}
void MediaPlayerInstance::ScaleToFit(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t) {}
void MediaPlayerInstance::ScaleToFitWithClip(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t) {}
bool MediaPlayerInstance::Create2DContext() { return false; }
