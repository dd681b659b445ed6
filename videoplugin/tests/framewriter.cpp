// framewriter: publishes I420 frames into a user's shared-memory frame channel the
// way the outside frame writer does, for tests and benchmarks of the plug-in.
//
// It creates or opens "<user>Mutex", "<user>CallbackEvent" and "<user>FileMap",
// writes the 36-byte header and the planes under the mutex, gives each new frame a
// new stamp, and counts how often the plug-in sets the event. See README.md for
// the options. The header is written field by field at its offsets, so the writer
// does not share the plug-in's declarations.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win_raii.h"

namespace {

// Writes test frames into the named frame channel the plug-in reads, and reports what the plug-in
// did in return. main parses Options, then Run opens or creates the mutex, event and mapping
// through Channel and starts an EventWatcher thread that counts the plug-in's sets of the event.
// For each frame Run takes the mutex, lets FramePainter write the planes and then the header, and
// releases it, paced by --fps. Afterwards it can hold or abandon the mutex, count polls by the
// plug-in's turning the header's height at offset 16 positive, and print event latencies. kMapSize
// is the default mapping size, and kHeaderSize the bytes ahead of the Y plane.
constexpr int64_t kMapSize = 8294400;
constexpr int64_t kHeaderSize = 36;

struct Rgb {
    int r, g, b;
};

struct Yuv {
    uint8_t y, u, v;
};

// BT.601 limited range, the matrix the plug-in's conversion inverts.
Yuv ToYuv(Rgb c) {
    // Worked case: pure red (255, 0, 0) gives Y 16 + 65.481 = 81, U 128 - 37.797 = 90 and V 128 +
    // 112 = 240, each rounded and clamped to 0..255.
    auto clamp = [](double v) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v)))); };
    return {clamp(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255),
            clamp(128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255),
            clamp(128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255)};
}

