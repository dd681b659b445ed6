"""Two cases whose first run fails, each its own way: Wine could not start the
program of one (qbtest.ProgramNotStarted), the other fails an ordinary check.
Both pass on the second run; scripts/test's self-check shows that such a first
run is not forgiven. With QB_STARTUP_ONLY=1 only the start-up failure is there,
and the retry is for it.

    QB_BIN_DIR=build/x86_64 PYTHONPATH=testing python3 testing/crash/mixed_probe.py -v
"""
import os
import pathlib
import subprocess
import unittest

import qbtest


class FirstRunFails(unittest.TestCase):
    def test_a_program_wine_cannot_start(self):
        qbtest.start(qbtest.binary("crashprobe.exe"), "startup", "crashprobe.startup-case.marker",
                     stdout=subprocess.DEVNULL).wait(60)

    @unittest.skipIf(os.environ.get("QB_STARTUP_ONLY") == "1", "only the start-up failure")
    def test_an_ordinary_check(self):
        marker = pathlib.Path("crashprobe.check-case.marker")
        first_run = not marker.exists()
        marker.touch()
        self.assertFalse(first_run, "the first run's check fails")


if __name__ == "__main__":
    unittest.main()
