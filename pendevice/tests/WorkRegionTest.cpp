// Work-region fit and the two region exports' algorithms, on state values.
#include "../WorkRegion.h"
#include "../PenDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace {

constexpr DeviceExtent kDevice{16000, 10000};  // aspect 1.6
// A host rectangle still equal to this shows that the call did not write it.
constexpr RECT kUnwritten{-1, -1, -1, -1};

// RECT has no ==, so the four edges are compared one by one.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

RegionState Screen1920x1080() {
    RegionState s;
    s.screenRect = RECT{0, 0, 1920, 1080};
    s.workRect = s.screenRect;
    return s;
}

// A state with every field set, to see which ones a call leaves alone.
RegionState Prior() {
    // Values unlike any a call below writes, so a field that still holds them was left alone.
    RegionState s = Screen1920x1080();
    s.mappedRect = RECT{1, 2, 3, 4};
    s.regionType = 9;
    s.offsetX = 5.0f;
    s.offsetY = 6.0f;
    s.cropRect = RECT{0, 0, 7, 8};
    return s;
}

// One row: the start state, the call, its return value, the host's rectangle and the whole state
// afterwards.
struct RegionCase {
    const char* name;
    RegionState before;
    std::function<int32_t(RegionState&, RECT*)> call;
    int32_t result;
    RECT hostRect;  // what the host's rectangle holds afterwards
    RegionState after;
};

// Takes s by value, so each expected state is Prior() plus only the fields the call should change.
RegionState With(RegionState s, std::function<void(RegionState&)> edit) {
    edit(s);
    return s;
}