bool ParseRgb(const std::string& text, Rgb* out) {
    // Takes exactly six hex digits, so a sign, a space or a 0x prefix is refused before strtoul
    // sees it; "ff8000" gives r 255, g 128, b 0.
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    unsigned long v = std::strtoul(text.c_str(), nullptr, 16);
    *out = {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
    return true;
}

// Keeps empty parts and returns at least one: "a,,b" gives a, an empty part and b, and "" gives
// one empty part, which ParseRgb then refuses.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Colour of pixel (x, y) of frame number `index`.
class Pattern {
public:
    // The name is the text before the first ':' and the arguments are the rest. quadrants takes
    // none, solid exactly one colour, sequence one or more, and inset four numbers read with atoi,
    // so a non-number counts as 0. kind_ is set even when the spec is then refused.
    bool Parse(const std::string& spec) {
        std::string name = spec.substr(0, spec.find(':'));
        std::string args = spec.size() > name.size() ? spec.substr(name.size() + 1) : "";
        if (name == "quadrants") {
            kind_ = Kind::Quadrants;
            return args.empty();
        }
        if (name == "solid" || name == "sequence") {
            kind_ = Kind::Sequence;
            colours_.clear();
            for (const std::string& part : Split(args, ',')) {
                Rgb c;
                if (!ParseRgb(part, &c)) return false;
                colours_.push_back(c);
            }
            return !colours_.empty() && (name == "sequence" || colours_.size() == 1);
        }
        if (name == "inset") {
            kind_ = Kind::Inset;
            std::vector<std::string> parts = Split(args, ',');
            if (parts.size() != 4) return false;
            for (int i = 0; i < 4; ++i) inset_[i] = std::atoi(parts[i].c_str());
            return true;
        }
        return false;
    }

    // quadrants gives red top left, green top right, blue bottom left and white bottom right,
    // split at w / 2 and h / 2. A sequence picks its colour by frame number, so with three colours
    // frame 4 gets the second one. inset gives green inside [L, R) x [T, B) and magenta outside.
    Rgb At(int x, int y, int w, int h, uint64_t index) const {
        switch (kind_) {
        case Kind::Quadrants: {
            bool right = x >= w / 2, bottom = y >= h / 2;
            if (!bottom) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
            return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
        }
        case Kind::Sequence:
            return colours_[index % colours_.size()];
        case Kind::Inset:
            if (x >= inset_[0] && y >= inset_[1] && x < inset_[2] && y < inset_[3]) return {0, 255, 0};
            return {255, 0, 255};
        }
        return {0, 0, 0};
    }

    // A frame whose content does not change between frames is drawn once.
    bool Static() const { return kind_ != Kind::Sequence || colours_.size() == 1; }

private:
    enum class Kind { Quadrants, Sequence, Inset };
    Kind kind_ = Kind::Quadrants;
    std::vector<Rgb> colours_;
    int inset_[4] = {0, 0, 0, 0};
};

// ParseOptions fills in the stride defaults and the frame count. header_width and header_height
// change only what the header claims, never the planes that are painted.
struct Options {
    std::string user;
    int width = 640, height = 480;
    bool header_size_set = false;
    int header_width = 0, header_height = 0;
    bool negative_height = false;
    int stride_y = -1, stride_u = -1, stride_v = -1;
    bool data_size_set = false;
    int data_size = 0;
    double fps = 30;
    long frames = -1;        // -1: until the duration ends
    long duration_ms = -1;   // -1: until the frames are written
    // Frames per stamp, at least 1: with 3, frames 0 to 2 share a stamp and frame 3 gets the next.
    long stamp_every = 1;
    long linger_ms = 0;
    long wait_shown_ms = -1;  // -1: do not wait for the event between frames
    long hold_ms = 0;         // hold the mutex after the last frame; -1 for ever
    bool die_holding = false;
    bool count_polls = false;  // while lingering, count the plug-in's height write-backs
    long until_polls = -1;     // -1: count for the whole linger; else stop at this many
    bool burst = false;        // all frames under one hold of the mutex: a poll sees none or the last
    bool wait_polled = false;  // with --negative-height: the next frame only after a poll took this one
    // Used as the size only when this process creates the mapping; an existing mapping keeps its
    // own size.
    int64_t map_size = kMapSize;
    bool verbose = false;
    Pattern pattern;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: framewriter --user N [--size WxH] [--pattern quadrants|solid:RRGGBB|sequence:C1,C2,..|"
                 "inset:L,T,R,B]\n"
                 "  [--fps F] [--frames N] [--duration-ms D] [--stamp-every N] [--wait-shown-ms T]\n"
                 "  [--linger-ms D [--count-polls [--until-polls N]]] [--hold-ms D|-1] [--die-holding]\n"
                 "  [--header-size WxH] [--negative-height] [--stride-y N] [--stride-u N] [--stride-v N]\n"
                 "  [--data-size N] [--map-size N] [--burst] [--wait-polled] [--verbose]\n");
}

// Reads "WxH" such as 640x480; any text after the height is ignored.
bool ParseSize(const char* text, int* w, int* h) {
    return std::sscanf(text, "%dx%d", w, h) == 2;
}

// Flags without a value are matched first; every other option takes the next argument, and a
// missing one at the end refuses the whole line. Then width, height and map size are checked.
// Unset strides become the width for Y and (width + 1) / 2 for chroma, so 641 gives 321. With
// neither --frames nor --duration-ms, one frame is written.
bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--verbose") { o->verbose = true; continue; }
        if (a == "--negative-height") { o->negative_height = true; continue; }
        if (a == "--die-holding") { o->die_holding = true; continue; }
        if (a == "--count-polls") { o->count_polls = true; continue; }
        if (a == "--burst") { o->burst = true; continue; }
        if (a == "--wait-polled") { o->wait_polled = true; continue; }
        if (!(v = value())) return false;
        if (a == "--user") o->user = v;
        else if (a == "--size") { if (!ParseSize(v, &o->width, &o->height)) return false; }
        else if (a == "--header-size") {
            if (!ParseSize(v, &o->header_width, &o->header_height)) return false;
            o->header_size_set = true;
        }
        else if (a == "--pattern") { if (!o->pattern.Parse(v)) return false; }
        else if (a == "--fps") o->fps = std::atof(v);
        else if (a == "--frames") o->frames = std::atol(v);
        else if (a == "--duration-ms") o->duration_ms = std::atol(v);
        else if (a == "--stamp-every") o->stamp_every = std::max(1L, std::atol(v));
        else if (a == "--linger-ms") o->linger_ms = std::atol(v);
        else if (a == "--wait-shown-ms") o->wait_shown_ms = std::atol(v);
        else if (a == "--hold-ms") o->hold_ms = std::atol(v);
        else if (a == "--until-polls") o->until_polls = std::atol(v);
        else if (a == "--stride-y") o->stride_y = std::atoi(v);
        else if (a == "--stride-u") o->stride_u = std::atoi(v);
        else if (a == "--stride-v") o->stride_v = std::atoi(v);
        else if (a == "--data-size") { o->data_size = std::atoi(v); o->data_size_set = true; }
        else if (a == "--map-size") o->map_size = std::atoll(v);
        else return false;
    }
    if (o->width <= 0 || o->height <= 0 || o->map_size < kHeaderSize) return false;
    if (o->wait_polled && !o->negative_height) return false;  // a poll shows only as its write-back
    if (o->stride_y < 0) o->stride_y = o->width;
    if (o->stride_u < 0) o->stride_u = (o->width + 1) / 2;
    if (o->stride_v < 0) o->stride_v = (o->width + 1) / 2;
    if (o->frames < 0 && o->duration_ms < 0) o->frames = 1;
    return true;
}

