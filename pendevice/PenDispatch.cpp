// Pen event dispatch: key codes to the key callbacks, the duplicate filter, the
// mapping onto the screen and the four pen modes.
#include "PenDispatch.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "EventRing.h"
#include "HostCallbacks.h"
#include "PenMath.h"

namespace {

// Tuning of the virtual cursor's acceleration: the pen's motion is divided by a divisor that runs
// from 8 for a standstill down to 2 for a move of 40 units or more.
constexpr float kAccelDistance = 40.0f;  // motion at which the divisor is smallest
constexpr float kAccelGain = 6.0f;       // span of the acceleration divisor
// A pen lift counts as the second click of a double click when it comes this many milliseconds or
// less after the last lift, either way round on the clock.
constexpr int64_t kDoubleClickMs = 300;
// Limits on draws between press and lift, and on the Manhattan distance (|dx| + |dy|) between this
// lift and the last one; the absolute mode measures in normalized mouse units, the relative mode
// in pixels.
constexpr int32_t kAbsoluteClickMoves = 16;
constexpr float kAbsoluteClickDistance = 450.0f;  // in 0 to 65535 units
constexpr int32_t kRelativeClickMoves = 15;
constexpr float kRelativeClickDistance = 50.0f;  // in pixels

// State of the modes; only the dispatcher thread touches it.
struct DispatchState {
    // Start at -1, so that a first record at any non-negative position passes the duplicate
    // filter.
    int32_t lastAcceptedX = -1;
    int32_t lastAcceptedY = -1;
    // Draws since the last press; too many make the following lift a drag rather than a click.
    int32_t clickMoveCount = 0;
    int64_t lastUpTime = 0;
    float lastUpX = 0.0f;
    float lastUpY = 0.0f;
    // True until the first hover after the pen comes near; that hover seeds the last pen position
    // (and, where needed, the cursor) instead of moving anything.
    bool firstSample = true;
    float lastPenX = 0.0f;
    float lastPenY = 0.0f;
    float cursorX = 0.0f;
    float cursorY = 0.0f;
    bool drawing = false;
    // One offset per proximity session: set at the first PenDown, then cleared again on PenAway.
    bool captureOffset = true;
    float strokeOffsetX = 0.0f;
    float strokeOffsetY = 0.0f;
};
DispatchState ds;

// The left button as the library pressed it. A press it sent is released when it
// stops driving the pointer; the lock keeps each press and release in order between
// the dispatcher and the host's calls.
class PointerPress {
public:
    // The event is sent and the state is recorded under the same lock, so ReleaseIfPressed never
    // sees a press it has not been told of.
    void Press() {
        std::lock_guard<std::mutex> lock(mutex_);
        mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
        down_ = true;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        down_ = false;
    }
    // `waitForLock` false: at process exit, where a thread the system ended may hold it.
    void ReleaseIfPressed(bool waitForLock) {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        if (waitForLock) lock.lock();
        else if (!lock.try_lock()) return;
        // Only a press this class recorded gets a release, so a second release is never sent for
        // one press.
        if (!down_) return;
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        down_ = false;
    }

private:
    std::mutex mutex_;
    bool down_ = false;
};
PointerPress pointerPress;

// Only these two modes move the system pointer; in the others the pen reaches the host through the
// data callback.
bool IsPointerMode(int32_t mode) { return mode == ModeRelativeMouse || mode == ModeAbsoluteMouse; }

// A steady clock, so a change of wall-clock time cannot make two lifts look close together.
int64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A mapped position on an edge from `low`, `length` long, computed in 64 bits: near
// the int32 limits the float steps round past the edge and int32 sums wrap. Within
// the edge for ratios up to 1; beyond the device's maximum it keeps growing.
int32_t AlongEdge(int64_t position, int32_t low, int64_t length, float ratio) {
    // For example, with low 0, length 1920 and ratio 0.5, position 960 stays 960. With ratio 1.2,
    // position 2304 keeps its value. A negative position becomes 0.
    const int64_t high = ratio <= 1.0f ? low + length : INT64_MAX;
    return SaturateInt32(std::clamp<int64_t>(position, low, high));
}

// Button events pass no position, so x and y default to 0.
void SendMouse(DWORD flags, int32_t x = 0, int32_t y = 0) { mouse_event(flags, x, y, 0, 0); }

void DoubleClickTest(float px, float py, int32_t moveLimit, float distanceLimit) {
    const int64_t now = SteadyMilliseconds();
    const int64_t since = now - ds.lastUpTime;
    // Worked case for the relative mode: the last lift was at (100,100) 200 ms ago, there were 3
    // draws, and this lift is at (120,125). The distance is 20+25=45, which is 50 or less, so a
    // double click is sent.
    if ((since < 0 ? -since : since) <= kDoubleClickMs && ds.clickMoveCount < moveLimit &&
        std::fabs(ds.lastUpY - py) + std::fabs(ds.lastUpX - px) <= distanceLimit) {
        SynthesizeDoubleClick();
    }
    // Every lift becomes the new last lift, including one that just made a double click.
    ds.lastUpTime = now;
    ds.lastUpX = px;
    ds.lastUpY = py;
}

// Keeps the stored pointer inside [low, high] per axis: an axis out of range
// takes its bound; only when both are in range does the pointer take (cx, cy).
void BoundCursor(float cx, float cy, float lowX, float highX, float lowY, float highY, bool xUpperInclusive) {
    // Only an axis that is out of range is changed. With cx=-5 and an in-range cy, cursorX becomes
    // lowX and cursorY keeps its old value, not cy.
    bool outside = false;
    if (cx < lowX) {
        ds.cursorX = lowX;
        outside = true;
    } else if (xUpperInclusive ? cx >= highX : cx > highX) {
        ds.cursorX = highX;
        outside = true;
    }
    if (cy < lowY) {
        ds.cursorY = lowY;
        outside = true;
    } else if (cy > highY) {
        ds.cursorY = highY;
        outside = true;
    }
    if (!outside) {
        ds.cursorX = cx;
        ds.cursorY = cy;
    }
}

// Ratios of a virtual-cursor position over the mapped rectangle, or over the work
// rectangle when no region is set.
void CursorRatios(PenEvent* event, const RegionState& region, bool overMapped) {
    // Any positive-area rectangle works here; an empty one gives ratios of 0 through SafeDiv.
    const RECT& over = overMapped ? region.mappedRect : region.workRect;
    event->ratioX = SafeDiv(static_cast<float>(event->screenX), static_cast<float>(Width(over)));
    event->ratioY = SafeDiv(static_cast<float>(event->screenY), static_cast<float>(Height(over)));
}

void VirtualCursorStep(PenEvent* event, const RegionState& region) {
    const float dx = static_cast<float>(event->x) - ds.lastPenX;
    const float dy = static_cast<float>(event->y) - ds.lastPenY;
    // Example: dx=3 and dy=4 give d=5, so the divisor is (1-5/40)*6+2=7.25 and the cursor moves
    // about 0.41 units along x.
    const float d = std::sqrt(dx * dx + dy * dy);
    const float divisor = (1.0f - std::min(kAccelDistance, d) / kAccelDistance) * kAccelGain + 2.0f;
    const float cx = dx / divisor + ds.cursorX;
    const float cy = dy / divisor + ds.cursorY;
    // The event gets the unbounded position; only the stored cursor is held inside the bounds.
    event->screenX = NearestInt(cx);
    event->screenY = NearestInt(cy);
    const int32_t type = region.regionType;
    CursorRatios(event, region, type == RegionFit || type == RegionCrop);

    const RECT& mapped = region.mappedRect;
    if (type == RegionFit) {
        BoundCursor(cx, cy, region.offsetX, Width(mapped) + region.offsetX, region.offsetY,
                    Height(mapped) + region.offsetY, false);
    } else if (type == RegionCrop) {
        BoundCursor(cx, cy, static_cast<float>(mapped.left), static_cast<float>(Width(mapped)),
                    static_cast<float>(mapped.top), static_cast<float>(Height(mapped)), false);
    } else {
        // With no region set, the cursor stays within the work rectangle's size, measured from 0.
        BoundCursor(cx, cy, 0.0f, static_cast<float>(Width(region.workRect)), 0.0f,
                    static_cast<float>(Height(region.workRect)), false);
    }
    // The next step's delta is measured from this sample.
    ds.lastPenX = static_cast<float>(event->x);
    ds.lastPenY = static_cast<float>(event->y);
}

}  // namespace