TEST(WorkRegion, ExportsOnStateTable) {
    // Rows without their own arithmetic: the -6 rows store type and work rectangle and leave the
    // host's rectangle unwritten. A -9 aspect gives 1920 * -9 / 16 = -1080, an empty work
    // rectangle that the fit rejects. 1920 * 2000000000 fits in 64 bits, and the expected height
    // 2147483520 is the largest float below 2^31.
    const RegionCase cases[] = {
        {"wide work rectangle, fit: margins left and right", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionOn(s, {0, 0, 1920, 1080}, m, 1, kDevice); },
         0, {96, 0, 1824, 1080},
         With(Prior(), [](RegionState& s) {
             // 1920 / 1.6 = 1200 is more than 1080, so the margins go left and right: (1920 - 1080
             // * 1.6) / 2 = 96.
             s.regionType = 1; s.workRect = {0, 0, 1920, 1080}; s.mappedRect = {96, 0, 1824, 1080};
             s.offsetX = 96.0f; s.offsetY = 0.0f; })},
        {"work rectangle of the device's shape: no margins", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionOn(s, {0, 0, 1920, 1200}, m, 1, kDevice); },
         0, {0, 0, 1920, 1200},
         With(Prior(), [](RegionState& s) {
             // 1920 x 1200 is exactly 1.6, so H equals h and the first branch gives zero margins.
             s.regionType = 1; s.workRect = {0, 0, 1920, 1200}; s.mappedRect = {0, 0, 1920, 1200};
             s.offsetX = 0.0f; s.offsetY = 0.0f; })},
        {"tall work rectangle away from the origin: margins top and bottom", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionOn(s, {100, 100, 1700, 1500}, m, 1, kDevice); },
         0, {100, 300, 1700, 1300},
         With(Prior(), [](RegionState& s) {
             // A width of 1600 needs h 1000, less than H 1400, so (1400 - 1000) / 2 = 200 goes
             // above and below.
             s.regionType = 1; s.workRect = {100, 100, 1700, 1500}; s.mappedRect = {100, 300, 1700, 1300};
             s.offsetX = 0.0f; s.offsetY = 200.0f; })},
        {"type 2 through the rectangle export fits like type 1, crop untouched", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionOn(s, {0, 0, 1920, 1080}, m, 2, kDevice); },
         0, {96, 0, 1824, 1080},
         With(Prior(), [](RegionState& s) {
             // cropRect stays at Prior's {0, 0, 7, 8}.
             s.regionType = 2; s.workRect = {0, 0, 1920, 1080}; s.mappedRect = {96, 0, 1824, 1080};
             s.offsetX = 96.0f; s.offsetY = 0.0f; })},
        {"type 0 empties the host's rectangle and keeps the fit", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionOn(s, {10, 20, 810, 620}, m, 0, kDevice); },
         0, {0, 0, 0, 0},
         With(Prior(), [](RegionState& s) { s.regionType = 0; s.workRect = {10, 20, 810, 620}; })},
        {"zero width: -6 with type and rectangle already stored", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionOn(s, {0, 0, 0, 100}, m, 1, kDevice); },
         -6, kUnwritten,
         With(Prior(), [](RegionState& s) { s.regionType = 1; s.workRect = {0, 0, 0, 100}; })},
        {"negative height: -6", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionOn(s, {0, 100, 50, 0}, m, 1, kDevice); },
         -6, kUnwritten,
         With(Prior(), [](RegionState& s) { s.regionType = 1; s.workRect = {0, 100, 50, 0}; })},
        {"no device information yet: the fit leaves the mapped rectangle", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionOn(s, {0, 0, 1920, 1080}, m, 1, DeviceExtent{}); },
         0, {1, 2, 3, 4},
         With(Prior(), [](RegionState& s) { s.regionType = 1; s.workRect = {0, 0, 1920, 1080}; })},
        {"aspect 16:9, fit", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionAspectOn(s, 16, 9, m, 1, true, kDevice); },
         0, {96, 0, 1824, 1080},
         With(Prior(), [](RegionState& s) {
             // 1920 * 9 / 16 = 1080 gives the same work rectangle and fit as the first row.
             s.regionType = 1; s.workRect = {0, 0, 1920, 1080}; s.mappedRect = {96, 0, 1824, 1080};
             s.offsetX = 96.0f; s.offsetY = 0.0f; })},
        {"aspect 4:3, crop: work taller than the screen, offsets kept", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionAspectOn(s, 4, 3, m, 2, true, kDevice); },
         0, {0, 0, 1920, 1440},
         With(Prior(), [](RegionState& s) {
             // The work height is 1920 * 3 / 4 = 1440. For the crop, 16000 / (4 / 3) = 12000
             // exceeds 10000, so the height is 10000 and the width is trunc(10000 * 4 / 3) =
             // 13333.
             s.regionType = 2; s.workRect = {0, 0, 1920, 1440}; s.mappedRect = {0, 0, 1920, 1440};
             s.cropRect = {0, 0, 13333, 10000}; })},
        {"aspect 21:9, crop: full device width", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionAspectOn(s, 21, 9, m, 2, true, kDevice); },
         0, {0, 0, 1920, 823},
         With(Prior(), [](RegionState& s) {
             // 1920 * 9 / 21 = 822.86 rounds to 823. 16000 / (21 / 9) = 6857.14 fits under 10000
             // and is truncated to 6857.
             s.regionType = 2; s.workRect = {0, 0, 1920, 823}; s.mappedRect = {0, 0, 1920, 823};
             s.cropRect = {0, 0, 16000, 6857}; })},
        {"aspect with another type stores work and type only", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionAspectOn(s, 16, 9, m, 0, true, kDevice); },
         0, kUnwritten,
         With(Prior(), [](RegionState& s) { s.regionType = 0; s.workRect = {0, 0, 1920, 1080}; })},
        {"aspect height 0: -7 even while closed", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionAspectOn(s, 16, 0, m, 1, false, kDevice); },
         -7, kUnwritten, Prior()},
        {"aspect width 0: -7", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionAspectOn(s, 0, 9, m, 1, true, kDevice); },
         -7, kUnwritten, Prior()},
        {"aspect while closed: -3, nothing changed", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionAspectOn(s, 16, 9, m, 1, false, kDevice); },
         -3, kUnwritten, Prior()},
        {"negative aspect: an empty work rectangle, the fit leaves the mapped rectangle", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionAspectOn(s, 16, -9, m, 1, true, kDevice); },
         0, {1, 2, 3, 4},
         With(Prior(), [](RegionState& s) { s.regionType = 1; s.workRect = {0, 0, 1920, -1080}; })},
        {"huge aspect height does not overflow", Prior(),
         [](RegionState& s, RECT* m) { return SetWorkRegionAspectOn(s, 1, 2000000000, m, 0, true, kDevice); },
         0, kUnwritten,
         With(Prior(), [](RegionState& s) { s.regionType = 0; s.workRect = {0, 0, 1920, 2147483520}; })},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        RegionState s = c.before;
        // Starts as kUnwritten, so a call that skips the host's rectangle leaves it that way.
        RECT host = kUnwritten;
        EXPECT_EQ(c.call(s, &host), c.result);
        EXPECT_TRUE(Same(host, c.hostRect)) << Show(host);
        EXPECT_TRUE(Same(s.screenRect, c.after.screenRect)) << Show(s.screenRect);
        EXPECT_TRUE(Same(s.workRect, c.after.workRect)) << Show(s.workRect);
        EXPECT_TRUE(Same(s.mappedRect, c.after.mappedRect)) << Show(s.mappedRect);
        EXPECT_TRUE(Same(s.cropRect, c.after.cropRect)) << Show(s.cropRect);
        EXPECT_EQ(s.regionType, c.after.regionType);
        // EXPECT_FLOAT_EQ allows a difference of up to four ulps.
        EXPECT_FLOAT_EQ(s.offsetX, c.after.offsetX);
        EXPECT_FLOAT_EQ(s.offsetY, c.after.offsetY);
    }
}

