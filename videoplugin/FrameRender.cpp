// Conversion of copied frames, the render step of the instance's holder, and 2D drawing.
#include <algorithm>
#include <atomic>

#include "FrameScale.h"
#include "MediaPlayer.h"
#include "SimpleLogger.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/message_loop.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/size.h"

namespace {

// Process-wide: the draw lines are written on the 1st, 601st, ... draw.
std::atomic<int32_t> draw_here_counter{0};
std::atomic<int32_t> draw_size_counter{0};

int32_t RaiseDrawCounter(std::atomic<int32_t>& counter) {
    int32_t value = ++counter;
    if (value > 600) {
        counter -= 600;
        value -= 600;
    }
    return value;
}

}  // namespace

bool MediaPlayerInstance::SetDisFrame() {
    const int32_t width = source_frame_.width, height = source_frame_.height;
    if (width == 0 || height == 0 || view_width_ == 0 || view_height_ == 0) return false;
    if (use_3d_) return CopyYUVFrame();

    const uint8_t* y = source_frame_.data;
    const uint8_t* u = y + int64_t(height) * source_frame_.stride_y;
    const uint8_t* v = u + int64_t(height) * source_frame_.stride_u / 2;
    if (width != rgb_frame_.width || height != rgb_frame_.height) {
        if (!rgb_frame_.Allocate(size_t(width) * size_t(height) * 4)) {
            PLAVEX_LOG("WARNING", "MediaPlayerInstance::SetDisFrame", "memory alloc failed. embed id:%s\n",
                       embed_id_.c_str());
            rgb_frame_.Forget();  // the next frame of this size allocates again
            return false;
        }
        rgb_frame_.width = width;
        rgb_frame_.height = height;
    }
    ConvertI420(y, source_frame_.stride_y, u, source_frame_.stride_u, v, source_frame_.stride_v, rgb_frame_.data,
                width, height, native_format_ == PP_IMAGEDATAFORMAT_BGRA_PREMUL);
    return true;
}

bool MediaPlayerInstance::OnFrameCopied() {
    frame_pending_.exchange(true);
    playing_ = true;
    PostRenderTask();
    return true;
}

void MediaPlayerInstance::PostRenderTask() {
    InstanceHolder* holder = InstanceHolder::Find(instance_id_);
    pp::CompletionCallback task;
    if (holder) task = holder->callback_factory_.NewCallback(&InstanceHolder::RenderTask);
    render_task_unposted_ = !(holder && pp::MessageLoop::GetForMainThread().PostWork(task, 0) == PP_OK);
    if (!render_task_unposted_) return;
    // Not queued: its record is freed here (RenderTask returns at once for it).
    // The frame stays handed off; the next poll posts again after this pause,
    // so a host that refuses every post cannot make the thread spin.
    if (holder) task.Run(PP_ERROR_ABORTED);
    ::Sleep(33);
}

void InstanceHolder::RenderTask(int32_t result) {
    if (result != PP_OK) return;
    ++pending_;
    TaskHelper();
}

void InstanceHolder::OnFlushDone(int32_t result, const Present& present) {
    --in_flight_;
    // A present of a playback the page has left counts for nothing.
    if (alive_ && instance_ && present.playback == instance_->playback_) {
        instance_->PresentCompleted(result, present);
        if (instance_->use_3d_ && instance_->clear_pending_ && !instance_->clear_retry_posted_) PostClearRetry();
    }
    TaskHelper();
}

void MediaPlayerInstance::PresentCompleted(int32_t result, const InstanceHolder::Present& present) {
    if (result != PP_OK) {
        // Refused at once or through its callback: nothing was shown.
        if (use_3d_)
            PLAVEX_LOG("INFO", "InstanceHolder::SwapRender", "SwapBuffers failed, result: %d, embed id:%s", result,
                       embed_id_.c_str());
        else
            PLAVEX_LOG("INFO", "InstanceHolder::NormalRender", "Flush failed, result: %d, embed id:%s", result,
                       embed_id_.c_str());
        if (present.new_frame) notify_pending_ = true;  // owed to the next present that shows it
        return;
    }
    // Shown: a frame is drawn over a cleared picture, so nothing of the playback before stays.
    clear_pending_ = false;
    if (present.new_frame) NotifyFrameShown();
    if (!present.frame || first_frame_notified_) return;
    first_frame_notified_ = true;
    PLAVEX_LOG("INFO", "InstanceHolder::TaskHelper", "Post %s message.embed id:%s", "playFirstFrameNotify",
               embed_id_.c_str());
    PostCommand("playFirstFrameNotify");
}