int64_t NowUs() {
    static LARGE_INTEGER freq = [] { LARGE_INTEGER f; ::QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    // Splitting the counter into whole seconds and a remainder keeps the multiplication by a
    // million within int64 even for large counter values.
    return t.QuadPart / freq.QuadPart * 1000000 + t.QuadPart % freq.QuadPart * 1000000 / freq.QuadPart;
}

// Each message is one line, flushed at once, so a process reading the output sees it as it
// happens.
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The three named objects of one channel and the mapped view.
class Channel {
public:
    // Each Create call returns the existing object with ERROR_ALREADY_EXISTS when another process
    // made it first, so GetLastError is read straight after each one. A length of 0 maps the whole
    // mapping, and VirtualQuery gives the view's size rounded up to whole pages. That size, not
    // map_size, bounds what FramePainter writes.
    bool Open(const std::string& user, int64_t map_size) {
        std::string mutex_name = user + "Mutex", event_name = user + "CallbackEvent", map_name = user + "FileMap";
        mutex_.reset(::CreateMutexA(nullptr, FALSE, mutex_name.c_str()));
        bool mutex_existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
        event_.reset(::CreateEventA(nullptr, FALSE, FALSE, event_name.c_str()));
        bool event_existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
        map_.reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(map_size >> 32), static_cast<DWORD>(map_size),
                                        map_name.c_str()));
        bool map_existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
        if (!mutex_ || !event_ || !map_) {
            Say("error open last_error=%lu", ::GetLastError());
            return false;
        }
        view_ = static_cast<uint8_t*>(::MapViewOfFile(map_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!view_) {
            Say("error map last_error=%lu", ::GetLastError());
            return false;
        }
        MEMORY_BASIC_INFORMATION info = {};
        ::VirtualQuery(view_, &info, sizeof info);
        size_ = static_cast<int64_t>(info.RegionSize);
        Say("opened user=%s mutex=%s mapping=%s size=%lld event=%s", user.c_str(),
            mutex_existed ? "opened" : "created", map_existed ? "opened" : "created", static_cast<long long>(size_),
            event_existed ? "opened" : "created");
        return true;
    }
    // The view is unmapped here, ahead of the handle members, which are destroyed only after this
    // body.
    ~Channel() {
        if (view_) ::UnmapViewOfFile(view_);
    }

    HANDLE mutex() const { return mutex_.get(); }
    HANDLE event() const { return event_.get(); }
    uint8_t* view() const { return view_; }
    int64_t size() const { return size_; }

private:
    qb::Handle mutex_, event_, map_;
    uint8_t* view_ = nullptr;
    int64_t size_ = 0;
};

