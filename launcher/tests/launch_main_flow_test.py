"""The launcher against real client processes, pipes and message boxes under wine64.

Each test gets a folder with quorlaunch.exe, a ProductConfig.xml of its own and a copy
of the stand-in client under a name of its own. The launcher runs under launchprobe,
which acts as its debugger (debugger output), captures its standard error, presses OK
on its message boxes the way a user would (WM_COMMAND IDOK to the "#32770" window) and,
for the Ctrl+Alt case, holds both keys down with SendInput before starting it.
"""
import calendar
import io
import itertools
import os
import pathlib
import random
import re
import shutil
import struct
import subprocess
import time
import unittest
import uuid
import zipfile

import qbtest

_binaries = {}


def binary(name):
    """The built program, looked up once (the build folder holds a whole Wine prefix)."""
    if name not in _binaries:
        _binaries[name] = qbtest.binary(name)
    return _binaries[name]

_counter = itertools.count(1)


def zip_bytes(files):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return buffer.getvalue()

HEADER = re.compile(rb"^\[WUK\]\[I\]\[(\d{4})-([1-9]\d?)-([1-9]\d?) (0|[1-9]\d?):(0|[1-9]\d?):(0|[1-9]\d?)\] ")


class ProbeResult:
    def __init__(self, lines, stderr):
        self.exit_code = None
        self.debug = []  # (bytes, stderr size at that moment)
        self.boxes = []  # (caption, text)
        self.absent = []
        self.stderr = stderr
        for line in lines:
            word, _, rest = line.partition(" ")
            if word == "exit":
                self.exit_code = int(rest)
            elif word == "debug":
                text, size = rest.split(" ")
                self.debug.append((b"" if text == "-" else bytes.fromhex(text), int(size)))
            elif word == "box":
                caption, text = rest.split(" ")
                self.boxes.append(tuple("" if h == "-" else bytes.fromhex(h).decode("utf-8") for h in (caption, text)))
            elif word == "absent":
                self.absent.append(rest.rsplit(" ", 1)[1] == "yes")

    def stderr_lines(self):
        return self.stderr.splitlines(keepends=True)