void InstanceHolder::TaskHelper() {
    --pending_;
    if (!alive_) {
        if (pending_ == 0) free_ = true;
        return;
    }
    if (completing_refusal_) return;
    MediaPlayerInstance* instance = instance_;
    if (instance->use_3d_) {
        if (!instance->context_) {
            instance->DropFrameWithoutContext("3D");
            return;
        }
        instance->no_context_logged_ = false;
        // Nothing is shown while the context is not bound: bind again first.
        if (!instance->gl_bound_ && !instance->Bind3DContext()) {
            instance->frame_pending_.exchange(false);
            return;
        }
        if (instance->clear_pending_ && !instance->clear_retry_posted_) ClearRender();
        SwapRender();
    } else {
        // A context that could not be made or bound is made again after a view
        // change, or after the failed bind, once the view is not empty.
        if (!instance->Has2DContext() && instance->need_reset_view_ && instance->view_width_ > 0 &&
            instance->view_height_ > 0)
            instance->ResetView();
        if (!instance->Has2DContext()) {
            instance->DropFrameWithoutContext("2D");
            return;
        }
        instance->no_context_logged_ = false;
        NormalRender();
    }
}

void MediaPlayerInstance::DropFrameWithoutContext(const char* what) {
    frame_pending_.exchange(false);
    if (no_context_logged_) return;
    no_context_logged_ = true;
    PLAVEX_LOG("INFO", "InstanceHolder::TaskHelper", "%s context dost not valid, embed id:%s", what,
               embed_id_.c_str());
}

bool InstanceHolder::NormalRender() {
    if (!instance_ || !instance_->playing_) return false;
    if (in_flight_ != 0) return false;  // the completion of the Flush in flight draws it
    if (!instance_->Render()) return false;
    pp::CompletionCallback done = BeginPresent(instance_->DrawnPresent());
    const int32_t result = instance_->bound_graphics_->Flush(done);
    if (result == PP_OK || result == PP_OK_COMPLETIONPENDING) return true;
    // Its completion logs the refusal; the frame was not shown.
    CompleteRefusedPresent(done, result);
    return false;
}

pp::CompletionCallback InstanceHolder::BeginPresent(const Present& present) {
    ++in_flight_;
    ++pending_;
    return callback_factory_.NewCallback(&InstanceHolder::OnFlushDone, present);
}

void InstanceHolder::CompleteRefusedPresent(pp::CompletionCallback& done, int32_t result) {
    // Without drawing: a frame handed off meanwhile has its own render task queued.
    completing_refusal_ = true;
    done.Run(result);
    completing_refusal_ = false;
}

bool MediaPlayerInstance::Render() {
    if (!playing_) {
        PLAVEX_LOG("WARNING", "MediaPlayerInstance::Render", "media player is not playing. embed id:%s\n",
                   embed_id_.c_str());
        return false;
    }
    // The event waits for the present's completion (PresentCompleted).
    return use_3d_ ? DrawYUV() : DrawRGB();
}

InstanceHolder::Present MediaPlayerInstance::DrawnPresent() {
    InstanceHolder::Present present;
    present.playback = playback_;
    present.frame = true;
    present.new_frame = drawn_new_frame_;
    drawn_new_frame_ = false;
    return present;
}

bool MediaPlayerInstance::EndDrawnHandOff() {
    // Taken before the hand-off ends: a frame the thread copies after that is the next one.
    drawn_new_frame_ = notify_pending_.exchange(false);
    frame_pending_.exchange(false);
    return drawn_new_frame_;
}

void MediaPlayerInstance::KeepNewFrame() {
    if (drawn_new_frame_) notify_pending_ = true;
    drawn_new_frame_ = false;
}