// Rectangles at the edges of the int32 range: widths and positions are computed in
// 64 bits, so nothing wraps and every fit lies within the host's rectangle.
constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// The letterbox fit as the formula states it: 32-bit float, int of truncating
// toward zero. For rectangles whose edges stay well inside the int32 range.
RECT FormulaFit(const RECT& r, DeviceExtent device) {
    // A separate reference in plain 32-bit ints and casts, to compare FitDeviceShape against
    // wherever nothing overflows.
    const float aspect = static_cast<float>(device.maxX) / static_cast<float>(device.maxY);
    const float w = static_cast<float>(r.right - r.left);
    const float H = static_cast<float>(r.bottom - r.top);
    const float h = w / aspect;
    RECT m;
    if (H >= h) {
        m.left = r.left;
        m.top = static_cast<int32_t>(static_cast<float>(r.top) + (H - h) * 0.5f);
        m.right = r.right;
        m.bottom = static_cast<int32_t>(static_cast<float>(m.top) + h);
    } else {
        m.left = static_cast<int32_t>(static_cast<float>(r.left) + (w - H * aspect) * 0.5f);
        m.top = r.top;
        // Added in 32 bits here. FitDeviceShape adds in 64 bits and saturates, which gives the
        // same value within range.
        m.right = m.left + static_cast<int32_t>(H * aspect);
        m.bottom = r.bottom;
    }
    return m;
}