class LauncherCase(unittest.TestCase):
    """A launcher folder, a client name and a pipe name of the test's own."""

    extra_items = ""

    def setUp(self):
        self._tmp = qbtest.TempDir()
        self.dir = self._tmp.__enter__()
        n = f"{os.getpid()}x{next(_counter)}"
        self.client = f"qlc{n}.exe"
        self.protocol = f"quortest{n}"
        self.pipe = f"qlpipe{n}"
        self.launcher = self.dir / "quorlaunch.exe"
        shutil.copy(binary("quorlaunch.exe"), self.launcher)
        shutil.copy(binary("fakeclient.exe"), self.dir / self.client)
        self.write_config()
        self.set_client_pipe(True)
        self.processes = []

    def tearDown(self):
        # Through files, not pipes (qbtest.run): what Wine starts for it may hold a pipe open.
        qbtest.run("taskkill", "/f", "/im", self.client, timeout=180)
        try:
            for p in self.processes:  # a client that crashed raises qbtest.ProgramCrashed
                try:
                    p.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    qbtest.stop(p)
        finally:
            self._tmp.__exit__(None, None, None)

    def write_config(self, extra=""):
        xml = (f'<?xml version="1.0" encoding="UTF-8"?>\n<Config><ProgName>{self.client}</ProgName>'
               f"<Protocol>{self.protocol}</Protocol><Pipe>{self.pipe}</Pipe>{extra}"
               f"<Args>{self.extra_items}</Args></Config>\n")
        (self.dir / "ProductConfig.xml").write_text(xml, encoding="utf-8")

    def set_client_pipe(self, serve):
        ini = f"lifetime=90\n" + (f"pipe={self.pipe}\n" if serve else "")
        (self.dir / (self.client[:-4] + ".ini")).write_text(ini)

    # Client processes -------------------------------------------------------------
    def starts(self):
        """pid -> command line arguments of every client start so far."""
        out = {}
        for f in self.dir.glob(self.client[:-4] + ".start.*.txt"):
            out[int(f.name.split(".")[-2])] = f.read_bytes().decode("utf-8")
        return out

    def messages(self):
        return [f.read_bytes() for f in sorted(self.dir.glob(self.client[:-4] + ".msg.*.bin"))]

    def messages_so_far(self):
        """The messages the client had received when a marker of the test's own reached it:
        the client serves its pipe one connection after another."""
        marker = ("test-marker-" + uuid.uuid4().hex).encode()
        written = qbtest.run(binary("ui_driver.exe"), "pipewrite", self.pipe, marker.decode(), 60000)
        self.assertEqual(written.returncode, 0, "the client's pipe is gone")
        self.wait_for(lambda: marker in self.messages(), "the client to save a message")
        return [m for m in self.messages() if m != marker]

    def start_client(self, *tokens):
        before = set(self.starts())
        p = qbtest.start(self.dir / self.client, *tokens, stdout=subprocess.DEVNULL)
        self.processes.append(p)
        self.wait_for(lambda: set(self.starts()) - before, "client start")
        return p

    def wait_for(self, condition, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.2)
        self.fail(f"timed out waiting for {what}")

    def assert_running(self, p):
        self.assertIsNone(p.poll(), "client process ended")

    def assert_ends(self, p):
        p.wait(timeout=30)

    # The launcher -----------------------------------------------------------------
    def run_launcher(self, args, keys=False, hold_ms=500, bare=False, preexec_fn=None):
        n = next(_counter)
        args_file = self.dir / f"args{n}.txt"
        args_file.write_bytes(args.encode("utf-8"))
        out_file = self.dir / f"probe{n}.txt"
        err_file = self.dir / f"stderr{n}.bin"
        cmd = ["--exe", qbtest.unix_to_windows(self.launcher), "--args-file", qbtest.unix_to_windows(args_file),
               "--out", qbtest.unix_to_windows(out_file), "--stderr", qbtest.unix_to_windows(err_file),
               "--dismiss", "--hold", str(hold_ms), "--timeout", "60000",
               "--absent", qbtest.unix_to_windows(self.dir) + "\\" + self.client[:-4] + ".msg.*"]
        if keys:
            cmd.append("--keys")
        if bare:
            cmd.append("--bare")
        # No pipes for its output (qbtest.run uses files): a process started below it may keep
        # inherited handles open. A crash raises qbtest.ProgramCrashed.
        done = qbtest.run(binary("launchprobe.exe"), *cmd, cwd="/", timeout=180, preexec_fn=preexec_fn)
        probe_output = out_file.read_text() if out_file.exists() else "no probe output"
        if probe_output.startswith("start-failed "):
            # CreateProcess itself failed: Wine could not start the launcher, which never ran.
            stderr = err_file.read_bytes().decode("latin-1") if err_file.exists() else ""
            raise qbtest.ProgramNotStarted("quorlaunch.exe was not started: %s%s" % (probe_output.strip(),
                                           "; its error output: " + stderr.strip() if stderr.strip() else ""))
        self.assertEqual(done.returncode, 0, probe_output)
        lines = out_file.read_text(encoding="utf-8").splitlines()
        return ProbeResult(lines, err_file.read_bytes() if err_file.exists() else b"")

    def set_language(self, tag):
        qbtest.set_language(self.client[:-4], tag)


