// Geometry, bounds and pixel tests of the 2D frame path, checked against bare libyuv.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "FrameBounds.h"
#include "FrameScale.h"
#include "libyuv/convert_argb.h"
#include "libyuv/scale_argb.h"

namespace {

using Pixels = std::vector<uint32_t>;

// Checks the plug-in's frame helpers against libyuv used directly. ComputeLetterbox and
// ComputeCrop are checked case by case for their geometry, and FrameLiesWithinMapping for each
// header against a mapping of this size. ScaleLetterbox, ScaleCentreCrop, DrawBlackBorder and
// ConvertI420 are checked pixel by pixel against libyuv::ARGBScale with box filtering, or against
// libyuv::I420ToARGB, on noise frames. kMapSize equals the plug-in's kFrameMapSize, so the bounds
// cases end exactly at the real mapping's last byte.
constexpr int64_t kMapSize = 8294400;

uint8_t* Bytes(Pixels& p) { return reinterpret_cast<uint8_t*>(p.data()); }
const uint8_t* Bytes(const Pixels& p) { return reinterpret_cast<const uint8_t*>(p.data()); }

// An opaque source with noise, so that a shifted or misplaced row shows.
Pixels NoiseFrame(int w, int h, uint32_t seed) {
    // A fixed seed gives each test the same frame on every run; only the low 24 bits are random,
    // and alpha is always 0xFF.
    std::mt19937 rng(seed);
    Pixels p(size_t(w) * h);
    for (uint32_t& px : p) px = (rng() & 0x00FFFFFFu) | 0xFF000000u;
    return p;
}

// The reference picture: libyuv's box-filtered scale of all of src to dw x dh, with rows packed
// tightly (stride = width x 4).
Pixels LibyuvScale(const Pixels& src, int w, int h, int dw, int dh) {
    Pixels out(size_t(dw) * dh);
    libyuv::ARGBScale(Bytes(src), w * 4, w, h, Bytes(out), dw * 4, dw, dh, libyuv::kFilterBox);
    return out;
}

struct GeometryCase {
    int32_t W, H, w, h;
    LetterboxGeometry fit;
    CropGeometry crop;
};

void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << "view " << c.W << "x" << c.H << ", frame " << c.w << "x" << c.h;
}

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, LetterboxAndCrop) {
    const GeometryCase& c = GetParam();
    LetterboxGeometry g;
    ASSERT_TRUE(ComputeLetterbox(c.W, c.H, c.w, c.h, &g));
    EXPECT_EQ(c.fit.narrower, g.narrower);
    EXPECT_EQ(c.fit.x0, g.x0);
    EXPECT_EQ(c.fit.y0, g.y0);
    EXPECT_EQ(c.fit.sw, g.sw);
    EXPECT_EQ(c.fit.sh, g.sh);
    CropGeometry k;
    ASSERT_TRUE(ComputeCrop(c.W, c.H, c.w, c.h, &k));
    EXPECT_EQ(c.crop.x, k.x);
    EXPECT_EQ(c.crop.y, k.y);
    EXPECT_EQ(c.crop.kw, k.kw);
    EXPECT_EQ(c.crop.kh, k.kh);
}

std::string GeometryName(const ::testing::TestParamInfo<GeometryCase>& info) {
    const GeometryCase& c = info.param;
    return "view" + std::to_string(c.W) + "x" + std::to_string(c.H) + "_frame" + std::to_string(c.w) + "x" +
           std::to_string(c.h);
}

// Worked case, a 641x360 view over a 640x480 frame: the frame is narrower, so sh = 360 and sw =
// 640 x 360 / 480 = 480, and the 161 spare columns split 81 left and 80 right. The crop keeps 640
// columns and 640 x 360 / 641 = 359 rows from row 61. The 1x1 view shows that sh may come out 0
// without a refusal. In the last case W x h = 9,000,000,000.
INSTANTIATE_TEST_SUITE_P(
    Views, GeometryTest,
    ::testing::Values(
        // view, frame: letterbox {narrower, x0, y0, sw, sh}, crop {x, y, kw, kh}
        GeometryCase{640, 360, 640, 480, {true, 80, 0, 480, 360}, {0, 60, 640, 360}},
        GeometryCase{641, 360, 640, 480, {true, 81, 0, 480, 360}, {0, 61, 640, 359}},
        GeometryCase{640, 480, 1280, 720, {false, 0, 60, 640, 360}, {160, 0, 960, 720}},
        GeometryCase{640, 481, 1280, 720, {false, 0, 61, 640, 360}, {161, 0, 958, 720}},
        GeometryCase{640, 360, 1280, 720, {false, 0, 0, 640, 360}, {0, 0, 1280, 720}},
        GeometryCase{1, 1, 640, 480, {false, 0, 1, 1, 0}, {80, 0, 480, 480}},
        // Side products beyond 2^31 keep their exact quotients.
        GeometryCase{3000000, 1000, 1000, 3000, {true, 1499834, 0, 333, 1000}, {0, 1500, 1000, 0}}),
    GeometryName);

