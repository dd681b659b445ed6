"""Arrival and removal notices as a host sees them: the simulated tablet sends the
system's device-change broadcasts to the hot-plug window of the test build."""
import re
import unittest

from test_pen_library import Run

DEVICE = "model 5\ninfo 42 16000 10000 8192\nserial SN123\n"


def env(run):
    return [line for line in run.lines if line.startswith("env connected=")]


class HotplugNoticeTest(unittest.TestCase):
    def test_tablet_plugged_in_after_a_failed_open_is_announced_and_opens(self):
        run = Run(DEVICE + "arrive 300\n", "init", "open", "5", "wait-env", "1", "15000", "window", "open", "5",
                  "close")
        self.assertEqual([r[0] for r in run.result("ZqOpen(5)")], [-2, 0])
        self.assertIn("window 1", run.lines)
        self.assertEqual(env(run), ["env connected=1 user=22"])
        waited = int(re.search(r"env calls 1 ms=(\d+)", "\n".join(run.lines)).group(1))
        self.assertGreaterEqual(waited, 300 + 1400 - 50, "the arrival waits 1.4 s before the callback")
        self.assertIn("notice arrival sent", run.log)

    def test_pulled_tablet_is_reported_once(self):
        script = DEVICE + "pen 2 10 10 0\nwait 200\nunplug\n"
        run = Run(script, "init", "open", "5", "wait-env", "1", "10000", "close", "sleep", "200")
        self.assertEqual(run.result("ZqOpen(5)")[0][0], 0)
        self.assertEqual(env(run), ["env connected=0 user=22"])
        self.assertIn("notice removal sent", run.log)


if __name__ == "__main__":
    unittest.main()
