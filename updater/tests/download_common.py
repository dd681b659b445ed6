"""Fixture shared by the download tests: a scratch updater folder holding a copy of
download_probe.exe and a ProductConfig.xml with names of its own, the probe's
key=value output and the updater log lines of the run."""
import hashlib
import pathlib
import shutil
import subprocess
import sys
import time
import unittest
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "testing"))
import httpserver  # noqa: E402
import qbtest  # noqa: E402


def archive(size, seed=7):
    """Deterministic bytes that differ at every offset pattern."""
    out = bytearray()
    block = 0
    while len(out) < size:
        out += hashlib.sha256(b"%d-%d" % (seed, block)).digest()
        block += 1
    return bytes(out[:size])


md5 = qbtest.md5_hex

# The probe's first line: without it the probe's own code never ran.
STARTED = "probe=started"


def never_started(returncode, stdout, stderr):
    """A report for a probe run that ended before its first line, else None: Wine
    could not start it, or it was ended from outside while it started."""
    if returncode == 0 or STARTED in stdout:
        return None
    wine_lines = [line for line in stderr.decode("latin-1", "replace").splitlines() if line.strip()]
    return "the probe never reached its first line (exit code %d); its error output: %s" % (
        returncode, " | ".join(wine_lines[-20:]) or "nothing")


def written_text(path, seconds=120):
    """The text (Latin-1) of the file a program writes in one go, once it is there and
    not empty; "" when it never came (the bound guards a hang only)."""
    path = pathlib.Path(path)
    deadline = time.monotonic() + seconds
    while not (path.exists() and path.stat().st_size) and time.monotonic() < deadline:
        time.sleep(0.1)
    return path.read_bytes().decode("latin-1") if path.exists() else ""


class ProbeResult:
    def __init__(self, completed, log_lines):
        self.returncode = completed.returncode
        self.stdout = completed.stdout.decode("latin-1")
        self.values = {}
        self.runs = []
        self.events = []
        for line in self.stdout.splitlines():
            key, sep, value = line.partition("=")
            if not sep:
                continue
            if key == "run":
                self.runs.append({})
            elif key == "event":
                self.events.append(value)
            else:
                self.values[key] = value
                if self.runs:
                    self.runs[-1][key] = value
        self.log = log_lines

    def int(self, key):
        return int(self.values[key])

    def lines(self, fragment):
        return [line for line in self.log if fragment in line]

    def messages(self):
        """The message part of every log line ("...|LEVEL : message")."""
        return [line.split(" : ", 1)[1] for line in self.log if " : " in line]


class UpdaterFolderTest(unittest.TestCase):
    """Each test gets a fresh updater folder with the probe in it."""

    probe_name = "download_probe.exe"

    def setUp(self):
        self._tmp = qbtest.TempDir()
        self.folder = self._tmp.__enter__()
        self.addCleanup(self._tmp.__exit__, None, None, None)
        tag = uuid.uuid4().hex[:10]
        self.cache_name = "dltest_" + tag
        self.launch_name = "dllaunch_" + tag
        self.prog_name = "dlclient_" + tag + ".exe"
        self.addCleanup(shutil.rmtree, self.log_folder().parent, True)
        self.probe = self.folder / self.probe_name
        shutil.copy(qbtest.binary("download_probe.exe"), self.probe)
        self.write_config()

    def write_config(self, launch_name=None):
        launch = self.launch_name if launch_name is None else launch_name
        (self.folder / "ProductConfig.xml").write_text(
            '<?xml version="1.0" encoding="utf-8"?>\n<Config>\n'
            "  <ProgName>%s</ProgName>\n  <LaunchName>%s</LaunchName>\n  <CacheName>%s</CacheName>\n"
            "</Config>\n" % (self.prog_name, launch, self.cache_name), encoding="utf-8")

    def log_folder(self):
        return qbtest.local_appdata() / "tevr" / "log" / self.cache_name / "Updater"

    def read_log(self):
        lines = []
        folder = self.log_folder()
        if folder.is_dir():
            for path in sorted(folder.glob("*.log")):
                lines += path.read_bytes().decode("utf-8", "replace").splitlines()
        return lines

    def run_probe(self, *args, timeout=240, preexec_fn=None):
        # Output goes through files (qbtest.run): programs the probe starts (wine's
        # explorer.exe among them) may keep an inherited pipe open long after the
        # probe ended. A crash raises qbtest.ProgramCrashed.
        completed = qbtest.run(self.probe, *args, timeout=timeout, cwd=self.folder, preexec_fn=preexec_fn)
        return self.probe_result(completed)

    def probe_result(self, completed):
        result = ProbeResult(completed, self.read_log())
        self.assertEqual(result.returncode, 0,
                         never_started(result.returncode, result.stdout, completed.stderr) or result.stdout)
        return result

    def start_probe(self, *args):
        """Starts the probe; `finish_probe` waits for it and reads its result."""
        out = open(self.folder / "probe_out.txt", "w+b")
        self.addCleanup(out.close)
        process = qbtest.start(self.probe, *args, cwd=self.folder, stdout=out)
        process.output = out
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def finish_probe(self, process, timeout=240):
        code = process.wait(timeout=timeout)  # raises qbtest.ProgramCrashed after a crash
        process.output.seek(0)
        return self.probe_result(subprocess.CompletedProcess(process.args, code, process.output.read(),
                                                             process.error_output()))

    def serve(self, data, **kwargs):
        server = httpserver.FileServer(data, **kwargs).start()
        self.addCleanup(server.stop)
        return server

    def part_files(self):
        return sorted(p.name for p in self.folder.glob("update.td?"))
