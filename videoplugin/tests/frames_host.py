"""Drives the test host with Plavex.dll loaded, and the frame writer, for the frame tests
and the frame benchmark."""
import itertools
import os
import subprocess
import tempfile
import threading
import time

import pepperhost
import qbtest

_users = itertools.count(1)
CHANNEL_SIZE = 8294400  # bytes of a frame channel's mapping
# Seconds a reply or an event may take: guards a hang only, so a busy machine
# (a few cores shared with other jobs, software OpenGL) never reaches it.
HOST_WAIT = 60


def plugin_log_parts(token):
    """[(path, text)] of each test host process's part of the plug-in's log that
    mentions `token`: other runs' lines never count, though a later run whose file
    name comes out the same appends to the same file."""
    folder = qbtest.local_appdata() / "tevr" / "log" / "delkppapi" / "pepperhost.exe"
    return qbtest.log_parts(folder, token, "Log file created at: ")


def user_number():
    """A user number no other test running in the same Wine prefix uses."""
    return "%05d%03d%02d" % (os.getpid() % 100000, next(_users) % 1000, int(time.time() * 10) % 100)


class Image:
    """One presented picture; pixels as (r, g, b, a) whatever the byte order."""

    def __init__(self, data, width, height, native):
        self.data, self.width, self.height, self.format = data, width, height, native

    def at(self, x, y):
        i = (y * self.width + x) * 4
        p = self.data[i:i + 4]
        if self.format == "BGRA_PREMUL":
            return (p[2], p[1], p[0], p[3])
        return (p[0], p[1], p[2], p[3])


class FrameWriter:
    """framewriter.exe for one user number; output read line by line."""

    def __init__(self, user, *args):
        self.user = user
        self.lines = []
        self._cv = threading.Condition()
        self._stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([qbtest.WINE, str(qbtest.binary("framewriter.exe")), "--user", user,
                                         *map(str, args)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=self._stderr)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.wait_line("opened")

    def _read(self):
        for raw in self.process.stdout:
            with self._cv:
                self.lines.append(raw.decode(errors="replace").strip())
                self._cv.notify_all()

    def wait_line(self, prefix, timeout=HOST_WAIT):
        deadline = time.monotonic() + timeout
        with self._cv:
            while True:
                for line in self.lines:
                    if line.startswith(prefix):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self._reader.is_alive()):
                    ended = self._report() if self.process.poll() is not None else "still running"
                    raise AssertionError(f"framewriter: no '{prefix}' line ({ended}); got {self.lines}")
                self._cv.wait(min(left, 0.2))

    def finish(self, kill=False, timeout=60):
        """Output once the writer has ended (killed at once with `kill`)."""
        if kill:
            self.stop()
        else:
            self.process.wait(timeout=timeout)
        self._reader.join(timeout=10)
        self._check()
        return "\n".join(self.lines)

    def stop(self):
        """Ends the writer (a short grace, then a kill: see qbtest.end_programs);
        raises for a crash report. Returns True when it was killed."""
        killed = qbtest.end_programs(self.process)[0]
        self._check()
        return killed

    def _report(self):
        self._stderr.seek(0)
        return qbtest.exit_report("framewriter.exe", self.process.poll(), self._stderr.read())

    def _check(self):
        self._stderr.seek(0)
        qbtest.check_no_crash("framewriter.exe", self.process.poll(), self._stderr.read())


