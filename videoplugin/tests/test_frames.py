"""Frame channel and 2D drawing of Plavex.dll, through the test host and the frame writer:
painted pixels of every letterbox and crop geometry in both native formats, the
bounds refusals, the event, the render step's Flush handling, the first-frame
notices, stopping while a writer keeps the channel's mutex, destroying a playing
instance, the draw log lines, view changes and frame size changes. Every test
also fails on any misuse the host saw (PluginHost)."""
import os
import pathlib
import re
import time
import unittest

import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frames_host import FrameWriter, PluginHost, user_number

BLACK = (0, 0, 0, 255)
RED, GREEN, BLUE, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)
MAGENTA = (255, 0, 255)


def close_to(pixel, rgb, tolerance=12):
    # Box scaling of an opaque frame may leave the alpha a few steps below 255.
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], rgb)) and pixel[3] >= 248


def wait_until(condition, what, timeout=20):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {timeout} s: {what}")
        time.sleep(0.1)


def log_lines(log):
    """(function, message) of every line of a plug-in log, in order."""
    pattern = re.compile(r"^[IWE]\|[^|]*\|[^|]*\|[^|]*\|([\w:~]+):(.*)$")
    return [m.groups() for m in map(pattern.match, log.split("\r\n")) if m]


def letterbox(W, H, w, h):
    """(x0, y0, picture width, picture height) of the whole frame in the view."""
    if H * w < W * h:
        sw = H * w // h
        return (W - sw + 1) // 2, 0, sw, H
    sh = W * h // w
    return 0, (H - sh + 1) // 2, W, sh


# view, frame, expected picture rectangle (x0, y0, width, height)
LETTERBOX_CASES = [
    ((640, 360), (640, 480), (80, 0, 480, 360)),
    ((641, 360), (640, 480), (81, 0, 480, 360)),
    ((640, 480), (1280, 720), (0, 60, 640, 360)),
    ((640, 481), (1280, 720), (0, 61, 640, 360)),
    ((640, 360), (1280, 720), (0, 0, 640, 360)),
]
# view, frame, the frame's rectangle that must fill the view (left, top, right, bottom)
CROP_CASES = [
    ((640, 360), (640, 480), (0, 60, 640, 420)),
    ((640, 480), (1280, 720), (160, 0, 1120, 720)),
]

# Headers whose frame is not read: (name, frame writer options).
REFUSED_HEADERS = [
    ("4000x4000", ["--size", "64x64", "--header-size", "4000x4000"]),
    ("Y stride below width", ["--size", "640x480", "--stride-y", "320"]),
    ("chroma stride zero", ["--size", "640x480", "--stride-u", "0"]),
    ("planes past the mapping", ["--size", "64x64", "--header-size", "1920x4000", "--stride-y", "1920",
                                 "--stride-u", "960", "--stride-v", "960"]),
]