// The fields are copied byte by byte in the machine's own order, so no aligned pointer into the
// view is needed.
void PutU64(uint8_t* at, uint64_t v) { std::memcpy(at, &v, 8); }
void PutI32(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }
int32_t GetI32(const uint8_t* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Writes one frame's header and planes; the caller holds the mutex. Planes are
// written only where they fit the view, whatever the header claims.
class FramePainter {
public:
    FramePainter(const Options& o, const Channel& channel) : o_(o), channel_(channel) {}

    // For 640x480 with default strides, Y starts at 36, U at 307236 and V at 384036, and the
    // planes end at 460836, so data_size is 460800. Static patterns are painted on the first call
    // only. The header with the new stamp is written on every call, after the planes.
    void Write(uint64_t stamp, uint64_t index) {
        uint8_t* view = channel_.view();
        const int w = o_.width, h = o_.height;
        const int64_t y_start = kHeaderSize;
        const int64_t u_start = y_start + int64_t(h) * o_.stride_y;
        const int64_t v_start = u_start + int64_t(h) * o_.stride_u / 2;
        const int64_t end = v_start + int64_t((h + 1) / 2) * o_.stride_v;
        if (!o_.pattern.Static() || !painted_) {
            PaintPlane(view + y_start, y_start, o_.stride_y, w, h, 1, index, 0);
            PaintPlane(view + u_start, u_start, o_.stride_u, (w + 1) / 2, (h + 1) / 2, 2, index, 1);
            PaintPlane(view + v_start, v_start, o_.stride_v, (w + 1) / 2, (h + 1) / 2, 2, index, 2);
            painted_ = true;
        }
        // --header-size and --negative-height change only the claimed size; the planes keep the
        // real width and height.
        const int hw = o_.header_size_set ? o_.header_width : w;
        const int hh = o_.header_size_set ? o_.header_height : h;
        PutU64(view + 0, stamp);
        // Without --data-size this is the bytes from the Y plane to the end of V, capped at
        // INT32_MAX.
        PutI32(view + 8, o_.data_size_set ? o_.data_size : static_cast<int32_t>(std::min<int64_t>(end - kHeaderSize, INT32_MAX)));
        PutI32(view + 12, hw);
        PutI32(view + 16, o_.negative_height ? -hh : hh);
        PutI32(view + 20, o_.stride_y);
        PutI32(view + 24, o_.stride_u);
        PutI32(view + 28, o_.stride_v);
        PutI32(view + 32, 0);
    }

private:
    // One plane: `scale` 1 for Y, 2 for chroma (a sample covers 2 x 2 pixels).
    void PaintPlane(uint8_t* plane, int64_t offset, int stride, int cols, int rows, int scale, uint64_t index,
                    int channel) {
        // A stride below the width would carry a row into the next one, so each row is cut to at
        // most stride bytes. Painting stops at the first row that would pass the end of the view,
        // whatever the header claims. A chroma sample takes the colour of the top-left pixel of
        // its 2 x 2 block.
        if (stride < cols) cols = stride;
        for (int r = 0; r < rows; ++r) {
            int64_t row_offset = offset + int64_t(r) * stride;
            if (row_offset + cols > channel_.size()) return;
            uint8_t* row = plane + int64_t(r) * stride;
            for (int c = 0; c < cols; ++c) {
                Yuv s = ToYuv(o_.pattern.At(c * scale, r * scale, o_.width, o_.height, index));
                row[c] = channel == 0 ? s.y : channel == 1 ? s.u : s.v;
            }
        }
    }

    const Options& o_;
    const Channel& channel_;
    bool painted_ = false;
};

// Counts the plug-in's sets of the event; with a write time given it also takes the
// time from that write to the next set.
class EventWatcher {
public:
    // thread_ is the last member, so the thread starts only once every other member exists. stop_
    // is manual-reset, so once set it stays set.
    explicit EventWatcher(HANDLE event) : event_(event), stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~EventWatcher() {
        ::SetEvent(stop_.get());
        thread_.join();
    }

    // Keeps the earliest write not yet answered by a set, so a latency runs from the oldest
    // pending write.
    void MarkWrite(int64_t at_us) {
        std::lock_guard<std::mutex> lock(mu_);
        if (waiting_since_us_ < 0) waiting_since_us_ = at_us;
    }
    // Waits up to `timeout_ms` for a set beyond the first `before` ones; true
    // when it came. The caller takes `before` ahead of its write, so a set that
    // comes before this call still counts.
    bool WaitNext(long before, long timeout_ms) {
        // Checks the count each time tick_ is set after a set, or every 5 ms, until the deadline.
        int64_t deadline = NowUs() + int64_t(timeout_ms) * 1000;
        while (count_.load() == before) {
            if (NowUs() >= deadline) return false;
            ::WaitForSingleObject(tick_.get(), 5);
        }
        return true;
    }
    long count() const { return count_.load(); }
    std::vector<int64_t> Latencies() {
        std::lock_guard<std::mutex> lock(mu_);
        return latencies_;
    }

private:
    // WaitForMultipleObjects reports the lowest signalled index, so stop wins over a pending set,
    // and any result other than a set ends the loop. Each set records one latency when a write is
    // pending, raises the count and wakes WaitNext through tick_.
    void Run() {
        HANDLE both[2] = {stop_.get(), event_};
        while (::WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            int64_t now = NowUs();
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (waiting_since_us_ >= 0) latencies_.push_back(now - waiting_since_us_);
                waiting_since_us_ = -1;
            }
            ++count_;
            ::SetEvent(tick_.get());
        }
    }

    HANDLE event_;
    qb::Handle stop_;
    // Auto-reset, so each SetEvent releases one wait.
    qb::Handle tick_{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<long> count_{0};
    std::mutex mu_;
    int64_t waiting_since_us_ = -1;
    std::vector<int64_t> latencies_;
    std::thread thread_;
};

// Nearest rank, index ceil(p x n) - 1: of 10 values, p 0.5 gives the fifth smallest and p 0.99 the
// largest. An empty list gives -1.
int64_t Percentile(std::vector<int64_t> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p * v.size())) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Sleeps a millisecond less than what is left and checks again; with under 2 ms left it only
// yields. With 5.4 ms left: Sleep(4), then about 1.4 ms of Sleep(0).
void SleepUntilUs(int64_t at) {
    for (int64_t now = NowUs(); now < at; now = NowUs()) {
        int64_t ms = (at - now) / 1000;
        ::Sleep(ms > 1 ? static_cast<DWORD>(ms - 1) : 0);
    }
}