PenEvent BuildPenEvent(const RawPenRecord& record, const RegionState& region, const DeviceInfo& device,
                       int32_t mode) {
    PenEvent event{};
    event.state = record.state;
    event.x = record.x;
    event.y = record.y;
    const float levels = static_cast<float>(device.pressureLevels);
    // The raw pressure is clamped to [0, levels] and then normalized. With 8192 levels, a raw 4096
    // gives 0.5 and a raw 9000 gives 1.0. With 0 levels the result is 0.
    const float pressure = std::min(levels, std::max(0.0f, static_cast<float>(record.pressure)));
    event.pressure = SafeDiv(pressure, levels);
    event.ratioX = SafeDiv(static_cast<float>(event.x), static_cast<float>(device.maxX));
    event.ratioY = SafeDiv(static_cast<float>(event.y), static_cast<float>(device.maxY));

    const RECT& crop = region.cropRect;
    if (region.regionType == RegionCrop) {
        if (mode == ModeCallback) {
            // In callback mode the position is clamped into the crop and made relative to its
            // corner. With left 1000 and right 3000, x 500 becomes 0 and x 2000 becomes 1000, for
            // a ratio of 0.5.
            event.x = std::min(std::max(event.x, static_cast<int32_t>(crop.left)), static_cast<int32_t>(crop.right)) -
                      crop.left;
            event.y = std::min(std::max(event.y, static_cast<int32_t>(crop.top)), static_cast<int32_t>(crop.bottom)) -
                      crop.top;
        }
        event.ratioX = SafeDiv(static_cast<float>(event.x), static_cast<float>(Width(crop)));
        event.ratioY = SafeDiv(static_cast<float>(event.y), static_cast<float>(Height(crop)));
    }

    const RECT& work = region.workRect;
    const RECT& mapped = region.mappedRect;
    // With an empty work rectangle the ratios scale the whole screen rectangle, with no offset
    // added.
    if (Width(work) <= 0 || Height(work) <= 0) {
        event.screenX = TruncToInt(static_cast<float>(Width(region.screenRect)) * event.ratioX);
        event.screenY = TruncToInt(static_cast<float>(Height(region.screenRect)) * event.ratioY);
    } else if (region.regionType == RegionFit) {
        // Example: mapped left 100, width 800 and ratio 0.25 give 300.
        event.screenX = AlongEdge(TruncToInt64(static_cast<float>(Width(mapped)) * event.ratioX + static_cast<float>(mapped.left)),
                                  mapped.left, Width(mapped), event.ratioX);
        event.screenY = AlongEdge(TruncToInt64(static_cast<float>(Height(mapped)) * event.ratioY + static_cast<float>(mapped.top)),
                                  mapped.top, Height(mapped), event.ratioY);
    } else if (region.regionType == RegionCrop) {
        // Crop positions are relative to the mapped rectangle's corner; its left and top are not
        // added.
        event.screenX = TruncToInt(static_cast<float>(Width(mapped)) * event.ratioX);
        event.screenY = TruncToInt(static_cast<float>(Height(mapped)) * event.ratioY);
    } else {
        event.screenX = AlongEdge(work.left + TruncToInt64(static_cast<float>(Width(work)) * event.ratioX), work.left,
                                  Width(work), event.ratioX);
        event.screenY = AlongEdge(work.top + TruncToInt64(static_cast<float>(Height(work)) * event.ratioY), work.top,
                                  Height(work), event.ratioY);
    }
    return event;
}

