// The player instance of one embed element, its frame records and the holder
// that receives its render and flush callbacks.
//
// Where the methods live:
//   MediaPlayer.cpp       construction, Init, destruction, page messages, PlayAV,
//                         PlayAVClose, Reset, DidChangeView, the base channel slots,
//                         InstanceHolder::Acquire
//   FrameChannel.cpp      StartThread, StopThread, ThreadImpl (and the channel of
//                         WinMediaPlayerInstanceImp)
//   FrameRender.cpp       SetDisFrame, OnFrameCopied, the render step of
//                         InstanceHolder, Render, DrawRGB, scaling, Create2DContext
//   GLRender.cpp          the OpenGL ES 2 mode
// Every method runs on the Pepper main thread except ThreadImpl, GetFrame,
// SetDisFrame, CopyYUVFrame and OnFrameCopied (the frame thread; it also runs
// a RenderTask that could not be queued, which returns at once).
#pragma once

// Before the Pepper headers, which undo its PostMessage macro.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/graphics_3d.h"
#include "ppapi/cpp/graphics_3d_client.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/var.h"
#include "ppapi/cpp/view.h"
#include "ppapi/utility/completion_callback_factory.h"

namespace pp {
class VarDictionary;
}
class MediaPlayerInstance;

// One frame's description. `data` is freed by the record only when `owns_data`.
struct FrameBuffer {
    FrameBuffer() = default;
    ~FrameBuffer() { Free(); }
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Frees the pixels when owned; the sizes stay.
    void Free();
    // Frees the pixels and forgets the sizes, so the next frame allocates again.
    void Forget();
    // Frees the old pixels and allocates `bytes` (owned); false when memory runs
    // out, leaving `data` null.
    bool Allocate(size_t bytes);

    int32_t size = 0;  // bytes of frame data
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride_y = 0;
    int32_t stride_u = 0;
    int32_t stride_v = 0;
    uint8_t* data = nullptr;
    bool owns_data = true;
    // How often Allocate ran: the test build reports it, to show a copy is reused.
    std::atomic<int32_t> allocations{0};
};

// Target of every render and flush callback of one instance. It outlives the
// instance (holders are never deleted before the library unloads), so a late
// callback finds `alive_` false and does nothing harmful.
class InstanceHolder {
public:
    explicit InstanceHolder(MediaPlayerInstance* instance);

    // Hands out the free holder with the smallest key, or a new one under key
    // count + 1, for `instance`. Main thread.
    static int32_t Acquire(MediaPlayerInstance* instance);
    // The holder under `key`, or null (any thread; takes the map's mutex).
    static InstanceHolder* Find(int32_t key);

    // What one Flush or swap carries to its completion: the playback it was
    // issued for, whether it presents a drawn frame, and whether that frame
    // had a new stamp (the channel's event is owed for it).
    struct Present {
        uint32_t playback = 0;
        bool frame = false;
        bool new_frame = false;
    };

    // Render step (main thread). A result other than PP_OK from RenderTask marks
    // a task that was never queued; from OnFlushDone, a refused Flush or swap.
    void RenderTask(int32_t result);
    void OnFlushDone(int32_t result, const Present& present);
    void TaskHelper();
    bool NormalRender();
    bool SwapRender();
    // OpenGL mode: presents a cleared picture once no swap is in flight.
    void ClearRender();
    // A refused clear is swapped again by this task, posted a frame's time later,
    // so a host that refuses through the callback is not asked again at once.
    void ClearTask(int32_t result);

    MediaPlayerInstance* instance_;
    bool alive_;
    std::atomic<int32_t> in_flight_;  // Flush or SwapBuffers calls not yet completed
    std::atomic<int32_t> pending_;    // callbacks being handled; 0 when none is outstanding
    bool free_;
    pp::CompletionCallbackFactory<InstanceHolder, pp::ThreadSafeThreadTraits> callback_factory_;

private:
    // Counts a Flush or swap about to be issued; its completion is OnFlushDone.
    pp::CompletionCallback BeginPresent(const Present& present);
    // A Flush or swap refused at once never completes by itself: its completion
    // runs here and now, so nothing waits for a call the host may drop.
    void CompleteRefusedPresent(pp::CompletionCallback& done, int32_t result);
    void PostClearRetry();

