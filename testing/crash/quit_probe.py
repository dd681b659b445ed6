"""A test host whose plug-in ends badly while the module shuts down at the quit
(QB_QUIT_PROBE: hang, abort, exit7; see quitprobe.cpp): leaving the host
through close_checked must fail the test.

    QB_QUIT_PROBE=abort QB_BIN_DIR=build/x86_64 PYTHONPATH=testing python3 testing/crash/quit_probe.py -v
"""
import unittest

import pepperhost
import qbtest


class QuitEndsBadly(unittest.TestCase):
    def test_the_host_is_left_through_close_checked(self):
        with pepperhost.PepperHost() as host:
            loaded = host.load(qbtest.binary("quitprobe.dll"))
            self.assertEqual(loaded.get("result"), 0, loaded)
            host.timeout = 5  # the wait for the quit: a hang is killed after it


if __name__ == "__main__":
    unittest.main()
