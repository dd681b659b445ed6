#!/usr/bin/env python3
"""Video plug-in frame path: conversion + letterbox cost against bare libyuv, and
frames per second and write-to-draw latency end to end through the channel.

    bash scripts/bench frames
    QB_BIN_DIR=build/x86_64 python3 bench/frames.py     (Wine prefix and display set up)

Goals: conversion + letterbox within 1.1 x the bare libyuv calls; new frames shown
per second, for every instance with one and with four instances, at least 0.95 x
the channel's own ceiling 1000 / (33 + one copy in ms), since a poll pauses 33 ms
after each copy; p99 from a frame's write to its draw (the plug-in sets the event
when the Flush that showed the frame completes) under 50 ms."""
import os
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "testing"))
os.environ.setdefault("QB_BIN_DIR", str(ROOT / "build" / "x86_64"))
import qbtest  # noqa: E402


POLL_PAUSE_MS = 33


def conversion():
    """Conversion ratios against bare libyuv; returns (goal met, one copy in ms)."""
    out = qbtest.run(qbtest.binary("framebench.exe"), "200", timeout=600).stdout.decode()
    ok = True
    copy = re.search(r"copy (\S+) us=(\d+)", out)
    if not copy:
        print("framebench printed no copy time")
        return False, None
    copy_ms = int(copy.group(2)) / 1000
    print(f"one copy of a {copy.group(1)} frame (conversion into the reused RGB copy): {copy_ms:.2f} ms")
    for line in out.splitlines():
        m = re.search(r"convert_scale (\S+) ours_us=(\d+) libyuv_us=(\d+) ratio=([\d.]+)", line)
        if not m:
            continue
        ratio = float(m.group(4))
        print(f"conversion+letterbox {m.group(1)}: plug-in {m.group(2)} us, bare libyuv {m.group(3)} us, "
              f"ratio {ratio:.3f} (goal <= 1.1)")
        ok = ok and ratio <= 1.1
    return ok, copy_ms


def parse(out, key):
    m = re.search(key, out)
    return m.groups() if m else None


def end_to_end(copy_ms):
    """New frames shown per second with one and with four instances (writers at 60 fps,
    1280 x 720 into 640 x 360) against the channel's ceiling, and the write-to-draw
    latency of single frames."""
    sys.path.insert(0, str(ROOT / "videoplugin" / "tests"))
    from frames_host import FrameWriter, PluginHost, user_number
    ok = True
    seconds = 10  # one event more or less moves a rate by 0.1
    ceiling = 1000 / (POLL_PAUSE_MS + copy_ms)
    goal = 0.95 * ceiling
    with PluginHost() as host:
        for count in (1, 4):
            users = [user_number() for _ in range(count)]
            instances = []
            for user in users:
                instance = host.create((640, 360))
                host.play(instance, user)
                instances.append(instance)
            writers = [FrameWriter(user, "--size", "1280x720", "--fps", "60", "--duration-ms", str(seconds * 1000),
                                   "--linger-ms", "200") for user in users]
            rates = []
            for writer in writers:
                events = int(parse(writer.finish(timeout=seconds + 60), r"events (\d+)")[0])
                rates.append(events / seconds)
            for instance in instances:
                host.close(instance)
            print(f"end to end, {count} instance(s): new frames shown per second " +
                  ", ".join(f"{r:.1f}" for r in rates) +
                  f" (ceiling {ceiling:.1f} = 1000 / ({POLL_PAUSE_MS} + {copy_ms:.2f}); goal >= {goal:.1f} each)")
            ok = ok and min(rates) >= goal
        user = user_number()
        instance = host.create((640, 360))
        host.play(instance, user)
        writer = FrameWriter(user, "--size", "1280x720", "--fps", "15", "--frames", "150", "--wait-shown-ms", "1000")
        n, p50, p99 = parse(writer.finish(timeout=120), r"latency_us n=(\d+) p50=(-?\d+) p99=(-?\d+)")
        print(f"write to draw (event set when its Flush completes), {n} frames: p50 {int(p50) / 1000:.1f} ms, "
              f"p99 {int(p99) / 1000:.1f} ms (goal p99 < 50 ms)")
        ok = ok and 0 <= int(p99) < 50000
        host.close(instance)
    return ok


def main():
    ok, copy_ms = conversion()
    if copy_ms is None:
        return 1
    ok = end_to_end(copy_ms) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
