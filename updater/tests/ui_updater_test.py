"""Drives the real Updater.exe and its windows under wine64 and Xvfb.

Each test lays out an installation folder (Updater.exe, DuiLib-1.dll, zlib.dll and
ProductConfig.xml in its temp folder, the stand-in launcher above it), serves the archive
from a local HTTP server, and works the window through ui_driver.exe: it finds windows by
class, reads the controls' places and texts from the window library's test view and
clicks by posting mouse messages at a control's middle. A pipe server (ui_driver
pipeserve) records what the updater writes to the launcher pipe.
Screenshots of every page and of the stop prompt, in both languages, go to
<build>/artifacts/screenshots.
"""
import io
import pathlib
import re
import shutil
import subprocess
import sys
import time
import unittest
import uuid
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "testing"))
import httpserver  # noqa: E402
import qbtest  # noqa: E402
from windriver import Control, capture  # noqa: E402

MAIN = "vorn_updater_wnd_class_name"
TIPS = "vorn_updater_tips_wnd_class_name"
CLIENT_WINDOW = "taveno"  # the class of the client's window, the forced update's owner
PROG = "ui_client.exe"
LAUNCH = "ui_launcher.exe"
FLUSH = "test-flush-"
CALLBACK_ABORT = "Operation was aborted by an application callback"  # curl's text for the progress call's stop
SHOTS = qbtest.BIN_DIR / "artifacts" / "screenshots"

TEXTS = {
    "zh": {"failed": "下载失败!", "downloading": "下载中...", "forced_finish": "重启客户端完成安装",
           "finish": "重启后自动安装", "percent": r"下载(\d+)%", "new": "发现新版本 V2.5.1",
           "tip": "停止下载？"},
    "en": {"failed": "download failed!", "downloading": "downloading...",
           "forced_finish": "restart client to complete the installation",
           "finish": "Auto install after restart client", "percent": r"(\d+)%", "new": "new version: V2.5.1",
           "tip": "Stop Download?"},
}


def zip_archive(files):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return buf.getvalue()


def padded_archive(size):
    """A valid zip of about `size` bytes (stored noise keeps it from shrinking)."""
    noise = bytes((i * 7919 + (i >> 8) * 31) & 0xFF for i in range(size))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        z.writestr("readme.txt", b"new version\r\n")
        z.writestr("blob.bin", noise)
    return buf.getvalue()


def set_language(tag):
    qbtest.set_language(PROG[:-4], tag)