class GeometryTest(unittest.TestCase):
    """Every letterbox and crop case, both native formats, a 1 x 1 view."""

    def check_letterbox(self, image, view, frame, rect):
        W, H = view
        x0, y0, sw, sh = rect
        self.assertEqual(rect, letterbox(W, H, *frame))
        for x in (0, W - 1):
            for y in range(0, H, 7):
                self.assertEqual(BLACK, image.at(x, y), f"border at {x},{y}")
        for y in (0, H - 1):
            for x in range(0, W, 7):
                self.assertEqual(BLACK, image.at(x, y), f"border at {x},{y}")
        # Bars: everything outside the picture.
        for y in range(1, H - 1, 5):
            for x in list(range(1, x0)) + list(range(x0 + sw, W - 1)):
                self.assertEqual(BLACK, image.at(x, y), f"bar at {x},{y}")
        for y in list(range(1, y0)) + list(range(y0 + sh, H - 1)):
            for x in range(1, W - 1, 5):
                self.assertEqual(BLACK, image.at(x, y), f"bar at {x},{y}")
        # Quadrants at their centres, and the picture's first and last columns and rows.
        for fx, fy, colour in ((0.25, 0.25, RED), (0.75, 0.25, GREEN), (0.25, 0.75, BLUE), (0.75, 0.75, WHITE)):
            p = image.at(x0 + int(sw * fx), y0 + int(sh * fy))
            self.assertTrue(close_to(p, colour), f"{colour} quadrant reads {p}")
        mid_top, mid_bottom = y0 + sh // 4, y0 + 3 * sh // 4
        left, right = max(x0, 1), min(x0 + sw - 1, W - 2)
        self.assertTrue(close_to(image.at(left, mid_top), RED), image.at(left, mid_top))
        self.assertTrue(close_to(image.at(right, mid_bottom), WHITE), image.at(right, mid_bottom))
        top, bottom = max(y0, 1), min(y0 + sh - 1, H - 2)
        self.assertTrue(close_to(image.at(x0 + sw // 4, top), RED), image.at(x0 + sw // 4, top))
        self.assertTrue(close_to(image.at(x0 + 3 * sw // 4, bottom), WHITE))

    def check_crop(self, image, view):
        W, H = view
        for y in range(1, H - 1, 3):
            for x in range(1, W - 1, 3):
                p = image.at(x, y)
                self.assertTrue(close_to(p, GREEN), f"crop at {x},{y} reads {p}")

    def run_table(self, native):
        with PluginHost(native) as host:
            cases = []
            for view, frame, rect in LETTERBOX_CASES:
                cases.append(("fit", view, frame, rect, ["--pattern", "quadrants"]))
            for view, frame, inner in CROP_CASES:
                cases.append(("clip", view, frame, inner, ["--pattern", "inset:%d,%d,%d,%d" % inner]))
            cases.append(("fit", (1, 1), (640, 480), None, ["--pattern", "quadrants"]))
            playing = []
            for kind, view, frame, expected, pattern in cases:
                # The writer starts after the plug-in opened the channel, which zeroes the header.
                user = user_number()
                instance = host.create(view)
                host.play(instance, user, clip=(kind == "clip"))
                writer = FrameWriter(user, "--size", "%dx%d" % frame, *pattern, "--frames", "1",
                                     "--linger-ms", "60000")
                playing.append((kind, view, frame, expected, writer, instance))
            for kind, view, frame, expected, writer, instance in playing:
                with self.subTest(native=native, kind=kind, view=view, frame=frame):
                    host.wait_first_frame(instance)
                    image = host.image(instance)
                    self.assertEqual(view, (image.width, image.height))
                    self.assertEqual(native, image.format)
                    if view == (1, 1):
                        self.assertEqual(BLACK, image.at(0, 0))
                    elif kind == "fit":
                        self.check_letterbox(image, view, frame, expected)
                    else:
                        self.check_crop(image, view)
                writer.stop()

    def test_bgra(self):
        self.run_table("BGRA_PREMUL")

    def test_rgba(self):
        self.run_table("RGBA_PREMUL")


class ChannelTest(unittest.TestCase):
    """The header as the plug-in reads and leaves it, the event, refused headers."""

    def test_negative_height_read_as_positive_and_written_back(self):
        with PluginHost() as host:
            user = user_number()
            writer = FrameWriter(user, "--size", "1280x720", "--negative-height", "--frames", "1",
                                 "--linger-ms", "1500")
            instance = host.create((640, 360))
            host.play(instance, user)
            host.wait_first_frame(instance)
            image = host.image(instance)
            self.assertTrue(close_to(image.at(160, 90), RED))
            self.assertTrue(close_to(image.at(480, 270), WHITE))
            out = writer.finish()
            self.assertIn("header width=1280 height=720", out)

    def test_event_set_once_per_new_stamp(self):
        # (frames, new stamp every N, expected sets): the plug-in reads the same
        # stamp many times; several stamps between two draws give one set. The
        # writer waits for each new stamp's event before it writes on.
        with PluginHost() as host:
            for frames, every, expected in ((4, 1, 4), (6, 3, 2)):
                with self.subTest(frames=frames, every=every):
                    user = user_number()
                    instance = host.create((320, 240))
                    host.play(instance, user)
                    writer = FrameWriter(user, "--size", "320x240", "--frames", str(frames), "--fps", "4",
                                         "--stamp-every", str(every), "--wait-shown-ms", "20000",
                                         "--linger-ms", "800")
                    out = writer.finish()
                    self.assertIn(f"events {expected}", out)
                    host.close(instance)
            # The event follows the Flush's completion: while it is held the writer
            # waits; released, the frame was shown.
            user = user_number()
            instance = host.create((320, 240))
            host.play(instance, user)
            host.flush_mode("hold")
            writer = FrameWriter(user, "--size", "320x240", "--frames", "1", "--wait-shown-ms", "20000")
            held = host.wait_flush(instance)
            host.sync(after_ms=500)
            self.assertIsNone(writer.process.poll(), "the event came while the Flush was held")
            host.release_flush(1)
            self.assertIn("events 1", writer.finish())
            # Two stamps before one draw: the frame thread holds a copy of the old
            # stamp (its redraw waits for the held Flush), so the second stamp is
            # read and drawn only after both were written. Written in one hold of
            # the mutex, a poll sees neither or both, however late it comes.
            host.wait_flush(instance, after=held)
            writer = FrameWriter(user, "--size", "320x240", "--frames", "2", "--burst", "--linger-ms", "1500")
            writer.wait_line("written frames=2")
            host.flush_mode("auto")
            host.release_flush()
            self.assertIn("events 1", writer.finish())

    def test_refused_headers_draw_nothing_and_log_once(self):
        cases = REFUSED_HEADERS
        with PluginHost() as host:
            started = []
            for name, args in cases:
                user = user_number()
                instance = host.create((320, 240))
                host.play(instance, user)
                # Ends after the plug-in polled the header three times.
                writer = FrameWriter(user, *args, "--frames", "1", "--linger-ms", "60000", "--count-polls",
                                     "--until-polls", "3")
                started.append((name, writer, instance))
            for name, writer, instance in started:
                with self.subTest(header=name):
                    self.assertRegex(writer.finish(), r"polls 3 in")
                    host.sync()
                    self.assertFalse(host.first_frame(instance), "a refused frame was drawn")
                    self.assertEqual(0, host.flush_count(instance))
            embeds = {host.embed_id(instance): name for name, _, instance in started}
        log = host.log_text()
        for embed, name in embeds.items():
            lines = [l for l in log.splitlines() if "frame outside the mapping refused" in l and embed in l]
            self.assertEqual(1, len(lines), f"{name}: {lines}")

    def test_refused_headers_never_set_the_event(self):
        # After one frame was shown, headers that are refused come with new
        # stamps: the old copy may be drawn again, but no new frame was shown.
        with PluginHost() as host:
            for name, args in REFUSED_HEADERS:
                with self.subTest(header=name):
                    user = user_number()
                    instance = host.create((320, 240))
                    host.play(instance, user)
                    shown = FrameWriter(user, "--size", "320x240", "--frames", "1", "--wait-shown-ms", "20000")
                    self.assertIn("events 1", shown.finish())
                    refused = FrameWriter(user, *args, "--frames", "11", "--fps", "20", "--linger-ms", "500")
                    self.assertIn("events 0", refused.finish())
                    host.close(instance)
            self.assertEqual([], host.misuse())

    def test_conversion_makes_no_host_call_off_the_main_thread(self):
        # The byte order of the copy comes from the format the instance asked
        # for at its creation; the frame thread asks the host nothing.
        for native in ("RGBA_PREMUL", "BGRA_PREMUL"):
            with self.subTest(native=native), PluginHost(native) as host:
                user = user_number()
                instance = host.create((320, 240))
                host.play(instance, user)
                writer = FrameWriter(user, "--size", "320x240", "--fps", "30", "--duration-ms", "60000")
                host.wait_first_frame(instance)
                image = host.image(instance)
                self.assertTrue(close_to(image.at(80, 60), RED), image.at(80, 60))
                self.assertTrue(close_to(image.at(240, 60), GREEN), image.at(240, 60))
                writer.stop()
                self.assertEqual([], host.misuse())

    def test_smaller_mapping_is_not_opened(self):
        # A writer that made the mapping smaller than the channel's size first:
        # the plug-in refuses to open it rather than read past its end.
        with PluginHost() as host:
            user = user_number()
            writer = FrameWriter(user, "--map-size", "4096", "--frames", "0", "--linger-ms", "60000")
            instance = host.create((320, 240))
            host.call("message", instance=instance,
                      value={"command": "playAV", "userNumber": user, "isSelf": False, "audioOnly": 0})
            done = host.wait(lambda e: host._posted(e, instance, "playAVCompleteNotify"))
            self.assertIs(False, done["value"].get("isSucessed"))
            writer.stop()

    def test_zero_header_polls_without_pause(self):
        # A header of zero width makes every poll hand off at once; a frame brings
        # in the 33 ms pause. The writer counts the plug-in's height write-backs
        # until it saw N polls and tells how long that took.
        N, PAUSE_MS = 40, 33
        with PluginHost() as host:
            took = {}
            for name, size in (("zero", "0x1"), ("frame", "320x240")):
                user = user_number()
                instance = host.create((320, 240))
                host.play(instance, user)
                writer = FrameWriter(user, "--size", "320x240", "--header-size", size, "--negative-height",
                                     "--frames", "1", "--linger-ms", "120000", "--count-polls",
                                     "--until-polls", str(N))
                counted = re.search(r"polls (\d+) in (\d+) ms, shortest gap (-?\d+) us", writer.finish())
                self.assertEqual(N, int(counted.group(1)), name)
                took[name] = (int(counted.group(2)), int(counted.group(3)))
                host.close(instance)
            print("%d polls took (ms, shortest gap us) %s" % (N, took))
            # With the pause N polls take at least N - 1 pauses, at any speed (less
            # a little for the timer). Without it the polls follow at the main
            # thread's pace: of N - 1 gaps, one at least is shorter than a pause,
            # however loaded the machine.
            self.assertGreaterEqual(took["frame"][0], (N - 1) * (PAUSE_MS - 3), took)
            self.assertLess(took["zero"][1], (PAUSE_MS - 3) * 1000, took)


class RenderStepTest(unittest.TestCase):
    """Flush in flight, refused Flush, first-frame notices, late render tasks."""

    def test_frame_during_flush_drawn_once_when_it_completes(self):
        # Red is drawn and its Flush held; green, written 10 ms later, is copied by
        # the next poll and waits: the held Flush's completion draws it, once.
        with PluginHost() as host:
            user = user_number()
            instance = host.create((320, 240))
            host.play(instance, user)
            host.flush_mode("hold")
            # Green is written once a poll has taken red, so red is drawn first at any speed.
            writer = FrameWriter(user, "--size", "320x240", "--pattern", "sequence:FF0000,00FF00", "--frames", "2",
                                 "--fps", "100", "--negative-height", "--wait-polled", "--linger-ms", "60000",
                                 "--verbose")
            first = host.wait_flush(instance)
            writer.wait_line("frame 2 ")
            host.sync(after_ms=500)
            self.assertEqual(1, host.flush_count(instance))
            self.assertTrue(close_to(host.image(instance).at(160, 120), RED))
            host.release_flush(1)
            second = host.wait_flush(instance, after=first)
            time.sleep(0.5)
            self.assertEqual(2, host.flush_count(instance), "drawn more than once")
            self.assertTrue(close_to(host.image(instance).at(160, 120), GREEN))
            self.assertEqual("held", second["state"])
            host.flush_mode("auto")
            host.release_flush()
            writer.stop()

    def test_one_first_frame_notice_per_playback_none_for_refused_flush(self):
        with PluginHost() as host:
            user = user_number()
            instance = host.create((320, 240))
            host.flush_mode("refuse")
            host.play(instance, user)
            refused = FrameWriter(user, "--size", "320x240", "--fps", "30", "--duration-ms", "1000",
                                  "--linger-ms", "300")
            host.wait_flush(instance)
            self.assertIn("events 0", refused.finish(), "a refused flush set the event")
            self.assertEqual(0, host.notices(instance), "a refused flush gave a notice")
            writer = FrameWriter(user, "--size", "320x240", "--fps", "30", "--duration-ms", "60000")
            host.flush_mode("auto")
            host.wait_first_frame(instance)
            time.sleep(0.5)
            self.assertEqual(1, host.notices(instance))
            host.play(instance, user)
            host.wait_first_frame(instance, count=2)
            time.sleep(0.5)
            self.assertEqual(2, host.notices(instance))
            # A Flush refused at once completes without the host's help: drawing
            # carries on though the host drops every CallOnMainThread.
            host.call("drop_main_calls", count=1000000)
            host.flush_mode("refuse", count=3)
            before = host.flush_count(instance)
            wait_until(lambda: host.flush_count(instance) > before + 5, "drawing carries on", timeout=60)
            writer.stop()

    def test_flush_refused_through_its_callback_gives_no_notice(self):
        # A browser reports a failed Flush through its completion: refused, as
        # one refused at once is; drawing carries on and the first accepted one
        # gives the notice.
        with PluginHost() as host:
            user = user_number()
            instance = host.create((320, 240))
            host.flush_mode("refuse", code=-2, via="callback")
            host.play(instance, user)
            refused = FrameWriter(user, "--size", "320x240", "--fps", "30", "--duration-ms", "1000",
                                  "--linger-ms", "300")
            host.wait_flush(instance)
            # The last frame stays in the mapping and is drawn again after the writer ends.
            wait_until(lambda: host.flush_count(instance, states=("refused",)) > 5, "drawing carries on",
                       timeout=60)
            self.assertIn("events 0", refused.finish(), "a Flush refused through its callback set the event")
            self.assertEqual(0, host.notices(instance), "a Flush refused through its callback gave a notice")
            host.flush_mode("auto")
            host.wait_first_frame(instance)
            time.sleep(0.3)
            self.assertEqual(1, host.notices(instance))
            self.assertEqual([], host.misuse())

    def test_completion_after_destruction_frees_the_holder(self):
        # The Flush in flight at destruction completes afterwards (aborted): its
        # completion finds the holder dead and frees it for the next instance.
        with PluginHost() as host:
            user = user_number()
            first = host.create((320, 240))
            host.play(first, user)
            writer = FrameWriter(user, "--size", "320x240", "--fps", "30", "--duration-ms", "60000")
            host.wait_first_frame(first)
            host.flush_mode("hold")
            host.wait(lambda e: e.get("event") == "flush" and e.get("state") == "held")
            destroyed = host.destroy(first)
            self.assertEqual(1, destroyed.get("aborted_flushes"))
            host.flush_mode("auto")
            host.sync(after_ms=200)
            second = host.create((320, 240), embed="frees0002")
            host.play(second, user)
            host.wait_first_frame(second)
            writer.stop()
        log = host.log_text()
        self.assertRegex(log, r"Enter, userid:%s, instance id:1, embed id:frees0002" % user)


class DestroyTest(unittest.TestCase):
    """Destroying a playing instance, seen from outside the plug-in."""

    @staticmethod
    def polls(user, until=None):
        """The plug-in's polls of `user`'s channel, as a writer counts them: in one
        second, or until it saw `until` of them (bounded against a hang only)."""
        window = ["--linger-ms", "1000"] if until is None else ["--linger-ms", "120000", "--until-polls", str(until)]
        out = FrameWriter(user, "--frames", "0", "--count-polls", *window).finish(timeout=180)
        return int(re.search(r"polls (\d+)", out).group(1))

    def test_destroying_a_playing_instance_ends_its_thread_and_closes_its_channel(self):
        with PluginHost() as host:
            user = user_number()
            threads, views = host.thread_ids(), host.channel_views()
            instance = host.create((320, 240))
            host.play(instance, user)
            # Writes after the instance opened the channel and keeps the channel's
            # objects alive while the instance goes.
            keeper = FrameWriter(user, "--size", "320x240", "--frames", "1", "--linger-ms", "120000")
            host.wait_first_frame(instance)
            started = host.thread_ids() - threads
            self.assertTrue(started, "playing starts a thread")
            self.assertEqual(views + 1, host.channel_views(), "the instance maps the channel")
            self.assertEqual(6, self.polls(user, until=6), "the playing instance polls")

            host.destroy(instance)
            self.assertEqual(0, self.polls(user), "polls after the destruction")
            wait_until(lambda: not host.thread_ids() & started, "the frame thread ends")
            self.assertEqual(views, host.channel_views(), "the view of the mapping is unmapped")
            keeper.stop()
            # Names live while a handle is open: new objects mean the plug-in closed all three.
            opened = FrameWriter(user, "--frames", "0").finish()
            for name in ("mutex", "event", "mapping"):
                self.assertIn(f"{name}=created", opened)


class DrawLogTest(unittest.TestCase):
    """The 2D draw's two log lines come with the 1st, 601st, ... draw of the process."""

    def test_lines_at_the_1st_and_601st_draw_of_any_instance(self):
        with PluginHost() as host:
            user = user_number()
            instances = [host.create((160, 120)) for _ in range(4)]
            for instance in instances:
                host.play(instance, user)
            # After the instances opened the channel, which zeroes the header.
            writer = FrameWriter(user, "--size", "320x240", "--frames", "1", "--linger-ms", "300000")
            # Every draw ends in one Flush. Drawing runs free to well below 600,
            # then the host holds each Flush and lets one more draw through at a time.
            is_flush = lambda e: e.get("event") == "flush"  # noqa: E731
            draws = lambda: sum(1 for e in host.events if is_flush(e))  # noqa: E731
            free = []
            host.wait(lambda e: is_flush(e) and (free.append(e) or len(free) >= 540), timeout=180)
            host.flush_mode("hold")
            wait_until(lambda: host.call("stats")["held"] == len(instances), "every instance holds a Flush")
            host.sync()
            drawn = draws()
            self.assertLess(drawn, 600)
            marker = instances[0]
            while drawn < 601:
                if drawn == 600:
                    # A log line of the main thread between the 600th and the 601st draw.
                    host.call("message", instance=marker, value={"command": "drawMark"})
                start = len(host.events)
                host.release_flush(1)
                host.wait(is_flush, timeout=30, start=start)
                drawn += 1
                host.sync()
                self.assertEqual(drawn, draws(), "one draw per released Flush")
            writer.stop()
            embeds = [host.embed_id(i) for i in instances]
        lines = log_lines(host.log_of(embeds[0]))
        mark = max(i for i, line in enumerate(lines)
                   if line == ("MediaPlayerInstance::HandleMessage", "Enter,embed id:" + embeds[0]))
        here = [i for i, (f, m) in enumerate(lines) if f == "MediaPlayerInstance::DrawRGB" and "draw here" in m]
        size = [i for i, line in enumerate(lines) if line == ("MediaPlayerInstance::DrawRGB", "width=320, height=240.")]
        self.assertEqual([True, False], [i < mark for i in here], "one line before the 601st draw, one with it")
        self.assertEqual([True, False], [i < mark for i in size])
        for i in here:
            self.assertRegex(lines[i][1], r"^############# embed id:(%s) draw here ##############$" % "|".join(embeds))


class ViewChangeTest(unittest.TestCase):
    def test_a_view_change_draws_into_a_new_bound_context_of_the_new_size(self):
        # (view rectangle, device scale, context size in device pixels, context scale)
        cases = [((400, 300), 1.0, (400, 300), 1.0), ((320, 180), 1.0, (320, 180), 1.0),
                 ((200, 150), 2.0, (400, 300), 0.5)]
        with PluginHost() as host:
            user = user_number()
            writer = FrameWriter(user, "--size", "640x480", "--pattern", "quadrants", "--fps", "30",
                                 "--duration-ms", "120000")
            instance = host.create((320, 240))
            host.play(instance, user)
            host.wait_first_frame(instance)
            contexts = {f["graphics"] for f in host.flushes(instance)}
            for rect, scale, size, context_scale in cases:
                with self.subTest(rect=rect, scale=scale):
                    start = len(host.events)
                    host.call("view", instance=instance, rect=[0, 0, *rect], scale=scale)
                    is_flush = lambda e: e.get("event") == "flush" and e.get("instance") == instance  # noqa: E731
                    flush = host.wait(lambda e: is_flush(e) and (e["width"], e["height"]) == size, start=start)
                    self.assertNotIn(flush["graphics"], contexts, "a new context")
                    contexts.add(flush["graphics"])
                    self.assertTrue(flush["bound"], flush)
                    self.assertAlmostEqual(context_scale, flush["scale"], places=5)
                    after = next(i for i, e in enumerate(host.events) if e is flush) + 1
                    later = host.wait(is_flush, start=after)
                    self.assertEqual(flush["graphics"], later["graphics"], "later frames go to the same context")
                    image = host.frame(graphics=flush["graphics"])
                    self.assertEqual(size, (image.width, image.height))
                    x0, y0, sw, sh = letterbox(*size, 640, 480)
                    for fx, fy, colour in ((0.25, 0.25, RED), (0.75, 0.75, WHITE)):
                        p = image.rgba(x0 + int(sw * fx), y0 + int(sh * fy))
                        self.assertTrue(close_to(p, colour), f"{colour} quadrant reads {p}")
            writer.stop()


class FrameSizeTest(unittest.TestCase):
    def test_frames_of_one_size_and_of_a_new_size_are_drawn_whole(self):
        # Writers in turn on one playing channel: (frame size, solid colours, one
        # frame each). Each size change is converted and letterboxed whole, each
        # frame of an unchanged size shows its own colour. The test build (in 2D
        # without the OpenGL interfaces) also tells how often the RGB copy was
        # allocated: once per size, reused for frames of the same size.
        cases = [((640, 480), ["FF0000", "0000FF"]), ((1920, 1080), ["00FF00", "FFFFFF"]),
                 ((322, 242), ["FF00FF", "FF0000"]), ((640, 480), ["00FF00"])]
        W, H = 640, 360
        for build in ("shipped", "test"):
            options = {"dll": "PlavexGLTest.dll", "withhold": ["PPB_OpenGLES2;1.0"]} if build == "test" else {}
            with PluginHost(**options) as host:
                self.draw_sizes(host, build, cases, W, H)

    def draw_sizes(self, host, build, cases, W, H):
        user = user_number()
        instance = host.create((W, H))
        host.play(instance, user)
        allocations, last = 0, None
        for (w, h), colours in cases:
            for colour in colours:
                with self.subTest(build=build, size=(w, h), colour=colour):
                    out = FrameWriter(user, "--size", f"{w}x{h}", "--pattern", "solid:" + colour, "--frames", "1",
                                      "--wait-shown-ms", "20000").finish()
                    self.assertIn("events 1", out, "the frame is shown")
                    image = host.image(instance)
                    rgb = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
                    x0, y0, sw, sh = letterbox(W, H, w, h)
                    inside = [(x0 + 2, H // 2), (x0 + sw - 3, H // 2), (W // 2, y0 + 2), (W // 2, y0 + sh - 3),
                              (W // 2, H // 2)]
                    for x, y in inside:
                        self.assertTrue(close_to(image.at(x, y), rgb), f"picture at {x},{y}: {image.at(x, y)}")
                    if x0 >= 2:
                        self.assertEqual(BLACK, image.at(x0 // 2, H // 2), "left bar")
                        self.assertEqual(BLACK, image.at(x0 + sw + (W - x0 - sw) // 2, H // 2), "right bar")
                    if (w, h) != last:
                        allocations, last = allocations + 1, (w, h)
                    if build == "test":
                        counts = host.copy_counts(instance)
                        self.assertEqual(allocations, counts["rgb"], "RGB copies allocated")
                        self.assertEqual(0, counts["yuv"], counts)


class NewPlaybackTest(unittest.TestCase):
    """A replay or a user switch starts with an empty picture and nothing to
    redraw: the page sees nothing of the previous playback, and its notice
    follows its own frame."""

    @staticmethod
    def bound_device(host, instance):
        binds = [e for e in host.events if e.get("event") == "bind" and e.get("instance") == instance
                 and not e.get("refused")]
        return binds[-1]["device"] if binds else None

    def assertEmpty(self, image, what):
        for y in range(0, image.height, 9):
            for x in range(0, image.width, 9):
                self.assertEqual((0, 0, 0, 0), image.at(x, y), f"{what}: pixel {x},{y}")

    def shown(self, host, instance):
        """The picture the instance shows, or None when no device is bound."""
        return host.image(instance) if self.bound_device(host, instance) else None

    # (case, same user, B's channel opens, binds refused from the playAV, A's
    # last Flush held over the playAV, view before the playAV)
    CASES = [
        ("replay", True, True, 0, False, None),
        ("switch", False, True, 0, False, None),
        ("switch to a channel that cannot open", False, False, 0, False, None),
        ("switch, binds refused", False, True, 1, False, None),
        ("switch to a channel that cannot open, binds refused", False, False, 1, False, None),
        ("replay, binds refused", True, True, 1000, False, None),
        ("switch, binds refused, A's Flush held", False, True, 1, True, None),
        ("switch, binds refused, view 0x0", False, True, 1, False, (0, 0)),
    ]

    def test_replay_and_switch_show_nothing_old(self):
        for case, same, opens, refused, held, view in self.CASES:
            with self.subTest(case=case), PluginHost() as host:
                first = user_number()
                instance = host.create((320, 240))
                host.play(instance, first)
                writer = FrameWriter(first, "--size", "320x240", "--pattern", "solid:FF0000", "--frames", "1",
                                     "--linger-ms", "60000")
                host.wait_first_frame(instance)
                self.assertTrue(close_to(host.image(instance).at(160, 120), RED))
                red = host.flushes(instance)[-1]["graphics"]
                if held:
                    # A's frame drawn again; its Flush stays held over the playAV.
                    host.flush_mode("hold")
                    host.wait(lambda e: e.get("event") == "flush" and e.get("instance") == instance
                              and e.get("state") == "held")
                writer.stop()  # the red frame stays in the mapping; opening the channel zeroes its header
                second = first if same else user_number()
                if not opens:
                    blocker = FrameWriter(second, "--map-size", "4096", "--frames", "0", "--linger-ms", "60000")
                if view:
                    host.call("view", instance=instance, rect=[0, 0, *view])
                if refused:
                    host.call("bind_mode", refuse=refused)
                # Red is drawn again until the playAV; after it nothing of it may be.
                start = len(host.events)
                host.call("message", instance=instance,
                          value={"command": "playAV", "userNumber": second, "isSelf": False, "audioOnly": 0})
                done = host.wait(lambda e: host._posted(e, instance, "playAVCompleteNotify"), start=start)
                self.assertIs(opens, done["value"].get("isSucessed"))
                self.assertNotEqual(red, self.bound_device(host, instance), "the old context is shown at once")
                if held:
                    host.flush_mode("auto")
                    host.release_flush()
                host.sync(after_ms=1500)  # nothing may come of the playback before
                after = host.events[next(i for i, e in enumerate(host.events) if e is done):]
                self.assertEqual([], [e for e in after if e.get("event") == "flush" and e.get("instance") == instance],
                                 "the previous playback's frame was drawn")
                self.assertEqual(1, host.notices(instance), "a notice before the new playback's own frame")
                self.assertNotEqual(red, self.bound_device(host, instance), "the old context is still shown")
                picture = self.shown(host, instance)
                if picture:
                    self.assertEmpty(picture, "between the playAV and the new frame")
                if not opens:
                    blocker.stop()
                    continue
                if refused > 1:
                    host.call("bind_mode", refuse=0)
                if view:
                    host.call("view", instance=instance, rect=[0, 0, 320, 240])
                writer = FrameWriter(second, "--size", "320x240", "--pattern", "solid:00FF00", "--frames", "1",
                                     "--linger-ms", "60000")
                host.wait_first_frame(instance, count=2)
                self.assertTrue(close_to(host.image(instance).at(160, 120), GREEN))
                writer.stop()
                self.assertEqual([], host.misuse())


class LeftPlaybackTest(unittest.TestCase):
    """A Flush issued for a playback the page has left counts for nothing."""

    def test_a_held_flush_of_a_playback_left_gives_no_notice_and_no_event(self):
        for case in ("switch to a channel that cannot open", "close"):
            with self.subTest(case=case), PluginHost() as host:
                user = user_number()
                instance = host.create((320, 240))
                host.play(instance, user)
                host.flush_mode("hold")
                writer = FrameWriter(user, "--size", "320x240", "--pattern", "solid:FF0000", "--frames", "1",
                                     "--linger-ms", "1500")
                held = host.wait_flush(instance)
                self.assertEqual("held", held["state"])
                blocker = None
                if case == "close":
                    host.close(instance)
                else:
                    other = user_number()
                    blocker = FrameWriter(other, "--map-size", "4096", "--frames", "0", "--linger-ms", "60000")
                    start = len(host.events)
                    host.call("message", instance=instance,
                              value={"command": "playAV", "userNumber": other, "isSelf": False, "audioOnly": 0})
                    done = host.wait(lambda e: host._posted(e, instance, "playAVCompleteNotify"), start=start)
                    self.assertIs(False, done["value"].get("isSucessed"))
                host.flush_mode("auto")
                host.release_flush()
                host.sync(after_ms=500)
                self.assertEqual(0, host.notices(instance), "the notice of a playback left")
                self.assertIn("events 0", writer.finish(), "the event of a playback left")
                if blocker:
                    self.assertNotEqual(held["graphics"], NewPlaybackTest.bound_device(host, instance))
                    blocker.stop()


class RecoveryTest(unittest.TestCase):
    """Drawing that cannot start (no context, a failed bind, a failed post) starts
    once it can, and never calls a context that does not exist."""

    def test_odd_views_then_a_real_view_draws(self):
        with PluginHost() as host:
            for view in ((0, 0), (320, 0), (100000, 240), (16385, 16)):
                with self.subTest(view=view):
                    user = user_number()
                    instance = host.create(view)
                    host.play(instance, user)
                    writer = FrameWriter(user, "--size", "320x240", "--pattern", "solid:00FF00", "--fps", "30",
                                         "--duration-ms", "60000")
                    host.sync(after_ms=700)
                    self.assertEqual(0, host.flush_count(instance))
                    self.assertEqual([], host.misuse(), "a call on a context that was never made")
                    host.call("view", instance=instance, rect=[0, 0, 320, 240])
                    host.wait_first_frame(instance)
                    image = host.image(instance)
                    self.assertEqual((320, 240), (image.width, image.height))
                    self.assertTrue(close_to(image.at(160, 120), GREEN), image.at(160, 120))
                    writer.stop()
                    host.close(instance)
            self.assertEqual([], host.misuse())

    def test_drawing_recovers_after_a_failed_bind(self):
        with PluginHost() as host:
            user = user_number()
            instance = host.create((320, 240))
            host.call("bind_mode", refuse=1)
            host.play(instance, user)
            writer = FrameWriter(user, "--size", "320x240", "--pattern", "solid:0000FF", "--fps", "30",
                                 "--duration-ms", "60000")
            host.wait_first_frame(instance)
            self.assertTrue(close_to(host.image(instance).at(160, 120), BLUE))
            binds = [e for e in host.events if e.get("event") == "bind" and e.get("instance") == instance]
            self.assertTrue(binds[0].get("refused"), binds)
            self.assertFalse(binds[-1].get("refused"), binds)
            writer.stop()
            self.assertEqual([], host.misuse())

    def test_a_failed_post_keeps_the_frame_and_posts_again(self):
        # Red is shown, then every post fails: the frame thread's next copy (red
        # again) stays handed off and is not overwritten by green, written
        # meanwhile. Once posts go through, red is drawn first, then green.
        with PluginHost() as host:
            user = user_number()
            instance = host.create((320, 240))
            host.play(instance, user)
            writer = FrameWriter(user, "--size", "320x240", "--pattern", "sequence:FF0000,00FF00", "--frames", "2",
                                 "--fps", "0.5", "--linger-ms", "60000", "--verbose")
            host.wait_first_frame(instance)
            host.call("fail_posts", count=1000000)
            writer.wait_line("frame 2 ")
            time.sleep(0.5)
            host.sync()
            before = host.events[-1]
            self.assertTrue(close_to(host.image(instance).at(160, 120), RED))
            host.call("fail_posts", count=0)
            first = host.wait_flush(instance, after=before)
            second = host.wait_flush(instance, after=first)
            self.assertTrue(close_to(host.frame(graphics=first["graphics"], seq=first["seq"]).rgba(160, 120), RED),
                            "the frame kept while the posts failed")
            self.assertTrue(close_to(host.frame(graphics=second["graphics"], seq=second["seq"]).rgba(160, 120),
                                     GREEN))
            writer.stop()

    def test_a_host_that_refuses_every_post_stops_the_polls_not_the_close(self):
        # Without the message loop interface no render task can be posted: the
        # hand-off stays, so the frame thread polls no more, and closing does
        # not wait for a task that never comes.
        with PluginHost(withhold=["PPB_MessageLoop;1.0"]) as host:
            user = user_number()
            instance = host.create((320, 240))
            host.play(instance, user)
            writer = FrameWriter(user, "--size", "320x240", "--frames", "1", "--linger-ms", "1000", "--count-polls")
            polls = [l for l in writer.finish().splitlines() if l.startswith("polls ")]
            self.assertEqual(0, int(polls[0].split()[1]), polls)
            self.assertEqual(0, host.flush_count(instance))
            # A close that waited for the task would wait for ever; a poll's pause is 33 ms.
            started = time.monotonic()
            host.close(instance)
            self.assertLess(time.monotonic() - started, 10.0)
            self.assertEqual([], host.misuse())


class StopTest(unittest.TestCase):
    """playAVClose returns while a poll waits, whatever the writer does with the mutex."""

    def test_close_returns_while_writer_holds_or_died_holding(self):
        for mode in ("hold", "die"):
            with self.subTest(writer=mode), PluginHost() as host:
                user = user_number()
                args = ["--hold-ms", "-1"] if mode == "hold" else ["--die-holding"]
                instance = host.create((320, 240))
                host.play(instance, user)
                writer = FrameWriter(user, "--size", "320x240", "--frames", "1", *args)
                writer.wait_line("holding")
                if mode == "die":
                    # The abandoned mutex is owned by the next wait: the frame is drawn on.
                    writer.finish()
                    host.wait_first_frame(instance)
                    before = host.flush_count(instance)
                    wait_until(lambda: host.flush_count(instance) > before + 5, "drawing goes on", timeout=60)
                else:
                    time.sleep(0.5)  # a poll now waits for the mutex (a close that comes first passes too)
                # A poll gives the mutex up after 100 ms; a close that waited for the
                # writer would wait for ever.
                started = time.monotonic()
                host.close(instance)
                self.assertLess(time.monotonic() - started, 10.0)
                writer.stop()


if __name__ == "__main__":
    unittest.main()
