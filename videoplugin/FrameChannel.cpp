// The shared-memory frame channel of a user number and the instance's frame thread.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "FrameBounds.h"
#include "SimpleLogger.h"
#include "WinMediaPlayerImp.h"

namespace {

// A poll gives up after this long when the writer keeps the mutex, so that
// StopThread (which joins the frame thread) returns soon after its request.
constexpr DWORD kMutexWaitMs = 100;

// Copies over all instances; paces the timing line to one in 3000.
std::atomic<int32_t> copy_counter{0};

uint64_t Now100ns() {
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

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

void MediaPlayerInstance::StartThread() {
    if (thread_running_) StopThread();
    thread_running_ = true;
    render_task_unposted_ = false;
    frame_thread_ = std::thread([this] { ThreadImpl(); });
}

void MediaPlayerInstance::StopThread() {
    PLAVEX_LOG("INFO", "MediaPlayerInstance::StopThread", "Enter, embed id:%s", embed_id_.c_str());
    if (frame_thread_.joinable()) {
        thread_running_ = false;
        frame_thread_.join();
    }
    playing_ = false;
    PLAVEX_LOG("INFO", "MediaPlayerInstance::StopThread", "thread_running_=%d,embed id:%s",
               thread_running_ ? 1 : 0, embed_id_.c_str());
}

void MediaPlayerInstance::ThreadImpl() {
    PLAVEX_LOG("INFO", "MediaPlayerInstance::ThreadImpl", "Enter, embed id:%s", embed_id_.c_str());
    while (thread_running_) GetFrame();
    PLAVEX_LOG("INFO", "MediaPlayerInstance::ThreadImpl", "Leave,embed id:%s", embed_id_.c_str());
}

void WinMediaPlayerInstanceImp::GetFrame() {
    if (frame_pending_) {
        // Only the main thread ends a hand-off; a render task that could not
        // be posted is posted again.
        if (render_task_unposted_)
            PostRenderTask();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return;
    }
    render_task_unposted_ = false;  // the main thread ended the hand-off
    if (!mutex_ || !view_) {
        ::Sleep(33);  // no channel: nothing to poll
        return;
    }
    // A writer that died holding the mutex leaves it abandoned, and the wait owns it.
    const DWORD wait = ::WaitForSingleObject(mutex_.get(), kMutexWaitMs);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return;

    FrameHeader* header = static_cast<FrameHeader*>(view_);
    bool ok = false;
    uint64_t start = 0;
    {
        const uint64_t stamp = header->stamp;
        start = Now100ns();
        source_frame_.size = header->data_size;
        source_frame_.width = header->width;
        source_frame_.height = AbsoluteHeight(header->height);
        source_frame_.data = static_cast<uint8_t*>(view_) + sizeof(FrameHeader);
        source_frame_.stride_y = header->stride_y;
        source_frame_.stride_u = header->stride_u;
        source_frame_.stride_v = header->stride_v;
        bool inside = FrameLiesWithinMapping(source_frame_.width, source_frame_.height, source_frame_.stride_y,
                                             source_frame_.stride_u, source_frame_.stride_v, kFrameMapSize);
        if (inside && use_3d_)
            inside = source_frame_.size >= 0 && source_frame_.size <= int32_t(kFrameMapSize - sizeof(FrameHeader));
        if (inside) {
            bounds_refusal_logged_ = false;
            ok = SetDisFrame();
            // The event tells of a new frame shown: only one that was copied counts.
            if (ok && stamp != last_stamp_) {
                notify_pending_ = true;
                last_stamp_ = stamp;
            }
        } else if (source_frame_.width != 0 || source_frame_.height != 0) {
            // Once per run of refused headers: the poll goes on without its pause.
            if (!bounds_refusal_logged_) {
                PLAVEX_LOG("WARNING", "WinMediaPlayerInstanceImp::GetFrame",
                           "frame outside the mapping refused: size=%d, width=%d, height=%d, strides=%d/%d/%d, "
                           "embed id:%s",
                           source_frame_.size, source_frame_.width, header->height, source_frame_.stride_y,
                           source_frame_.stride_u, source_frame_.stride_v, embed_id_.c_str());
                bounds_refusal_logged_ = true;
            }
        }
        header->width = source_frame_.width;
        header->height = source_frame_.height;
    }
    ::ReleaseMutex(mutex_.get());

    OnFrameCopied();
    if (!ok) return;

    const int64_t elapsed_us = static_cast<int64_t>(Now100ns() - start) / 10;
    int32_t count = ++copy_counter;
    if (count > 3000) {
        copy_counter -= 3000;
        count -= 3000;
    }
    if (count == 1) {
        PLAVEX_STREAM("WinMediaPlayerInstanceImp::GetFrame")
            << "time elapsed:" << elapsed_us << " microseconds, embed id:" << embed_id_;
    }
    ::Sleep(33);
}

// A present that carried a frame with a new stamp completed: it was shown.
void WinMediaPlayerInstanceImp::NotifyFrameShown() {
    if (event_) ::SetEvent(event_.get());
}
