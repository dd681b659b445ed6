"""A crashing program whose standard error is a full pipe that nobody reads: the
crash reporter's write blocks, and the reporter must still let the program end
with its exception code (Linux sees 5 for 0xc0000005) within seconds.

    blocked_report.py WINE CRASHPROBE
"""
import fcntl
import os
import subprocess
import sys

PIPE_SIZE = 4096
# Room left for Wine's own "wine: Unhandled page fault ..." line (about 130
# bytes), not for the reporter's line after it.
FILL = PIPE_SIZE - 160


def main(wine, probe):
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, PIPE_SIZE)
    process = subprocess.Popen([wine, probe, "full-stderr", str(FILL)], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=write_end)
    os.close(write_end)
    try:
        code = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        print("the program did not end while its crash report was blocked")
        return 1
    os.set_blocking(read_end, False)
    try:
        stderr = os.read(read_end, 2 * PIPE_SIZE)
    except BlockingIOError:
        stderr = b""
    reported = b"crash: exception" in stderr
    print(f"exit code {code}; crash line on standard error: {reported}; stderr tail {stderr[-200:]!r}")
    if reported:
        print("the report's write did not block: the pipe was not full")
        return 1
    return 0 if code == 5 else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
