"""Pen reports at 1000 per second for 10 s through the simulated tablet into the
data callback of the pen library's test build: lost records and the latency from
the library's read of a report to its callback (goal: 0 lost, p99 under 2 ms).
    bash scripts/bench pen_stream"""
import sys

import qbtest

COUNT, RATE = 10000, 1000


def main():
    with qbtest.TempDir() as folder:
        script = folder / "tablet.txt"
        script.write_text(f"model 5\ninfo 1 65535 65535 8192\nserial BENCH\nrate {RATE}\n"
                          f"pens {COUNT} 2 1 100 1 0 0\n")
        log = folder / "tablet.log"
        env = {"HIDSIM_SCRIPT": qbtest.unix_to_windows(script), "HIDSIM_LOG": qbtest.unix_to_windows(log)}
        done = qbtest.run(qbtest.binary("penhost.exe"), qbtest.unix_to_windows(qbtest.binary("zq_sdk_sim.dll")),
                          "init", "open", "5", "wait-data", str(COUNT), str(COUNT * 1000 // RATE + 10000), "close",
                          env=env, timeout=180)
        reads = {}
        for line in log.read_text().splitlines():
            words = line.split()
            if words[0] == "read" and words[1] == "3":
                data = bytes.fromhex(words[3])
                reads[data[4] | data[5] << 8] = int(words[2])
        latencies = []
        for line in done.stdout.decode(errors="replace").splitlines():
            if line.startswith("data state="):
                fields = dict(kv.split("=", 1) for kv in line.split()[1:])
                x = int(fields["x"])
                if x in reads:
                    latencies.append((int(fields["t"]) - reads.pop(x)) / 1000.0)
    if not latencies:
        print("pen stream: no records reached the callback")
        return 1
    latencies.sort()
    lost = COUNT - len(latencies)
    p50 = latencies[len(latencies) // 2]
    p99 = latencies[min(len(latencies) - 1, len(latencies) * 99 // 100)]
    print(f"pen stream: {COUNT} reports at {RATE}/s, {len(latencies)} reached the data callback")
    print(f"lost records: {lost}  (goal 0)")
    print(f"read-to-callback latency: p50 {p50:.3f} ms, p99 {p99:.3f} ms, max {latencies[-1]:.3f} ms")
    print(f"ratio p99 / goal 2 ms: {p99 / 2.0:5.2f}  (goal < 1)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