// A zero or negative side in any of the four places makes both helpers return false.
TEST(GeometryTest, EmptySidesAreRefused) {
    LetterboxGeometry g;
    CropGeometry k;
    for (auto sides : {std::vector<int>{0, 360, 640, 480}, {640, 0, 640, 480}, {640, 360, 0, 480},
                       {640, 360, 640, -1}, {-5, 360, 640, 480}}) {
        EXPECT_FALSE(ComputeLetterbox(sides[0], sides[1], sides[2], sides[3], &g));
        EXPECT_FALSE(ComputeCrop(sides[0], sides[1], sides[2], sides[3], &k));
    }
}

struct BoundsCase {
    const char* what;
    int32_t w, h, sy, su, sv;
    bool inside;
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.what; }

class BoundsTest : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(BoundsTest, FrameWithinMapping) {
    const BoundsCase& c = GetParam();
    EXPECT_EQ(c.inside, FrameLiesWithinMapping(c.w, c.h, c.sy, c.su, c.sv, kMapSize)) << c.what;
}

// The cases place Y at byte 36 for h rows of sy, U after it for (h + 1) / 2 rows of su, and V at
// U's start + h x su / 2 for (h + 1) / 2 rows of sv. For 2x2 with sv 8294359, V runs from 41 to
// 8294400, the mapping's size. The tall cases end V at 8294400 and at 8294402. Each stride must
// also cover its width, and for chroma that width is (w + 1) / 2.
INSTANTIATE_TEST_SUITE_P(
    Headers, BoundsTest,
    ::testing::Values(
        BoundsCase{"full HD", 1920, 1080, 1920, 960, 960, true},
        BoundsCase{"4000x4000", 4000, 4000, 4000, 2000, 2000, false},
        BoundsCase{"V plane ends at the mapping's end", 2, 2, 2, 1, 8294359, true},
        BoundsCase{"V plane one byte over", 2, 2, 2, 1, 8294360, false},
        BoundsCase{"U plane ends at the mapping's end", 1, 1, 1, 8294363, 1, true},
        BoundsCase{"U plane one byte over", 1, 1, 1, 8294364, 1, false},
        BoundsCase{"Y stride below width", 640, 480, 639, 320, 320, false},
        BoundsCase{"U stride below half width, odd width", 3, 2, 3, 1, 2, false},
        BoundsCase{"odd width, chroma stride rounded up", 3, 2, 3, 2, 2, true},
        BoundsCase{"V stride below half width", 640, 480, 640, 320, 319, false},
        BoundsCase{"zero header", 0, 0, 0, 0, 0, false},
        BoundsCase{"zero stride", 640, 480, 0, 320, 320, false},
        BoundsCase{"negative stride", 640, 480, 640, -320, 320, false},
        BoundsCase{"negative width", -640, 480, 640, 320, 320, false},
        BoundsCase{"largest fields", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, false},
        BoundsCase{"tall, one column", 1, 4147182, 1, 1, 1, true},
        BoundsCase{"tall, one column, one row over", 1, 4147183, 1, 1, 1, false}),
    [](const ::testing::TestParamInfo<BoundsCase>& info) {
        // gtest names allow only letters, digits and underscores, so "V plane one byte over"
        // becomes V_plane_one_byte_over.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// 36 + 640 x 480 x 3 / 2 = 460836: the header, a 307200-byte Y plane and two 76800-byte chroma
// planes fit exactly, and one byte less is refused.
TEST(BoundsTest, SmallerMappingBoundsTheFrame) {
    EXPECT_TRUE(FrameLiesWithinMapping(640, 480, 640, 320, 320, 36 + 640 * 480 * 3 / 2));
    EXPECT_FALSE(FrameLiesWithinMapping(640, 480, 640, 320, 320, 36 + 640 * 480 * 3 / 2 - 1));
}

// INT32_MIN has no positive int32 value, and AbsoluteHeight gives 0 for it.
TEST(BoundsTest, HeightSignIgnored) {
    EXPECT_EQ(720, AbsoluteHeight(-720));
    EXPECT_EQ(720, AbsoluteHeight(720));
    EXPECT_EQ(0, AbsoluteHeight(INT32_MIN));
}

void ExpectColumns(const Pixels& dst, int W, int H, int from, int to, uint32_t value) {
    for (int r = 0; r < H; ++r)
        for (int c = from; c < to; ++c) ASSERT_EQ(value, dst[size_t(r) * W + c]) << "row " << r << " col " << c;
}

void ExpectRows(const Pixels& dst, int W, int from, int to, uint32_t value) {
    for (int r = from; r < to; ++r)
        for (int c = 0; c < W; ++c) ASSERT_EQ(value, dst[size_t(r) * W + c]) << "row " << r << " col " << c;
}

// Bars of 81 columns on the left and 80 on the right lie around a 480-column picture, which must
// equal libyuv's scale of the whole frame.
TEST(LetterboxPixels, NarrowerFrameBetweenBars) {
    const int W = 641, H = 360, w = 640, h = 480;
    Pixels src = NoiseFrame(w, h, 1);
    Pixels dst(size_t(W) * H, 0);
    LetterboxGeometry g;
    ASSERT_TRUE(ComputeLetterbox(W, H, w, h, &g));
    ScaleLetterbox(Bytes(dst), W, H, Bytes(src), w, h, g);

    Pixels picture = LibyuvScale(src, w, h, g.sw, H);
    ExpectColumns(dst, W, H, 0, 81, kOpaqueBlack);
    ExpectColumns(dst, W, H, 81 + 480, W, kOpaqueBlack);
    // 641 - 480 is odd: the picture's last column lies under the right bar's alpha fix.
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < g.sw; ++c) {
            // The source is opaque, so forcing the last column's alpha changes none of its values
            // here.
            uint32_t expected = picture[size_t(r) * g.sw + c] | (c == g.sw - 1 ? 0xFF000000u : 0);
            ASSERT_EQ(expected, dst[size_t(r) * W + 81 + c]) << r << "," << c;
        }
}

TEST(LetterboxPixels, OddSurplusKeepsLastPictureColumn) {
    // 643 - 480 = 163: left bar 82, right bar 81, so the 82 rightmost pixels hold
    // the picture's last column, which keeps its colour and gets an opaque alpha.
    const int W = 643, H = 360, w = 640, h = 480;
    Pixels src = NoiseFrame(w, h, 2);
    for (uint32_t& px : src) px &= 0x80FFFFFFu;  // half alpha shows the alpha fix
    Pixels dst(size_t(W) * H, 0);
    LetterboxGeometry g;
    ASSERT_TRUE(ComputeLetterbox(W, H, w, h, &g));
    // x0 = 82 is the larger half of 163: the left bar takes the odd column.
    ASSERT_EQ(82, g.x0);
    ScaleLetterbox(Bytes(dst), W, H, Bytes(src), w, h, g);
    Pixels picture = LibyuvScale(src, w, h, g.sw, H);
    for (int r = 0; r < H; ++r) {
        // Column 479 keeps libyuv's colour but gets alpha 0xFF; column 478 stays exactly as libyuv
        // scaled it, half alpha included.
        EXPECT_EQ(picture[size_t(r) * g.sw + 479] | 0xFF000000u, dst[size_t(r) * W + 82 + 479]);
        EXPECT_EQ(picture[size_t(r) * g.sw + 478], dst[size_t(r) * W + 82 + 478]);
    }
    ExpectColumns(dst, W, H, 82 + 480, W, kOpaqueBlack);
}

// 61 bar rows above and 60 below a 640x360 picture, which is compared byte for byte.
TEST(LetterboxPixels, WiderFrameBetweenBars) {
    const int W = 640, H = 481, w = 1280, h = 720;
    Pixels src = NoiseFrame(w, h, 3);
    Pixels dst(size_t(W) * H, 0);
    LetterboxGeometry g;
    ASSERT_TRUE(ComputeLetterbox(W, H, w, h, &g));
    ScaleLetterbox(Bytes(dst), W, H, Bytes(src), w, h, g);
    Pixels picture = LibyuvScale(src, w, h, W, g.sh);
    ExpectRows(dst, W, 0, 61, kOpaqueBlack);
    ExpectRows(dst, W, 61 + 360, H, kOpaqueBlack);
    EXPECT_EQ(0, std::memcmp(picture.data(), &dst[size_t(61) * W], picture.size() * 4));
}

TEST(LetterboxPixels, EqualRatiosFillTheView) {
    const int W = 640, H = 360, w = 1280, h = 720;
    Pixels src = NoiseFrame(w, h, 4);
    Pixels dst(size_t(W) * H, 0);
    LetterboxGeometry g;
    ASSERT_TRUE(ComputeLetterbox(W, H, w, h, &g));
    ScaleLetterbox(Bytes(dst), W, H, Bytes(src), w, h, g);
    EXPECT_EQ(LibyuvScale(src, w, h, W, H), dst);
}

// The expected cut is copied row by row from (x, y) of the source and scaled by libyuv to the
// view; ScaleCentreCrop, given a kw x kh scratch buffer, must give the same pixels.
TEST(CropPixels, CutOutFillsTheView) {
    struct Case {
        int W, H, w, h, x, y, kw, kh;
    };
    for (const Case& c : {Case{640, 360, 640, 480, 0, 60, 640, 360}, Case{640, 480, 1280, 720, 160, 0, 960, 720}}) {
        Pixels src = NoiseFrame(c.w, c.h, 5);
        Pixels dst(size_t(c.W) * c.H, 0);
        CropGeometry g;
        ASSERT_TRUE(ComputeCrop(c.W, c.H, c.w, c.h, &g));
        Pixels cut(size_t(g.kw) * g.kh);
        ScaleCentreCrop(Bytes(dst), c.W, c.H, Bytes(src), c.w, g, Bytes(cut));

        Pixels expected_cut(size_t(c.kw) * c.kh);
        for (int r = 0; r < c.kh; ++r)
            std::memcpy(&expected_cut[size_t(r) * c.kw], &src[size_t(c.y + r) * c.w + c.x], size_t(c.kw) * 4);
        EXPECT_EQ(LibyuvScale(expected_cut, c.kw, c.kh, c.W, c.H), dst) << c.W << "x" << c.H;
    }
}

// Only the outermost ring turns kOpaqueBlack: a 1x1 image is all edge, and a 2x3 image has no
// inner pixel.
TEST(BorderPixels, EdgesOpaqueBlack) {
    for (auto size : {std::pair<int, int>{1, 1}, {2, 3}, {640, 360}}) {
        const int W = size.first, H = size.second;
        Pixels img(size_t(W) * H, 0x11223344u);
        DrawBlackBorder(Bytes(img), W, H);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                bool edge = r == 0 || c == 0 || r == H - 1 || c == W - 1;
                ASSERT_EQ(edge ? kOpaqueBlack : 0x11223344u, img[size_t(r) * W + c]) << r << "," << c;
            }
    }
}

