"""The qbtest helpers raise for a program that crashed, aborted or never started,
with its output kept, whichever way a test ran it. Run by scripts/test's
self-check (its crashes land in the crash log on purpose).

    QB_BIN_DIR=build/x86_64 PYTHONPATH=testing python3 testing/crash/qbtest_check.py
"""
import subprocess
import time
import unittest

import qbtest


class RaisesForTheWayItEnded(unittest.TestCase):
    # (mode, how the program is run, what is raised, text of the report)
    CASES = [
        ("crash", "run", qbtest.ProgramCrashed, "crash: exception 0xc0000005 at crashprobe.exe+0x"),
        ("crash", "start", qbtest.ProgramCrashed, "crash: exception 0xc0000005 at crashprobe.exe+0x"),
        ("crash", "stop", qbtest.ProgramCrashed, "crash: exception 0xc0000005 at crashprobe.exe+0x"),
        # stopped the moment it printed its last line, just before it crashes: the
        # reporter's full line, or its "could not attach" line after a kill
        ("crash", "stop at once", qbtest.ProgramCrashed, "crash: exception "),
        ("abort", "run", qbtest.ProgramCrashed, "terminate called"),
        ("startup", "start", qbtest.ProgramNotStarted, "wine: failed to start"),
    ]

    def wait_until_ended(self, process, seconds):
        deadline = time.monotonic() + seconds
        while process.poll() is None:
            self.assertLess(time.monotonic(), deadline, "the program did not end")
            time.sleep(0.1)

    def test_each_way_a_program_ends_badly_raises(self):
        probe = qbtest.binary("crashprobe.exe")
        for mode, how, raised, text in self.CASES:
            with self.subTest(mode=mode, how=how), qbtest.TempDir() as folder:
                marker = qbtest.unix_to_windows(folder / "marker")
                with self.assertRaises(raised) as caught:
                    if how == "run":
                        qbtest.run(probe, mode, marker, timeout=60)
                    elif how == "start":
                        qbtest.start(probe, mode, marker, stdout=subprocess.DEVNULL).wait(60)
                    elif how == "stop":
                        process = qbtest.start(probe, mode, marker, stdout=subprocess.DEVNULL)
                        self.wait_until_ended(process, 60)
                        qbtest.stop(process)
                    else:
                        process = qbtest.start(probe, mode, marker)
                        self.assertTrue(process.stdout.readline().startswith(b"crashprobe: writing"))
                        qbtest.stop(process)
                self.assertIn(text, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
