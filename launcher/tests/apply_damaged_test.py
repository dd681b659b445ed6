"""Damaged update archives through the real quorlaunch.exe: the installed client stays
byte for byte as it was and is started, the good entries are applied, and each failed
entry is logged with its name and code."""
import unittest

import zipdamage
from launch_main_flow_test import LauncherCase


class DamagedUpdate(LauncherCase):
    def setUp(self):
        super().setUp()
        self.old_client = (self.dir / self.client).read_bytes()
        self.new_client = self.old_client + b"new build"
        (self.dir / "res").mkdir()
        (self.dir / "res" / "skin.dat").write_bytes(b"old skin")

    def run_update(self, archive, preexec_fn=None):
        """Runs the launcher on `archive`; returns its probe result and failure log lines."""
        (self.dir / "update.zip").write_bytes(archive)
        before = set(self.starts())
        r = self.run_launcher("after-update", preexec_fn=preexec_fn)
        self.assertEqual(r.exit_code, 0)
        self.assertFalse((self.dir / "update.zip").exists())
        started = self.wait_for(lambda: {k: v for k, v in self.starts().items() if k not in before}, "client start")
        self.assertEqual(list(started.values()), ["after-update"])
        self.assertEqual(list(self.dir.rglob("~qb*")), [], "temporary file left behind")
        return [line.split(b"] ", 1)[1] for line in r.stderr_lines() if b"extract failed" in line]

    def test_damaged_client_entry_keeps_the_old_client_and_applies_the_rest(self):
        for number, (kind, code) in enumerate(zipdamage.KINDS.items()):
            with self.subTest(kind=kind):
                if number:
                    self.tearDown()
                    self.setUp()
                limit = zipdamage.write_limit(len(self.new_client) // 2) if kind == "write failure" else None
                failed = self.run_update(zipdamage.build([
                    zipdamage.damaged(kind, self.client, self.new_client),
                    zipdamage.Entry("res/skin.dat", b"new skin"),
                    zipdamage.damaged(kind, "plugins/new.dll", self.new_client),
                ]), limit)
                self.assertEqual((self.dir / self.client).read_bytes(), self.old_client)
                self.assertEqual((self.dir / "res" / "skin.dat").read_bytes(), b"new skin")
                self.assertFalse((self.dir / "plugins").exists(), "folder of a failed entry left behind")
                self.assertEqual(failed, [b'extract failed: entry 0 "%s" result 0x%X\n' % (self.client.encode(), code),
                                          b'extract failed: entry 2 "plugins/new.dll" result 0x%X\n' % code])

    def test_entries_sharing_one_local_header_are_refused(self):
        archive, names = zipdamage.shared_header_bomb()
        failed = self.run_update(archive)
        self.assertEqual(failed, [b'extract failed: entry %d "%s" result 0x700\n' % (i, n.encode())
                                  for i, n in enumerate(names)])
        self.assertEqual([n for n in names if (self.dir / n).exists()], [])
        written = sum(p.stat().st_size for p in self.dir.rglob("*") if p.is_file())
        self.assertLess(written, 64 << 20)


if __name__ == "__main__":
    unittest.main()
