"""The whole update cycle in one Wine prefix: an installation with an old stand-in
client, the updater started the way the client starts it, its window driven
through its pages, the launcher applying the archive and starting the new client.

Used by the README's main job (scripts/demo) and by the end-to-end tests."""
import io
import os
import pathlib
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "testing"))
import httpserver  # noqa: E402
import qbtest  # noqa: E402
import windriver  # noqa: E402

PROG = "QuorClass.exe"
LAUNCHER = "quorlaunch.exe"
CACHE_NAME = "QuorClassCache"
PROTOCOL = "quorclass"
CLIENT_PIPE = "QuorClassPipe"
SHORTCUTS = {"cn": ("趣课堂", "趣课堂 新版"), "en": ("QuorClass", "QuorClass New")}
EXTRA_ARG = "-fromlauncher"
NEW_CLIENT_MARK = b"QB-NEW-CLIENT-2.0"
PAGE_CALL_PARAM = "restart=1"

PRODUCT_CONFIG = f"""<?xml version="1.0" encoding="utf-8"?>
<Product>
  <ProgName>{PROG}</ProgName>
  <LaunchName>{LAUNCHER}</LaunchName>
  <CacheName>{CACHE_NAME}</CacheName>
  <Protocol>{PROTOCOL}</Protocol>
  <Pipe>{CLIENT_PIPE}</Pipe>
  <shortcut_cn>{SHORTCUTS["cn"][0]}</shortcut_cn>
  <shortcut_en>{SHORTCUTS["en"][0]}</shortcut_en>
  <shortcut_new_cn>{SHORTCUTS["cn"][1]}</shortcut_new_cn>
  <shortcut_new_en>{SHORTCUTS["en"][1]}</shortcut_new_en>
  <Args>
    <Item Name="{EXTRA_ARG}" Value="true"/>
    <Item Name="-disabled" Value="false"/>
  </Args>
</Product>
"""


class CycleError(AssertionError):
    pass


def wine_tool(*args, timeout=60):
    return qbtest.run(qbtest.binary("cycletool.exe"), *args, timeout=timeout)


def reg_default_value(key):
    out = qbtest.reg("query", key, "/ve").stdout.decode("utf-8", "replace")
    for line in out.splitlines():
        if "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None


def tree_snapshot(folder):
    """Every file below the folder with its digest: compares installations."""
    result = {}
    for path in sorted(pathlib.Path(folder).rglob("*")):
        if path.is_file():
            result[str(path.relative_to(folder))] = qbtest.md5_hex(path.read_bytes())
    return result