class UpdaterFixture(unittest.TestCase):
    lang = "zh"

    @classmethod
    def setUpClass(cls):
        cls.driver_exe = qbtest.binary("ui_driver.exe")
        cls.updater_exe = qbtest.binary("Updater.exe")
        cls.duilib = qbtest.binary("DuiLib-1.dll")
        cls.zlib = qbtest.binary("zlib.dll")
        cls.launcher = qbtest.binary("ui_launcher.exe")
        SHOTS.mkdir(parents=True, exist_ok=True)

    def setUp(self):
        self.tmp = qbtest.TempDir()
        self.root = self.tmp.__enter__()
        self.inst = self.root / "inst"
        self.temp = self.inst / "temp"
        self.temp.mkdir(parents=True)
        for f in (self.updater_exe, self.duilib, self.zlib):
            shutil.copy(f, self.temp)
        shutil.copy(self.launcher, self.inst / LAUNCH)
        self.cache = "qbui_" + uuid.uuid4().hex[:8]
        (self.temp / "ProductConfig.xml").write_text(
            '<?xml version="1.0" encoding="UTF-8"?>\n<Product>\n  <ProgName>%s</ProgName>\n'
            "  <LaunchName>%s</LaunchName>\n  <CacheName>%s</CacheName>\n</Product>\n" % (PROG, LAUNCH, self.cache),
            encoding="utf-8")
        set_language("en-US" if self.lang == "en" else "zh-CN")
        self.messages_file = self.root / "lu_messages.txt"
        self.pipe = qbtest.start(self.driver_exe, "pipeserve", "LU_" + LAUNCH, qbtest.unix_to_windows(self.messages_file),
                                 240000)
        self.pipe.stdout.readline()  # "ready"
        self.server = None
        self.updater = None
        self.hosts = []

    def tearDown(self):
        try:
            # Raises qbtest.ProgramCrashed for a program that crashed, after all have ended.
            qbtest.stop(*[p for p in [self.updater, self.pipe] + self.hosts if p])
        finally:
            if self.server:
                self.server.stop()
            # A program killed above keeps its windows until Wine has seen it end: the next
            # test's updater would take a client window still there as its owner.
            try:
                for cls in (MAIN, CLIENT_WINDOW):
                    self.assertEqual(self.drive("gone", cls, 60000).returncode, 0, "a %s window stayed" % cls)
            finally:
                self.tmp.__exit__(None, None, None)

    # --- helpers -------------------------------------------------------------------------
    def serve(self, data, drip=None):
        self.server = httpserver.FileServer(data, lifetime=300)
        if drip:
            self.server.add_fault("drip", method="GET", chunk=drip[0], interval=drip[1])
        self.server.start()
        return self.server

    def start_updater(self, data, forced=0, extract=None, version="1.0,2.5.1", extra=()):
        args = ["-url=" + self.server.url(), "-md5=" + qbtest.md5_hex(data), "-version_info=" + version,
                "-forcedupdate=%d" % forced, "-pagecallparam=from-command-line"]
        if extract:
            args.append("-extractpath=" + qbtest.unix_to_windows(extract))
        args += list(extra)
        self.updater = qbtest.start(self.temp / "Updater.exe", *args, cwd=self.temp)
        self.assertEqual(self.drive("wait", MAIN, 60000).returncode, 0, "main window never shown")

    def drive(self, *args, timeout=90):
        return qbtest.run(self.driver_exe, *args, timeout=timeout)

    def controls(self, cls=MAIN):
        out = self.drive("dump", cls)
        self.assertEqual(out.returncode, 0, out.stderr)
        return {c.name: c for c in map(Control, filter(None, out.stdout.decode("utf-8").split("\n")))}

    def click(self, name, cls=MAIN):
        self.wait_for(lambda c: name in c and c[name].shown, name + " shown", seconds=60, cls=cls)
        r = self.drive("click", cls, name)
        self.assertEqual(r.returncode, 0, r.stderr.decode("latin-1"))

    def wait_for(self, predicate, what, seconds=90, cls=MAIN):
        deadline = time.monotonic() + seconds
        while True:
            c = self.controls(cls)
            if predicate(c):
                return c
            if time.monotonic() > deadline:
                self.fail("timed out waiting for " + what + ": " + repr({k: (v.shown, v.text) for k, v in c.items()}))
            time.sleep(0.5)

    def wait_until(self, condition, what, seconds=60):
        """Polls `condition` until it gives a true value (returned); the bound guards a hang."""
        deadline = time.monotonic() + seconds
        while True:
            value = condition()
            if value or time.monotonic() > deadline:
                self.assertTrue(value, "timed out waiting for " + what)
                return value
            time.sleep(0.2)

    def log_text(self):
        logs = (qbtest.local_appdata() / "tevr" / "log" / self.cache / "Updater").glob("*.log")
        return "".join(p.read_text(encoding="utf-8", errors="replace") for p in logs)

    def launched(self):
        """The stand-in launcher's command line, once it has written it."""
        path = self.inst / "launched.txt"
        self.wait_until(path.exists, "the launcher to start")
        return path.read_text(encoding="utf-8")

    def page(self, controls):
        return controls["updaterTab"].value

    def wait_exit(self, seconds=60):
        try:
            return self.updater.wait(seconds)
        except subprocess.TimeoutExpired:
            self.fail("updater did not end")

    def lu_messages(self):
        """What the launcher pipe received so far. A marker message of the test's own goes
        through the pipe server after every earlier writer: the messages before it are all
        that had reached the pipe when it was written."""
        marker = FLUSH + uuid.uuid4().hex
        self.assertEqual(self.drive("pipewrite", "LU_" + LAUNCH, marker, 60000).returncode, 0, "pipe server gone")
        read = lambda: self.messages_file.exists() and self.messages_file.read_text(encoding="latin-1").split("\n")
        lines = self.wait_until(lambda: marker in (read() or []) and read(), "the pipe server to record a message")
        return [m for m in lines[:lines.index(marker)] if m and not m.startswith(FLUSH)]

    def screenshot(self, name, cls=MAIN):
        """Crops the window from the screen, saves it and checks size and visible content."""
        path, (w, h, colours, mean) = capture(cls, SHOTS / ("%s_%s.png" % (name, self.lang)))
        self.assertEqual((w, h), (288, 320))
        self.assertGreater(colours, 100, "screenshot %s looks blank" % path.name)
        self.assertGreater(mean, 0.3, "screenshot %s shows no window" % path.name)
        return path