    bool completing_refusal_ = false;  // the render step is not entered again meanwhile
};

// Keys from 1; every access holds instance_holders_mutex.
extern std::mutex instance_holders_mutex;
extern std::map<int32_t, std::unique_ptr<InstanceHolder>> instance_holders;

// What an instance destroyed without "playAVClose" leaves for the next instance
// of the same embed id. Main thread only.
struct ResumeEntry {
    std::string userid;
    bool is_self = false;
};
extern std::map<std::string, ResumeEntry> resume_entries;

extern const std::string kPlayAVCommand;       // "playAV"
extern const std::string kPlayAVCloseCommand;  // "playAVClose"

class MediaPlayerInstance : public pp::Instance, public pp::Graphics3DClient {
public:
    explicit MediaPlayerInstance(PP_Instance instance);
    ~MediaPlayerInstance() override;

    // pp::Instance.
    bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
    using pp::Instance::DidChangeView;
    void DidChangeView(const pp::View& view) override;
    void HandleMessage(const pp::Var& message) override;

    // The frame channel and playback, in this order after the wrapper's slots.
    virtual bool InitSHM();
    virtual void UnInitSHM();
    virtual void GetFrame();
    virtual void PlayAV(const std::string& user_number, bool is_self);
    virtual void PlayAVClose();
    virtual void NotifyFrameShown();

    // pp::Graphics3DClient.
    void Graphics3DContextLost() override;

    void Reset();
    // Ends the current playback: a present issued for it counts for nothing.
    void EndPlayback() { ++playback_; }
    // The state of a new playback's picture: a fresh 2D context bound, or the
    // OpenGL context cleared and swapped, so nothing of the playback before stays.
    void StartEmptyPicture();
    // Binds graphics_2d_ (a null one unbinds); on failure, logged under `caller`,
    // the next render step makes a new context.
    bool Bind2DContext(const char* caller = "MediaPlayerInstance::Bind2DContext");

    // Frame thread (FrameChannel.cpp). StartThread throws std::system_error when
    // no thread can be made.
    void StartThread();
    void StopThread();
    void ThreadImpl();

    // Conversion and 2D drawing (FrameRender.cpp).
    bool SetDisFrame();
    bool OnFrameCopied();
    // Posts the holder's render task for the frame handed off. A post that fails
    // leaves the frame pending and `render_task_unposted_` set: the frame thread
    // pauses and posts again, since only the main thread ends a hand-off.
    void PostRenderTask();
    // Ends the hand-off of a frame that was drawn; tells whether it had a new stamp.
    bool EndDrawnHandOff();
    // A drawn frame that is not presented after all still owes the event.
    void KeepNewFrame();
    bool Render();
    // The present of the frame Render just drew, for the current playback.
    InstanceHolder::Present DrawnPresent();
    // The completion of a present of the current playback: on PP_OK the event
    // for a new frame and the first-frame notice; a refusal shows nothing.
    void PresentCompleted(int32_t result, const InstanceHolder::Present& present);
    bool DrawRGB();
    void ScaleFrame(int32_t width, int32_t height, uint8_t* destination, const uint8_t* source);
    void ScaleToFit(uint8_t* destination, int32_t view_width, int32_t view_height, const uint8_t* source,
                    int32_t width, int32_t height);
    void ScaleToFitWithClip(uint8_t* destination, int32_t view_width, int32_t view_height,
                            const uint8_t* source, int32_t width, int32_t height);
    bool Create2DContext();
    bool Has2DContext() const { return bound_graphics_ && !bound_graphics_->is_null(); }
    // Clears need_reset_view_ and makes a new 2D context of the view's size.
    void ResetView();
    // The render step found no context: the frame is dropped, so the frame thread
    // goes on polling; the line is logged once per run of such steps.
    void DropFrameWithoutContext(const char* what);
    // Forgets the converted copies: a new playback has nothing to redraw.
    void ForgetFrames();

