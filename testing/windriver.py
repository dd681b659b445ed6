"""Works the updater's main window the way a person would, through ui_driver.exe:
controls are found by name in the window library's test view and clicked at their
middle with posted mouse messages."""
import pathlib
import subprocess
import time

import qbtest

MAIN_CLASS = "vorn_updater_wnd_class_name"
CONVERT = "/usr/bin/convert"
# Page index of the tab layout "updaterTab".
PAGES = {0: "new-version", 1: "download", 2: "finished"}
BUTTONS = {"update": "updateButton", "restart": "restartButton", "retry": "retryButton", "close": "closeButton"}


class Control:
    def __init__(self, line):
        parts = line.split("\t")
        self.name, self.cls = parts[0], parts[1]
        self.shown = parts[2] == "1"
        self.rect = tuple(int(v) for v in parts[3].split(","))
        self.value = int(parts[4])
        self.text = parts[5] if len(parts) > 5 else ""


def drive(*args, timeout=90):
    return qbtest.run(qbtest.binary("ui_driver.exe"), *args, timeout=timeout)


class UpdaterWindow:
    def __init__(self, timeout=60, cls=MAIN_CLASS):
        self.cls = cls
        if drive("wait", cls, int(timeout * 1000), timeout=timeout + 30).returncode != 0:
            raise AssertionError("the updater window was never shown")

    def controls(self):
        out = drive("dump", self.cls)
        if out.returncode != 0:
            return {}
        lines = filter(None, out.stdout.decode("utf-8").split("\n"))
        return {c.name: c for c in map(Control, lines)}

    def click(self, button):
        name = BUTTONS.get(button, button)
        result = drive("click", self.cls, name)
        if result.returncode != 0:
            raise AssertionError(f"could not click {name}: {result.stderr.decode('latin-1')}")

    def page(self, controls=None):
        controls = controls or self.controls()
        if not controls:
            return None
        if controls.get("retryButton") and controls["retryButton"].shown:
            return "failed"
        return PAGES.get(controls["updaterTab"].value)

    def progress(self):
        bar = self.controls().get("downloadProgress")
        return bar.value if bar and bar.shown else 0

    def wait_for_page(self, pages, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            page = self.page()
            if page in pages:
                return page
            time.sleep(0.5)
        raise AssertionError(f"timed out waiting for the {' or '.join(pages)} page")

    def screenshot(self, path):
        """Crops the window out of the screen into a PNG."""
        time.sleep(0.7)  # a repaint follows each change
        out = drive("wait", self.cls, 10000)
        x, y, w, h = map(int, out.stdout.split())
        path = pathlib.Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=60, check=True)
        subprocess.run([CONVERT, "xwd:-", "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(path)],
                       input=xwd.stdout, capture_output=True, timeout=60, check=True)
        return path
