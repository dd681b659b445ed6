"""The download job: callbacks, the "msg1:0" status message, the finished flag,
ending the client first and destroying the job during a download."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qbtest  # noqa: E402
from download_common import STARTED, UpdaterFolderTest, archive, md5  # noqa: E402


class DownloadJob(UpdaterFolderTest):
    def test_outcomes_and_their_reports(self):
        data = archive(3000)
        cases = [  # fault, expected digest, finished, events in order
            (None, md5(data), "1", ["downloaded"]),
            (None, "0" * 32, "0", ["downloaded", "pipe:msg1:0", "error:-5"]),
            ("no_length", md5(data), "0", ["pipe:msg1:0", "error:-1"]),
        ]
        for fault, digest, finished, events in cases:
            with self.subTest(fault=fault, digest=digest):
                self.setUp()
                (self.folder / "update.zip").write_bytes(b"old archive")
                server = self.serve(data)
                if fault:
                    server.add_fault(fault, method="HEAD")
                result = self.run_probe("job", server.url(), digest)
                self.assertEqual(result.values["finished"], finished, result.stdout)
                self.assertEqual(result.events, events)
                zip_path = self.folder / "update.zip"
                if finished == "1":
                    self.assertEqual(zip_path.read_bytes(), data)
                else:
                    self.assertFalse(zip_path.exists(), "the old archive must be removed first")
                self.assertIn("download thread start", result.messages())
                self.assertIn("downdload thread finish", result.messages())

    def test_forced_update_ends_the_client_first(self):
        client = self.folder / self.prog_name
        client.write_bytes(self.probe.read_bytes())
        process = qbtest.start(client, "idle", "120000", cwd=self.folder)
        self.addCleanup(process.kill)
        self.assertEqual(process.stdout.readline().strip(), STARTED.encode(), "the client did not start")
        data = archive(3000)
        server = self.serve(data)
        result = self.run_probe("job", server.url(), md5(data), "--forced", "-1")
        self.assertEqual(result.values["finished"], "1", result.stdout)
        self.assertIn("kill quor client success.", result.messages())
        process.wait(timeout=30)

    def test_user_stop_is_reported_like_a_failure(self):
        data = archive(2000000)
        server = self.serve(data)
        server.add_fault("drip", method="GET", chunk=2000, interval=0.05)
        result = self.run_probe("job", server.url(), md5(data), "--stop-after-ms", "2500")
        self.assertEqual(result.values["finished"], "0", result.stdout)
        self.assertEqual(result.events, ["pipe:msg1:0", "error:-7"])

    def test_destroying_the_job_during_a_download_reports_nothing(self):
        data = archive(2000000)
        server = self.serve(data)
        server.add_fault("drip", method="GET", chunk=2000, interval=0.05)
        result = self.run_probe("job", server.url(), md5(data), "--destroy-after-ms", "2500")
        self.assertEqual(result.events, [], result.stdout)
        self.assertLess(result.int("destroy_ms"), 5000)
        self.assertIn("downdload thread finish", result.messages())
        self.assertEqual(self.part_files(), [])


if __name__ == "__main__":
    unittest.main()
