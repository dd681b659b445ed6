"""Drives pepperhost.exe (our Pepper test host) under wine64 over its JSON line
protocol (see standin/pepper/host/HostProtocol.cpp): send commands, wait for
events with bounded waits, read painted frames back."""
import json
import pathlib
import queue
import re
import subprocess
import tempfile
import threading
import time

import qbtest


class HostError(AssertionError):
    pass


class Frame:
    """One painted picture: width x height, 4 bytes a pixel in `format` order."""

    def __init__(self, width, height, fmt, data):
        self.width, self.height, self.format, self.data = width, height, fmt, data

    def rgba(self, x, y):
        p = self.data[(y * self.width + x) * 4:(y * self.width + x) * 4 + 4]
        return (p[2], p[1], p[0], p[3]) if self.format == "BGRA_PREMUL" else tuple(p)


class PepperHost:
    """One host process. Use as a context manager; every wait is bounded."""

    def __init__(self, timeout=30):
        self.timeout = timeout
        self.events = []      # everything received, in order
        self._unread = []     # not yet matched by expect()
        self._queue = queue.Queue()
        self.process = None
        self._stderr = None   # a file: a pipe could be held open by Wine's helper processes
        self.ending = None    # how the last host process ended (exit_report text)
        self.crashes = []     # its crash reports

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, exc_type, *exc):
        if exc_type is None:
            self.close_checked()
        else:
            self.close()

    def close_checked(self):
        """Ends the host; raises ProgramCrashed when its run crashed or it did not
        end with exit code 0 after its quit (the host's own end; no plug-in under
        test ends it otherwise): an abort, a fail-fast, an ExitProcess, a kill at
        the quit's time limit. Also when an earlier close() already ended it (its
        report is kept until the next start)."""
        self.close()
        ended = re.match(r"pepperhost\.exe ended with exit code (-?\d+)", self.ending or "")
        if self.crashes or (self.ending is not None and (not ended or ended.group(1) != "0")):
            raise qbtest.ProgramCrashed("the test host did not end cleanly after its quit: %s%s" % (
                self.ending, " (killed: it had not ended within the wait)" if ended and ended.group(1) == "-9" else ""))

    def start(self):
        self.ending, self.crashes = None, []
        self._stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([qbtest.WINE, str(qbtest.binary("pepperhost.exe"))],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._stderr, env=qbtest._environment(None))
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("ready")

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").strip()
            if not line.startswith("{"):
                continue
            try:
                self._queue.put(json.loads(line))
            except ValueError:
                continue
        self._queue.put(None)

    def send(self, cmd, **fields):
        fields["cmd"] = cmd
        self.process.stdin.write((json.dumps(fields) + "\n").encode())
        self.process.stdin.flush()

    def _pump(self, deadline):
        """Moves one event into the unread list; False when the deadline passed."""
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return False
        try:
            event = self._queue.get(timeout=remaining)
        except queue.Empty:
            return False
        if event is None:
            raise HostError("the host ended (%s); last events: %s" % (self._ended(), self.events[-5:]))
        self.events.append(event)
        self._unread.append(event)
        return True

    def expect(self, name, timeout=None, **match):
        """The first unread event called `name` whose fields equal `match`."""
        deadline = time.monotonic() + (timeout or self.timeout)
        checked = 0  # each event is looked at once: a host that sends thousands stays read at its pace
        while True:
            for i in range(checked, len(self._unread)):
                event = self._unread[i]
                if event.get("event") == name and all(event.get(k) == v for k, v in match.items()):
                    del self._unread[i]
                    return event
            checked = len(self._unread)
            if not self._pump(deadline):
                raise HostError("no %s event %s within the wait; unread: %s" % (name, match, self._unread[-10:]))

    def call(self, cmd, **fields):
        """Sends a command and returns its reply (an event named like it, or as below)."""
        replies = {"load": "loaded", "create": "created", "destroy": "destroyed", "message": "delivered",
                   "view": "viewed", "focus": "focused"}
        self.send(cmd, **fields)
        event = self.expect(replies.get(cmd, cmd))
        return event

    def posts(self, instance=None):
        """The values the plug-in posted so far (all instances, or one)."""
        self.sync()
        return [e["value"] for e in self.events
                if e.get("event") == "post" and (instance is None or e.get("instance") == instance)]

    def expect_post(self, instance=None, timeout=None, **match):
        """The next unread post whose value (a dictionary) holds `match`."""
        deadline = time.monotonic() + (timeout or self.timeout)
        checked = 0
        while True:
            for i in range(checked, len(self._unread)):
                event = self._unread[i]
                value = event.get("value")
                if event.get("event") == "post" and (instance is None or event.get("instance") == instance) \
                        and isinstance(value, dict) and all(value.get(k) == v for k, v in match.items()):
                    del self._unread[i]
                    return value
            checked = len(self._unread)
            if not self._pump(deadline):
                raise HostError("no post %s within the wait; unread: %s" % (match, self._unread[-10:]))

    def misuse(self):
        self.sync()
        return [e for e in self.events if e.get("event") == "misuse"]

    def sync(self, after_ms=0):
        tag = "sync-%d" % len(self.events)
        self.send("sync", tag=tag, after_ms=after_ms)
        self.expect("sync", tag=tag)

    def load(self, dll, **options):
        event = self.call("load", path=qbtest.unix_to_windows(dll), **options)
        if "error" in event:
            raise HostError(event["error"])
        return event

    def create(self, attrs, view=None):
        fields = {"attrs": attrs}
        if view is not None:
            fields["view"] = view
        event = self.call("create", **fields)
        if "error" in event:
            raise HostError(event["error"])
        return event

    def frame(self, instance=None, graphics=None, seq=None):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "frame.raw"
            fields = {"path": qbtest.unix_to_windows(path)}
            if instance is not None:
                fields["instance"] = instance
            if graphics is not None:
                fields["graphics"] = graphics
            if seq is not None:
                fields["seq"] = seq
            event = self.call("dump", **fields)
            if "error" in event:
                raise HostError(event["error"])
            return Frame(event["width"], event["height"], event["format"], path.read_bytes())

    def _ended(self, timeout=10):
        """Exit code and crash report of the ended host process."""
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.ending, self.crashes = "pepperhost.exe closed its output but has not ended", []
            return self.ending
        self._stderr.seek(0)
        stderr = self._stderr.read()
        self.ending, self.crashes = qbtest.exit_report("pepperhost.exe", code, stderr), qbtest.crash_lines(stderr)
        return self.ending

    def close(self):
        """Ends the host; True when its run crashed (the report is in `ending`, and
        stays there for close_checked)."""
        if not self.process:
            return bool(self.crashes)
        try:
            if self.process.poll() is None:
                self.send("quit")
                self.process.wait(timeout=self.timeout)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        finally:
            self._ended()
            for stream in (self.process.stdin, self.process.stdout, self._stderr):
                try:
                    stream.close()
                except OSError:
                    pass
            self.process = None
        return bool(self.crashes)