    // OpenGL ES 2 mode (GLRender.cpp).
    bool BindGLInterfaces();  // binds the GL interfaces through the module's getter
    bool InitGL(int32_t width, int32_t height);
    // Binds context_; false (logged once per run of failures) leaves it unbound.
    bool Bind3DContext();
    void CreateGLObjects();
    void CreateShader(uint32_t program, uint32_t type, const char* source);
    void CreateTexture();
    bool CopyYUVFrame();  // SetDisFrame's raw I420 copy in this mode (frame thread)
    bool DrawYUV();
    void SetGLViewport(int32_t x, int32_t y, int32_t width, int32_t height);  // ScaleToFit's letterbox

    const std::string& embed_id() const { return embed_id_; }
    int32_t instance_id() const { return instance_id_; }

protected:
    friend class InstanceHolder;

    // The destruction steps (resume entry, holder, PlayAVClose, context). The
    // most derived destructor runs them first, while its overrides still
    // dispatch; later calls do nothing.
    void Teardown();

    // Posts {"command": command} plus the given bool key when `key` is set.
    void PostCommand(const char* command, const char* key = nullptr, bool value = false);

    std::string userid_;
    bool closed_;
    std::string embed_id_;
    std::atomic<int32_t> view_width_;
    std::atomic<int32_t> view_height_;
    int32_t texture_width_;
    int32_t texture_height_;
    std::unique_ptr<pp::Graphics3D> context_;
    pp::Graphics2D graphics_2d_;
    pp::Graphics2D* bound_graphics_;
    uint32_t program_;  // GL object names; 0 = none
    uint32_t vertex_buffer_;
    uint32_t textures_[3];
    bool is_self_;
    std::atomic<bool> playing_;
    std::atomic<bool> thread_running_;
    std::thread frame_thread_;
    FrameBuffer source_frame_;
    FrameBuffer crop_frame_;
    FrameBuffer yuv_frame_;
    FrameBuffer rgb_frame_;
    bool need_reset_view_;
    float device_scale_;
    std::atomic<bool> use_3d_;  // also read by the frame thread
    std::atomic<bool> frame_pending_;
    bool first_frame_notified_;
    uint32_t playback_ = 0;  // raised by every PlayAV and PlayAVClose; presents carry it
    // A frame with a new stamp was copied and not yet presented (frame thread
    // sets it, the main thread takes it when it draws the frame).
    std::atomic<bool> notify_pending_{false};
    bool drawn_new_frame_ = false;  // the frame just drawn had a new stamp
    bool gl_bound_ = false;         // context_ is the device the instance shows
    bool gl_bind_failure_logged_ = false;
    // A new playback's cleared picture is owed until a present of the playback
    // completes with PP_OK; while a refused clear's retry is queued, render
    // steps do not clear.
    bool clear_pending_ = false;
    bool clear_retry_posted_ = false;
    bool render_task_unposted_ = false;  // frame thread only
    int32_t instance_id_;
    bool apply_clip_;
    // The host's native image format, asked once on the main thread at creation.
    const PP_ImageDataFormat native_format_;
    bool no_context_logged_ = false;

private:
    bool played_since_close_ = false;  // a PlayAV ran since the last PlayAVClose
    bool torn_down_ = false;
};

// Reading of page-message keys: a missing key reads as a value of another type.
// A string is its UTF-8 text; a bool only a true bool; an integer an int32, or
// a double truncated toward zero (NaN and values beyond int32: INT32_MIN).
std::string ReadStringKey(const pp::VarDictionary& dictionary, const char* key);
bool ReadBoolKey(const pp::VarDictionary& dictionary, const char* key);
int32_t ReadIntKey(const pp::VarDictionary& dictionary, const char* key);
