"""The update cycle end to end: updater, launcher and stand-in clients in the run's
Wine prefix, the updater's window worked through its pages."""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import qbtest  # noqa: E402
import update_cycle  # noqa: E402
from update_cycle import Cycle, tree_snapshot  # noqa: E402

ARTIFACTS = qbtest.BIN_DIR / "artifacts" / "cycle"


def installed_files(cycle):
    """The installation less the updater's own folder and the stand-ins' records."""
    snapshot = tree_snapshot(cycle.install)
    return {name: digest for name, digest in snapshot.items()
            if not name.startswith("temp/") and ".start." not in name and ".msg." not in name}


class UpdateCycleTest(unittest.TestCase):
    def make_cycle(self, **options):
        cycle = Cycle(say=print, artifacts=ARTIFACTS / self._testMethodName, **options)
        self.addCleanup(cycle.close)
        cycle.prepare()
        return cycle

    def test_forced_update_is_unpacked_by_the_updater_and_reported(self):
        cycle = self.make_cycle(language="en", forced=1)
        cycle.serve()
        cycle.start_lu_server()
        cycle.start_old_client()
        starts = len(cycle.client_starts())
        cycle.start_updater(extract_path=cycle.win_install)
        cycle.download()
        self.assertEqual(cycle.restart(), 0)
        params = cycle.wait_for_new_client(starts)
        cycle.verify_applied(params)
        cycle.wait_for(lambda: b"msg1:1" in cycle.lu_messages(), 90, '"msg1:1" on the LU_ pipe')
        self.assertEqual(cycle.lu_messages(), [b"msg1:1"])

    def test_cut_download_fails_leaves_installation_then_retry_succeeds(self):
        cycle = self.make_cycle(language="cn")
        # The first section is cut three times (its resumes included): one failed run,
        # then the retry succeeds.
        first_section = (0, len(cycle.build_archive()) // 4)
        cycle.serve(faults=[("cut", {"method": "GET", "range_from": first_section, "after": 100, "times": 3})])
        cycle.start_old_client()
        before = installed_files(cycle)
        starts = len(cycle.client_starts())
        cycle.start_updater()
        cycle.download(expect_failure=True)
        self.assertEqual(installed_files(cycle), before)
        cycle.retry()
        cycle.window.wait_for_page(("finished",), timeout=180)
        self.assertEqual(cycle.restart(), 0)
        cycle.verify_applied(cycle.wait_for_new_client(starts))

    def test_wrong_digest_leaves_installation_as_it_was(self):
        cycle = self.make_cycle(language="cn")
        cycle.serve()
        cycle.start_lu_server()
        cycle.start_old_client()
        before = installed_files(cycle)
        starts = len(cycle.client_starts())
        cycle.start_updater(md5="0" * 32)
        cycle.download(expect_failure=True)
        self.assertEqual(update_cycle.windriver.drive("key", update_cycle.windriver.MAIN_CLASS, "esc").returncode, 0)
        self.assertEqual(cycle.updater.wait(timeout=60), 0)
        self.assertEqual(installed_files(cycle), before)
        self.assertEqual(len(cycle.client_starts()), starts, "a client was started")
        self.assertFalse((cycle.temp / "update.zip").exists())
        cycle.wait_for(lambda: b"msg1:0" in cycle.lu_messages(), 90, '"msg1:0" on the LU_ pipe')


if __name__ == "__main__":
    unittest.main()