void VirtualCursorMode(PenEvent* event, const RegionState& region) {
    switch (event->state) {
    case PenHover:
        if (ds.firstSample) {
            ds.lastPenX = static_cast<float>(event->x);
            ds.lastPenY = static_cast<float>(event->y);
            // A cursor still at exactly (0,0) is taken as never placed and is centred. A 1920x1080
            // work rectangle puts it at (960,540).
            if (ds.cursorX == 0.0f && ds.cursorY == 0.0f) {
                ds.cursorX = static_cast<float>(Width(region.workRect) / 2);
                ds.cursorY = static_cast<float>(Height(region.workRect) / 2);
            }
            ds.firstSample = false;
        } else if (!ds.drawing) {
            VirtualCursorStep(event, region);
        }
        break;
    case PenDown:
        ds.drawing = true;
        if (ds.captureOffset) {
            // The first press of the session turns the jump into an offset. A cursor at (500,400)
            // and a mapped pen at (700,300) give (-200,100), so the stroke starts where the cursor
            // was.
            ds.strokeOffsetX = ds.cursorX - static_cast<float>(event->screenX);
            ds.strokeOffsetY = ds.cursorY - static_cast<float>(event->screenY);
            ds.captureOffset = false;
        }
        break;
    case PenUp:
        ds.drawing = true;
        break;
    case PenAway:
        ds.drawing = false;
        ds.firstSample = true;
        // The event reports where the cursor was left, and the next session starts fresh.
        event->screenX = TruncToInt(ds.cursorX);
        event->screenY = TruncToInt(ds.cursorY);
        CursorRatios(event, region, region.regionType > 0);
        ds.strokeOffsetX = 0.0f;
        ds.strokeOffsetY = 0.0f;
        ds.captureOffset = true;
        break;
    default:
        break;
    }
    // While drawing, each event is shifted by the stroke offset, and the stored cursor follows it
    // so that the next session resumes from there.
    if (ds.drawing) {
        event->screenX = NearestInt(static_cast<float>(event->screenX) + ds.strokeOffsetX);
        event->screenY = NearestInt(static_cast<float>(event->screenY) + ds.strokeOffsetY);
        CursorRatios(event, region, region.regionType > 0);
        ds.cursorX = static_cast<float>(event->screenX);
        ds.cursorY = static_cast<float>(event->screenY);
    }
}