TEST(WorkRegion, FitLeftOfOrAboveThePrimaryScreenFollowsTheFormula) {
    // Monitors left of or above the primary one have negative coordinates; the sums
    // truncate toward zero there, and a bottom edge may lie a pixel below the rectangle.
    struct Case {
        RECT rect;
        DeviceExtent device;
        RECT mapped;
    };
    // First row: w 1589, H 994 and h 993.125 give offsetY 0.4375. The top is trunc(-2999.5625) =
    // -2999, truncated toward zero, and the bottom is trunc(-2999 + 993.125) = -2005, a pixel
    // below r.bottom. Third row: offsetX 96 gives left -1824 and right -1824 + 1728 = -96.
    const Case cases[] = {
        {{-3000, -3000, -1411, -2006}, kDevice, {-3000, -2999, -1411, -2005}},
        {{-1000, -2999, 18, -2235}, {4000, 3000}, {-1000, -2998, 18, -2234}},
        {{-1920, 0, 0, 1080}, kDevice, {-1824, 0, -96, 1080}},
        {{-1921, -7, -1, 1073}, kDevice, {-1825, -7, -97, 1073}},
        {{-2560, -1440, 0, 0}, kDevice, {-2432, -1440, -128, 0}},
        {{-1000, -3001, 1000, -1}, kDevice, {-1000, -2126, 1000, -876}},
        {{-1601, -900, -1, 0}, kDevice, {-1521, -900, -81, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.rect));
        FitResult fit;
        ASSERT_TRUE(FitDeviceShape(c.rect, c.device, &fit));
        EXPECT_TRUE(Same(fit.mapped, c.mapped)) << Show(fit.mapped);
    }

    // Ordinary rectangles with a negative left or top, on three device shapes.
    int compared = 0;
    // Three device shapes over a grid that skips points where both left and top are non-negative:
    // 1076 positions times 56 sizes on each shape.
    for (const DeviceExtent device : {kDevice, DeviceExtent{4000, 3000}, DeviceExtent{1600, 900}}) {
        for (int32_t left = -3001; left < 200; left += 89) {
            for (int32_t top = -2003; top < 150; top += 73) {
                if (left >= 0 && top >= 0) continue;
                for (int32_t width = 400; width <= 2600; width += 311) {
                    for (int32_t height = 300; height <= 1700; height += 233) {
                        const RECT r{left, top, left + width, top + height};
                        FitResult fit;
                        ASSERT_TRUE(FitDeviceShape(r, device, &fit));
                        const RECT expected = FormulaFit(r, device);
                        ASSERT_TRUE(Same(fit.mapped, expected))
                            << Show(r) << " on " << device.maxX << "x" << device.maxY << ": " << Show(fit.mapped)
                            << ", the formula " << Show(expected);
                        ++compared;
                    }
                }
            }
        }
    }
    // Keeps the grid from passing with hardly any cases compared.
    EXPECT_GT(compared, 10000);
}

// A hovering pen record at device position x, y.
RawPenRecord PenAt(int32_t x, int32_t y) {
    RawPenRecord record{};
    record.type = 1;
    record.state = PenHover;
    record.x = x;
    record.y = y;
    return record;
}

