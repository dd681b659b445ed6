"""Damaged update archives through the real quorlaunch.exe: the installed client stays
byte for byte as it was and is started, the good entries are applied, and each failed
entry is logged with its name and code."""
import os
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

    def run_update(self, archive, preexec_fn=None, kept=()):
        """Runs the launcher on `archive`; returns its failure log lines. `kept`: files named
        like our temporary files that must still be there."""
        (self.dir / "update.zip").write_bytes(archive)
        before = set(self.starts())
        r = self.run_launcher("after-update", preexec_fn=preexec_fn)
        self.assertEqual(r.exit_code, 0)
        self.assertFalse((self.dir / "update.zip").exists())
        started = self.wait_for(lambda: {k: v for k, v in self.starts().items() if k not in before}, "client start")
        self.assertEqual(list(started.values()), ["after-update"])
        self.assertEqual(sorted(self.dir.rglob("~qb*")), sorted(self.dir / k for k in kept),
                         "temporary file left behind")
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
        # Plain sizes, and zip64 sizes that wrap the data's end round to its start.
        for wrap in (False, True):
            with self.subTest(wrap=wrap):
                if wrap:
                    self.tearDown()
                    self.setUp()
                archive, names = zipdamage.shared_header_bomb(wrap=wrap)
                failed = self.run_update(archive)
                self.assertEqual(failed, [b'extract failed: entry %d "%s" result 0x700\n' % (i, n.encode())
                                          for i, n in enumerate(names)])
                self.assertEqual([n for n in names if (self.dir / n).exists()], [])
                written = sum(p.stat().st_size for p in self.dir.rglob("*") if p.is_file())
                self.assertLess(written, 64 << 20)

    def test_jar_style_folders_and_streamed_entries_are_written(self):
        # Folders named with a separator at the end and no attributes, streamed entries with
        # each form of data descriptor.
        forms = [(True, False), (False, False), (True, True), (False, True)]
        entries = [zipdamage.streamed("META-INF/", b"", external=0),
                   zipdamage.Entry("lib\\", b"", method=0, external=0),
                   zipdamage.streamed(self.client, self.new_client, external=0)]
        entries += [zipdamage.streamed("res/form%d.dat" % i, b"form %d " % i * 500, form)
                    for i, form in enumerate(forms)]
        self.assertEqual(self.run_update(zipdamage.build(entries)), [])
        self.assertEqual((self.dir / self.client).read_bytes(), self.new_client)
        self.assertTrue((self.dir / "META-INF").is_dir())
        self.assertTrue((self.dir / "lib").is_dir())
        for i in range(len(forms)):
            self.assertEqual((self.dir / "res" / ("form%d.dat" % i)).read_bytes(), b"form %d " % i * 500)

    def test_prefixed_and_zip64_ended_archives_are_written(self):
        for number, options in enumerate([dict(prefix=b"MZ" + bytes(3000)), dict(zip64_end=True)]):
            with self.subTest(number=number):
                if number:
                    self.tearDown()
                    self.setUp()
                archive = zipdamage.build([zipdamage.Entry(self.client, self.new_client),
                                           zipdamage.streamed("res/skin.dat", b"new skin")], **options)
                self.assertEqual(self.run_update(archive), [])
                self.assertEqual((self.dir / self.client).read_bytes(), self.new_client)
                self.assertEqual((self.dir / "res" / "skin.dat").read_bytes(), b"new skin")

    def test_leftover_temporary_files_of_ours_are_removed(self):
        ours = ["~qb0123abcd.tmp", "~qb1f.tmp", "res/~qbdeadbeef.tmp", "res/~qb0.tmp"]
        others = ["~qbABCDEF01.tmp", "~qb0123abcd9.tmp", "~qb.tmp", "~qb0123abcd.tmp.keep", "x~qb0123abcd.tmp",
                  "~qbxyz.tmp", "plain/~qb00000001.tmp"]
        for name in ours + others:
            (self.dir / name).parent.mkdir(exist_ok=True)
            (self.dir / name).write_bytes(b"334 MB once")
        os.chmod(self.dir / "res" / "~qbdeadbeef.tmp", 0o444)
        (self.dir / "~qb00000000.tmp").mkdir()
        failed = self.run_update(zipdamage.build([zipdamage.Entry(self.client, self.new_client),
                                                  zipdamage.Entry("res/skin.dat", b"new skin")]),
                                 kept=[n for n in others if n.startswith("~qb")] + ["~qb00000000.tmp",
                                                                                   "plain/~qb00000001.tmp"])
        self.assertEqual(failed, [])
        self.assertEqual((self.dir / self.client).read_bytes(), self.new_client)
        for name in others:
            self.assertEqual((self.dir / name).read_bytes(), b"334 MB once", name)


if __name__ == "__main__":
    unittest.main()
