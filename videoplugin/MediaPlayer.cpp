// MediaPlayerInstance: lifecycle, page messages and playback control.
#include "MediaPlayer.h"

#include <cmath>
#include <climits>
#include <new>
#include <system_error>

#include "SimpleLogger.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/var_dictionary.h"

// Destroyed at unload in reverse order: resume entries, holders, the commands.
const std::string kPlayAVCommand = "playAV";
const std::string kPlayAVCloseCommand = "playAVClose";
// Locked by Acquire, Find and Teardown around every use of instance_holders.
std::mutex instance_holders_mutex;
// Keys are instance ids. Acquire reuses a holder marked free_ before adding a new one.
std::map<int32_t, std::unique_ptr<InstanceHolder>> instance_holders;
// Keyed by embed id. Teardown stores the user number and is_self of a playback that was never
// closed; Init of an instance with the same embed id replays it and erases the entry.
std::map<std::string, ResumeEntry> resume_entries;

namespace {

// float -> int32 toward zero; NaN gives 0 and values beyond the range saturate.
int32_t TruncToInt32(float value) {
    if (std::isnan(value)) return 0;
    // 2147483647.0f rounds to 2^31 as a float, so this catches every float that does not fit.
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

// ---- FrameBuffer -----------------------------------------------------------

void FrameBuffer::Free() {
    // Only owned buffers are deleted; data is cleared either way.
    if (owns_data) delete[] data;
    data = nullptr;
}

void FrameBuffer::Forget() {
    Free();
    // Zeroing the geometry makes the next CopyYUVFrame see a size mismatch and allocate again.
    size = width = height = stride_y = stride_u = stride_v = 0;
}

bool FrameBuffer::Allocate(size_t bytes) {
    // The old buffer is released first, so after a failed allocation data is null and nothing old
    // remains.
    Free();
    owns_data = true;
    // Counted before the outcome is known, so failed attempts are counted too.
    ++allocations;
    data = new (std::nothrow) uint8_t[bytes];
    return data != nullptr;
}

// ---- InstanceHolder --------------------------------------------------------

InstanceHolder::InstanceHolder(MediaPlayerInstance* instance)
    : instance_(instance), alive_(true), in_flight_(0), pending_(0), free_(false), callback_factory_(this) {}

int32_t InstanceHolder::Acquire(MediaPlayerInstance* instance) {
    std::lock_guard<std::mutex> lock(instance_holders_mutex);
    for (auto& entry : instance_holders) {
        InstanceHolder& holder = *entry.second;
        // The first free holder in key order is reused, with its counters reset under the lock.
        if (!holder.free_) continue;
        holder.instance_ = instance;
        holder.alive_ = true;
        holder.in_flight_ = 0;
        holder.pending_ = 0;
        holder.free_ = false;
        return entry.first;
    }
    // New keys start at 1; with n holders added and none removed, n + 1 is unused.
    const int32_t key = static_cast<int32_t>(instance_holders.size()) + 1;
    instance_holders.emplace(key, std::make_unique<InstanceHolder>(instance));
    return key;
}

InstanceHolder* InstanceHolder::Find(int32_t key) {
    std::lock_guard<std::mutex> lock(instance_holders_mutex);
    auto it = instance_holders.find(key);
    // The lock is released on return; the pointer stays valid while the map keeps its unique_ptr.
    return it == instance_holders.end() ? nullptr : it->second.get();
}

// ---- page-message keys -----------------------------------------------------

std::string ReadStringKey(const pp::VarDictionary& dictionary, const char* key) {
    pp::Var value = dictionary.Get(pp::Var(key));
    // A missing or non-string value gives an empty string.
    return value.is_string() ? value.AsString() : std::string();
}

bool ReadBoolKey(const pp::VarDictionary& dictionary, const char* key) {
    pp::Var value = dictionary.Get(pp::Var(key));
    // Only a true bool counts; the string "true" or a number gives false.
    return value.is_bool() && value.AsBool();
}

int32_t ReadIntKey(const pp::VarDictionary& dictionary, const char* key) {
    pp::Var value = dictionary.Get(pp::Var(key));
    // A missing or non-numeric value falls through to 0.
    if (value.is_int()) return value.AsInt();
    if (value.is_double()) {
        const double d = value.AsDouble();
        // Only values whose truncation fits int32; NaN fails both tests.
        if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
        // For example, 3.9 gives 3, while 1e10 or NaN gives INT32_MIN, which is non-zero and so
        // counts as audio-only in HandleMessage.
        return INT32_MIN;
    }
    return 0;
}

// ---- MediaPlayerInstance ---------------------------------------------------

MediaPlayerInstance::MediaPlayerInstance(PP_Instance instance)
    : pp::Instance(instance),
      pp::Graphics3DClient(this),
      closed_(false),
      view_width_(480),
      view_height_(360),
      texture_width_(0),
      texture_height_(0),
      bound_graphics_(nullptr),
      program_(0),
      vertex_buffer_(0),
      textures_{0, 0, 0},
      is_self_(false),
      playing_(false),
      thread_running_(false),
      need_reset_view_(false),
      device_scale_(1.0f),
      use_3d_(true),
      frame_pending_(false),
      first_frame_notified_(false),
      instance_id_(-1),
      apply_clip_(false),
      native_format_(pp::ImageData::GetNativeImageDataFormat()) {
    // The holder key doubles as the instance id used in logs and by Find.
    instance_id_ = InstanceHolder::Acquire(this);
}

MediaPlayerInstance::~MediaPlayerInstance() {
    // Teardown runs first, closing the playback while the frame buffers still exist.
    Teardown();
    rgb_frame_.Free();
    yuv_frame_.Free();
    crop_frame_.Free();
    source_frame_.Free();
}

void MediaPlayerInstance::Teardown() {
    // Guards against a second call doing the work again.
    if (torn_down_) return;
    torn_down_ = true;
    const char* const fn = "MediaPlayerInstance::~MediaPlayerInstance";
    PLAVEX_LOG("INFO", fn, "Enter, embed id:%s", embed_id_.c_str());
    if (!closed_) {
        PLAVEX_LOG("INFO", fn, "embed id:%s closed without calling PlayAvClosed.", embed_id_.c_str());
        // An embed id too short to hold a user number leaves nothing to resume.
        if (embed_id_.size() >= 4) {
            // Keeps everything after the first four characters; an id of exactly four characters
            // gives an empty user number.
            userid_ = embed_id_.substr(4);
            resume_entries[embed_id_] = ResumeEntry{userid_, is_self_};
        }
    }
    {
        // Under the lock, the holder is marked dead and detached, so a later ClearTask returns
        // early and frees it once pending_ is 0.
        std::lock_guard<std::mutex> lock(instance_holders_mutex);
        auto it = instance_holders.find(instance_id_);
        if (it != instance_holders.end()) {
            it->second->alive_ = false;
            it->second->instance_ = nullptr;
        }
    }
    PlayAVClose();
    // The context is dropped only after the playback is closed.
    context_.reset();
    PLAVEX_LOG("INFO", fn, "Leave");
}

bool MediaPlayerInstance::Init(uint32_t argc, const char* argn[], const char* argv[]) {
    const char* const fn = "MediaPlayerInstance::Init";
    if (argc == 0) {
        PLAVEX_STREAM(fn) << "ERROR ARGS";
        return false;
    }
    // The embed id is the first attribute's value, whatever that attribute is named.
    embed_id_ = (argv && argv[0]) ? argv[0] : "";
    PLAVEX_LOG("INFO", fn, "Enter, embed id:%s", embed_id_.c_str());
    // This buffer never owns its data, so Free never deletes it.
    source_frame_.owns_data = false;
    frame_pending_.exchange(false);
    // If GL cannot be bound, the instance draws in 2D for its whole life.
    if (use_3d_ && !BindGLInterfaces()) {
        PLAVEX_LOG("ERROR", fn, "Unable to initialize GL PPAPI!\n");
        use_3d_ = false;
    }
    auto resume = resume_entries.find(embed_id_);
    if (resume != resume_entries.end()) {
        // Copied out of the map before PlayAV; the entry is erased afterwards.
        const ResumeEntry entry = resume->second;
        PlayAV(entry.userid, entry.is_self);
        resume_entries.erase(embed_id_);
    }
    // Posted after any resume, so the page gets playAVCompleteNotify before pluginLoaded.
    PostCommand("pluginLoaded");
    PLAVEX_LOG("INFO", fn, "Post %s message. embed id:%s", "pluginLoaded", embed_id_.c_str());
    return true;
}

void MediaPlayerInstance::PostCommand(const char* command, const char* key, bool value) {
    pp::VarDictionary message;
    message.Set(pp::Var("command"), pp::Var(command));
    // The second key is added only when one is given.
    if (key) message.Set(pp::Var(key), pp::Var(value));
    PostMessage(message);
}

void MediaPlayerInstance::HandleMessage(const pp::Var& message) {
    PLAVEX_LOG("INFO", "MediaPlayerInstance::HandleMessage", "Enter,embed id:%s", embed_id_.c_str());
    // Non-dictionary messages and unknown commands are ignored.
    if (!message.is_dictionary()) return;
    const pp::VarDictionary dictionary(message);
    const std::string command = ReadStringKey(dictionary, "command");
    if (command == kPlayAVCommand) {
        const std::string user_number = ReadStringKey(dictionary, "userNumber");
        const bool is_self = ReadBoolKey(dictionary, "isSelf");
        const int32_t audio_only = ReadIntKey(dictionary, "audioOnly");
        // Audio-only requests return before applyClip is read, so apply_clip_ keeps its earlier
        // value.
        if (audio_only != 0) return;
        apply_clip_ = ReadBoolKey(dictionary, "applyClip");
        PlayAV(user_number, is_self);
    } else if (command == kPlayAVCloseCommand) {
        PlayAVClose();
    }
}

void MediaPlayerInstance::PlayAV(const std::string& user_number, bool is_self) {
    const char* const fn = "MediaPlayerInstance::PlayAV";
    EndPlayback();  // whatever happens below, the page has left the playback before
    PLAVEX_LOG("INFO", fn, "Enter, userid:%s, instance id:%d, embed id:%s", user_number.c_str(), instance_id_,
               embed_id_.c_str());
    // The same user is closed and replayed; a different user closes the earlier playback only if
    // one ran since the last close.
    if (user_number == userid_) {
        PLAVEX_LOG("INFO", fn, "embed id:%s has already been played, replay it.", embed_id_.c_str());
        PlayAVClose();
    } else if (played_since_close_) {
        PlayAVClose();  // the earlier playback's thread and channel go first
    }
    closed_ = false;
    frame_pending_.exchange(false);
    // Runs after frame_pending_ is cleared, so the old frame cannot be drawn once it is gone.
    ForgetFrames();  // no frame thread runs here
    userid_ = user_number;
    is_self_ = is_self;
    played_since_close_ = true;

    if (!InitSHM()) {
        PostCommand("playAVCompleteNotify", "isSucessed", false);
        PLAVEX_LOG("ERROR", fn, "InitSHM failed!,embed id:%s \n", embed_id_.c_str());
        // Even on failure the view is emptied, so the previous user's picture does not stay on
        // show.
        StartEmptyPicture();  // the user switched: nothing of the one before stays
        return;
    }
    StartEmptyPicture();
    // Reset before the thread starts, so the first frame of this playback is reported.
    first_frame_notified_ = false;
    try {
        // StartThread may throw std::system_error, which is caught below.
        StartThread();
    } catch (const std::system_error& error) {
        // No thread: the instance stays as after a failed channel, to be closed
        // by the next playAV, playAVClose or the destructor.
        thread_running_ = false;
        PostCommand("playAVCompleteNotify", "isSucessed", false);
        PLAVEX_LOG("ERROR", fn, "Unable to start the frame thread (%d), embed id:%s", error.code().value(),
                   embed_id_.c_str());
        return;
    }
    PLAVEX_LOG("INFO", fn, "Post %s message. embed id:%s", "playAVCompleteNotify", embed_id_.c_str());
    PostCommand("playAVCompleteNotify", "isSucessed", true);
}

void MediaPlayerInstance::PlayAVClose() {
    PLAVEX_LOG("INFO", "MediaPlayerInstance::PlayAVClose", "Enter,embed id:%s", embed_id_.c_str());
    // Order: end the playback, stop the thread, close the channel, and only then reset the state.
    EndPlayback();
    StopThread();
    UnInitSHM();
    Reset();
}

void MediaPlayerInstance::Reset() {
    PLAVEX_LOG("INFO", "MediaPlayerInstance::Reset", "Enter,embed id:%s", embed_id_.c_str());
    userid_.clear();
    is_self_ = false;
    playing_ = false;
    // With closed_ set, Teardown stores no resume entry, and the next PlayAV of another user skips
    // the close.
    closed_ = true;
    played_since_close_ = false;
}

void MediaPlayerInstance::DidChangeView(const pp::View& view) {
    const char* const fn = "MediaPlayerInstance::DidChangeView";
    device_scale_ = view.GetDeviceScale();
    const pp::Rect rect = view.GetRect();
    // Physical pixels are the rect scaled by the device scale and truncated; 400x300 at 1.5 gives
    // 600x450.
    const int32_t width = TruncToInt32(static_cast<float>(rect.width()) * device_scale_);
    const int32_t height = TruncToInt32(static_cast<float>(rect.height()) * device_scale_);
    if (width != view_width_ || height != view_height_) {
        view_width_ = width;
        view_height_ = height;
        // Set only when the size actually changes.
        need_reset_view_ = true;
        PLAVEX_LOG("INFO", fn, "DidChangeView: new_width=%d, new_height=%d ,DeviceScale=%f, instance id:%d", width,
                   height, static_cast<double>(device_scale_), instance_id_);
    }
    if (use_3d_ && context_ && !context_->is_null()) {
        // Buffers are resized on every view change, even one that keeps the size.
        if (context_->ResizeBuffers(width, height) < 0)
            PLAVEX_LOG("ERROR", fn, "Unable to resize context_ buffers to %dx%d!, embed id:%s \n", width, height,
                       embed_id_.c_str());
    }
}

void MediaPlayerInstance::Graphics3DContextLost() {
    PLAVEX_STREAM("MediaPlayerInstance::Graphics3DContextLost") << "Enter,embed id:" << embed_id_;
    // A lost context matters only in 3D mode.
    if (!use_3d_) return;
    // InitGL replaces a lost context and zeroes the texture size, so DrawYUV makes the textures
    // again at the next frame.
    if (InitGL(view_width_, view_height_)) {
        CreateTexture();
        return;
    }
    // No replacement could be made: the instance draws in 2D from here on.
    Create2DContext();
    Bind2DContext();
}

void MediaPlayerInstance::StartEmptyPicture() {
    if (use_3d_ && InitGL(view_width_, view_height_)) {
        // Stays set if ClearRender returns early because a swap is in flight or the context is
        // unbound, so the clear can happen later.
        clear_pending_ = true;
        if (InstanceHolder* holder = InstanceHolder::Find(instance_id_)) holder->ClearRender();
        return;
    }
    // Used when 3D is off or InitGL fails.
    Create2DContext();
    // Refused: the device of the playback before must not stay on show while
    // the bind is tried again. A host that refuses binds may still unbind.
    if (!Bind2DContext()) BindGraphics(pp::Graphics2D());
}

// The base class has no channel: it opens at once and yields no frames.
bool MediaPlayerInstance::InitSHM() { return true; }
// Closing the channel has nothing to undo in the base class.
void MediaPlayerInstance::UnInitSHM() {}
// Yields no frame.
void MediaPlayerInstance::GetFrame() {}
void MediaPlayerInstance::NotifyFrameShown() {}