bool MediaPlayerInstance::DrawRGB() {
    if (!frame_pending_) return false;
    if (rgb_frame_.width == 0 || rgb_frame_.height == 0) {
        frame_pending_.exchange(false);
        return false;
    }
    if (need_reset_view_) ResetView();
    if (!Has2DContext()) {  // the new view's context could not be made
        frame_pending_.exchange(false);
        return false;
    }
    if (RaiseDrawCounter(draw_here_counter) == 1)
        PLAVEX_LOG("INFO", "MediaPlayerInstance::DrawRGB", "############# embed id:%s draw here ##############",
                   embed_id_.c_str());
    if (RaiseDrawCounter(draw_size_counter) == 1)
        PLAVEX_LOG("INFO", "MediaPlayerInstance::DrawRGB", "width=%d, height=%d.", rgb_frame_.width,
                   rgb_frame_.height);

    const int32_t width = std::max<int32_t>(0, view_width_), height = std::max<int32_t>(0, view_height_);
    pp::ImageData image(this, native_format_, pp::Size(width, height), true);
    uint8_t* pixels = static_cast<uint8_t*>(image.data());
    if (!pixels) {
        frame_pending_.exchange(false);
        return false;
    }
    ScaleFrame(rgb_frame_.width, rgb_frame_.height, pixels, rgb_frame_.data);
    DrawBlackBorder(pixels, width, height);
    bound_graphics_->PaintImageData(image, pp::Point(0, 0));
    EndDrawnHandOff();

    if (Bind2DContext("MediaPlayerInstance::DrawRGB")) return true;
    KeepNewFrame();
    return false;
}

void MediaPlayerInstance::ScaleFrame(int32_t width, int32_t height, uint8_t* destination, const uint8_t* source) {
    if (apply_clip_)
        ScaleToFitWithClip(destination, view_width_, view_height_, source, width, height);
    else
        ScaleToFit(destination, view_width_, view_height_, source, width, height);
}

void MediaPlayerInstance::ScaleToFit(uint8_t* destination, int32_t view_width, int32_t view_height,
                                     const uint8_t* source, int32_t width, int32_t height) {
    LetterboxGeometry g;
    if (!ComputeLetterbox(view_width, view_height, width, height, &g)) return;
    if (use_3d_) {
        if (g.narrower)
            SetGLViewport(g.x0, 0, g.sw, view_height);
        else
            SetGLViewport(0, g.y0, view_width, g.sh);
        return;
    }
    if (!destination || !source) return;
    ScaleLetterbox(destination, view_width, view_height, source, width, height, g);
}

void MediaPlayerInstance::ScaleToFitWithClip(uint8_t* destination, int32_t view_width, int32_t view_height,
                                             const uint8_t* source, int32_t width, int32_t height) {
    if (use_3d_ || !destination || !source) return;
    CropGeometry g;
    if (!ComputeCrop(view_width, view_height, width, height, &g) || g.kw <= 0 || g.kh <= 0) return;
    if (g.kw != crop_frame_.width || g.kh != crop_frame_.height) {
        if (!crop_frame_.Allocate(size_t(g.kw) * size_t(g.kh) * 4)) {
            PLAVEX_LOG("WARNING", "MediaPlayerInstance::ScaleToFitWithClip", "memory alloc failed. embed id:%s\n",
                       embed_id_.c_str());
            crop_frame_.Forget();  // the next draw of this cut-out allocates again
            return;
        }
        crop_frame_.width = g.kw;
        crop_frame_.height = g.kh;
    }
    if (!crop_frame_.data) return;
    ScaleCentreCrop(destination, view_width, view_height, source, width, g, crop_frame_.data);
}

bool MediaPlayerInstance::Create2DContext() {
    PLAVEX_LOG("INFO", "MediaPlayerInstance::Create2DContext", "Enter,embed id:%s, width:%d, height:%d",
               embed_id_.c_str(), view_width_.load(), view_height_.load());
    graphics_2d_ = pp::Graphics2D(this, pp::Size(std::max<int32_t>(0, view_width_), std::max<int32_t>(0, view_height_)),
                                  true);
    bound_graphics_ = &graphics_2d_;
    // No context for an empty or oversized view: nothing to set.
    if (!graphics_2d_.is_null() && device_scale_ > 0) graphics_2d_.SetScale(1.0f / device_scale_);
    PLAVEX_STREAM("MediaPlayerInstance::Create2DContext") << "Leave, userid:" << embed_id_;
    return true;
}

bool MediaPlayerInstance::Bind2DContext(const char* caller) {
    if (BindGraphics(graphics_2d_)) return true;
    PLAVEX_LOG("ERROR", caller, "Unable to bind 2d context! embed id:%s \n", embed_id_.c_str());
    need_reset_view_ = true;
    bound_graphics_ = nullptr;
    return false;
}

void MediaPlayerInstance::ResetView() {
    need_reset_view_ = false;
    PLAVEX_STREAM("MediaPlayerInstance::DrawRGB") << "need reset view,embed id:" << embed_id_;
    Create2DContext();
}

void MediaPlayerInstance::ForgetFrames() {
    rgb_frame_.Forget();
    yuv_frame_.Forget();
}