class Cycle:
    """One installation in the prefix's C: drive, with its server and processes."""

    def __init__(self, language="cn", forced=0, say=None, artifacts=None, name="QuorClass"):
        self.language = language
        self.forced = forced
        self.say = say or (lambda text: None)
        self.artifacts = pathlib.Path(artifacts) if artifacts else None
        self.install = qbtest.prefix() / "drive_c" / name
        self.win_install = "C:\\" + name
        self.temp = self.install / "temp"
        self.server = None
        self.processes = []
        self.timings = {}

    # ----- set-up -----
    def build_archive(self):
        client = qbtest.binary("fakeclient.exe").read_bytes() + NEW_CLIENT_MARK
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr(PROG, client)
            archive.writestr("QuorClass.ini", f"window=1\npipe={CLIENT_PIPE}\nlifetime=600\n")
            archive.writestr("version.txt", "2.0\n")
            archive.writestr("res/notes.txt", "What is new in 2.0\n" * 50)
            archive.writestr("res/big.bin", os.urandom(3 * 1024 * 1024))
        self.archive = data.getvalue()
        self.archive_md5 = qbtest.md5_hex(self.archive)
        return self.archive

    def prepare(self):
        shutil.rmtree(self.install, ignore_errors=True)
        self.temp.mkdir(parents=True)
        (self.install / "ProductConfig.xml").write_text(PRODUCT_CONFIG, encoding="utf-8")
        shutil.copy(qbtest.binary(LAUNCHER), self.install / LAUNCHER)
        shutil.copy(qbtest.binary("fakeclient.exe"), self.install / PROG)
        (self.install / "QuorClass.ini").write_text(f"window=1\npipe={CLIENT_PIPE}\nlifetime=600\n")
        (self.install / "version.txt").write_text("1.0\n")
        for name in ("Updater.exe", "DuiLib-1.dll", "zlib.dll"):
            shutil.copy(qbtest.binary(name), self.temp / name)
        qbtest.set_language(PROG[:-4], "en-US" if self.language == "en" else "zh-CN")
        qbtest.reg("add", f"HKCR\\{PROTOCOL}\\shell\\open\\command", "/ve", "/d", "old-command", "/f")
        self.desktop = qbtest.public_desktop()
        self.desktop.mkdir(parents=True, exist_ok=True)
        old, new = SHORTCUTS[self.language]
        for stale in (old, new):
            (self.desktop / f"{stale}.lnk").unlink(missing_ok=True)
        result = wine_tool("mklnk", f"C:\\users\\Public\\Desktop\\{old}.lnk", self.win_install + "\\" + LAUNCHER,
                           self.win_install, PROG[:-4], self.win_install + "\\QuorClass.ico")
        if result.returncode != 0:
            raise CycleError(f"could not make the old shortcut: {result.stderr!r}")
        self.say(f"installation ready in {self.win_install} (client 1.0, old shortcut '{old}')")

    def serve(self, faults=()):
        self.server = httpserver.FileServer(self.build_archive() if not hasattr(self, "archive") else self.archive)
        for kind, options in faults:
            self.server.add_fault(kind, **options)
        self.server.start()
        self.say(f"update server on {self.server.url()} ({len(self.archive)} bytes, md5 {self.archive_md5})")

    def start_old_client(self):
        self.processes.append(qbtest.start(self.install / PROG))
        self.wait_for(lambda: self.client_starts(), 90, "the old client to start")
        self.say("old client 1.0 running with its 'taveno' window")

    def start_lu_server(self):
        """A stand-in for the program that serves the updater's status pipe."""
        shutil.copy(qbtest.binary("fakeclient.exe"), self.install / "lupipe.exe")
        self.processes.append(qbtest.start(self.install / "lupipe.exe", "--no-window",
                                           f"--pipe=LU_{LAUNCHER}", "--lifetime=600"))
        self.wait_for(lambda: list(self.install.glob("lupipe.start.*.txt")), 90, "the LU_ pipe server")

    def lu_messages(self):
        return [p.read_bytes() for p in sorted(self.install.glob("lupipe.msg.*.bin"))]

    # ----- the updater -----
    def start_updater(self, md5=None, extract_path=None):
        args = [f"-url={self.server.url()}", f"-md5={md5 or self.archive_md5}", "-version_info=1.0,2.0",
                f"-forcedupdate={self.forced}", f"-pagecallparam={PAGE_CALL_PARAM}"]
        if extract_path:
            args.append(f"-extractpath={extract_path}")
        self.updater = qbtest.start(self.temp / "Updater.exe", *args, cwd=self.temp)
        self.processes.append(self.updater)
        self.say("updater started: " + " ".join(args))
        self.window = windriver.UpdaterWindow(timeout=60)
        self.say("updater window is up: new-version page")
        self.shot("1-new-version")

    def download(self, expect_failure=False, shot_progress=False):
        started = time.monotonic()
        self.window.click("update")
        self.say("pressed the update button")
        if shot_progress:
            self.wait_for(lambda: self.window.progress() > 0, 60, "download progress")
            self.say(f"download page shows {self.window.progress()} %")
            self.shot("2-download")
        page = self.window.wait_for_page(("finished", "failed"), timeout=180)
        self.timings["download"] = time.monotonic() - started
        self.shot("3-" + page)
        if expect_failure != (page == "failed"):
            raise CycleError(f"download ended on the {page} page")
        self.say(f"download ended on the {page} page after {self.timings['download']:.1f} s")
        return page

    def retry(self):
        self.window.click("retry")
        self.say("pressed retry")

    def restart(self):
        started = time.monotonic()
        self.window.click("restart")
        self.say("pressed the restart button")
        code = self.updater.wait(timeout=120)
        self.timings["install"] = time.monotonic() - started
        self.say(f"updater ended with exit code {code}")
        return code

    # ----- the launcher's result -----
    def client_starts(self):
        return sorted(self.install.glob(PROG[:-4] + ".start.*.txt"), key=lambda p: p.stat().st_mtime)

    def wait_for_new_client(self, count_before, timeout=90):
        started = time.monotonic()
        self.wait_for(lambda: len(self.client_starts()) > count_before, timeout, "the new client to start")
        self.timings["launcher"] = time.monotonic() - started
        record = self.client_starts()[-1]
        params = record.read_text(encoding="utf-8")
        self.say(f"new client started with parameters: {params}")
        return params

    def verify_applied(self, params):
        problems = []
        exe = (self.install / PROG).read_bytes()
        if not exe.endswith(NEW_CLIENT_MARK):
            problems.append("the installed client is not the new one")
        if (self.install / "version.txt").read_text().strip() != "2.0":
            problems.append("version.txt was not replaced")
        if not (self.install / "res" / "big.bin").is_file():
            problems.append("res\\big.bin missing")
        for leftover in ("update.zip",):
            if (self.install / leftover).exists():
                problems.append(f"{leftover} left beside the launcher")
        if (self.temp / "update.zip").exists():
            problems.append("update.zip left in temp")
        if params != f"{PAGE_CALL_PARAM} {EXTRA_ARG}":
            problems.append(f"client parameters {params!r}")
        command = reg_default_value(f"HKCR\\{PROTOCOL}\\shell\\open\\command")
        if not command or LAUNCHER not in command or "old-command" in command:
            problems.append(f"protocol open command is {command!r}")
        old, new = SHORTCUTS[self.language]
        if (self.desktop / f"{old}.lnk").exists():
            problems.append("the old shortcut is still there")
        if not (self.desktop / f"{new}.lnk").exists():
            problems.append("the shortcut was not saved under its new name")
        if problems:
            raise CycleError("; ".join(problems))
        self.say(f"applied: new client, protocol command {command}, shortcut renamed to '{new}'")

    # ----- helpers -----
    def shot(self, name):
        if self.artifacts:
            path = self.window.screenshot(self.artifacts / f"{self.language}-{name}.png")
            self.say(f"screenshot {path}")

    def wait_for(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.2)
        raise CycleError(f"timed out waiting for {what}")

    def close(self):
        try:
            qbtest.stop(*self.processes)  # raises qbtest.ProgramCrashed for a crash
        finally:
            for process in self.processes:
                process.stdout.close()
                process.stderr.close()
            # Through files, not pipes (qbtest.run): what Wine starts for it may hold a pipe open.
            # The updater too: one left running holds its start mutex, and every later
            # updater would end at once.
            for name in (PROG, "lupipe.exe", "Updater.exe"):
                qbtest.run("taskkill", "/f", "/im", name, timeout=180)
            if self.server:
                self.server.stop()