class PluginHost(pepperhost.PepperHost):
    """The test host with Plavex.dll loaded, with counts of what it presented.
    Leaving it after a passing test destroys the instances left, shuts the module
    down and fails on any misuse the host saw."""

    def __init__(self, native="BGRA_PREMUL", withhold=(), dll="Plavex.dll"):
        super().__init__(timeout=HOST_WAIT)
        self.native = native
        self._embeds = {}
        self._live = set()
        self.start()
        options = {"withhold": list(withhold)} if withhold else {}
        loaded = self.load(qbtest.binary(dll), format=native, **options)
        if loaded.get("result") != 0:
            raise AssertionError(f"{dll} not loaded: {loaded}")

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *exc):
        misuse = []
        try:
            if exc_type is None:
                misuse = self.finish()
        finally:
            super().__exit__(exc_type, *exc)
        if misuse:
            raise AssertionError(f"host misuse: {misuse}")

    def finish(self):
        """Destroys the instances left and shuts the module down (the log is
        complete then); returns the host's misuse reports."""
        for instance in sorted(self._live):
            self.destroy(instance)
        self.call("shutdown")
        return self.misuse()

    def call(self, cmd, timeout=None, **fields):
        if isinstance(cmd, dict):
            fields = {k: v for k, v in cmd.items() if k != "cmd"}
            cmd = cmd["cmd"]
        return super().call(cmd, **fields)

    def wait(self, match, timeout=HOST_WAIT, start=0):
        """The first event from index `start` for which match(event) holds."""
        deadline = time.monotonic() + timeout
        checked = start
        while True:
            for event in self.events[checked:]:
                if match(event):
                    return event
            checked = max(checked, len(self.events))
            if not self._pump(deadline):
                raise AssertionError(f"host: no matching event; last {self.events[-5:]}")

    def _settle(self):
        """Takes in every event the host sent before now."""
        self.sync()

    # Instances and messages.
    def create(self, view, embed=None, scale=1.0):
        embed = embed or "emb%s" % user_number()
        created = super().create([["id", embed]], view={"rect": [0, 0, view[0], view[1]], "scale": scale})
        if not created.get("result"):
            raise AssertionError(f"instance not created: {created}")
        self._embeds[created["instance"]] = embed
        self._live.add(created["instance"])
        return created["instance"]

    def embed_id(self, instance):
        return self._embeds[instance]

    def play(self, instance, user, clip=False):
        start = len(self.events)
        self.call("message", instance=instance,
                  value={"command": "playAV", "userNumber": user, "isSelf": False, "audioOnly": 0,
                         "applyClip": clip})
        done = self.wait(lambda e: self._posted(e, instance, "playAVCompleteNotify"), start=start)
        if not done["value"].get("isSucessed"):
            raise AssertionError(f"playAV failed: {done}")

    def close(self, instance=None):
        """playAVClose for an instance; without one, ends the host."""
        if instance is None:
            return super().close()
        return self.call("message", instance=instance, value={"command": "playAVClose"})

    def copy_counts(self, instance):
        """How often each frame copy of the instance was allocated ("rgb", "crop",
        "yuv"); the test build PlavexGLTest.dll only."""
        start = len(self.events)
        self.call("message", instance=instance, value={"command": "copyCounts"})
        return self.wait(lambda e: self._posted(e, instance, "copyCounts"), start=start)["value"]

    def destroy(self, instance):
        self._live.discard(instance)
        return self.call("destroy", instance=instance)

    @staticmethod
    def _posted(event, instance, command):
        return (event.get("event") == "post" and event.get("instance") == instance and
                isinstance(event.get("value"), dict) and event["value"].get("command") == command)

    def notices(self, instance):
        self._settle()
        return sum(1 for e in self.events if self._posted(e, instance, "playFirstFrameNotify"))

    def first_frame(self, instance):
        return self.notices(instance) > 0

    def wait_first_frame(self, instance, count=1, timeout=HOST_WAIT):
        seen = []
        self.wait(lambda e: self._posted(e, instance, "playFirstFrameNotify") and
                  (seen.append(e) or len(seen) >= count), timeout)

    # Flushes.
    def flushes(self, instance, states=("done", "held")):
        self._settle()
        return [e for e in self.events
                if e.get("event") == "flush" and e.get("instance") == instance and e.get("state") in states]

    def flush_count(self, instance, states=("done", "held")):
        return len(self.flushes(instance, states))

    def wait_flush(self, instance, after=None, timeout=HOST_WAIT):
        start = next(i for i, e in enumerate(self.events) if e is after) + 1 if after else 0
        return self.wait(lambda e: e.get("event") == "flush" and e.get("instance") == instance, timeout, start)

    def flush_mode(self, mode, count=None, code=None, via=None):
        fields = {"mode": mode}
        if count is not None:
            fields["count"] = count
        if code is not None:
            fields["code"] = code
        if via is not None:
            fields["via"] = via
        return self.call("flush_mode", **fields)

    def release_flush(self, count=None):
        return self.call("release_flush", **({} if count is None else {"count": count}))

    def image(self, instance):
        frame = self.frame(instance=instance)
        return Image(frame.data, frame.width, frame.height, frame.format)

    # The host process as the system sees it (wine runs it as one Linux process).
    def thread_ids(self):
        return set(os.listdir(f"/proc/{self.process.pid}/task"))

    def channel_views(self):
        """Shared mappings of exactly a frame channel's size in the host process."""
        count = 0
        with open(f"/proc/{self.process.pid}/maps") as maps:
            for line in maps:
                fields = line.split()
                start, end = (int(x, 16) for x in fields[0].split("-"))
                count += end - start == CHANNEL_SIZE and fields[1].endswith("s")
        return count

    # The plug-in's log lines of this host process.
    def log_of(self, embed):
        """The part of the log written by the one process that logged `embed`."""
        parts = plugin_log_parts(embed)
        if len(parts) != 1:
            raise AssertionError(f"{len(parts)} runs in the log mention {embed}")
        return parts[0][1]

    def log_text(self):
        """The part of the plug-in's log that this host wrote: the one that names its
        first embed id (unique to the run), so other runs' lines never count."""
        first = next(iter(self._embeds.values()), None)
        parts = plugin_log_parts("embed id:" + first) if first else []
        return "\n".join(text for _, text in parts)
