"""The ranged download engine against a local misbehaving HTTP server."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from download_common import UpdaterFolderTest, archive, httpserver, md5, qbtest

# curl's texts: a request ended by its time limit, and one the progress call stopped.
TIMEOUT = "Timeout was reached"
CALLBACK_ABORT = "Operation was aborted by an application callback"


class SuccessfulDownloads(UpdaterFolderTest):
    def test_range_texts_join_and_upper_case_digest(self):
        cases = {10: ["0-1", "2-3", "4-5", "6-9"], 7: ["0-0", "1-1", "2-2", "3-6"]}
        for length, ranges in cases.items():
            with self.subTest(length=length):
                self.setUp()
                data = archive(length, seed=length)
                server = self.serve(data)
                result = self.run_probe("engine", server.url(), md5(data).upper())
                self.assertEqual((result.int("start"), result.int("check")), (1, 1), result.stdout)
                self.assertEqual(sorted(server.ranges()), ["bytes=" + r for r in ranges])
                self.assertEqual(sorted(m for m in result.messages() if m.startswith("request renge: ")),
                                 sorted("request renge: " + r for r in ranges))
                self.assertIn("zip total size: %d" % length, result.messages())
                self.assertEqual((self.folder / "update.zip").read_bytes(), data)
                self.assertEqual(self.part_files(), [])
                self.assertFalse((self.folder / "update.td").exists())
                self.assertEqual(result.int("downloaded"), length)

    def test_stale_archive_is_replaced(self):
        data = archive(1000)
        (self.folder / "update.zip").write_bytes(b"stale archive")
        server = self.serve(data)
        result = self.run_probe("engine", server.url(), md5(data))
        self.assertEqual(result.int("check"), 1)
        self.assertEqual((self.folder / "update.zip").read_bytes(), data)

    def test_redirects_are_followed(self):
        data = archive(4000)
        server = self.serve(data)
        server.add_fault("redirect", path="/update.zip", to="/moved.zip")
        result = self.run_probe("engine", server.url("/update.zip"), md5(data))
        self.assertEqual(result.int("check"), 1, result.stdout)
        self.assertEqual((self.folder / "update.zip").read_bytes(), data)

    def test_cut_section_resumes_at_part_file_end(self):
        data = archive(1000)
        server = self.serve(data)
        server.add_fault("cut", method="GET", range_from=500, after=100, times=1)
        result = self.run_probe("engine", server.url(), md5(data))
        self.assertEqual((result.int("start"), result.int("check")), (1, 1), result.stdout)
        self.assertIn("Transferred a partial file, need reTry", result.messages())
        self.assertIn("request renge: 600-749", result.messages())
        self.assertIn("bytes=600-749", server.ranges())
        self.assertEqual(result.int("downloaded"), 1000)


class FailedDownloads(UpdaterFolderTest):
    def test_section_cut_three_times_is_short(self):
        data = archive(1000)
        server = self.serve(data)
        server.add_fault("cut", method="GET", range_from=(500, 750), after=40, times=3)
        result = self.run_probe("engine", server.url(), md5(data))
        self.assertEqual(result.int("start"), -4, result.stdout)
        self.assertEqual([r for r in server.ranges() if r >= "bytes=5" and r < "bytes=75"],
                         ["bytes=500-749", "bytes=540-749", "bytes=580-749"])
        self.assertIn("tempFile size is not enough. want size: 250  actual size: 120", result.messages())
        self.assertEqual(self.part_files(), [])

    def test_ignored_range_fails_the_digest(self):
        data = archive(1000)
        server = self.serve(data)
        server.add_fault("ignore_range", method="GET")
        result = self.run_probe("engine", server.url(), md5(data))
        self.assertEqual((result.int("start"), result.int("check")), (1, -5), result.stdout)
        self.assertTrue(result.lines("zip file md5: "))
        self.assertEqual(result.int("downloaded"), 0)
        self.assertFalse((self.folder / "update.td").exists())
        self.assertFalse((self.folder / "update.zip").exists())

    def test_missing_length_and_lengths_out_of_range(self):
        cases = [("no_length", {}, "-1"), ("fake_length", {"length": 2 ** 31}, str(2 ** 31)),
                 ("fake_length", {"length": 3}, "3")]
        for kind, options, logged in cases:
            with self.subTest(kind=kind, **options):
                self.setUp()
                server = self.serve(archive(1000))
                server.add_fault(kind, method="HEAD", **options)
                result = self.run_probe("engine", server.url(), "00")
                self.assertEqual(result.int("start"), -1, result.stdout)
                self.assertIn("zip total size: " + logged, result.messages())
                self.assertEqual(server.ranges(), [])

    def test_unreachable_server(self):
        url = "http://127.0.0.1:%d/update.zip" % httpserver.closed_port()
        result = self.run_probe("engine", url, "00")
        self.assertEqual(result.int("start"), -1)
        self.assertEqual(len(result.lines("get content leagth error, strerr: ")), 3)
        self.assertIn("zip total size: 0", result.messages())

    def test_silent_length_request_is_bounded(self):
        server = self.serve(archive(1000))
        server.add_fault("stall_headers", method="HEAD", seconds=120)
        result = self.run_probe("engine", server.url(), "00")
        self.assertEqual(result.int("start"), -1)
        # Each attempt ends at its own limit (10 s), long before the server's 120 s.
        self.assertEqual(len(result.lines("get content leagth error, strerr: " + TIMEOUT)), 3, result.log)
        self.assertLess(result.int("start_ms"), 3 * 10000 + 60000)

    def test_watchdog_ends_a_silent_download(self):
        data = archive(1000)
        server = self.serve(data)
        server.add_fault("stall", method="GET", seconds=120)
        result = self.run_probe("engine", server.url(), md5(data))
        self.assertEqual(result.int("start"), -4, result.stdout)
        self.assertIn("check no data get duration 5s, exit download thread", result.messages())
        self.assertEqual(len(result.lines("finish error, strerr: ")), 4)
        # The watchdog's 5 s plus a margin; the server would stay silent for 120 s.
        self.assertLess(result.int("start_ms"), 5000 + 55000)
        self.assertEqual(self.part_files(), [])

    def test_watchdog_ends_a_download_whose_data_stops_midway(self):
        data = archive(200000)
        server = self.serve(data)
        server.add_fault("stall", method="GET", range_from=100000, after=20000, seconds=120)
        result = self.run_probe("engine", server.url(), md5(data))
        self.assertEqual(result.int("start"), -4, result.stdout)
        self.assertIn("check no data get duration 5s, exit download thread", result.messages())
        self.assertIn("tempFile size is not enough. want size: 50000  actual size: 20000", result.messages())
        self.assertGreater(result.int("start_ms"), 4500)
        self.assertLess(result.int("start_ms"), 5000 + 55000)
        self.assertEqual(self.part_files(), [])

    def stop_when(self, server, ready, *args):
        """Runs the probe and stops its download once `ready()` holds (the thing the
        stop must interrupt has begun)."""
        stop = self.folder / "stop_now"
        process = self.start_probe("engine", server.url(), *args, "--stop-on-file", qbtest.unix_to_windows(stop))
        deadline = time.monotonic() + 120
        while not ready() and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(ready(), "the download did not get that far")
        stop.write_text("stop")
        return self.finish_probe(process)

    def test_stop_during_the_length_request_ends_it_at_once(self):
        server = self.serve(archive(1000))
        server.add_fault("stall_headers", method="HEAD", seconds=120)
        result = self.stop_when(server, lambda: server.ranges("HEAD"), "00")
        self.assertEqual(result.int("start"), -7, result.stdout)
        # Ended by the stop through the progress call, not by the request's 10 s limit.
        self.assertIn("get content leagth error, strerr: " + CALLBACK_ABORT, result.messages())
        self.assertFalse(result.lines(TIMEOUT), result.log)
        self.assertLess(result.int("stop_ms"), 60000)  # a hang guard: the server is silent for 120 s
        self.assertEqual(len(server.ranges("HEAD")), 1)  # no further attempt
        self.assertEqual(server.ranges(), [])
        self.assertIn("download stopped during the length request", result.messages())

    def test_user_stop_keeps_part_files(self):
        data = archive(2000000)
        server = self.serve(data)
        server.add_fault("drip", method="GET", chunk=2000, interval=0.05)
        every_part = ["update.td0", "update.td1", "update.td2", "update.td3"]
        result = self.stop_when(server, lambda: self.part_files() == every_part, md5(data))
        self.assertEqual(result.int("start"), -7, result.stdout)
        self.assertLess(result.int("stop_ms"), 60000)  # a hang guard: the drip lasts minutes on a busy machine
        self.assertIn("stop download avtive by user", result.messages())
        self.assertEqual(self.part_files(), every_part)

    def test_locked_joined_file(self):
        data = archive(1000)
        server = self.serve(data)
        result = self.run_probe("engine", server.url(), md5(data), "--lock-td")
        self.assertEqual(result.values.get("locked"), "1")
        self.assertEqual(result.int("start"), -2, result.stdout)
        self.assertEqual(self.part_files(), [])

    def test_rename_that_fails_is_no_verified_download(self):
        data = archive(1000)
        server = self.serve(data)
        result = self.run_probe("engine", server.url(), md5(data), "--lock-zip")
        self.assertEqual(result.values.get("zip_locked"), "1")
        self.assertEqual(result.int("start"), 1)
        self.assertEqual(result.int("check"), -3, result.stdout)
        self.assertTrue(result.lines("rename to update.zip failed, error["))
        # The joined file is gone, the locked old archive is untouched and nothing else is left.
        self.assertFalse((self.folder / "update.td").exists())
        self.assertEqual((self.folder / "update.zip").read_bytes(), b"")
        self.assertEqual(self.part_files(), [])
        self.assertEqual(result.int("downloaded"), 0)

    def test_part_file_that_cannot_be_opened_for_joining(self):
        data = archive(1000)
        server = self.serve(data)
        result = self.run_probe("engine", server.url(), md5(data), "--lock-part")
        self.assertEqual(result.values.get("part_locked"), "1")
        self.assertEqual(result.int("start"), -3, result.stdout)
        self.assertTrue(result.lines("open file failed. [" + qbtest.unix_to_windows(self.folder / "update.td0")))
        self.assertFalse((self.folder / "update.td").exists())
        self.assertFalse((self.folder / "update.zip").exists())
        self.assertEqual(self.part_files(), ["update.td0"])  # the locked one only

    def test_retry_starts_every_section_from_zero(self):
        data = archive(1000)
        server = self.serve(data)
        server.add_fault("cut", method="GET", range_from=(500, 750), after=40, times=3)
        result = self.run_probe("engine", server.url(), md5(data), "--runs", "2")
        self.assertEqual([run["start"] for run in result.runs], ["-4", "1"], result.stdout)
        self.assertEqual(result.runs[1]["check"], "1")
        self.assertEqual(sorted(server.ranges()[-4:]),
                         ["bytes=0-249", "bytes=250-499", "bytes=500-749", "bytes=750-999"])
        self.assertEqual((self.folder / "update.zip").read_bytes(), data)


if __name__ == "__main__":
    unittest.main()
