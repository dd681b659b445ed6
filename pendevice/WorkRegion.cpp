// Work region: the fit, the two region exports' algorithms and the shared state.
#include "WorkRegion.h"

#include <mutex>

#include "PenMath.h"
#include "zq_internal.h"

namespace {

// Guards region; every read or write of the process's region state takes it.
std::mutex regionMutex;
RegionState region;

// Works on a copy and stores it back whole, so readers never see half a change. The copy is stored
// whatever change returns, so a -6 after the type and work rectangle were set still commits them.
template <typename Change>
int32_t ChangeRegion(Change change) {
    std::lock_guard<std::mutex> lock(regionMutex);
    RegionState next = region;
    int32_t result = change(next);
    region = next;
    return result;
}

}  // namespace

// Example with a 16000 x 10000 device (aspect 1.6) and r {0, 0, 1920, 1080}: h 1200 is more than H
// 1080, so offsetX = (1920 - 1728) / 2 = 96 and mapped is {96, 0, 1824, 1080}.
bool FitDeviceShape(const RECT& r, DeviceExtent device, FitResult* out) {
    if (device.maxX <= 0 || device.maxY <= 0) return false;
    if (Width(r) <= 0 || Height(r) <= 0) return false;
    const float aspect = static_cast<float>(device.maxX) / static_cast<float>(device.maxY);
    const float w = static_cast<float>(Width(r));
    const float H = static_cast<float>(Height(r));
    // h is the height the full width would need at the device's aspect. H >= h puts the margins
    // above and below; otherwise they go left and right.
    const float h = w / aspect;
    // The float sums truncate toward zero, so with a negative top or left an edge may
    // lie a pixel past r; only a result beyond the int32 range is saturated.
    FitResult fit;
    if (H >= h) {
        fit.offsetX = 0.0f;
        fit.offsetY = (H - h) * 0.5f;
        fit.mapped.left = r.left;
        fit.mapped.top = SaturateInt32(TruncToInt64(static_cast<float>(r.top) + fit.offsetY));
        fit.mapped.right = r.right;
        fit.mapped.bottom = SaturateInt32(TruncToInt64(static_cast<float>(fit.mapped.top) + h));
    } else {
        fit.offsetY = 0.0f;
        fit.offsetX = (w - H * aspect) * 0.5f;
        fit.mapped.left = SaturateInt32(TruncToInt64(static_cast<float>(r.left) + fit.offsetX));
        fit.mapped.top = r.top;
        // Summed in 64 bits before saturation, so a left edge near INT32_MAX cannot wrap.
        fit.mapped.right = SaturateInt32(static_cast<int64_t>(fit.mapped.left) + TruncToInt64(H * aspect));
        fit.mapped.bottom = r.bottom;
    }
    *out = fit;
    return true;
}

namespace {

// A fit with an unknown device shape leaves the mapped rectangle and the offsets
// as they were and reports the mapped rectangle in force.
void FitInto(RegionState& state, const RECT& r, RECT* mapped, DeviceExtent device) {
    FitResult fit;
    if (FitDeviceShape(r, device, &fit)) {
        state.mappedRect = fit.mapped;
        state.offsetX = fit.offsetX;
        state.offsetY = fit.offsetY;
    }
    *mapped = state.mappedRect;
}

}  // namespace

// Type and work rectangle are stored before the size check, so a -6 still changes them without
// writing mapped. Every type but RegionNone, RegionCrop included, takes the letterbox fit here.
int32_t SetWorkRegionOn(RegionState& state, const RECT& source, RECT* mapped, int32_t type,
                      DeviceExtent device) {
    state.regionType = type;
    state.workRect = source;
    if (Width(source) <= 0 || Height(source) <= 0) return -6;
    // mappedRect and the offsets keep what the last fit left.
    if (type == RegionNone) {
        *mapped = RECT{0, 0, 0, 0};
        return 0;
    }
    FitInto(state, source, mapped, device);
    return 0;
}

