"""Start-up of the real Updater.exe under wine64: the two mutexes, the argument
check, the log file of every start and the same-version exit."""
import os
import shutil
import subprocess
import time
import unittest
import uuid

import qbtest

INSTANCE_MUTEX = "{5D2E9A71-0C4B-4F86-A3E1-7B90C6D4F218}"
START_MUTEX = "PLIM_AutoUpdate"
SAME_VERSION = "-version_info=1.2.3,1.2.3"


def run_updater(exe, *args, timeout=120):
    """Runs the program to its end with its output in files, not pipes: a Wine helper
    process that inherits them (the desktop process, started on demand) would keep a
    reader waiting long after the program itself ended. Returns the exit code (-1 is
    255); a crash raises qbtest.ProgramCrashed."""
    return qbtest.run(exe, *args, timeout=timeout).returncode


def start_updater(exe, *args):
    """The running program; its wait() raises qbtest.ProgramCrashed after a crash."""
    return qbtest.start(exe, *args, stdout=subprocess.DEVNULL)


class Installation:
    """<tmp>/App/ProductConfig.xml and <tmp>/App/temp/Updater.exe with a CacheName of its own."""

    def __init__(self, root, with_cache_name=True, cache_value=None):
        self.cache = "qbcore_" + uuid.uuid4().hex[:10] if with_cache_name else ""
        if cache_value is not None:
            self.cache = cache_value
        app = root / "App"
        self.temp = app / "temp"
        self.temp.mkdir(parents=True)
        cache_element = f"<CacheName>{self.cache}</CacheName>" if self.cache else ""
        (app / "ProductConfig.xml").write_text(
            '<?xml version="1.0" encoding="UTF-8"?>\n<Product>'
            "<ProgName>qbcore_no_client.exe</ProgName><LaunchName>qbcore_launch.exe</LaunchName>"
            f"{cache_element}</Product>\n", encoding="utf-8")
        updater = qbtest.binary("Updater.exe")
        shutil.copy(updater, self.temp / "Updater.exe")
        for dll in ("DuiLib-1.dll",):
            try:
                shutil.copy(qbtest.binary(dll), self.temp / dll)
            except FileNotFoundError:
                pass
        self.exe = self.temp / "Updater.exe"

    def log_folder(self):
        return qbtest.updater_log_folder(self.cache)

    def log_files(self):
        folder = self.log_folder()
        return sorted(folder.glob("*.log")) if folder.is_dir() else []

    def log_text(self):
        return "".join(p.read_bytes().decode("utf-8", "replace") for p in self.log_files())

    def wait_for_log(self, needle, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if needle in self.log_text():
                return True
            time.sleep(0.2)
        return False

    def cleanup(self):
        if self.cache and "\\" not in self.cache and "/" not in self.cache and self.cache not in (".", ".."):
            shutil.rmtree(self.log_folder().parent, ignore_errors=True)


class MutexHolder:
    """core_mutex_holder.exe owning a named mutex for `ms` milliseconds."""

    def __init__(self, name, ms):
        self.proc = qbtest.start(qbtest.binary("core_mutex_holder.exe"), name, ms)
        line = self.proc.stdout.readline()
        if b"held" not in line:
            raise RuntimeError(f"mutex holder did not start: {line!r}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        try:
            self.proc.wait(timeout=60)
        finally:
            self.proc.stdout.close()


class UpdaterStartTest(unittest.TestCase):
    def setUp(self):
        self._tmp = qbtest.TempDir()
        self.root = self._tmp.__enter__()
        self.installs = []

    def tearDown(self):
        for inst in self.installs:
            inst.cleanup()
        self._tmp.__exit__(None, None, None)

    def install(self, with_cache_name=True, cache_value=None):
        root = self.root / f"i{len(self.installs)}"
        root.mkdir()
        inst = Installation(root, with_cache_name, cache_value)
        self.installs.append(inst)
        return inst

    def test_without_arguments_ends_with_minus_one_and_an_empty_log(self):
        inst = self.install()
        code = run_updater(inst.exe, timeout=120)
        self.assertEqual(255, code)
        files = inst.log_files()
        self.assertEqual(1, len(files), files)
        self.assertRegex(files[0].name, r"^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log$")
        self.assertEqual(0, files[0].stat().st_size)

    def test_equal_version_tokens_end_with_zero_without_window(self):
        inst = self.install()
        code = run_updater(inst.exe, SAME_VERSION, "-url=http://127.0.0.1:9/u.zip", timeout=120)
        self.assertEqual(0, code)
        text = inst.log_text()
        self.assertIn("|INFO : cmdline: " + SAME_VERSION + " -url=http://127.0.0.1:9/u.zip\r\n", text)
        self.assertIn("|INFO : prompt_before_update: 1\r\n", text)
        # The configuration reader logs before the file exists: its line is not there.
        self.assertNotIn("product config path", text)
        # Log lines name the source file only, never a build path.
        self.assertRegex(text, r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}\|[A-Za-z]+\.cpp\|\d+\|INFO : cmdline: ")

    def test_missing_cache_name_logs_directly_below_log(self):
        inst = self.install(with_cache_name=False)
        marker = uuid.uuid4().hex
        code = run_updater(inst.exe, SAME_VERSION, f"-md5={marker}", timeout=120)
        self.assertEqual(0, code)
        mine = [p for p in inst.log_files() if marker in p.read_bytes().decode("utf-8", "replace")]
        self.assertEqual(1, len(mine))
        self.assertEqual(qbtest.local_appdata() / "tevr" / "log" / "Updater", mine[0].parent)

    def logs_holding(self, marker):
        """Every file below the local application-data folder whose text holds `marker`."""
        return [p for p in qbtest.local_appdata().rglob("*.log")
                if p.is_file() and marker in p.read_bytes().decode("utf-8", "replace")]

    def test_cache_name_that_is_not_a_plain_name_counts_as_missing(self):
        tag = "qbcn" + uuid.uuid4().hex[:8]
        local = qbtest.local_appdata()
        log = local / "tevr" / "log"
        # CacheName -> the folder that takes the log, and a folder it must not create.
        cases = [
            (tag, log / tag / "Updater", None),
            (f"..{tag}.x", log / f"..{tag}.x" / "Updater", None),
            (f"..\\..\\{tag}", log / "Updater", local / tag),
            (f"../{tag}", log / "Updater", local / "tevr" / tag),
            (f"{tag}\\sub", log / "Updater", log / tag),
            (f"C:{tag}", log / "Updater", None),
            (".", log / "Updater", None),
            ("..", log / "Updater", local / "tevr" / "Updater"),
            # A device name is no folder; a name that only looks like one is.
            ("NUL", log / "Updater", None),
            ("com1.x", log / "Updater", None),
            ("Aux ", log / "Updater", None),
            ("COM10", log / "COM10" / "Updater", None),
        ]
        for value, folder, outside in cases:
            with self.subTest(cache=value):
                if outside is not None:
                    self.addCleanup(shutil.rmtree, outside, True)
                    shutil.rmtree(outside, ignore_errors=True)
                if folder != log / "Updater":
                    self.addCleanup(shutil.rmtree, folder.parent, True)
                inst = self.install(cache_value=value)
                marker = uuid.uuid4().hex
                self.assertEqual(0, run_updater(inst.exe, SAME_VERSION, f"-md5={marker}", timeout=120))
                mine = self.logs_holding(marker)
                self.assertEqual([folder], [p.parent for p in mine])
                refused = f"|ERROR : CacheName is not a plain name, ignored: {value}\r\n"
                if folder == log / "Updater":
                    self.assertIn(refused, mine[0].read_bytes().decode("utf-8"))
                else:
                    self.assertNotIn("CacheName is not a plain name", mine[0].read_bytes().decode("utf-8"))
                if outside is not None:
                    self.assertFalse(outside.exists(), outside)

    def test_refused_cache_name_serves_the_bare_pipe(self):
        marker = uuid.uuid4().hex
        inst = self.install(cache_value="..\\..\\qbpipe" + marker[:8])
        proc = start_updater(inst.exe, "-version_info=1.0,2.0", "-url=http://127.0.0.1:9/u.zip", f"-md5={marker}")
        try:
            deadline = time.monotonic() + 60
            while not self.logs_holding(marker) and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assertTrue(self.logs_holding(marker), "updater did not start")
            written = 1
            while written != 0 and time.monotonic() < deadline:
                written = qbtest.run(qbtest.binary("ui_driver.exe"), "pipewrite", "CU_", "via-" + marker).returncode
                time.sleep(0.2)
            self.assertEqual(0, written, "no server on \\\\.\\Pipe\\CU_")
            log = self.logs_holding(marker)[0]
            while "read pipe buffer: via-" + marker not in log.read_bytes().decode("utf-8", "replace"):
                self.assertLess(time.monotonic(), deadline, "message not read")
                time.sleep(0.2)
        finally:
            proc.kill()
            proc.wait(timeout=60)

    def test_overlong_cache_name_runs_without_log_file(self):
        inst = self.install()
        long_cache = "c" * 240
        cfg = inst.temp.parent / "ProductConfig.xml"
        cfg.write_text(cfg.read_text(encoding="utf-8").replace(inst.cache, long_cache), encoding="utf-8")
        marker = uuid.uuid4().hex
        long_folder = qbtest.local_appdata() / "tevr" / "log" / long_cache
        self.addCleanup(shutil.rmtree, long_folder, True)
        code = run_updater(inst.exe, SAME_VERSION, f"-md5={marker}", timeout=120)
        self.assertEqual(0, code)
        # The log file name does not fit an ANSI path: no file below the long folder, and the
        # run's lines went to no other log file either.
        self.assertEqual([], [p for p in long_folder.rglob("*") if p.is_file()])
        logs = qbtest.local_appdata() / "tevr" / "log"
        self.assertEqual([], [p for p in logs.rglob("*.log") if marker in p.read_bytes().decode("utf-8", "replace")])

    def test_instance_mutex_of_another_updater_ends_at_once(self):
        holder = MutexHolder(INSTANCE_MUTEX, 60000)
        try:
            inst = self.install()
            start = time.monotonic()
            code = run_updater(inst.exe, SAME_VERSION, timeout=120)
            self.assertEqual(255, code)
            # A hang guard: the empty log shows it ended at the instance check.
            self.assertLess(time.monotonic() - start, 30.0)
            self.assertEqual(0, inst.log_files()[0].stat().st_size)
        finally:
            holder.stop()

    def test_second_updater_waits_ten_seconds_then_gives_up(self):
        # The first is a real updater showing its window (unequal versions).
        first = self.install()
        proc = start_updater(first.exe, "-version_info=1.0,2.0", "-url=http://127.0.0.1:9/u.zip")
        try:
            self.assertTrue(first.wait_for_log("cmdline: "), "first updater did not start")
            second = self.install()
            start = time.monotonic()
            code = run_updater(second.exe, SAME_VERSION, timeout=120)
            elapsed = time.monotonic() - start
            self.assertEqual(255, code)
            self.assertGreaterEqual(elapsed, 9.5)
            self.assertLess(elapsed, 40)
            self.assertNotIn("cmdline: ", second.log_text())
        finally:
            proc.kill()
            proc.wait(timeout=60)

    def test_second_updater_runs_when_the_first_updater_ends_within_the_wait(self):
        first = self.install()
        proc = start_updater(first.exe, "-version_info=1.0,2.0", "-url=http://127.0.0.1:9/u.zip")
        try:
            self.assertTrue(first.wait_for_log("cmdline: "), "first updater did not start")
            second = self.install()
            waiting = start_updater(second.exe, SAME_VERSION)
            # Its log file is made just before it waits for the first to end.
            deadline = time.monotonic() + 60
            while not second.log_files() and waiting.poll() is None and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assertTrue(second.log_files(), "second updater did not start")
            self.assertIsNone(waiting.poll())
            self.assertNotIn("cmdline: ", second.log_text())
            proc.kill()  # ends owning "PLIM_AutoUpdate": the mutex is abandoned
            proc.wait(timeout=60)
            self.assertEqual(0, waiting.wait(timeout=60))
            self.assertIn("cmdline: " + SAME_VERSION, second.log_text())
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait(timeout=60)

    def test_second_updater_runs_when_the_first_ends_within_the_wait(self):
        holder = MutexHolder(START_MUTEX, 3000)  # ends owning it: abandoned
        try:
            inst = self.install()
            start = time.monotonic()
            code = run_updater(inst.exe, SAME_VERSION, timeout=120)
            self.assertEqual(0, code)
            self.assertGreaterEqual(time.monotonic() - start, 1.5)
            self.assertIn("cmdline: " + SAME_VERSION, inst.log_text())
        finally:
            holder.stop()


if __name__ == "__main__":
    unittest.main()