# Stage boundaries in the updater's log: (stage, line that starts it, line that ends it).
LOG_STAGES = [
    ("length request", "download thread start", "zip total size: "),
    ("download", "wait update zip download....", "update zip download finish"),
    ("join", "update zip download finish", "dst file size: "),
    ("verification", "dst file size: ", "downdload thread finish"),
    ("install", "begin to install", "clientExePath: "),
]


def updater_log_stages(cache_name=CACHE_NAME):
    """Durations of the updater's stages, read from the newest log file's timestamps."""
    folder = qbtest.local_appdata() / "tevr" / "log" / cache_name / "Updater"
    logs = sorted(folder.glob("*.log"))
    if not logs:
        return {}
    stamps = []
    for line in logs[-1].read_text(encoding="utf-8", errors="replace").splitlines():
        head, _, message = line.partition(" : ")
        stamp = head.split("|")[0]
        try:
            seconds = time.mktime(time.strptime(stamp[:19], "%Y-%m-%d %H:%M:%S")) + int(stamp[20:23]) / 1000
        except ValueError:
            continue
        stamps.append((seconds, message))

    def first(prefix, after=0.0):
        return next((t for t, m in stamps if m.startswith(prefix) and t >= after), None)

    result = {}
    for stage, begin, end in LOG_STAGES:
        t0 = first(begin)
        t1 = first(end, t0) if t0 is not None else None
        if t0 is not None and t1 is not None:
            result[stage] = t1 - t0
    return result


def run_demo(artifacts):
    """The README's main job: one normal update, each step printed."""
    def say(text):
        print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)

    cycle = Cycle(language="cn", say=say, artifacts=artifacts)
    try:
        cycle.prepare()
        # Dripped a little, so that the download page can be seen.
        cycle.serve(faults=[("drip", {"method": "GET", "chunk": 32768, "interval": 0.1})])
        cycle.start_old_client()
        starts = len(cycle.client_starts())
        cycle.start_updater()
        cycle.download(shot_progress=True)
        cycle.restart()
        params = cycle.wait_for_new_client(starts)
        cycle.verify_applied(params)
        stages = {**updater_log_stages(), "launcher": cycle.timings["launcher"]}
        say("stages: " + ", ".join(f"{k} {v:.2f} s" for k, v in stages.items()))
        print("UPDATE CYCLE SUCCEEDED: the new client runs with the restart parameters", flush=True)
        return 0
    except Exception as error:  # the demo reports every failure in one line
        print(f"UPDATE CYCLE FAILED: {error}", flush=True)
        return 1
    finally:
        cycle.close()


if __name__ == "__main__":
    sys.exit(run_demo(sys.argv[1] if len(sys.argv) > 1 else None))