class RunningClient(LauncherCase):
    def test_link_goes_to_the_client_pipe_after_the_notice(self):
        client = self.start_client()
        r = self.run_launcher(f"{self.protocol}://room/7?a=b")
        self.assertEqual(r.boxes, [("提示", "检测到程序已经在运行!")])
        self.assertEqual(r.absent, [True], "pipe written while the notice was shown")
        self.assertEqual(r.exit_code, 0)
        self.wait_for(self.messages, "pipe message")
        self.assertEqual(self.messages(), [b"room/7?a=b\0"])
        self.assert_running(client)
        self.assertEqual(len(self.starts()), 1, "a second client was started")
        self.assertEqual(r.stderr, b"", "the hand-off logs nothing")

    def test_without_pipe_server_the_exit_code_is_one(self):
        self.set_client_pipe(False)
        client = self.start_client()
        r = self.run_launcher(f"{self.protocol}://room/7")
        self.assertEqual(len(r.boxes), 1)
        self.assertEqual(r.exit_code, 1)
        self.assert_running(client)
        self.assertEqual(len(self.starts()), 1)

    def test_without_link_nothing_is_written(self):
        client = self.start_client()
        r = self.run_launcher("just words")
        self.assertEqual(len(r.boxes), 1)
        self.assertEqual(r.exit_code, 0)
        self.assertEqual(self.messages_so_far(), [])
        self.assert_running(client)

    def test_minimised_window_is_restored(self):
        self.start_client("--minimized")
        r = self.run_launcher("")
        self.assertEqual(len(r.boxes), 1)
        self.wait_for(lambda: list(self.dir.glob(self.client[:-4] + ".restored.*")), "the window restored")

    def test_english_notice(self):
        self.set_language("en-US")
        self.start_client()
        r = self.run_launcher("")
        self.assertEqual(r.boxes, [("Prompt", "Another program is already in progress!")])

    def test_only_the_client_with_a_window_gets_the_notice(self):
        windowless = self.start_client("--no-window")
        windowed = self.start_client()
        r = self.run_launcher(f"{self.protocol}://r")
        self.assertEqual(len(r.boxes), 1)
        self.assertEqual(r.exit_code, 0)
        self.wait_for(self.messages, "pipe message")
        self.assertEqual(self.messages(), [b"r\0"])
        self.assert_running(windowless)
        self.assert_running(windowed)
        self.assertEqual(len(self.starts()), 2)


class StartingTheClient(LauncherCase):
    extra_items = ('<Item Name="-lang" Value="true"/><Item Name="-v" Value="true"/>'
                   '<Item Name="-w" Value="false"/><Item Name="-v" Value="true"/>')

    def new_start(self, before):
        new = self.wait_for(lambda: {k: v for k, v in self.starts().items() if k not in before}, "new client")
        self.assertEqual(len(new), 1)
        return next(iter(new.values()))

    def test_forcerun_ends_every_client_and_starts_a_new_one(self):
        first = self.start_client()
        second = self.start_client("--no-window")
        before = set(self.starts())
        r = self.run_launcher("forcerun:")
        self.assertEqual(r.boxes, [])
        self.assertEqual(r.exit_code, 0)
        self.assert_ends(first)
        self.assert_ends(second)
        self.assertEqual(self.new_start(before), "-lang -v")

    def test_windowless_client_is_ended_and_a_new_one_started(self):
        old = self.start_client("--no-window")
        before = set(self.starts())
        r = self.run_launcher("-language=en")
        self.assertEqual(r.boxes, [])
        self.assert_ends(old)
        # "-lang" is contained already, "-v" appended once, "-w" is not enabled.
        self.assertEqual(self.new_start(before), "-language=en -v")

    def test_quoted_class_link(self):
        r = self.run_launcher(f'"{self.protocol}://room/1?t=2"')
        self.assertEqual(r.exit_code, 0)
        self.assertEqual(self.new_start(set()), '"room/1?t=2" -lang -v')
        self.assertIn(b'par: "room/1?t=2"\n', r.stderr)

    def test_ctrl_and_alt_add_isadmin_before_the_extra_arguments(self):
        r = self.run_launcher(f"{self.protocol}://room/1", keys=True)
        self.assertEqual(self.new_start(set()), '"room/1 IsAdmin -lang -v')
        # The log shows the parameters before the flag and the extra arguments.
        self.assertIn(b'par: "room/1\n', r.stderr)
        self.assertNotIn(b"IsAdmin", r.stderr)

    def test_many_long_items_follow_the_plain_rule(self):
        # 500 names of up to 250 characters: repeats, names inside earlier ones, names across
        # the blanks between them, each with the parameters as they stand. The parameters stay
        # within a command line (32767 characters), which Wine cuts as Windows does.
        rng = random.Random(25)
        names = []
        for i in range(500):
            kind = i % 5
            if kind == 0 or not names:
                names.append(f"-n{i:04d}" + "".join(rng.choice("ab-") for _ in range(rng.randrange(150, 245))))
            elif kind == 1:
                names.append(rng.choice(names))
            elif kind == 2:
                whole = rng.choice(names)
                start = rng.randrange(len(whole))
                names.append(whole[start:start + rng.randrange(1, 40)])
            elif kind == 3:
                a, b = rng.choice(names), rng.choice(names)
                names.append(a[-rng.randrange(1, 20):] + " " + b[:rng.randrange(1, 20)])
            else:
                names.append("".join(rng.choice("ab") for _ in range(rng.randrange(1, 40))))
        self.extra_items = "".join(f'<Item Name="{n}" Value="true"/>' for n in names)
        self.write_config()
        expected = "-x"
        for n in names:
            if n not in expected:
                expected += " " + n
        self.assertLess(len(expected), 32000)
        r = self.run_launcher("-x")
        self.assertEqual(r.exit_code, 0)
        self.assertEqual(self.new_start(set()), expected)

    def test_forcerun_after_a_blank_is_not_recognised(self):
        client = self.start_client()
        r = self.run_launcher("x forcerun:")
        self.assertEqual(len(r.boxes), 1)
        self.assert_running(client)


