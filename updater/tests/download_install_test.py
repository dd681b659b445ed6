"""The install step and the zip extraction library (zlib.dll) it loads."""
import datetime
import io
import os
import shutil
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qbtest  # noqa: E402
import zipdamage  # noqa: E402
from download_common import STARTED, ProbeResult, UpdaterFolderTest, archive, written_text  # noqa: E402


def make_zip(entries):
    """entries: list of (name, bytes or None for a folder entry)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, b"" if data is None else data)
    return buffer.getvalue()


def log_seconds(line):
    """The time of an updater log line ("2026-12-15 16:11:05,684|...") in seconds."""
    return datetime.datetime.strptime(line.split("|", 1)[0], "%Y-%m-%d %H:%M:%S,%f").timestamp()


class InstallFolderTest(UpdaterFolderTest):
    def setUp(self):
        super().setUp()
        shutil.copy(qbtest.binary("zlib.dll"), self.folder / "zlib.dll")

    def files_below(self, root):
        return sorted(str(p.relative_to(root)).replace(os.sep, "/") for p in root.rglob("*") if p.is_file())


class ZipExtraction(InstallFolderTest):
    def extract(self, data, dest):
        (self.folder / "archive.zip").write_bytes(data)
        result = self.run_probe("extract", qbtest.unix_to_windows(self.folder / "archive.zip"),
                                qbtest.unix_to_windows(dest))
        return result.int("extract")

    def test_good_entries_are_written_below_the_folder(self):
        dest = self.folder / "out" / "dest"
        entries = [("readme.txt", b"top"), ("bin/", None), ("bin/tool.dll", b"\x00\x01" * 70000),
                   ("a\\b\\c.txt", b"backslashes"), ("\u4e2d\u6587/\u540d.txt", b"utf-8 name"),
                   ("./dot/x.txt", b"dot step"), ("empty.txt", b"")]
        self.assertEqual(self.extract(make_zip(entries), dest), 0)
        self.assertEqual(self.files_below(dest), sorted(
            ["readme.txt", "bin/tool.dll", "a/b/c.txt", "\u4e2d\u6587/\u540d.txt", "dot/x.txt", "empty.txt"]))
        self.assertEqual((dest / "bin" / "tool.dll").read_bytes(), b"\x00\x01" * 70000)
        self.assertEqual((dest / "a" / "b" / "c.txt").read_bytes(), b"backslashes")

    def test_hostile_names_never_leave_the_folder(self):
        dest = self.folder / "out" / "dest"
        drive_c = qbtest.prefix() / "drive_c"
        hostile = ["../up1.txt", "..\\up2.txt", "sub/../../up3.txt", "sub\\..\\..\\up4.txt",
                   "/abs_qbtest1.txt", "\\abs_qbtest2.txt", "C:/drive_qbtest1.txt", "C:drive_qbtest2.txt",
                   "C:\\drive_qbtest3.txt", "../", ".. /up5.txt", ".../up6.txt", "ok.txt:stream",
                   "sub/..", "//server/share/x.txt"]
        entries = [(name, b"evil") for name in hostile] + [("inside.txt", b"fine")]
        self.assertEqual(self.extract(make_zip(entries), dest), len(hostile))
        self.assertEqual(self.files_below(self.folder / "out"), ["dest/inside.txt"])
        for name in ("abs_qbtest1.txt", "abs_qbtest2.txt", "drive_qbtest1.txt", "drive_qbtest2.txt",
                     "drive_qbtest3.txt"):
            self.assertFalse((drive_c / name).exists(), name)
            self.assertFalse(os.path.exists("/" + name), name)
        self.assertFalse([p for p in self.folder.rglob("up*.txt")])

    def test_existing_read_only_file_is_replaced_and_bad_archive_refused(self):
        dest = self.folder / "dest"
        dest.mkdir()
        target = dest / "app.exe"
        target.write_bytes(b"old")
        os.chmod(target, 0o444)
        self.assertEqual(self.extract(make_zip([("app.exe", b"new")]), dest), 0)
        self.assertEqual(target.read_bytes(), b"new")
        self.assertEqual(self.extract(b"this is no zip archive", dest), -1)


class DamagedArchives(InstallFolderTest):
    """Damaged entries are counted as not written and leave the installed file as it was."""

    def extract(self, data, dest, **kwargs):
        (self.folder / "archive.zip").write_bytes(data)
        return self.run_probe("extract", qbtest.unix_to_windows(self.folder / "archive.zip"),
                              qbtest.unix_to_windows(dest), **kwargs)

    def test_damaged_entry_keeps_the_old_file_and_the_good_entry_is_written(self):
        old = archive(300000, seed=1)
        new = archive(400000, seed=2)
        for kind in zipdamage.KINDS:
            with self.subTest(kind=kind):
                dest = self.folder / kind.replace(" ", "_")
                (dest / "bin").mkdir(parents=True)
                (dest / "bin" / "app.exe").write_bytes(old)
                (dest / "skin.dat").write_bytes(b"old skin")
                data = zipdamage.build([zipdamage.damaged(kind, "bin/app.exe", new),
                                        zipdamage.Entry("skin.dat", b"new skin"),
                                        zipdamage.damaged(kind, "fresh/new.exe", new)])
                limit = zipdamage.write_limit(len(new) // 2) if kind == "write failure" else None
                result = self.extract(data, dest, preexec_fn=limit)
                self.assertEqual(result.int("extract"), 2)
                self.assertEqual((dest / "bin" / "app.exe").read_bytes(), old)
                self.assertEqual((dest / "skin.dat").read_bytes(), b"new skin")
                # No temporary file and no folder made for the entry that failed.
                self.assertEqual(sorted(str(p.relative_to(dest)) for p in dest.rglob("*")),
                                 ["bin", "bin/app.exe", "skin.dat"])

    def installed(self, dest):
        """An installed folder: bin/app.exe and skin.dat; returns the old app.exe."""
        old = archive(300000, seed=1)
        (dest / "bin").mkdir(parents=True)
        (dest / "bin" / "app.exe").write_bytes(old)
        (dest / "skin.dat").write_bytes(b"old skin")
        return old

    def test_end_records_declaring_another_directory_keep_every_installed_file(self):
        new = archive(400000, seed=2)
        entries = [zipdamage.Entry("bin/app.exe", new), zipdamage.Entry("skin.dat", b"new skin"),
                   zipdamage.Entry("fresh/new.exe", new)]
        for kind, (options, _) in zipdamage.DIRECTORY_KINDS.items():
            with self.subTest(kind=kind):
                dest = self.folder / kind.replace(" ", "_").replace(",", "")
                old = self.installed(dest)
                self.assertEqual(self.extract(zipdamage.build(entries, **options), dest).int("extract"), -1)
                self.assertEqual((dest / "bin" / "app.exe").read_bytes(), old)
                self.assertEqual((dest / "skin.dat").read_bytes(), b"old skin")
                self.assertEqual(sorted(str(p.relative_to(dest)) for p in dest.rglob("*")),
                                 ["bin", "bin/app.exe", "skin.dat"])

    def test_locator_outside_the_search_window_moves_no_directory(self):
        dest = self.folder / "dest"
        self.installed(dest)
        new = archive(400000, seed=2)
        data = zipdamage.locator_outside_the_window(
            [zipdamage.Entry("bin/app.exe", new), zipdamage.Entry("skin.dat", b"new skin")], "fresh/new.exe",
            b"P" * 600)
        self.assertEqual(self.extract(data, dest).int("extract"), 1)
        self.assertEqual((dest / "bin" / "app.exe").read_bytes(), new)
        self.assertEqual((dest / "skin.dat").read_bytes(), b"new skin")
        self.assertFalse((dest / "fresh").exists())

    def test_archives_as_common_tools_write_them_are_written(self):
        files = {"bin/app.exe": archive(400000, seed=2), "skin.dat": b"new skin"}
        for layout, (entries, options) in zipdamage.tool_layouts(files).items():
            with self.subTest(layout=layout):
                dest = self.folder / layout.replace(" ", "_")
                self.installed(dest)
                self.assertEqual(self.extract(zipdamage.build(entries, **options), dest).int("extract"), 0)
                self.assertEqual(self.files_below(dest), sorted(files))
                for name, data in files.items():
                    self.assertEqual((dest / name).read_bytes(), data)

    def test_installed_file_in_use_keeps_its_bytes_and_a_read_only_one_is_replaced(self):
        new = archive(400000, seed=2)
        data = zipdamage.build([zipdamage.Entry("bin/app.exe", new), zipdamage.Entry("skin.dat", b"new skin")])
        for state in ("held open", "read-only"):
            with self.subTest(state=state):
                dest = self.folder / state.replace(" ", "_")
                old = self.installed(dest)
                app = dest / "bin" / "app.exe"
                holder = None
                if state == "held open":
                    holder = qbtest.start(qbtest.binary("apply_helper.exe"), "hold", qbtest.unix_to_windows(app),
                                          "300000", stdout=subprocess.DEVNULL)
                    self.addCleanup(qbtest.stop, holder)
                    for _ in range(600):
                        if (dest / "bin" / "app.exe.held").exists():
                            break
                        time.sleep(0.1)
                    self.assertTrue((dest / "bin" / "app.exe.held").exists(), "holder did not start")
                else:
                    os.chmod(app, 0o444)
                result = self.extract(data, dest).int("extract")
                if holder:
                    qbtest.stop(holder)
                    (dest / "bin" / "app.exe.held").unlink()
                self.assertEqual((result, app.read_bytes()), (1, old) if holder else (0, new))
                self.assertEqual((dest / "skin.dat").read_bytes(), b"new skin")
                self.assertEqual(self.files_below(dest), ["bin/app.exe", "skin.dat"])

    def test_disk_that_fills_up_during_an_entry_keeps_the_old_file(self):
        new = os.urandom(1 << 20)
        data = zipdamage.build([zipdamage.Entry("bin/app.exe", new), zipdamage.Entry("skin.dat", b"new skin")])
        disk = zipdamage.SmallDisk(self.folder / "disk", 4 << 20)
        if not disk.mounted:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(disk.unmount)
        dest = disk.folder / "dest"
        old = self.installed(dest)
        disk.fill(256 << 10)
        self.assertEqual(self.extract(data, dest).int("extract"), 1)
        self.assertEqual((dest / "bin" / "app.exe").read_bytes(), old)
        self.assertEqual((dest / "skin.dat").read_bytes(), b"new skin")
        self.assertEqual(self.files_below(dest), ["bin/app.exe", "skin.dat"])

    def test_entries_sharing_one_local_header_are_refused(self):
        data, names = zipdamage.shared_header_bomb()
        self.assertLess(len(data), 100000)
        dest = self.folder / "dest"
        result = self.extract(data, dest)
        self.assertEqual(result.int("extract"), len(names))
        self.assertEqual(list(dest.iterdir()), [])

    def test_wrapping_sizes_on_one_local_header_are_refused(self):
        data, names = zipdamage.shared_header_bomb(wrap=True)
        self.assertLess(len(data), 110000)
        dest = self.folder / "dest"
        result = self.extract(data, dest)
        self.assertEqual(result.int("extract"), len(names))
        self.assertEqual(list(dest.iterdir()), [])

    def test_jar_style_folders_and_streamed_entries_are_written(self):
        dest = self.folder / "dest"
        forms = [(True, False), (False, False), (True, True), (False, True)]
        entries = [zipdamage.streamed("META-INF/", b"", external=0)]
        entries += [zipdamage.streamed("bin/form%d.dat" % i, b"form %d " % i * 500, form)
                    for i, form in enumerate(forms)]
        self.assertEqual(self.extract(zipdamage.build(entries), dest).int("extract"), 0)
        self.assertTrue((dest / "META-INF").is_dir())
        for i in range(len(forms)):
            self.assertEqual((dest / "bin" / ("form%d.dat" % i)).read_bytes(), b"form %d " % i * 500)

    def test_prefixed_and_zip64_ended_archives_are_written(self):
        for number, options in enumerate([dict(prefix=b"MZ" + bytes(3000)), dict(zip64_end=True)]):
            with self.subTest(**{k: len(v) if k == "prefix" else v for k, v in options.items()}):
                dest = self.folder / ("dest%d" % number)
                data = zipdamage.build([zipdamage.Entry("app.exe", b"new" * 1000),
                                        zipdamage.streamed("bin/tool.dll", b"tool" * 1000)], **options)
                self.assertEqual(self.extract(data, dest).int("extract"), 0)
                self.assertEqual((dest / "app.exe").read_bytes(), b"new" * 1000)
                self.assertEqual((dest / "bin" / "tool.dll").read_bytes(), b"tool" * 1000)

    def test_leftover_temporary_files_of_ours_are_removed(self):
        dest = self.folder / "dest"
        ours = ["~qb0123abcd.tmp", "~qb1f.tmp", "bin/~qbdeadbeef.tmp"]
        others = ["~qbABCDEF01.tmp", "~qb0123abcd9.tmp", "~qb.tmp", "~qb0123abcd.tmp.keep", "x~qb0123abcd.tmp",
                  "plain/~qb00000001.tmp"]
        for name in ours + others:
            (dest / name).parent.mkdir(parents=True, exist_ok=True)
            (dest / name).write_bytes(b"334 MB once")
        os.chmod(dest / "bin" / "~qbdeadbeef.tmp", 0o444)
        data = zipdamage.build([zipdamage.Entry("app.exe", b"new"), zipdamage.Entry("bin/tool.dll", b"tool")])
        self.assertEqual(self.extract(data, dest).int("extract"), 0)
        self.assertEqual(self.files_below(dest), sorted(["app.exe", "bin/tool.dll"] + others))

    def test_targets_at_the_path_limit_are_written(self):
        # Names shorter than a temporary name, in folders that leave no room for one.
        dest = self.folder / "dest"
        windows_dest = qbtest.unix_to_windows(dest)
        entries, expect = [], []
        for name in ("a", "abcdefg", "abcdefgh", "abcdefghijklmn", "abcdefghijklmnop"):
            left, parts = 259 - len(windows_dest) - 2 - len(name), []
            while left > 101:
                parts.append("d" * 100)
                left -= 101
            path = "/".join(parts + ["e" * left, name])
            self.assertEqual(len(windows_dest) + 1 + len(path), 259)
            entries.append(zipdamage.Entry(path, name.encode() * 3))
            expect.append(path)
        self.assertEqual(self.extract(zipdamage.build(entries), dest).int("extract"), 0)
        self.assertEqual(self.files_below(dest), sorted(expect))
        for path in expect:
            self.assertEqual((dest / path).read_bytes(), path.rsplit("/", 1)[1].encode() * 3)

    def test_name_too_long_for_the_path_limit_is_refused_before_anything_is_made(self):
        dest = self.folder / "dest"
        deep = "a/" * 16000 + "x.txt"
        fits = "b/" * 40 + "y.txt"
        data = zipdamage.build([zipdamage.Entry(deep, b"deep"), zipdamage.Entry(deep[:-5], b""),
                                zipdamage.Entry(fits, b"fits")])
        result = self.extract(data, dest)
        self.assertEqual(result.int("extract"), 2)
        self.assertEqual(self.files_below(dest), [fits])
        self.assertEqual([p.name for p in dest.iterdir()], ["b"])
        self.assertLess(result.int("peak_ws"), 200 << 20)


class InstallStep(InstallFolderTest):
    def setUp(self):
        super().setUp()
        self.archive = make_zip([("client.exe", b"new client"), ("res/skin.dat", b"skin")])
        (self.folder / "update.zip").write_bytes(self.archive)
        self.launcher = self.folder / "launch.exe"
        self.launcher.write_bytes(self.probe.read_bytes())
        self.started = self.folder / "started.txt"

    def install(self, forced, unzip_folder, *extra_timeout):
        params = 'record "%s" hello' % qbtest.unix_to_windows(self.started)
        return self.run_probe("install", str(forced), unzip_folder, qbtest.unix_to_windows(self.launcher),
                              params)

    def wait_started(self):
        text = written_text(self.started)
        self.assertTrue(text, "the program was not started")
        return text

    def test_forced_update_unpacks_reports_and_starts_the_program(self):
        for forced in (1, -1):
            with self.subTest(forced=forced):
                self.setUp()
                target = self.folder / "install"
                result = self.install(forced, qbtest.unix_to_windows(target))
                self.assertEqual(result.events, ["pipe:msg1:1"], result.stdout)
                self.assertEqual((target / "res" / "skin.dat").read_bytes(), b"skin")
                self.assertEqual((self.folder / "update.zip").read_bytes(), self.archive)
                messages = result.messages()
                self.assertEqual(messages[messages.index("begin to install"):][:2],
                                 ["begin to install", "zipname: %s  unzipFolder: %%s %s" % (
                                     qbtest.unix_to_windows(self.folder / "update.zip"),
                                     qbtest.unix_to_windows(target))])
                self.assertIn("install success", messages)
                self.assertIn("run launch exe", messages)
                self.assertTrue(result.lines(" pageCallParam: record "))
                self.assertIn("hello", self.wait_started())

    def test_update_that_is_not_forced_only_starts_the_program(self):
        target = self.folder / "install"
        result = self.install(0, qbtest.unix_to_windows(target))
        self.assertEqual(result.events, [])
        self.assertFalse(target.exists())
        self.assertNotIn("install success", result.messages())
        self.assertIn("hello", self.wait_started())

    def start_case(self, tag, unzip_folder=None, zlib="zlib.dll", archive=None):
        """A second updater folder of its own (names, log, launcher pipe) with the install
        step of a forced update running in it; returns what finish_case needs."""
        folder = self.folder / tag
        folder.mkdir()
        probe = folder / self.probe_name
        shutil.copy(self.probe, probe)
        if zlib:
            shutil.copy(qbtest.binary(zlib), folder / "zlib.dll")
        (folder / "update.zip").write_bytes(archive or self.archive)
        launcher = folder / "launch.exe"
        launcher.write_bytes(self.probe.read_bytes())
        cache = "%s_%s" % (self.cache_name, tag)
        (folder / "ProductConfig.xml").write_text(
            '<?xml version="1.0" encoding="utf-8"?>\n<Config><ProgName>%s</ProgName><LaunchName>%s_%s</LaunchName>'
            "<CacheName>%s</CacheName></Config>\n" % (self.prog_name, self.launch_name, tag, cache), encoding="utf-8")
        log_folder = qbtest.local_appdata() / "tevr" / "log" / cache / "Updater"
        self.addCleanup(shutil.rmtree, log_folder.parent, True)
        started = folder / "started.txt"
        unzip = unzip_folder or qbtest.unix_to_windows(folder / "install")
        out = open(folder / "probe_out.txt", "wb")
        self.addCleanup(out.close)
        # Its wait() raises qbtest.ProgramCrashed after a crash.
        process = qbtest.start(probe, "install", "1", unzip, qbtest.unix_to_windows(launcher),
                               'record "%s" hello' % qbtest.unix_to_windows(started), cwd=folder, stdout=out)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process, folder, log_folder, started

    def finish_case(self, case):
        process, folder, log_folder, started = case
        process.wait(timeout=240)
        lines = []
        for path in sorted(log_folder.glob("*.log")):
            lines += path.read_bytes().decode("utf-8", "replace").splitlines()
        result = ProbeResult(subprocess.CompletedProcess([], process.returncode,
                                                         (folder / "probe_out.txt").read_bytes(), b""), lines)
        return result, written_text(started)

    def test_failed_unpack_attempts_give_up_after_a_minute(self):
        # Every way an attempt fails is retried for a minute, then the program starts without
        # "msg1:1". The cases run side by side, as each takes a minute.
        cases = {
            "drive": dict(unzip_folder="Q:\\missing\\drive"),
            "nolib": dict(zlib=None),
            "noexport": dict(zlib="DuiLib-1.dll"),
            "refused": dict(archive=make_zip([("ok.txt", b"ok"), ("../escape.txt", b"evil")])),
        }
        reasons = {"drive": None, "nolib": "load zlib.dll failed, error[",
                   "noexport": "ExtractZipToDir not found in zlib.dll",
                   "refused": "ExtractZipToDir failed, result[1]"}
        running = {tag: self.start_case(tag, **options) for tag, options in cases.items()}
        for tag, case in running.items():
            with self.subTest(case=tag):
                result, started = self.finish_case(case)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(result.events, [], "no msg1:1 for a failed install")
                messages = result.messages()
                self.assertIn("update install failed", messages)
                self.assertNotIn("install success", messages)
                self.assertGreater(result.int("install_ms"), 60000)
                if reasons[tag]:
                    # Every 2 s for a minute, by the log's own times: the count depends on how
                    # long each attempt takes on this machine, the pauses and the span do not.
                    times = [log_seconds(line) for line in result.lines(reasons[tag])]
                    self.assertGreater(len(times), 1, result.log[-5:])
                    self.assertGreaterEqual(min(b - a for a, b in zip(times, times[1:])), 1.9)
                    self.assertGreater(times[-1] - times[0], 60 - 2 - 10)
                self.assertIn("hello", started)
                self.assertTrue((case[1] / "update.zip").exists())
        self.assertFalse((running["refused"][1] / "escape.txt").exists())

    def test_client_that_survives_every_kill_does_not_block_the_install(self):
        client = self.folder / self.prog_name
        client.write_bytes(self.probe.read_bytes())
        stop = self.folder / "stop_survivors"
        survivor = qbtest.start(client, "survivor", qbtest.unix_to_windows(stop), cwd=self.folder)
        self.addCleanup(qbtest.stop, survivor)
        self.addCleanup(stop.write_text, "stop")
        self.assertEqual(survivor.stdout.readline().strip(), STARTED.encode(), "the client did not start")
        result = self.install(0, qbtest.unix_to_windows(self.folder / "install"))
        self.assertTrue(result.lines("Wuk is running"))
        self.assertTrue(result.lines("client still running after 20000 ms, go on installing"), result.log)
        self.assertIn("hello", self.wait_started())
        stop.write_text("stop")


if __name__ == "__main__":
    unittest.main()
