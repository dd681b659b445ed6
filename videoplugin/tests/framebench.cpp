// framebench: per-frame cost of the plug-in's conversion plus letterbox scaling
// against the bare libyuv calls on the same buffers, measured side by side.
// Prints one line per destination size: "convert_scale WxH->WxH ours_us=.. libyuv_us=.. ratio=..",
// then the frame thread's copy of one frame of the channel benchmark's size into a
// reused RGB buffer, each from cold caches as a copy 33 ms after the last one
// finds them: "copy WxH us=..".
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FrameScale.h"
#include "libyuv/convert_argb.h"
#include "libyuv/scale_argb.h"

namespace {

double NowUs() {
    static LARGE_INTEGER freq = [] { LARGE_INTEGER f; ::QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1e6 / double(freq.QuadPart);
}

struct Frame {
    int w, h;
    std::vector<uint8_t> y, u, v;
};

Frame MakeFrame(int w, int h) {
    Frame f{w, h, std::vector<uint8_t>(size_t(w) * h), std::vector<uint8_t>(size_t(w / 2) * (h / 2)),
            std::vector<uint8_t>(size_t(w / 2) * (h / 2))};
    for (size_t i = 0; i < f.y.size(); ++i) f.y[i] = uint8_t(i * 7);
    for (size_t i = 0; i < f.u.size(); ++i) f.u[i] = uint8_t(i * 3), f.v[i] = uint8_t(i * 5);
    return f;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const Frame f = MakeFrame(1920, 1080);
    std::vector<uint8_t> rgb(size_t(f.w) * f.h * 4);
    for (auto view : {std::pair<int, int>{640, 360}, {1280, 720}}) {
        const int W = view.first, H = view.second;
        std::vector<uint8_t> dst(size_t(W) * H * 4);
        std::vector<double> ours, bare;
        auto run_ours = [&] {
            ConvertI420(f.y.data(), f.w, f.u.data(), f.w / 2, f.v.data(), f.w / 2, rgb.data(), f.w, f.h, true);
            LetterboxGeometry g;
            if (ComputeLetterbox(W, H, f.w, f.h, &g)) ScaleLetterbox(dst.data(), W, H, rgb.data(), f.w, f.h, g);
            DrawBlackBorder(dst.data(), W, H);
        };
        auto run_bare = [&] {
            libyuv::I420ToARGB(f.y.data(), f.w, f.u.data(), f.w / 2, f.v.data(), f.w / 2, rgb.data(), f.w * 4, f.w,
                               f.h);
            libyuv::ARGBScale(rgb.data(), f.w * 4, f.w, f.h, dst.data(), W * 4, W, H, libyuv::kFilterBox);
        };
        // Alternating which goes first keeps cache warmth out of the ratio.
        for (int i = 0; i < rounds; ++i) {
            for (int k = 0; k < 2; ++k) {
                bool ours_now = (i + k) % 2 == 0;
                double t0 = NowUs();
                if (ours_now) run_ours(); else run_bare();
                (ours_now ? ours : bare).push_back(NowUs() - t0);
            }
        }
        double o = Median(ours), b = Median(bare);
        std::printf("convert_scale %dx%d->%dx%d ours_us=%.0f libyuv_us=%.0f ratio=%.3f\n", f.w, f.h, W, H, o, b,
                    o / b);
    }
    const Frame c = MakeFrame(1280, 720);
    std::vector<uint8_t> copy(size_t(c.w) * c.h * 4);
    std::vector<double> copies;
    std::vector<uint8_t> evict(size_t(64) << 20);
    for (int i = 0; i < rounds; ++i) {
        std::fill(evict.begin(), evict.end(), uint8_t(i));
        double t0 = NowUs();
        ConvertI420(c.y.data(), c.w, c.u.data(), c.w / 2, c.v.data(), c.w / 2, copy.data(), c.w, c.h, true);
        copies.push_back(NowUs() - t0);
    }
    std::printf("copy %dx%d us=%.0f\n", c.w, c.h, Median(copies));
    return 0;
}