def shell_link(description):
    """A minimal shell link file that holds only a description."""
    header = struct.pack("<I16sII", 0x4C, uuid.UUID("00021401-0000-0000-c000-000000000046").bytes_le,
                         0x04 | 0x80, 0)  # HasName, IsUnicode; no attributes
    header += b"\0" * 24 + struct.pack("<IiIH", 0, 0, 1, 0) + b"\0" * 10
    text = description.encode("utf-16-le")
    return header + struct.pack("<H", len(description)) + text + b"\0" * 4


class PendingUpdateAndShortcut(LauncherCase):
    """What a start does to the installation, with and without a running client."""

    def setUp(self):
        super().setUp()
        tag = self.client[:-4]
        self.old_link = qbtest.public_desktop() / f"{tag}_old.lnk"
        self.new_link = qbtest.public_desktop() / f"{tag}_new.lnk"
        qbtest.public_desktop().mkdir(parents=True, exist_ok=True)
        for link in (self.old_link, self.new_link):
            self.addCleanup(lambda l=link: l.exists() and l.unlink())
        self.addCleanup(qbtest.reg, "delete", f"HKCR\\{self.protocol}", "/f")
        self.write_config(f"<shortcut_cn>{tag}_old</shortcut_cn><shortcut_new_cn>{tag}_new</shortcut_new_cn>")
        self.set_language("zh-CN")
        self.old_link.write_bytes(shell_link("before"))
        self.new_client = (self.dir / self.client).read_bytes() + b"new build"
        self.archive = zip_bytes({self.client: self.new_client, "res/skin.dat": b"new skin"})

    def command_key(self):
        return self.reg_query(f"HKCR\\{self.protocol}\\shell\\open\\command")

    def reg_query(self, key):
        return qbtest.reg("query", key, "/ve")

    def test_running_client_leaves_registry_archive_and_shortcut_alone(self):
        (self.dir / "update.zip").write_bytes(self.archive)
        (self.dir / "temp").mkdir()
        (self.dir / "temp" / "update.zip").write_bytes(b"pending")
        link_before = self.old_link.read_bytes()
        client = self.start_client()
        r = self.run_launcher(f"{self.protocol}://room/9")
        self.assertEqual(len(r.boxes), 1)
        self.assertEqual(r.exit_code, 0)
        self.assert_running(client)
        self.assertNotEqual(self.command_key().returncode, 0, "open command written")
        self.assertEqual((self.dir / "update.zip").read_bytes(), self.archive)
        self.assertEqual((self.dir / "temp" / "update.zip").read_bytes(), b"pending")
        self.assertNotEqual((self.dir / self.client).read_bytes(), self.new_client)
        self.assertEqual(self.old_link.read_bytes(), link_before)
        self.assertFalse(self.new_link.exists())

    def test_client_that_is_ended_is_fully_replaced(self):
        # A windowless client is terminated; the launcher waits for it to be gone before the
        # archive replaces its program file, then starts the new one.
        (self.dir / "update.zip").write_bytes(self.archive)
        old = self.start_client("--no-window")
        before = set(self.starts())
        r = self.run_launcher("after-update")
        self.assertEqual(r.exit_code, 0)
        self.assert_ends(old)
        self.assertEqual((self.dir / self.client).read_bytes(), self.new_client)
        self.assertEqual((self.dir / "res" / "skin.dat").read_bytes(), b"new skin")
        self.assertFalse((self.dir / "update.zip").exists())
        self.assertNotIn(b"still running after", r.stderr)
        new = self.wait_for(lambda: {k: v for k, v in self.starts().items() if k not in before}, "new client")
        self.assertEqual(list(new.values()), ["after-update"])
        # The go path did the shell steps the running-client path leaves out.
        self.assertEqual(self.command_key().returncode, 0)
        self.assertFalse(self.old_link.exists())
        self.assertTrue(self.new_link.exists())