// With the flag true the output must match I420ToARGB, which stores blue in byte 0; with false,
// red and blue swap places. Alpha is 255 either way.
TEST(ConvertPixels, ByteOrderFollowsTheNativeFormat) {
    // Limited-range red: Y 81, U 90, V 240.
    const int w = 4, h = 2;
    std::vector<uint8_t> y(w * h, 81), u(2, 90), v(2, 240);
    Pixels bgra(w * h), rgba(w * h), ref(w * h);
    ConvertI420(y.data(), w, u.data(), 2, v.data(), 2, Bytes(bgra), w, h, true);
    ConvertI420(y.data(), w, u.data(), 2, v.data(), 2, Bytes(rgba), w, h, false);
    libyuv::I420ToARGB(y.data(), w, u.data(), 2, v.data(), 2, Bytes(ref), w * 4, w, h);
    EXPECT_EQ(ref, bgra);
    const uint8_t* b = Bytes(bgra);
    const uint8_t* r = Bytes(rgba);
    EXPECT_LT(b[0], 16);
    EXPECT_GT(b[2], 240);
    EXPECT_EQ(255, b[3]);
    EXPECT_GT(r[0], 240);
    EXPECT_LT(r[2], 16);
    EXPECT_EQ(255, r[3]);
}

}  // namespace