// Seven rectangles at the int32 limits are run against four device shapes, two of them 1:65535 and
// 65535:1, under types 0 and 1. Type 1 checks that the fit stays inside r and is not inverted. For
// type 0 the positions are checked against the work rectangle.
TEST(WorkRegion, ExtremeRectanglesNeitherWrapNorInvert) {
    const RECT rects[] = {
        {kMin, 0, kMax, 100},
        {0, kMin, 100, kMax},
        {kMin, kMin, kMax, kMax},
        {kMax - 647, kMax - 647, kMax, kMax},
        {kMin, kMin, kMin + 300, kMin + 7},
        {kMax - 1, 0, kMax, 1},
        {-5, kMax - 20, 5, kMax},
    };
    const DeviceExtent devices[] = {kDevice, {1, 65535}, {65535, 1}, {1000, 1000}};
    DeviceInfo info{};
    info.pressureLevels = 1024;
    for (const RECT& r : rects) {
        for (const DeviceExtent& device : devices) {
            for (int32_t type : {0, 1}) {
                SCOPED_TRACE(Show(r) + " device " + std::to_string(device.maxX) + "x" + std::to_string(device.maxY) +
                             " type " + std::to_string(type));
                RegionState s = Screen1920x1080();
                RECT host = kUnwritten;
                ASSERT_EQ(SetWorkRegionOn(s, r, &host, type, device), 0);
                const RECT& over = type == 1 ? s.mappedRect : s.workRect;
                if (type == 1) {
                    EXPECT_TRUE(Same(host, s.mappedRect));
                    EXPECT_GE(over.left, r.left);
                    EXPECT_LE(over.left, over.right);
                    EXPECT_LE(over.right, r.right);
                    EXPECT_GE(over.top, r.top);
                    EXPECT_LE(over.top, over.bottom);
                    EXPECT_LE(over.bottom, r.bottom);
                }
                info.maxX = device.maxX;
                info.maxY = device.maxY;
                // From the device's origin to past its maximum: positions only grow, and
                // within the device area they stay inside the rectangle.
                int64_t lastX = INT64_MIN, lastY = INT64_MIN;
                for (int32_t step = 0; step <= 8; ++step) {
                    // Steps go in quarters of the device extent, so steps 0 to 4 cover the device
                    // area and steps 5 to 8 pass it. Each position is capped at 65535, and the
                    // largest product, 65535 * 8, fits in int32.
                    const int32_t x = std::min<int32_t>(65535, device.maxX * step / 4);
                    const int32_t y = std::min<int32_t>(65535, device.maxY * step / 4);
                    const PenEvent e = BuildPenEvent(PenAt(x, y), s, info, ModeCallback);
                    SCOPED_TRACE("step " + std::to_string(step) + ": " + std::to_string(e.screenX) + ", " +
                                 std::to_string(e.screenY));
                    EXPECT_GE(e.screenX, lastX);
                    EXPECT_GE(e.screenY, lastY);
                    lastX = e.screenX;
                    lastY = e.screenY;
                    // Only positions within the device area must land inside the rectangle. Past
                    // it, only the order is checked.
                    if (step <= 4) {
                        EXPECT_GE(e.screenX, over.left);
                        EXPECT_LE(e.screenX, over.right);
                        EXPECT_GE(e.screenY, over.top);
                        EXPECT_LE(e.screenY, over.bottom);
                    }
                }
            }
        }
    }
}

// With type 0, SetWorkRegionOn only stores the work rectangle, and the positions scale by info's
// maxX of 1000. The device maximum lands on INT32_MAX, and 3000, past it, saturates there.
TEST(WorkRegion, PositionsPastTheDeviceMaximumSaturate) {
    // The case that used to wrap: 2147483647 came out as -2147481646.
    RegionState s = Screen1920x1080();
    RECT host = kUnwritten;
    ASSERT_EQ(SetWorkRegionOn(s, {kMax - 2000, 0, kMax, 100}, &host, 0, kDevice), 0);
    DeviceInfo info{};
    info.maxX = 1000;
    info.maxY = 1000;
    info.pressureLevels = 1024;
    EXPECT_EQ(BuildPenEvent(PenAt(1000, 0), s, info, ModeCallback).screenX, kMax);
    EXPECT_EQ(BuildPenEvent(PenAt(3000, 0), s, info, ModeCallback).screenX, kMax);

    // A width of 2^32 - 1 is positive in 64-bit arithmetic, so the rectangle is accepted. x 500,
    // half the device, lands on 0.
    ASSERT_EQ(SetWorkRegionOn(s, {kMin, 0, kMax, 100}, &host, 0, kDevice), 0) << "a width above 2^31 is no empty one";
    EXPECT_EQ(BuildPenEvent(PenAt(0, 0), s, info, ModeCallback).screenX, kMin);
    EXPECT_EQ(BuildPenEvent(PenAt(500, 0), s, info, ModeCallback).screenX, 0);
    EXPECT_EQ(BuildPenEvent(PenAt(1000, 0), s, info, ModeCallback).screenX, kMax);
}

}  // namespace