class ShortcutNames(LauncherCase):
    """Shortcut names that are not plain names count as absent: nothing written or deleted
    outside the all-users desktop. Each row: language, old name, new name, the file there
    before (relative to the desktop), the files that hold the test's tag afterwards, and the
    setting that is logged as ignored."""

    def test_names_with_separators_or_of_devices_reach_nothing_outside_the_desktop(self):
        tag = self.client[:-4]
        desktop = qbtest.public_desktop()
        drive = desktop.parents[2]  # drive_c
        old, new = f"{tag}_o", f"{tag}_n"
        on_desktop = f"{old}.lnk"
        in_public = f"../{old}.lnk"
        cases = [
            ("zh-CN", old, f"..\\..\\{new}", on_desktop, [desktop / on_desktop], "shortcut_new_cn"),
            ("en-US", old, f"../{new}", on_desktop, [desktop / on_desktop], "shortcut_new_en"),
            ("zh-CN", old, f"{new}:x", on_desktop, [desktop / on_desktop], "shortcut_new_cn"),
            ("zh-CN", old, "..", on_desktop, [desktop / on_desktop], "shortcut_new_cn"),
            ("zh-CN", old, ".", on_desktop, [desktop / on_desktop], "shortcut_new_cn"),
            ("zh-CN", f"..\\{old}", new, in_public, [desktop.parent / f"{old}.lnk"], "shortcut_cn"),
            ("en-US", f"C:\\users\\Public\\{old}", new, in_public, [desktop.parent / f"{old}.lnk"],
             "shortcut_en"),
            # Device names: saving there would write into the device and delete the old shortcut.
            ("zh-CN", old, "NUL", on_desktop, [desktop / on_desktop], "shortcut_new_cn"),
            ("zh-CN", old, "nul.x", on_desktop, [desktop / on_desktop], "shortcut_new_cn"),
            ("en-US", old, "COM1.", on_desktop, [desktop / on_desktop], "shortcut_new_en"),
            ("zh-CN", old, "LPT9 ", on_desktop, [desktop / on_desktop], "shortcut_new_cn"),
            ("en-US", "aux", new, on_desktop, [desktop / on_desktop], "shortcut_en"),
            # Plain names, dots included, behave as before: saved under the new name, old one deleted.
            ("zh-CN", old, f"..{new}", on_desktop, [desktop / f"..{new}.lnk"], None),
            ("en-US", old, new, on_desktop, [desktop / f"{new}.lnk"], None),
        ]
        element = {"zh-CN": ("shortcut_cn", "shortcut_new_cn"), "en-US": ("shortcut_en", "shortcut_new_en")}

        def tagged():
            # Links are not followed: Wine points user folders at the home folder.
            return sorted(pathlib.Path(top) / f for top, _, files in os.walk(drive) for f in files if tag in f)

        for language, old_name, new_name, before, after, ignored in cases:
            with self.subTest(language=language, old=old_name, new=new_name):
                for p in tagged():
                    p.unlink()
                self.addCleanup(lambda: [p.unlink() for p in tagged()])
                old_element, new_element = element[language]
                self.write_config(f"<{old_element}>{old_name}</{old_element}><{new_element}>{new_name}</{new_element}>")
                self.set_language(language)
                placed = desktop / before
                placed.write_bytes(shell_link("before"))
                r = self.run_launcher("--no-window")
                self.assertEqual(r.exit_code, 0)
                self.assertEqual(tagged(), sorted(after))
                if ignored is None:
                    self.assertNotIn(b"is not a plain name", r.stderr)
                    self.assertNotEqual(after[0].read_bytes(), shell_link("before"))
                    continue
                bad = old_name if ignored in ("shortcut_cn", "shortcut_en") else new_name
                self.assertIn(f"] {ignored} is not a plain name, ignored: {bad}\n".encode(), r.stderr)
                if ignored in ("shortcut_cn", "shortcut_en"):
                    # No old name: the step does nothing, the file outside stays as it was.
                    self.assertEqual(after[0].read_bytes(), shell_link("before"))
                else:
                    # No new name: the old shortcut is updated in place.
                    self.assertNotEqual(after[0].read_bytes(), shell_link("before"))


