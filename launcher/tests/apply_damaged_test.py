"""Damaged update archives through the real quorlaunch.exe: the installed client stays
byte for byte as it was and is started, the good entries are applied, and each failed
entry is logged with its name and code."""
import os
import shutil
import subprocess
import unittest

import qbtest
import zipdamage
from launch_main_flow_test import LauncherCase, binary

DIRECTORY_LINE = b"extract failed: central directory does not match its end record, no entry written\n"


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

    def fresh(self, number):
        if number:
            self.tearDown()
            self.setUp()

    def three_entries(self):
        return [zipdamage.Entry(self.client, self.new_client), zipdamage.Entry("res/skin.dat", b"new skin"),
                zipdamage.Entry("plugins/new.dll", self.new_client)]

    def assert_nothing_installed(self):
        self.assertEqual((self.dir / self.client).read_bytes(), self.old_client)
        self.assertEqual((self.dir / "res" / "skin.dat").read_bytes(), b"old skin")
        self.assertFalse((self.dir / "plugins").exists())

    def test_end_records_declaring_another_directory_keep_every_installed_file(self):
        for number, (kind, (options, listed)) in enumerate(zipdamage.DIRECTORY_KINDS.items()):
            with self.subTest(kind=kind):
                self.fresh(number)
                names = [self.client.encode(), b"res/skin.dat", b"plugins/new.dll"]
                failed = self.run_update(zipdamage.build(self.three_entries(), **options))
                self.assert_nothing_installed()
                # Records past the true ones cannot be reached.
                entries = [b'extract failed: entry %d "%s" result 0x%X\n' % (
                    i, names[i] if i < 3 else b"", 0x700 if i < 3 else 0x800) for i in range(listed)]
                self.assertEqual(failed, [DIRECTORY_LINE] + entries)

    def test_locator_outside_the_search_window_moves_no_directory(self):
        entries = self.three_entries()[:2]
        failed = self.run_update(zipdamage.locator_outside_the_window(entries, "plugins/new.dll", b"P" * 600))
        self.assertEqual(failed, [b'extract failed: entry 2 "plugins/new.dll" result 0x700\n'])
        self.assertEqual((self.dir / self.client).read_bytes(), self.new_client)
        self.assertEqual((self.dir / "res" / "skin.dat").read_bytes(), b"new skin")
        self.assertFalse((self.dir / "plugins").exists())

    def test_archives_as_common_tools_write_them_are_written(self):
        for number, layout in enumerate(zipdamage.tool_layouts({})):
            with self.subTest(layout=layout):
                self.fresh(number)
                entries, options = zipdamage.tool_layouts({self.client: self.new_client,
                                                           "res/skin.dat": b"new skin"})[layout]
                self.assertEqual(self.run_update(zipdamage.build(entries, **options)), [])
                self.assertEqual((self.dir / self.client).read_bytes(), self.new_client)
                self.assertEqual((self.dir / "res" / "skin.dat").read_bytes(), b"new skin")

    def test_installed_file_in_use_or_read_only_keeps_its_bytes(self):
        for number, state in enumerate(["held open", "read-only"]):
            with self.subTest(state=state):
                self.fresh(number)
                skin = self.dir / "res" / "skin.dat"
                holder = None
                if state == "held open":
                    holder = qbtest.start(binary("apply_helper.exe"), "hold", qbtest.unix_to_windows(skin), "300000",
                                          stdout=subprocess.DEVNULL)
                    self.addCleanup(qbtest.stop, holder)
                    self.wait_for(lambda: (self.dir / "res" / "skin.dat.held").exists(), "holder")
                else:
                    os.chmod(skin, 0o444)
                failed = self.run_update(zipdamage.build(self.three_entries()), kept=[])
                if holder:
                    qbtest.stop(holder)
                self.assertEqual(failed, [b'extract failed: entry 1 "res/skin.dat" result 0x200\n'])
                self.assertEqual(skin.read_bytes(), b"old skin")
                self.assertEqual((self.dir / self.client).read_bytes(), self.new_client)
                self.assertEqual((self.dir / "plugins" / "new.dll").read_bytes(), self.new_client)

    def test_disk_that_fills_up_during_an_entry_keeps_the_old_file(self):
        new_client = os.urandom(1 << 20)
        archive = zipdamage.build([zipdamage.Entry(self.client, new_client), zipdamage.Entry("res/skin.dat", b"new skin")])
        used = sum(p.stat().st_size for p in self.dir.rglob("*") if p.is_file())
        disk = zipdamage.SmallDisk(self.dir / "disk", used + len(archive) + (8 << 20))
        if not disk.mounted:
            self.skipTest("no tmpfs can be mounted here")
        home = self.dir
        try:
            # The whole launcher folder on the small disk, which the archive and a filler
            # fill up to 256 KiB.
            for p in list(home.iterdir()):
                if p != disk.folder:
                    (shutil.copytree if p.is_dir() else shutil.copy2)(p, disk.folder / p.name)
            self.dir, self.launcher = disk.folder, disk.folder / "quorlaunch.exe"
            disk.fill(len(archive) + (256 << 10))
            failed = self.run_update(archive)
            self.assertEqual(failed, [b'extract failed: entry 0 "%s" result 0x400\n' % self.client.encode()])
            self.assertEqual((self.dir / self.client).read_bytes(), self.old_client)
            self.assertEqual((self.dir / "res" / "skin.dat").read_bytes(), b"new skin")
        finally:
            subprocess.run([qbtest.WINE, "taskkill", "/f", "/im", self.client], capture_output=True, timeout=60)
            self.dir, self.launcher = home, home / "quorlaunch.exe"
            disk.unmount()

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
