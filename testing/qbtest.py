"""Shared helpers for the Python test drivers: where the built programs are and
how to run them under wine64 in the run's Wine prefix (set up by scripts/testenv)."""
import hashlib
import os
import pathlib
import shutil
import subprocess
import tempfile

WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
BIN_DIR = pathlib.Path(os.environ.get("QB_BIN_DIR", "build/x86_64"))
SOURCE_DIR = pathlib.Path(os.environ.get("QB_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[1]))


def binary(name):
    """Path of a built program or library, found anywhere below the build folder."""
    for path in BIN_DIR.rglob(name):
        if "CMakeFiles" not in path.parts:
            return path
    raise FileNotFoundError(f"{name} not built below {BIN_DIR}")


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


def run(program, *args, timeout=120, cwd=None, env=None):
    """Runs a Windows program to its end; returns the CompletedProcess (exit code as
    Linux sees it: -1 arrives as 255)."""
    # Output goes through files, not pipes: Wine's helper processes (the desktop
    # process, for one) may inherit the handles and keep a pipe open long after
    # the program itself has ended.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([WINE, str(program), *map(str, args)], cwd=cwd, env=_environment(env),
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(process.args, code, out.read(), err.read())


def start(program, *args, cwd=None, env=None):
    """Starts a Windows program and returns the Popen."""
    return subprocess.Popen([WINE, str(program), *map(str, args)], cwd=cwd, env=_environment(env),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class TempDir:
    """A temporary folder for one test, removed afterwards."""

    def __enter__(self):
        self.path = pathlib.Path(tempfile.mkdtemp(prefix="qbtest_"))
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