class Configuration(LauncherCase):
    def reg_query(self, key):
        return qbtest.reg("query", key, "/ve")

    def test_open_command_points_at_the_launcher(self):
        r = self.run_launcher("x")
        self.assertEqual(r.exit_code, 0)
        q = self.reg_query(f"HKCR\\{self.protocol}\\shell\\open\\command")
        self.assertIn(f'"{qbtest.unix_to_windows(self.launcher)}" "%1"', q.stdout.decode("utf-8", "replace"))
        qbtest.reg("delete", f"HKCR\\{self.protocol}", "/f")

    def test_missing_configuration_shows_the_box_and_goes_on(self):
        (self.dir / "ProductConfig.xml").unlink()
        r = self.run_launcher("words")
        self.assertEqual(r.boxes, [("错误", "启动器加载配置文件失败")])
        self.assertEqual(r.exit_code, 0)
        lines = r.stderr_lines()
        self.assertEqual(len(lines), 2)
        self.assertTrue(lines[0].endswith(b"] class path: \n"))
        # An empty protocol name is found at the start: a link whose remainder begins at index 3.
        self.assertTrue(lines[1].endswith(b'] par: "ds\n'), lines[1])
        self.assertEqual(self.starts(), {})


class LauncherLog(LauncherCase):
    def assert_line(self, line, text):
        m = HEADER.match(line)
        self.assertIsNotNone(m, line[:80])
        stamp = calendar.timegm(tuple(int(m[i]) for i in range(1, 7)))
        self.assertLess(abs(stamp - time.time()), 300, "the time is not UTC now")
        self.assertEqual(line[m.end():], text)

    def check_channels(self, r):
        """Every line reaches the debugger first, in chunks of at most 256 bytes, then standard error whole."""
        lines = r.stderr_lines()
        chunks = iter(r.debug)
        written = 0
        for line in lines:
            joined = b""
            while len(joined) < len(line):
                chunk, stderr_size = next(chunks)
                self.assertLessEqual(len(chunk), 256)
                self.assertEqual(stderr_size, written, "standard error came before the debugger output")
                joined += chunk
            self.assertEqual(joined, line)
            written += len(line)
        self.assertEqual(list(chunks), [])
        return lines

    def test_two_lines_in_format_on_both_channels(self):
        r = self.run_launcher("hello")
        lines = self.check_channels(r)
        self.assertEqual(len(lines), 2)
        self.assert_line(lines[0], f"class path: {self.client}\n".encode())
        self.assert_line(lines[1], b"par: hello\n")

    def test_long_line_in_chunks_and_cut_at_20000_bytes(self):
        r = self.run_launcher("a" * 300 + " " + "b" * 25000)
        lines = self.check_channels(r)
        self.assertEqual(len(lines[1]), 20000)
        self.assertTrue(lines[1].endswith(b"b\n"))
        self.assertGreater(len(r.debug), 70)

    def test_a_line_of_300_bytes_arrives_in_two_chunks(self):
        r = self.run_launcher("c" * 300)
        self.check_channels(r)
        par_chunks = [c for c, _ in r.debug][1:]
        self.assertEqual([len(c) for c in par_chunks], [256, len(r.stderr_lines()[1]) - 256])
        self.assertTrue(par_chunks[-1].endswith(b"c\n"))

    def test_without_debugger_or_standard_error_the_lines_are_lost_quietly(self):
        r = self.run_launcher("quiet", bare=True)
        self.assertEqual(r.exit_code, 0)
        self.assertEqual(r.debug, [])
        self.assertEqual(r.boxes, [])
        self.assertEqual(list(self.wait_for(self.starts, "client start").values()), ["quiet"])

    def test_text_without_chinese_code_page_form_is_logged_empty(self):
        r = self.run_launcher("room \u0e01")
        lines = self.check_channels(r)
        self.assert_line(lines[1], b"par: \n")


if __name__ == "__main__":
    unittest.main()