class PagesTest(UpdaterFixture):
    """The whole way through the pages, with screenshots, in one language."""

    def walk(self):
        t = TEXTS[self.lang]
        data = padded_archive(600 * 1024)
        self.serve(data, drip=(4096, 0.25))
        self.start_updater(data)
        c = self.controls()
        self.assertEqual(self.page(c), 0)
        self.assertEqual(c["up_tipMsg2"].text, t["new"])
        self.assertTrue(c["closeButton"].shown)
        self.assertEqual(self.drive("owner", MAIN).stdout.decode().strip(), "-")
        self.assertEqual(self.drive("resources", qbtest.unix_to_windows(self.temp / "Updater.exe")).stdout.decode()
                         .strip(), "icon=1 skin=1")
        self.screenshot("page_new_version")

        self.click("updateButton")
        c = self.wait_for(lambda c: re.fullmatch(t["percent"], c["downloadProgress"].text)
                          and c["downloadProgress"].value > 0, "progress")
        self.assertEqual(self.page(c), 1)
        shown = int(re.fullmatch(t["percent"], c["downloadProgress"].text).group(1))
        self.assertEqual(shown, c["downloadProgress"].value)
        self.assertLessEqual(shown, 98)
        self.screenshot("page_download")

        # Close during the download: the prompt; continue changes nothing.
        self.click("closeButton")
        self.assertEqual(self.drive("wait", TIPS, 30000).returncode, 0, "no stop prompt")
        tips = self.controls(TIPS)
        self.assertEqual(tips["tipMsg"].text, t["tip"])
        self.screenshot("stop_prompt", TIPS)
        self.click("continueButton", TIPS)
        self.assertEqual(self.drive("gone", TIPS, 20000).returncode, 0)
        self.assertIsNone(self.updater.poll())

        c = self.wait_for(lambda c: self.page(c) == 2, "finished page", seconds=120)
        self.assertEqual(c["fp_tipMsg2"].text, t["finish"])
        self.screenshot("page_finished")
        self.assertEqual(self.lu_messages(), [])

        # New restart parameters over the "CU_" pipe, then restart starts the launcher with them.
        self.assertEqual(self.drive("pipewrite", "CU_" + self.cache, "from-pipe --x 1", 60000).returncode, 0)
        self.wait_until(lambda: "read pipe buffer: from-pipe --x 1" in self.log_text(), "the updater to read the pipe")
        self.click("restartButton")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.launched(), "from-pipe --x 1")
        self.assertEqual((self.temp / "update.zip").read_bytes(), data)
        self.assertEqual(self.lu_messages(), [])  # not forced: no "msg1:1"

    def test_pages_chinese(self):
        self.lang = "zh"
        set_language("zh-CN")
        self.walk()

    def test_pages_english(self):
        self.lang = "en"
        set_language("en-US")
        self.walk()


class ForcedUpdateTest(UpdaterFixture):
    def test_forced_update_owner_unpacks_and_reports(self):
        host = qbtest.start(self.driver_exe, "host", CLIENT_WINDOW, 120000)
        self.hosts.append(host)
        host.stdout.readline()
        data = zip_archive({"app/new.txt": b"fresh build\r\n", "top.txt": b"top"})
        self.serve(data)
        out = self.root / "extract"
        out.mkdir()
        self.start_updater(data, forced=1, extract=out)
        self.assertEqual(self.drive("owner", MAIN).stdout.decode().strip(), CLIENT_WINDOW)
        c = self.controls()
        self.assertFalse(c["closeButton"].shown)
        self.click("updateButton")
        c = self.wait_for(lambda c: self.page(c) == 2, "finished page")
        self.assertEqual(c["fp_tipMsg2"].text, TEXTS["zh"]["forced_finish"])
        self.assertFalse(c["closeButton"].shown)
        self.click("restartButton")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual((out / "app" / "new.txt").read_bytes(), b"fresh build\r\n")
        self.assertEqual((self.temp / "update.zip").read_bytes(), data)
        self.assertEqual(self.lu_messages(), ["msg1:1"])
        self.assertEqual(self.launched(), "from-command-line")


