"""Shared helpers for the Python test drivers: where the built programs are and
how to run them under wine64 in the run's Wine prefix (set up by scripts/testenv)."""
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time

WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
BIN_DIR = pathlib.Path(os.environ.get("QB_BIN_DIR", "build/x86_64"))
SOURCE_DIR = pathlib.Path(os.environ.get("QB_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[1]))


def binary(name):
    """Path of a built program or library, found anywhere below the build folder."""
    for path in BIN_DIR.rglob(name):
        if "CMakeFiles" not in path.parts:
            return path
    raise FileNotFoundError(f"{name} not built below {BIN_DIR}")


# What the test prefix's crash reporter writes on a crashing program's standard
# error (scripts/testenv registers it as the crash debugger).
CRASH_LINE = re.compile(rb"crash: exception \S[^\r\n]*")
# Wine's own line, the only one when the crash reporter did not run (a stack
# overflow leaves no stack to start it), and libstdc++'s line before
# std::terminate aborts the program (exit code 3, no exception to report).
WINE_CRASH_LINE = re.compile(rb"wine: Unhandled [^\r\n]*|terminate called [^\r\n]*")
# What Wine prints when it could not start a program at all (the lines
# scripts/ctest-report lets a test's retry pass for).
START_FAILURE_LINE = re.compile(
    rb"wine: (?:failed to start|could not load|failed to load start\.exe|failed to create main module"
    rb"|could not find BaseThreadInitThunk)\b[^\r\n]*"
    rb"|wine client error:[^\r\n]*"
    rb"|a wine server seems to be running, but I cannot connect to it[^\r\n]*"
    rb"|the wine server failed to run[^\r\n]*"
    rb"|could not exec (?:wineserver|the wine loader)[^\r\n]*"
    # The loader's error (scripts/testenv keeps err+module) when a DLL failed to load or
    # initialise before the program's own code ran, e.g. CRYPT32.dll on a busy machine.
    rb"|err:module:LdrInitializeThunk [^\r\n]*")


class ProgramCrashed(AssertionError):
    pass


class ProgramNotStarted(AssertionError):
    """Wine could not start the program: it never ran."""


def crash_lines(stderr):
    """The crash reports in a program's standard error (bytes)."""
    lines = CRASH_LINE.findall(stderr or b"") or WINE_CRASH_LINE.findall(stderr or b"")
    return [line.decode("latin-1") for line in lines]


def exit_report(name, code, stderr=b""):
    """How a program ended: its exit code (Linux sees the low byte of the Windows
    code: 5 for 0xc0000005) and the crash report with module and offset, if any."""
    text = f"{name} ended with exit code {code}"
    crashes = crash_lines(stderr)
    return text + ("; " + "; ".join(crashes) if crashes else "")


def check_no_crash(name, code, stderr):
    """Raises ProgramCrashed when the program's standard error holds a crash report."""
    if crash_lines(stderr):
        raise ProgramCrashed(exit_report(name, code, stderr))


def check_ended(name, code, stderr):
    """Raises ProgramCrashed for a crash report in the program's standard error,
    ProgramNotStarted for Wine's report that it could not start the program."""
    check_no_crash(name, code, stderr)
    not_started = START_FAILURE_LINE.search(stderr or b"")
    if not_started:
        raise ProgramNotStarted(f"{name} did not start (exit code {code}): {not_started.group(0).decode('latin-1')}")


def prefix():
    return pathlib.Path(os.environ["WINEPREFIX"])


def unix_to_windows(path):
    """Wine's Z: drive maps the Unix root."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def wine_user():
    users = prefix() / "drive_c" / "users"
    names = [p.name for p in users.iterdir() if p.is_dir() and p.name not in ("Public",)]
    return os.environ.get("USER") if os.environ.get("USER") in names else names[0]


def local_appdata():
    return prefix() / "drive_c" / "users" / wine_user() / "AppData" / "Local"


def updater_log_folder(cache_name=""):
    """Folder of the updater's log files for a CacheName (none: directly below "log")."""
    base = local_appdata() / "tevr" / "log"
    return base / cache_name / "Updater" if cache_name else base / "Updater"


def log_parts(folder, token, header, pattern="*.log"):
    """[(path, text)] of each process's part of the log files in `folder` that
    mentions `token` (bytes read as Latin-1). A part begins at a line starting with
    `header`: a later process whose file name comes out the same (names made of
    the time to the second and a reused thread id) appends to the earlier file."""
    parts = []
    folder = pathlib.Path(folder)
    for path in sorted(folder.glob(pattern)) if folder.is_dir() else []:
        text = path.read_bytes().decode("latin-1")
        starts = [m.start() for m in re.finditer("^" + re.escape(header), text, re.M)] or [0]
        if starts[0] != 0:
            starts.insert(0, 0)
        for begin, end in zip(starts, starts[1:] + [len(text)]):
            if token in text[begin:end]:
                parts.append((path, text[begin:end]))
    return parts


def public_desktop():
    return prefix() / "drive_c" / "users" / "Public" / "Desktop"


def _environment(extra):
    """This process's environment with `extra` (a dict or None) laid over it."""
    merged = dict(os.environ)
    merged.update(extra or {})
    return merged


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def reg(*args, check=False):
    """Wine's reg tool on the run's prefix; returns the CompletedProcess."""
    return subprocess.run([WINE, "reg", *args], capture_output=True, timeout=60, check=check)


def set_language(program_base, tag):
    """The Language value that the updater and the launcher read for a program."""
    reg("add", f"HKCU\\Software\\{program_base}\\Language", "/ve", "/d", tag, "/f", check=True)


def run(program, *args, timeout=120, cwd=None, env=None, preexec_fn=None):
    """Runs a Windows program to its end; returns the CompletedProcess (exit code as
    Linux sees it: -1 arrives as 255). A program that crashed raises ProgramCrashed."""
    # Output goes through files, not pipes: Wine's helper processes (the desktop
    # process, for one) may inherit the handles and keep a pipe open long after
    # the program itself has ended.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([WINE, str(program), *map(str, args)], cwd=cwd, env=_environment(env),
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err, preexec_fn=preexec_fn)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        out.seek(0)
        err.seek(0)
        result = subprocess.CompletedProcess(process.args, code, out.read(), err.read())
        check_ended(pathlib.Path(str(program)).name, code, result.stderr)
        return result


class Started(subprocess.Popen):
    """A program started by `start`. Its standard error goes to a temporary file
    (`stderr`), never to a pipe that nobody reads; `wait` raises ProgramCrashed
    when the program ended with a crash report."""

    def __init__(self, command, name, **options):
        self.name = name
        errors = tempfile.TemporaryFile()
        try:
            super().__init__(command, stderr=errors, **options)
        except BaseException:
            errors.close()
            raise
        self.stderr = errors

    def error_output(self):
        """What the program wrote on its standard error so far (bytes)."""
        self.stderr.seek(0)
        return self.stderr.read()

    def wait(self, timeout=None):
        code = super().wait(timeout)
        check_ended(self.name, code, self.error_output())
        return code


def start(program, *args, cwd=None, env=None, stdout=subprocess.PIPE):
    """Starts a Windows program and returns it (a Started): its standard output is
    a pipe unless `stdout` says otherwise."""
    return Started([WINE, str(program), *map(str, args)], pathlib.Path(str(program)).name, cwd=cwd,
                   env=_environment(env), stdout=stdout)


# How long a program being stopped may take to end by itself before it is
# killed: one that crashed just before the stop then ends with its report (the
# crash reporter's start takes a moment) instead of vanishing under the kill.
STOP_GRACE = 1.0
# A crash reporter that a crash started ends within seconds (its own bounded waits).
REPORTER_WAIT = 20


def _reporters_running():
    """Crash reporters (crashreport.exe, started by the prefix's crash debugger
    setting) still running for this Wine prefix."""
    running = []
    for proc in pathlib.Path("/proc").iterdir():
        try:
            if b"crashreport.exe" not in (proc / "cmdline").read_bytes():
                continue
            environment = (proc / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        wanted = ("WINEPREFIX=" + os.environ.get("WINEPREFIX", "")).encode()
        if wanted in environment or not any(e.startswith(b"WINEPREFIX=") for e in environment):
            running.append(proc.name)
    return running


def end_programs(*processes, grace=STOP_GRACE, timeout=30):
    """Ends started programs (Popen objects): those still running get `grace`
    seconds in all to end by themselves, then are killed; waits for their end.
    After a kill, waits for the crash reporters still running: one that a crash
    started just before the kill writes its line ("could not attach") on the
    program's standard error. Returns for each program whether it was killed;
    raises nothing for how they ended."""
    deadline = time.monotonic() + grace
    killed = []
    for process in processes:
        try:
            subprocess.Popen.wait(process, max(0.0, deadline - time.monotonic()))
            killed.append(False)
        except subprocess.TimeoutExpired:
            process.kill()
            killed.append(True)
    for process in processes:
        subprocess.Popen.wait(process, timeout)
    deadline = time.monotonic() + REPORTER_WAIT
    while any(killed) and _reporters_running() and time.monotonic() < deadline:
        time.sleep(0.1)
    return killed


def stop(*processes, timeout=30):
    """Ends the started programs (see end_programs); then raises the first crash
    (or failed start) any of them ended with."""
    end_programs(*processes, timeout=timeout)
    problems = []
    for process in processes:
        try:
            process.wait(timeout)
        except AssertionError as problem:
            problems.append(problem)
    if problems:
        raise problems[0]


class TempDir:
    """A temporary folder for one test, removed afterwards."""

    def __enter__(self):
        self.path = pathlib.Path(tempfile.mkdtemp(prefix="qbtest_"))
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
