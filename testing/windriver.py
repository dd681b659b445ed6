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

    def click(self, button, timeout=60):
        """Clicks the control once it is shown (a page may still be coming up)."""
        name = BUTTONS.get(button, button)
        deadline = time.monotonic() + timeout
        while not (self.controls().get(name) and self.controls()[name].shown) and time.monotonic() < deadline:
            time.sleep(0.2)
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
        return capture(self.cls, path)[0]


def capture(cls, path, timeout=60):
    """Crops the shown window of class `cls` out of the screen into the PNG `path`;
    returns (path, (width, height, colours, mean brightness)). A repaint follows each
    change, so it captures again until the picture shows a painted window (or
    `timeout` seconds have passed: the caller checks what it got)."""
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    deadline = time.monotonic() + timeout
    while True:
        out = drive("wait", cls, 10000)
        if out.returncode != 0:
            raise AssertionError(f"no shown window of class {cls}")
        x, y, w, h = map(int, out.stdout.split())
        xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=60, check=True)
        subprocess.run([CONVERT, "xwd:-", "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(path)],
                       input=xwd.stdout, capture_output=True, timeout=60, check=True)
        info = subprocess.run([CONVERT, str(path), "-format", "%w %h %k %[fx:mean]", "info:"],
                              capture_output=True, timeout=60, check=True).stdout.split()
        shown = (int(info[0]), int(info[1]), int(info[2]), float(info[3]))
        if (shown[2] > 100 and shown[3] > 0.3) or time.monotonic() > deadline:
            return path, shown
        time.sleep(0.2)
