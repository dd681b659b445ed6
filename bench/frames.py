#!/usr/bin/env python3
"""Video plug-in frame path: conversion + letterbox cost against bare libyuv, and
frames per second and write-to-draw latency end to end through the channel.

    bash scripts/bench frames
    QB_BIN_DIR=build/x86_64 python3 bench/frames.py     (Wine prefix and display set up)

Goals: conversion + letterbox within 1.1 x the bare libyuv calls; 30 frames per
second per instance with four instances; p99 from a frame's write to its draw
(the plug-in sets the event just before it flushes) under 50 ms."""
import os
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "testing"))
os.environ.setdefault("QB_BIN_DIR", str(ROOT / "build" / "x86_64"))
import qbtest  # noqa: E402


def conversion():
    out = qbtest.run(qbtest.binary("framebench.exe"), "200", timeout=600).stdout.decode()
    ok = True
    for line in out.splitlines():
        m = re.search(r"convert_scale (\S+) ours_us=(\d+) libyuv_us=(\d+) ratio=([\d.]+)", line)
        if not m:
            continue
        ratio = float(m.group(4))
        print(f"conversion+letterbox {m.group(1)}: plug-in {m.group(2)} us, bare libyuv {m.group(3)} us, "
              f"ratio {ratio:.3f} (goal <= 1.1)")
        ok = ok and ratio <= 1.1
    return ok


def main():
    ok = conversion()
    try:
        import frames_e2e  # noqa: F401  (end-to-end part, needs the test host)
    except ImportError:
        frames_e2e = None
    if frames_e2e:
        ok = frames_e2e.run() and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