// A poll writes the height back as a positive number.
bool WaitForPoll(Channel& channel, DWORD timeout_ms) {
    // Looks at the height under the mutex about once a millisecond. An abandoned wait still gives
    // this thread ownership, so it counts as acquired.
    const uint8_t* view = channel.view();
    for (const int64_t until = NowUs() + int64_t(timeout_ms) * 1000; NowUs() < until; ::Sleep(1)) {
        const DWORD wait = ::WaitForSingleObject(channel.mutex(), 1000);
        if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) continue;
        const bool polled = GetI32(view + 16) > 0;
        ::ReleaseMutex(channel.mutex());
        if (polled) return true;
    }
    return false;
}

int Run(const Options& o) {
    Channel channel;
    if (!channel.Open(o.user, o.map_size)) return 2;
    EventWatcher watcher(channel.event());
    FramePainter painter(o, channel);

    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    // The first stamp comes from the current system time; each new stamp adds one to it.
    uint64_t stamp = (uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) ^ 0x5A5A0000ULL;
    const int64_t start = NowUs();
    // fps 30 gives 33333 us, and 0 or less writes without pacing. Frame n is due at start + n x
    // period, so one late frame does not push back the ones after it.
    const int64_t period = o.fps > 0 ? static_cast<int64_t>(1e6 / o.fps) : 0;
    long written = 0, stamps = 0, mutex_waits_abandoned = 0;
    // A burst holds the mutex from the first frame to the last.
    const bool burst = o.burst && ::WaitForSingleObject(channel.mutex(), 5000) != WAIT_TIMEOUT;
    for (;;) {
        if (o.frames >= 0 && written >= o.frames) break;
        if (o.duration_ms >= 0 && NowUs() - start >= int64_t(o.duration_ms) * 1000) break;
        if (period && !burst) SleepUntilUs(start + written * period);
        // With --stamp-every 3, frames 0, 3, 6 raise the stamp and the others repeat it; stamps
        // counts the distinct ones.
        if (written % o.stamp_every == 0) {
            ++stamp;
            ++stamps;
        }
        // Taken before the write, so a set that arrives before WaitNext runs still counts for this
        // frame.
        const long sets_before = watcher.count();
        DWORD wait = burst ? WAIT_OBJECT_0 : ::WaitForSingleObject(channel.mutex(), 5000);
        // Abandoned means the last owner died holding the mutex. Ownership still passes to this
        // thread, so the frame is written and the case is counted.
        if (wait == WAIT_ABANDONED) ++mutex_waits_abandoned;
        if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
            Say("error mutex wait=%lu", wait);
            return 3;
        }
        painter.Write(stamp, static_cast<uint64_t>(written));
        int64_t written_at = NowUs();
        if (!burst) ::ReleaseMutex(channel.mutex());
        // Only a frame with a new stamp starts a latency, timed from the write made under the
        // mutex.
        if (written % o.stamp_every == 0) watcher.MarkWrite(written_at);
        ++written;
        if (o.verbose) Say("frame %ld stamp=%llu", written, static_cast<unsigned long long>(stamp));
        // A frame that keeps the stamp before sets no event: only a new stamp is waited for.
        const bool new_stamp = (written - 1) % o.stamp_every == 0;
        if (o.wait_shown_ms >= 0 && new_stamp && !burst && !watcher.WaitNext(sets_before, o.wait_shown_ms))
            Say("frame %ld not shown", written);
        // With --wait-polled the next frame waits up to 60 s for the plug-in to turn this frame's
        // negative height positive.
        if (o.wait_polled && !burst && !WaitForPoll(channel, 60000)) Say("frame %ld not polled", written);
    }
    if (burst) ::ReleaseMutex(channel.mutex());
    Say("written frames=%ld stamps=%ld abandoned=%ld", written, stamps, mutex_waits_abandoned);

    // The mutex is taken again after the loop. --die-holding ends the process while it owns the
    // mutex, and --hold-ms -1 holds it for ever.
    if (o.die_holding || o.hold_ms != 0) {
        DWORD wait = ::WaitForSingleObject(channel.mutex(), 5000);
        if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return 3;
        Say("holding");
        if (o.die_holding) {
            std::fflush(stdout);
            ::ExitProcess(9);  // dies with the mutex owned: it becomes abandoned
        }
        ::Sleep(o.hold_ms < 0 ? INFINITE : static_cast<DWORD>(o.hold_ms));
        ::ReleaseMutex(channel.mutex());
        Say("released");
    }
    if (o.count_polls) {
        // Each poll of the plug-in writes the height back as a positive number:
        // setting it negative again after each one counts the polls.
        uint8_t* view = channel.view();
        long polls = 0;
        // A write-back from before the count began is not counted.
        if (::WaitForSingleObject(channel.mutex(), 1000) != WAIT_TIMEOUT) {
            PutI32(view + 16, -std::abs(GetI32(view + 16)));
            ::ReleaseMutex(channel.mutex());
        }
        const int64_t began = NowUs(), until = began + int64_t(o.linger_ms) * 1000;
        int64_t last_poll_us = -1, min_gap_us = -1;
        // Looks once a millisecond until the linger ends or until_polls is reached; with a linger
        // of 0 the loop ends at once.
        while (NowUs() < until && (o.until_polls < 0 || polls < o.until_polls)) {
            DWORD wait = ::WaitForSingleObject(channel.mutex(), 1000);
            if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) continue;
            int32_t height = GetI32(view + 16);
            if (height > 0) {
                ++polls;
                PutI32(view + 16, -height);
                const int64_t now = NowUs();
                // min_gap_us stays -1 until two polls have been counted.
                if (last_poll_us >= 0 && (min_gap_us < 0 || now - last_poll_us < min_gap_us))
                    min_gap_us = now - last_poll_us;
                last_poll_us = now;
            }
            ::ReleaseMutex(channel.mutex());
            ::Sleep(1);
        }
        Say("polls %ld in %lld ms, shortest gap %lld us", polls, static_cast<long long>((NowUs() - began) / 1000),
            static_cast<long long>(min_gap_us));
    } else if (o.linger_ms > 0) {
        ::Sleep(static_cast<DWORD>(o.linger_ms));
    }

    const uint8_t* view = channel.view();
    // Shows the width and height as the plug-in left them. Any wait result but a timeout prints
    // the line.
    if (::WaitForSingleObject(channel.mutex(), 5000) != WAIT_TIMEOUT) {
        Say("header width=%d height=%d", GetI32(view + 12), GetI32(view + 16));
        ::ReleaseMutex(channel.mutex());
    }
    // Each latency runs from a write with a new stamp to the next set of the event.
    std::vector<int64_t> latencies = watcher.Latencies();
    Say("events %ld", watcher.count());
    Say("latency_us n=%zu p50=%lld p99=%lld", latencies.size(), static_cast<long long>(Percentile(latencies, 0.5)),
        static_cast<long long>(Percentile(latencies, 0.99)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // A missing --user is refused like a malformed option. Exit codes are 1 for usage, 2 when the
    // channel cannot be opened and 3 when a mutex wait fails.
    if (!ParseOptions(argc, argv, &options) || options.user.empty()) {
        Usage();
        return 1;
    }
    return Run(options);
}