// -7 is checked before -3, and neither touches the state. Types other than RegionFit and
// RegionCrop store only the work rectangle and the type, and mapped is not written.
int32_t SetWorkRegionAspectOn(RegionState& state, int32_t aspectWidth, int32_t aspectHeight,
                            RECT* mapped, int32_t type, bool open, DeviceExtent device) {
    if (aspectWidth == 0 || aspectHeight == 0) return -7;
    if (!open) return -3;
    const int32_t screenWidth = SaturateInt32(Width(state.screenRect));
    // The product in 64 bits: a large aspect height must not overflow.
    const float scaled = static_cast<float>(static_cast<int64_t>(screenWidth) * aspectHeight);
    // The screen width at the requested aspect: 21:9 on 1920 gives 822.86, rounded to 823. A
    // negative aspect gives a negative height, which the fit rejects.
    state.workRect = RECT{0, 0, screenWidth, NearestInt(scaled / static_cast<float>(aspectWidth))};
    state.regionType = type;
    if (type == RegionFit) {
        FitInto(state, state.workRect, mapped, device);
    } else if (type == RegionCrop) {
        // The largest rectangle of the aspect from the device origin. For 4:3 on 16000 x 10000, h
        // 12000 exceeds 10000, so the crop is {0, 0, 13333, 10000}.
        const float q = static_cast<float>(aspectWidth) / static_cast<float>(aspectHeight);
        const float h = static_cast<float>(device.maxX) / q;
        RECT crop{0, 0, 0, 0};
        if (static_cast<float>(device.maxY) >= h) {
            crop.right = device.maxX;
            crop.bottom = TruncToInt(h);
        } else {
            crop.bottom = device.maxY;
            crop.right = TruncToInt(static_cast<float>(device.maxY) * q);
        }
        state.cropRect = crop;
        // Crop mode has no letterbox, and the offsets keep their old values.
        state.mappedRect = state.workRect;
        *mapped = state.workRect;
    }
    return 0;
}

RegionState CurrentRegion() {
    std::lock_guard<std::mutex> lock(regionMutex);
    return region;
}

void ReplaceRegion(const RegionState& state) {
    std::lock_guard<std::mutex> lock(regionMutex);
    region = state;
}

// Entry points of the library's exports.

void InitWorkRegion() {
    const int32_t width = GetSystemMetrics(SM_CXSCREEN);
    const int32_t height = GetSystemMetrics(SM_CYSCREEN);
    // The mapped rectangle, type, offsets and crop keep their values.
    ChangeRegion([&](RegionState& s) {
        s.screenRect = RECT{0, 0, width, height};
        s.workRect = s.screenRect;
        return 0;
    });
}

void ResetRegionType() {
    ChangeRegion([](RegionState& s) {
        s.regionType = RegionNone;
        return 0;
    });
}

namespace {

// Both are 0 until device information arrives, and a fit then keeps the old mapped rectangle.
DeviceExtent CurrentDeviceExtent() {
    const DeviceInfo info = DeviceInfoSnapshot();
    return DeviceExtent{info.maxX, info.maxY};
}

}  // namespace

int32_t SetWorkRegion(const RECT* source, RECT* mapped, int32_t type) {
    // The device information is read before ChangeRegion takes regionMutex, so regionMutex is not
    // held while it is read.
    const RECT requested = *source;
    const DeviceExtent device = CurrentDeviceExtent();
    RECT result{};
    int32_t rc = ChangeRegion([&](RegionState& s) {
        return SetWorkRegionOn(s, requested, &result, type, device);
    });
    // After a -6 the host's rectangle is untouched, even though the stored type and work rectangle
    // changed.
    if (rc == 0) *mapped = result;
    return rc;
}

int32_t SetWorkRegionAspect(int32_t aspectWidth, int32_t aspectHeight, RECT* mapped, int32_t type) {
    const bool open = IsDeviceOpen();
    const DeviceExtent device = CurrentDeviceExtent();
    RECT result{};
    int32_t rc = ChangeRegion([&](RegionState& s) {
        return SetWorkRegionAspectOn(s, aspectWidth, aspectHeight, &result, type, open, device);
    });
    // For other types result is not copied, and the host's rectangle stays as it was.
    if (rc == 0 && (type == RegionFit || type == RegionCrop)) *mapped = result;
    return rc;
}