void RelativeMouseMode(const PenEvent* event, const RegionState& region) {
    const float width = static_cast<float>(Width(region.screenRect));
    const float height = static_cast<float>(Height(region.screenRect));
    // The speed divides pen motion: at speed 2, a move of 10 pen units moves the pointer 5 pixels.
    const float speed = mouseSpeed.load();
    float cx = 0.0f;
    float cy = 0.0f;
    if (!ds.firstSample) {
        // A speed of 0 (or one that gives no finite motion) leaves the pointer where it is.
        cx = SafeDiv(static_cast<float>(event->x) - ds.lastPenX, speed) + ds.cursorX;
        cy = SafeDiv(static_cast<float>(event->y) - ds.lastPenY, speed) + ds.cursorY;
        // Outside draws the pointer is placed directly. During a draw it moves through an absolute
        // mouse event below, so that the held button drags.
        if (event->state != PenDraw) SetCursorPos(TruncToInt(cx), TruncToInt(cy));
        BoundCursor(cx, cy, 0.0f, width, 0.0f, height, true);
        ds.lastPenX = static_cast<float>(event->x);
        ds.lastPenY = static_cast<float>(event->y);
    }
    switch (event->state) {
    case PenHover:
        if (ds.firstSample) {
            ds.lastPenX = static_cast<float>(event->x);
            ds.lastPenY = static_cast<float>(event->y);
            POINT pointer{0, 0};
            // The session starts from the real pointer, or from (0,0) if it cannot be read.
            if (!GetCursorPos(&pointer)) pointer = POINT{0, 0};
            ds.cursorX = static_cast<float>(pointer.x);
            ds.cursorY = static_cast<float>(pointer.y);
            ds.firstSample = false;
        }
        break;
    case PenDown:
        pointerPress.Press();
        ds.clickMoveCount = 0;
        break;
    case PenDraw:
        // The pixel position is scaled to 0 to 65535 over the screen rectangle: cx 960 on a
        // 1920-wide screen gives 32767.
        SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, TruncToInt(SafeDiv(cx * 65535.0f, width)),
                  TruncToInt(SafeDiv(cy * 65535.0f, height)));
        ++ds.clickMoveCount;
        break;
    case PenUp:
        pointerPress.Release();
        // Compared in pixels, against the relative mode's limits.
        DoubleClickTest(cx, cy, kRelativeClickMoves, kRelativeClickDistance);
        break;
    case PenAway:
        ds.firstSample = true;
        break;
    default:
        break;
    }
}