class ForcedVariantsTest(UpdaterFixture):
    def test_forced_update_without_client_window_has_no_owner(self):
        data = padded_archive(16 * 1024)
        self.serve(data)
        self.start_updater(data, forced=1)
        self.assertEqual(self.drive("owner", MAIN).stdout.decode().strip(), "-")
        self.assertFalse(self.controls()["closeButton"].shown)
        self.drive("key", MAIN, "esc")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.lu_messages(), ["msg1:0"])

    def test_negative_forced_update_without_zlib_is_not_reported_installed(self):
        # -1 counts as forced for the install only: no owner, a close button, the plain finished
        # text. Without zlib.dll every unpack attempt fails: no "msg1:1", the launcher still starts.
        host = qbtest.start(self.driver_exe, "host", CLIENT_WINDOW, 240000)
        self.hosts.append(host)
        host.stdout.readline()
        (self.temp / "zlib.dll").unlink()
        data = zip_archive({"app/new.txt": b"fresh build\r\n"})
        self.serve(data)
        out = self.root / "extract"
        out.mkdir()
        self.start_updater(data, forced=-1, extract=out)
        self.assertEqual(self.drive("owner", MAIN).stdout.decode().strip(), "-")
        self.assertTrue(self.controls()["closeButton"].shown)
        self.click("updateButton")
        c = self.wait_for(lambda c: self.page(c) == 2, "finished page")
        self.assertEqual(c["fp_tipMsg2"].text, TEXTS["zh"]["finish"])
        self.click("restartButton")
        self.assertEqual(self.wait_exit(180), 0)
        self.assertEqual(self.lu_messages(), [])
        text = self.log_text()
        self.assertIn("load zlib.dll failed, error[", text)
        self.assertIn("|INFO : update install failed\n", text)
        self.assertNotIn("install success", text)
        self.assertFalse((out / "app").exists())
        self.assertEqual((self.temp / "update.zip").read_bytes(), data)
        self.assertEqual(self.launched(), "from-command-line")


class BoundedEndTest(UpdaterFixture):
    """Outside programs that misbehave do not keep the updater from ending."""

    def test_launcher_pipe_that_never_reads_does_not_hold_the_updater(self):
        self.pipe.kill()
        self.pipe.wait(30)
        self.pipe = qbtest.start(self.driver_exe, "pipehold", "LU_" + LAUNCH, 120000)
        self.pipe.stdout.readline()  # "ready"
        data = padded_archive(16 * 1024)
        self.serve(data)
        self.start_updater(data)
        begin = time.monotonic()
        self.drive("key", MAIN, "esc")
        self.assertEqual(self.wait_exit(60), 0)
        # The write's own give-up (2 s) plus a margin for a busy machine.
        self.assertLess(time.monotonic() - begin, 2 + 28)
        self.assertIn(b"connected", self.pipe.stdout.readline())
        self.assertIn("pipe write timed out after 2000 ms", self.log_text())

    def test_quit_during_the_length_request_ends_within_seconds(self):
        data = padded_archive(16 * 1024)
        self.serve(data)
        self.server.add_fault("stall_headers", method="HEAD", seconds=90)
        self.start_updater(data)
        self.click("updateButton")
        self.wait_for(lambda c: self.page(c) == 1, "download page")
        self.assertTrue(self.server.wait_for_requests("HEAD", 1, timeout=60), "no length request")
        begin = time.monotonic()
        self.drive("key", MAIN, "esc")
        self.assertEqual(self.wait_exit(60), 0)
        # Ended by the quit, not by the request's own 10 s limit: the stop aborted the request
        # from its progress call. The time only guards a hang (the server stays silent 90 s).
        self.assertIn("get content leagth error, strerr: " + CALLBACK_ABORT, self.log_text())
        self.assertNotIn("Timeout was reached", self.log_text())
        self.assertLess(time.monotonic() - begin, 10 + 30)
        self.assertEqual(len(self.server.ranges("HEAD")), 1)
        self.assertEqual(self.lu_messages(), ["msg1:0"])

    def test_missing_launch_name_writes_to_the_bare_pipe_path(self):
        cfg = self.temp / "ProductConfig.xml"
        cfg.write_text(re.sub(r"\s*<LaunchName>.*</LaunchName>", "", cfg.read_text(encoding="utf-8")),
                       encoding="utf-8")
        data = padded_archive(16 * 1024)
        self.serve(data)
        self.start_updater(data)
        self.drive("key", MAIN, "esc")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.lu_messages(), [])
        text = self.log_text()
        lines = text.splitlines()
        at = lines.index(next(line for line in lines if "|INFO : pass message to the pipe. name[" in line))
        self.assertTrue(lines[at].endswith("|INFO : pass message to the pipe. name[\\\\.\\Pipe\\]"), lines[at])
        self.assertTrue(lines[at + 1].endswith("|INFO : pipe not exist."), lines[at + 1])


