#!/usr/bin/env python3
"""Start-up time and peak memory of the real quorlaunch.exe with many enabled <Item>
arguments: no items, 20000 and 100000 short ones, and 100000 of 250 characters (distinct
names, so each one is appended), the best of three runs each. Prints each time, its ratio
to the run without items and the launcher's peak memory (the most its process held in
RAM, Wine's own part included), and the ratio of the 100000-item time to the 20000-item
time (a loop that searched the whole parameters for every name took 1.3 s and 24 s, a
ratio of about 18). Wine cuts the client's command line at 32767 characters, as Windows
limits it; the launcher's own work is what is timed.

    bash scripts/bench launch_args"""
import hashlib
import os
import shutil
import subprocess
import sys
import threading
import time

import qbtest

CLIENT = "qbbenchclient.exe"
RUNS = 3
LONG = 250


def short_name(i):
    return f"-opt{i:06d}"


def long_name(i):
    # A distinct head, then a token-like tail: hex digits, as a digest would give.
    tail = hashlib.sha256(str(i).encode()).hexdigest() * 4
    return (f"-opt{i:06d}=" + tail)[:LONG]


# Label, item count, name of item i.
SETS = (
    ("no items", 0, short_name),
    ("20000 items", 20000, short_name),
    ("100000 items", 100000, short_name),
    (f"100000 items of {LONG} characters", 100000, long_name),
)


def config(count, name):
    items = "".join(f'<Item Name="{name(i)}" Value="true"/>' for i in range(count))
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<Config><ProgName>{CLIENT}</ProgName>'
            f"<Protocol>qbbenchproto</Protocol><Pipe>qbbenchpipe</Pipe><Args>{items}</Args></Config>\n")


def client_started(folder, before):
    return set(folder.glob(CLIENT[:-4] + ".start.*.txt")) - before


def run_launcher(program, timeout):
    """Runs the launcher to its end; returns its peak resident memory in bytes. Wine runs
    a program started this way in the process it starts, so the child's usage is its own."""
    process = subprocess.Popen([qbtest.WINE, str(program), "--no-window"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    timer = threading.Timer(timeout, process.kill)
    timer.start()
    try:
        _, status, usage = os.wait4(process.pid, 0)
    finally:
        timer.cancel()
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss * 1024


def run_once(folder):
    """Seconds from the launcher's start to its end, its peak memory, and whether it
    started the client."""
    # The client of the run before is ended first: the launcher would wait for it.
    qbtest.run("taskkill", "/f", "/im", CLIENT, timeout=60)
    before = set(folder.glob(CLIENT[:-4] + ".start.*.txt"))
    start = time.monotonic()
    peak = run_launcher(folder / "quorlaunch.exe", timeout=600)
    elapsed = time.monotonic() - start
    deadline = time.monotonic() + 10
    while not client_started(folder, before) and time.monotonic() < deadline:
        time.sleep(0.2)
    return elapsed, peak, bool(client_started(folder, before))


def main():
    times = {}
    with qbtest.TempDir() as folder:
        shutil.copy(qbtest.binary("quorlaunch.exe"), folder / "quorlaunch.exe")
        shutil.copy(qbtest.binary("fakeclient.exe"), folder / CLIENT)
        (folder / (CLIENT[:-4] + ".ini")).write_text("lifetime=20\n")
        for label, count, name in SETS:
            (folder / "ProductConfig.xml").write_text(config(count, name), encoding="utf-8")
            runs = [run_once(folder) for _ in range(RUNS)]
            times[label] = min(t for t, _, _ in runs)
            peak = max(p for _, p, _ in runs)
            started = all(s for _, _, s in runs)
            ratio = times[label] / times["no items"]
            print(f"{label:>32}: {times[label]:6.3f} s  ratio to no items {ratio:5.2f}"
                  f"  peak memory {peak / 2**20:6.1f} MiB  (client started: {'yes' if started else 'NO'})")
        qbtest.run("taskkill", "/f", "/im", CLIENT, timeout=60)
        qbtest.reg("delete", "HKCR\\qbbenchproto", "/f")
    print(f"ratio 100000 items / 20000 items: {times['100000 items'] / times['20000 items']:.2f}"
          "  (the quadratic loop: about 18)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
