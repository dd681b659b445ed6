// Work region: where on the screen the tablet's device area lands.
#pragma once

#include <windows.h>

#include <cstdint>

enum RegionType : int32_t { RegionNone = 0, RegionFit = 1, RegionCrop = 2 };

// The whole region state; replaced as one unit so that the dispatcher maps every
// record with either the old or the new region, never a mix.
struct RegionState {
    RECT screenRect{};
    RECT workRect{};
    RECT mappedRect{};
    int32_t regionType = RegionNone;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    RECT cropRect{};
};

// Device extent as the tablet reported it (maxX, maxY of the device information).
struct DeviceExtent {
    int32_t maxX = 0;
    int32_t maxY = 0;
};

// In 64 bits: the edges may lie anywhere in the int32 range.
inline int64_t Width(const RECT& r) { return static_cast<int64_t>(r.right) - r.left; }
inline int64_t Height(const RECT& r) { return static_cast<int64_t>(r.bottom) - r.top; }

struct FitResult {
    RECT mapped{};
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};

// Letterbox fit of the device shape into `r` by the float formula, saturated at
// the int32 limits. False
// (nothing written) while the device shape is unknown, i.e. maxX or maxY is 0 or
// less, and for an empty `r`.
bool FitDeviceShape(const RECT& r, DeviceExtent device, FitResult* out);

// The two region exports' algorithms on a state value; `mapped` is the host's rectangle.
int32_t SetWorkRegionOn(RegionState& state, const RECT& source, RECT* mapped, int32_t type,
                        DeviceExtent device);
int32_t SetWorkRegionAspectOn(RegionState& state, int32_t aspectWidth, int32_t aspectHeight,
                              RECT* mapped, int32_t type, bool open, DeviceExtent device);

// The process's region state as one consistent copy (the dispatcher's view).
RegionState CurrentRegion();
// Replaces the process's region state; the dispatcher sees all of `change` or none.
void ReplaceRegion(const RegionState& state);