class FailureTest(UpdaterFixture):
    def failure_and_retry(self, forced):
        t = TEXTS[self.lang]
        data = padded_archive(64 * 1024)
        self.serve(data)
        self.server.add_fault("status", method="HEAD", code=404, times=1)
        self.start_updater(data, forced=forced)
        self.click("updateButton")
        c = self.wait_for(lambda c: c["retryButton"].shown, "failure page")
        self.assertEqual(self.page(c), 1)
        self.assertEqual(c["dp_tipMsg1"].text, t["failed"])
        self.assertFalse(c["downloadProgress"].shown)
        self.assertTrue(c["closeButton"].shown)  # also for a forced update
        self.screenshot("page_failed" + ("_forced" if forced else ""))
        self.assertEqual(self.lu_messages(), ["msg1:0"])

        heads = len(self.server.ranges("HEAD"))
        self.click("retryButton")
        c = self.wait_for(lambda c: not c["retryButton"].shown, "retry started", seconds=20)
        self.assertEqual(c["closeButton"].shown, forced <= 0)
        c = self.wait_for(lambda c: self.page(c) == 2, "finished after retry")
        self.assertGreater(len(self.server.ranges("HEAD")), heads)
        self.assertEqual((self.temp / "update.zip").read_bytes(), data)

    def test_failure_then_retry_chinese(self):
        self.failure_and_retry(forced=0)

    def test_failure_then_retry_forced_english(self):
        self.lang = "en"
        set_language("en-US")
        self.failure_and_retry(forced=1)

    def test_stop_prompt_stop_ends_the_updater(self):
        data = padded_archive(600 * 1024)
        self.serve(data, drip=(2048, 0.25))
        self.start_updater(data)
        self.click("updateButton")
        self.wait_for(lambda c: self.page(c) == 1, "download page")
        self.click("closeButton")
        self.assertEqual(self.drive("wait", TIPS, 30000).returncode, 0)
        self.click("stopButton", TIPS)
        self.assertEqual(self.wait_exit(), 0)
        self.assertFalse((self.temp / "update.zip").exists())
        # The engine saw the user's stop (its run ends with -7).
        logs = list((qbtest.local_appdata() / "tevr" / "log" / self.cache / "Updater").glob("*.log"))
        text = "".join(p.read_text(encoding="utf-8", errors="replace") for p in logs)
        self.assertIn("stop download avtive by user", text)


class CloseRequestTest(UpdaterFixture):
    # (how the window is closed, page it is on, launcher pipe messages expected)
    CASES = [
        ("key esc", 0, ["msg1:0"]),
        ("key enter", 0, ["msg1:0"]),
        ("sysclose", 0, ["msg1:0"]),
        ("key esc", 1, ["msg1:0"]),
        ("key enter", 1, ["msg1:0"]),
        ("sysclose", 1, ["msg1:0"]),
        ("key esc", 2, ["msg1:0"]),
        ("closeButton", 0, []),
        ("closeButton", 2, []),
    ]

    def test_close_requests(self):
        for how, page, expected in self.CASES:
            with self.subTest(how=how, page=page):
                if self.messages_file.exists():
                    self.messages_file.unlink()
                data = padded_archive(600 * 1024 if page == 1 else 32 * 1024)
                self.serve(data, drip=(2048, 0.25) if page == 1 else None)
                self.start_updater(data)
                if page:
                    self.click("updateButton")
                    self.wait_for(lambda c: self.page(c) == page, "page %d" % page)
                if how == "closeButton":
                    self.click("closeButton")
                elif how == "sysclose":
                    self.drive("sysclose", MAIN)
                else:
                    self.drive("key", MAIN, how.split()[1])
                self.assertEqual(self.wait_exit(), 0)
                self.assertEqual(self.drive("gone", TIPS, 30000).returncode, 0, "no prompt expected")
                self.assertEqual(self.lu_messages(), expected)
                self.server.stop()
                self.server = None

    def test_double_click_does_not_maximise(self):
        data = padded_archive(16 * 1024)
        self.serve(data)
        self.start_updater(data)
        out = self.drive("dblclick", MAIN).stdout.decode()
        self.assertIn("zoomed=0 size=288x320", out)
        self.assertIsNone(self.updater.poll())


if __name__ == "__main__":
    unittest.main()