void AbsoluteMouseMode(const PenEvent* event) {
    // The ratio is mapped straight into normalized mouse units: 0.5 gives 32767.
    const int32_t ax = TruncToInt(event->ratioX * 65535.0f);
    const int32_t ay = TruncToInt(event->ratioY * 65535.0f);
    switch (event->state) {
    case PenHover:
        SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, ax, ay);
        break;
    case PenDown:
        ds.clickMoveCount = 0;
        pointerPress.Press();
        break;
    case PenDraw:
        SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, ax, ay);
        ++ds.clickMoveCount;
        break;
    case PenUp:
        pointerPress.Release();
        DoubleClickTest(static_cast<float>(ax), static_cast<float>(ay), kAbsoluteClickMoves,
                        kAbsoluteClickDistance);
        break;
    default:
        break;
    }
}

// Two down-and-up clicks separated by short sleeps. The dispatcher thread blocks for about 30 ms
// here.
void SynthesizeDoubleClick() {
    Sleep(10);
    SendMouse(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP);
    Sleep(20);
    SendMouse(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP);
}

void ReleasePointerPress(bool waitForLock) { pointerPress.ReleaseIfPressed(waitForLock); }

void DispatchPenRecord(const RawPenRecord* record, uint32_t generation) {
    // A pulled tablet must not leave the button held down.
    if (record->type == kRecordTabletPulled) {
        ReleasePointerPress();
        return;
    }
    // Records of type 2 carry key codes. The virtual key goes first, then the physical key, each
    // only when its code is positive and a callback is set.
    if (record->type == 2) {
        auto [virtualFn, virtualUser] = virtualKeyCallback.Get();
        if (record->virtualKey > 0 && virtualFn) {
            HostCallbackScope scope(CallbackKind::Data);
            virtualFn(record->virtualKey, virtualUser);
        }
        if (!IsCurrentOpen(generation)) return;  // the virtual-key callback closed the library
        auto [physicalFn, physicalUser] = physicalKeyCallback.Get();
        if (record->physicalKey > 0 && physicalFn) {
            HostCallbackScope scope(CallbackKind::Data);
            physicalFn(record->physicalKey, physicalUser);
        }
        return;
    }
    // Only type 1 records carry pen positions; any other type is dropped.
    if (record->type != 1) return;

    const bool repeatable = record->state == PenHover || record->state == PenDraw;
    // Only hover and draw repeats are dropped: a second hover at (10,10) right after one at
    // (10,10) is ignored, while presses, lifts and PenAway always pass.
    if (repeatable && record->x == ds.lastAcceptedX && record->y == ds.lastAcceptedY) return;
    ds.lastAcceptedX = record->x;
    ds.lastAcceptedY = record->y;

    // The mode is read once, so the whole record is handled in one mode.
    const int32_t mode = penMode.load();
    // The mode changed away from the pointer while the pen was down.
    if (!IsPointerMode(mode)) ReleasePointerPress();
    const RegionState region = CurrentRegion();  // one region for the whole record
    PenEvent event = BuildPenEvent(*record, region, DeviceInfoSnapshot(), mode);
    // The two mouse modes end here without the data callback. The virtual-cursor mode goes on to
    // it with the adjusted event.
    switch (mode) {
    case ModeAbsoluteMouse:
        AbsoluteMouseMode(&event);
        return;
    case ModeRelativeMouse:
        RelativeMouseMode(&event, region);
        return;
    case ModeVirtualCursor:
        VirtualCursorMode(&event, region);
        break;
    default:
        break;
    }
    // The callback gets a pointer to a local event, valid only during the call.
    auto [fn, user] = dataCallback.Get();
    if (fn) {
        HostCallbackScope scope(CallbackKind::Data);
        fn(&event, user);
    }
}
