#!/usr/bin/env python3
"""Start-up time of the real quorlaunch.exe with many enabled <Item> arguments: no
items, 20000 and 100000 (distinct names, so each one is appended), the best of three
runs each. Prints each time and its ratio to the run without items, and the ratio of
the 100000-item time to the 20000-item time (a loop that searched the whole parameters
for every name took 1.3 s and 24 s, a ratio of about 18).

    bash scripts/bench launch_args"""
import shutil
import sys
import time

import qbtest

CLIENT = "qbbenchclient.exe"
COUNTS = (0, 20000, 100000)
RUNS = 3


def config(count):
    items = "".join(f'<Item Name="-opt{i:06d}" Value="true"/>' for i in range(count))
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<Config><ProgName>{CLIENT}</ProgName>'
            f"<Protocol>qbbenchproto</Protocol><Pipe>qbbenchpipe</Pipe><Args>{items}</Args></Config>\n")


def client_started(folder, before):
    return set(folder.glob(CLIENT[:-4] + ".start.*.txt")) - before


def run_once(folder, count):
    """Seconds from the launcher's start to its end, and whether it started the client."""
    # The client of the run before is ended first: the launcher would wait for it.
    qbtest.run("taskkill", "/f", "/im", CLIENT, timeout=60)
    before = set(folder.glob(CLIENT[:-4] + ".start.*.txt"))
    start = time.monotonic()
    qbtest.run(folder / "quorlaunch.exe", "--no-window", timeout=600)
    elapsed = time.monotonic() - start
    deadline = time.monotonic() + 10
    while not client_started(folder, before) and time.monotonic() < deadline:
        time.sleep(0.2)
    return elapsed, bool(client_started(folder, before))


def main():
    with qbtest.TempDir() as folder:
        shutil.copy(qbtest.binary("quorlaunch.exe"), folder / "quorlaunch.exe")
        shutil.copy(qbtest.binary("fakeclient.exe"), folder / CLIENT)
        (folder / (CLIENT[:-4] + ".ini")).write_text("lifetime=20\n")
        times = {}
        for count in COUNTS:
            (folder / "ProductConfig.xml").write_text(config(count), encoding="utf-8")
            runs = [run_once(folder, count) for _ in range(RUNS)]
            times[count] = min(t for t, _ in runs)
            started = all(s for _, s in runs)
            ratio = times[count] / times[0]
            print(f"{count:6d} items: {times[count]:6.3f} s  ratio to no items {ratio:5.2f}"
                  f"  (client started: {'yes' if started else 'NO'})")
        qbtest.run("taskkill", "/f", "/im", CLIENT, timeout=60)
        qbtest.reg("delete", "HKCR\\qbbenchproto", "/f")
    print(f"ratio 100000 items / 20000 items: {times[100000] / times[20000]:.2f}  (the quadratic loop: about 18)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
