"""The OpenGL ES 2 drawing mode through the test host: PlavexGLTest.dll (the
plug-in with the mode kept on) draws the stand-in frame writer's frames with
real OpenGL (WGL under wine64, Mesa's software renderer); the swapped pictures
are read back and checked pixel by pixel. The read-back colours are printed."""
import itertools
import os
import pathlib
import random
import re
import sys
import tempfile
import time
import unittest

import qbtest
from pepperhost import Frame, PepperHost

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frames_host import HOST_WAIT, FrameWriter, plugin_log_parts  # noqa: E402

_serials = itertools.count(1)
_run = random.randrange(10000)  # user numbers differ between runs in one prefix


def yuv_of(r, g, b):
    """The frame writer's colour conversion (BT.601, limited range)."""
    clamp = lambda v: int(min(255, max(0, round(v))))  # noqa: E731
    return (clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
            clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
            clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255))


def shader_rgb(y, u, v):
    """What the plug-in's fragment shader makes of one Y, U, V sample."""
    y, u, v = y / 255.0, u / 255.0 - 0.5, v / 255.0 - 0.5
    rgb = (1.11 * y + 1.43983 * v, 1.11 * y - 0.39465 * u - 0.88060 * v, 1.11 * y + 2.03211 * u)
    return tuple(int(round(min(1.0, max(0.0, c)) * 255)) for c in rgb)


# The writer's "quadrants" pattern.
QUADRANTS = {"top left": (255, 0, 0), "top right": (0, 255, 0), "bottom left": (0, 0, 255),
             "bottom right": (255, 255, 255)}
BLACK = (0, 0, 0, 255)
TOLERANCE = 3


class GLModeCase(unittest.TestCase):
    def setUp(self):
        self.writers = []
        self.addCleanup(self.stop_writers)
        self.host = self.open_host()

    def open_host(self):
        host = PepperHost(timeout=HOST_WAIT)
        host.start()
        self.addCleanup(host.close_checked)
        return host

    def stop_writers(self):
        """Ends the writers: one still running after a short grace is killed; one
        that ended by itself must have ended with 0. A crash report of either fails
        the test."""
        writers, self.writers = self.writers, []
        killed = qbtest.end_programs(*[writer.process for writer in writers])
        for writer, was_killed in zip(writers, killed):
            writer.stop()  # ended: raises for a crash report
            if not was_killed:
                self.assertEqual(writer.process.returncode, 0, writer._report())

    def write_frames(self, user, size, *options):
        """Starts a frame writer of the quadrants pattern for `user` (30 frames a
        second for two minutes unless `options` say otherwise) once its channel exists."""
        writer = FrameWriter(user, "--size", size, "--pattern", "quadrants", "--fps", "30", "--duration-ms",
                             "120000", *options)
        self.writers.append(writer)
        return writer

    @staticmethod
    def fresh_user():
        return "%d%04d%04d" % (os.getpid() % 10000, next(_serials), _run)

    def open_instance(self, view, embed, dll="PlavexGLTest.dll", withhold=()):
        """Loads the plug-in and makes one instance of the view."""
        self.host.load(qbtest.binary(dll), **({"withhold": list(withhold)} if withhold else {}))
        instance = self.host.create([["id", embed]], view={"rect": [0, 0, view[0], view[1]]})["instance"]
        self.host.expect_post(instance, command="pluginLoaded")
        return instance

    def play_user(self, instance, user):
        """Sends playAV for `user`; returns its "isSucessed"."""
        self.host.call("message", instance=instance,
                       value={"command": "playAV", "userNumber": user, "isSelf": False, "audioOnly": 0,
                              "applyClip": False})
        return self.host.expect_post(instance, command="playAVCompleteNotify")["isSucessed"]

    def play(self, view, size, dll="PlavexGLTest.dll", withhold=(), writer_options=()):
        """Loads the plug-in, makes one instance of the view and plays a fresh user
        number whose writer publishes `size` frames; returns (instance, user)."""
        user = self.fresh_user()
        self.write_frames(user, size, *writer_options)
        instance = self.open_instance(view, "glmd" + user, dll, withhold)
        self.assertIs(self.play_user(instance, user), True)
        if any(e.get("instance") == instance for e in self.created()):
            self.host.expect("swap", instance=instance)  # the new playback's cleared picture
        return instance, user

    def copy_counts(self, instance):
        """How often each frame copy was allocated (the test build answers)."""
        self.host.call("message", instance=instance, value={"command": "copyCounts"})
        return self.host.expect_post(instance, command="copyCounts")

    def notices(self, instance):
        return [p for p in self.host.posts(instance) if p.get("command") == "playFirstFrameNotify"]

    def shown(self, instance):
        """The picture the instance shows now: the last swap of its bound context."""
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "picture.raw"
            event = self.host.call("dump3d", instance=instance, path=qbtest.unix_to_windows(path))
            self.assertNotIn("error", event)
            return Frame(event["width"], event["height"], event["format"], path.read_bytes())

    def assertBlack(self, picture, what):
        for y in range(0, picture.height, 7):
            for x in range(0, picture.width, 7):
                self.assertEqual(picture.rgba(x, y), BLACK, "%s: pixel (%d, %d)" % (what, x, y))

    def swapped(self, instance, graphics=None):
        """Waits for the next swap of the instance (of one context) and reads it back."""
        match = {"instance": instance, "state": "done"}
        if graphics is not None:
            match["graphics"] = graphics
        swap = self.host.expect("swap", **match)
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "picture.raw"
            event = self.host.call("dump3d", graphics=swap["graphics"], path=qbtest.unix_to_windows(path))
            self.assertNotIn("error", event)
            return Frame(event["width"], event["height"], event["format"], path.read_bytes())

    def texture_sizes(self, instance):
        """The sizes of the next three textures the instance allocates (Y, U, V)."""
        return [(e["width"], e["height"]) for e in (self.host.expect("teximage2d", instance=instance)
                                                    for _ in range(3))]

    def created(self):
        return [e for e in self.host.events if e.get("event") == "graphics3d_created"]

    def assertQuadrants(self, picture, left, top, width, height, what):
        """The quadrants pattern, through the shader, in that rectangle of the picture."""
        for name, rgb in QUADRANTS.items():
            x = left + (width * 3 // 4 if "right" in name else width // 4)
            y = top + (height * 3 // 4 if "bottom" in name else height // 4)
            got, expected = picture.rgba(x, y)[:3], shader_rgb(*yuv_of(*rgb))
            print("%s, %-12s at (%3d, %3d): read back %-15s expected %s" % (what, name, x, y, got, expected))
            for channel in range(3):
                self.assertLessEqual(abs(got[channel] - expected[channel]), TOLERANCE, (what, name, got, expected))

    def assertNoMisuse(self):
        self.assertEqual(self.host.misuse(), [])


class ContextTest(GLModeCase):
    def test_a_view_without_width_asks_for_320x240(self):
        instance, _ = self.play((0, 600), "64x48")
        created = self.host.expect("graphics3d_created", instance=instance)
        self.assertEqual((created["width"], created["height"]), (320, 240))
        bind = self.host.expect("bind", instance=instance, device=created["graphics"])
        self.assertEqual(bind["kind"], "graphics3d")
        self.assertNoMisuse()

    def test_without_the_3d_interfaces_no_context_is_made(self):
        for withheld in ("PPB_OpenGLES2;1.0", "PPB_Graphics3D;1.0"):
            with self.subTest(withheld=withheld):
                self.host.close_checked()
                self.stop_writers()
                self.host = self.open_host()
                self.play((64, 48), "64x48", withhold=[withheld])
                self.host.sync()
                self.assertEqual(self.created(), [])
                self.assertNoMisuse()

    def test_the_shipped_plugin_makes_no_context(self):
        self.play((64, 48), "64x48", dll="Plavex.dll")
        self.host.sync(after_ms=300)
        self.assertEqual(self.created(), [])


class DrawingTest(GLModeCase):
    def test_letterbox_viewport_and_colours(self):
        # A 640x480 frame in a 640x360 view: viewport (80, 0, 480, 360).
        instance, _ = self.play((640, 360), "640x480")
        picture = self.swapped(instance)
        self.assertEqual((picture.width, picture.height), (640, 360))
        for x, y in ((0, 180), (79, 0), (79, 359), (560, 180), (639, 359)):
            self.assertEqual(picture.rgba(x, y), BLACK, "bar pixel (%d, %d)" % (x, y))
        for x, y in ((80, 0), (80, 359), (559, 0), (559, 359)):
            self.assertNotEqual(picture.rgba(x, y), BLACK, "picture pixel (%d, %d)" % (x, y))
        self.assertQuadrants(picture, 80, 0, 480, 360, "640x480 in 640x360")
        self.assertNoMisuse()

    def test_textures_follow_the_frame_size(self):
        instance, user = self.play((640, 480), "320x240")
        self.assertEqual(self.texture_sizes(instance), [(320, 240), (160, 120), (160, 120)])
        self.swapped(instance)
        self.swapped(instance)
        self.assertEqual(self.copy_counts(instance)["yuv"], 1, "the raw copy is reused for frames of one size")

        self.stop_writers()  # the instance keeps the channel; a new writer fills it with bigger frames
        self.write_frames(user, "640x360")
        self.assertEqual(self.texture_sizes(instance), [(640, 360), (320, 180), (320, 180)])
        self.host.sync()
        self.assertEqual([e for e in self.host._unread if e.get("event") == "teximage2d"], [],
                         "frames of one size remake no texture")
        self.swapped(instance)
        self.assertEqual(self.copy_counts(instance)["yuv"], 2, "a new size makes a new raw copy")
        picture = self.swapped(instance)
        # 640x360 in 640x480: viewport (0, 60, 640, 360).
        self.assertEqual(picture.rgba(320, 59), BLACK)
        self.assertEqual(picture.rgba(320, 420), BLACK)
        self.assertQuadrants(picture, 0, 60, 640, 360, "640x360 in 640x480")
        self.assertNoMisuse()

    def test_log_lines_of_the_mode(self):
        instance, user = self.play((640, 360), "640x480")
        self.swapped(instance)
        self.host.call("destroy", instance=instance)
        self.host.call("shutdown")  # the module's end writes the log out
        embed = "glmd" + user
        logs = plugin_log_parts(embed)  # this host's lines only
        self.assertEqual(len(logs), 1)
        lines = [(m.group(1), m.group(2)) for m in re.finditer(r"\|([\w:]+):(.*?)\r\n", logs[0][1])]
        enter = "Enter,embed id:" + embed
        for function, text in [("MediaPlayerInstance::InitGL", enter),
                               ("MediaPlayerInstance::CreateGLObjects", enter),
                               ("MediaPlayerInstance::CreateShader", enter),
                               ("MediaPlayerInstance::CreateTexture", enter),
                               ("MediaPlayerInstance::CreateTexture", "Leave,embed id:" + embed),
                               ("MediaPlayerInstance::DrawYUV",
                                "############# embed id:%s draw here ##############" % embed),
                               ("MediaPlayerInstance::DrawYUV", "width=640,height=480.")]:
            self.assertIn((function, text), lines)
        self.assertEqual(lines.count(("MediaPlayerInstance::CreateShader", enter)), 2)
        self.assertEqual(lines.count(("MediaPlayerInstance::DrawYUV", "width=640,height=480.")), 1,
                         "one size line in the first 600 draws")

    def test_a_view_change_resizes_the_context(self):
        instance, _ = self.play((640, 480), "640x480")
        context = self.host.expect("graphics3d_created", instance=instance)["graphics"]
        self.swapped(instance, context)
        self.host.call("view", instance=instance, rect=[0, 0, 320, 120])
        resized = self.host.expect("graphics3d_resized", instance=instance, graphics=context)
        self.assertEqual((resized["width"], resized["height"]), (320, 120))
        while True:  # swaps already under way may still be of the old size
            picture = self.swapped(instance, context)
            if (picture.width, picture.height) == (320, 120):
                break
        # 640x480 in 320x120: viewport (80, 0, 160, 120).
        self.assertEqual(picture.rgba(79, 60), BLACK)
        self.assertEqual(picture.rgba(240, 60), BLACK)
        self.assertQuadrants(picture, 80, 0, 160, 120, "640x480 in 320x120")
        self.assertNoMisuse()

    def test_apply_clip_leaves_the_viewport_as_it_was(self):
        # 640x480 frames letterboxed into 640x360 set the viewport (80, 0, 480, 360).
        # The user is played again, with or without "applyClip", and the writer
        # turns to 1280x720 frames, whose letterbox is the whole view; with the
        # clip the viewport stays where the last letterbox put it.
        for n, (clip, left, width) in enumerate(((False, 0, 640), (True, 80, 480))):
            with self.subTest(clip=clip):
                if n:
                    self.host.close_checked()
                    self.stop_writers()
                    self.host = self.open_host()
                instance, user = self.play((640, 360), "640x480")
                self.swapped(instance)
                self.host.call("message", instance=instance,
                               value={"command": "playAV", "userNumber": user, "isSelf": False, "audioOnly": 0,
                                      "applyClip": clip})
                self.assertIs(self.host.expect_post(instance, command="playAVCompleteNotify")["isSucessed"], True)
                self.stop_writers()
                self.write_frames(user, "1280x720")
                while self.host.expect("teximage2d", instance=instance)["width"] != 1280:
                    pass
                self.host.sync()
                self.host._unread = [e for e in self.host._unread if e.get("event") != "swap"]
                picture = self.swapped(instance)
                for x in (40, 600):
                    self.assertEqual(picture.rgba(x, 180) == BLACK, bool(left), "pixel (%d, 180)" % x)
                self.assertQuadrants(picture, left, 0, width, 360, "1280x720 in 640x360, clip %s" % clip)
                self.host.call("destroy", instance=instance)  # its frame thread ends before the host does
                self.assertNoMisuse()

    def test_odd_widths_are_read_tightly_packed(self):
        # Chroma rows of 161 bytes: uploads must not assume 4-byte row alignment.
        instance, _ = self.play((322, 242), "322x242")
        picture = self.swapped(instance)
        self.assertQuadrants(picture, 0, 0, 322, 242, "322x242")
        self.assertNoMisuse()

    def test_a_frame_smaller_than_its_planes_is_refused(self):
        # 64x48 needs 4608 bytes of planes; the header claims 4000.
        instance, _ = self.play((64, 48), "64x48", writer_options=("--data-size", "4000"))
        self.host.sync(after_ms=500)
        # Only the new playback's cleared picture (taken by play) was swapped.
        drawn = [e for e in self.host._unread if e.get("event") in ("teximage2d", "swap")]
        self.assertEqual(drawn, [])
        self.assertNoMisuse()

    def test_a_lost_context_is_recreated_and_drawing_goes_on(self):
        instance, _ = self.play((640, 480), "640x480")
        first = self.host.expect("graphics3d_created", instance=instance)["graphics"]
        self.swapped(instance, first)
        lost = self.host.call("lose_context", instance=instance)
        self.assertEqual((lost["contexts"], lost["told"]), (1, True))
        again = self.host.expect("graphics3d_created", instance=instance)
        self.assertNotEqual(again["graphics"], first)
        self.assertEqual((again["width"], again["height"]), (640, 480))
        picture = self.swapped(instance, again["graphics"])
        self.assertQuadrants(picture, 0, 0, 640, 480, "after the loss")
        self.host.call("destroy", instance=instance)
        stats = self.host.call("shutdown")
        self.assertEqual((stats["vars"], stats["resources"]), (0, 0), "both contexts released")
        self.assertNoMisuse()

    def test_a_context_lost_unannounced_is_replaced_at_the_next_playav(self):
        # The replay's InitGL finds the context lost and makes a new one: the
        # textures are made again for the next frame, whatever its size.
        instance, user = self.play((640, 480), "640x480")
        first = self.host.expect("graphics3d_created", instance=instance)["graphics"]
        self.assertEqual(self.texture_sizes(instance), [(640, 480), (320, 240), (320, 240)])
        self.swapped(instance, first)
        lost = self.host.call("lose_context", instance=instance, tell=False)
        self.assertEqual((lost["contexts"], lost["told"]), (1, False))
        self.host.call("message", instance=instance,
                       value={"command": "playAV", "userNumber": user, "isSelf": False, "audioOnly": 0})
        self.assertIs(self.host.expect_post(instance, command="playAVCompleteNotify")["isSucessed"], True)
        again = self.host.expect("graphics3d_created", instance=instance)["graphics"]
        self.assertNotEqual(again, first)
        self.assertEqual(self.texture_sizes(instance), [(640, 480), (320, 240), (320, 240)])
        self.host.expect("swap", instance=instance, graphics=again)  # the replay's cleared picture
        picture = self.swapped(instance, again)
        self.assertQuadrants(picture, 0, 0, 640, 480, "after the replay")
        self.assertNoMisuse()


class NoticeTest(GLModeCase):
    def test_a_swap_refused_through_its_callback_gives_no_notice(self):
        self.host.call("flush_mode", mode="refuse", code=-2, via="callback")
        instance, _ = self.play((320, 240), "320x240")
        self.host.expect("swap", instance=instance, state="refused")
        self.host.sync(after_ms=600)
        self.assertEqual(self.notices(instance), [])
        self.host.call("flush_mode", mode="auto")
        self.host.expect_post(instance, command="playFirstFrameNotify")
        self.host.sync(after_ms=300)
        self.assertEqual(len(self.notices(instance)), 1)
        self.assertNoMisuse()

    def test_the_event_comes_only_for_a_swap_that_showed_the_frame(self):
        # Shown: one event. Refused through the callback, then refused at once by
        # a context lost without notice: frames with new stamps, no event.
        user = self.fresh_user()
        instance = self.open_instance((320, 240), "glev" + user)
        self.assertIs(self.play_user(instance, user), True)
        shown = self.write_frames(user, "320x240", "--frames", "1", "--wait-shown-ms", "20000")
        self.assertIn("events 1", shown.finish())
        self.assertEqual(len(self.notices(instance)), 1)
        self.host.call("flush_mode", mode="refuse", code=-2, via="callback")
        refused = self.write_frames(user, "320x240", "--duration-ms", "1000", "--linger-ms", "300")
        self.host.expect("swap", instance=instance, state="refused")
        self.assertIn("events 0", refused.finish(), "a swap refused through its callback")
        lost = self.host.call("lose_context", instance=instance, tell=False)
        self.assertEqual((lost["contexts"], lost["told"]), (1, False))
        self.host.call("flush_mode", mode="auto")
        unannounced = self.write_frames(user, "320x240", "--duration-ms", "1000", "--linger-ms", "300")
        self.assertIn("events 0", unannounced.finish(), "swaps of a lost context")
        self.assertEqual(len(self.notices(instance)), 1)
        self.assertNoMisuse()

    def test_a_refused_bind_shows_nothing_until_a_bind_succeeds(self):
        user = self.fresh_user()
        instance = self.open_instance((320, 240), "glbd" + user)
        self.host.call("bind_mode", refuse=1000)
        self.assertIs(self.play_user(instance, user), True)
        unbound = self.write_frames(user, "320x240", "--duration-ms", "1000", "--linger-ms", "300")
        for _ in range(2):  # the playAV's bind, then a render step's
            self.host.expect("bind", instance=instance, refused=True)
        self.assertIn("events 0", unbound.finish())
        self.host.sync()
        self.assertEqual([e for e in self.host.events if e.get("event") == "swap"], [], "a swap while unbound")
        self.assertEqual(self.notices(instance), [])
        binds = [e for e in self.host.events if e.get("event") == "bind" and e.get("instance") == instance]
        self.assertGreater(len(binds), 1, "the render steps bind again")
        self.assertTrue(all(b.get("refused") for b in binds), binds)

        self.host.call("bind_mode", refuse=0)
        # The last frame, copied again, is shown now: its event comes once.
        self.host.expect_post(instance, command="playFirstFrameNotify")
        context = self.host.expect("graphics3d_created", instance=instance)["graphics"]
        bind = self.host.expect("bind", instance=instance, device=context, kind="graphics3d")
        self.assertNotIn("refused", bind)
        self.host.sync(after_ms=300)
        swaps = [e for e in self.host.events if e.get("event") == "swap"]
        self.assertTrue(swaps and all(e["bound"] for e in swaps), swaps)
        self.assertQuadrants(self.shown(instance), 0, 0, 320, 240, "after the bind")
        drain = self.write_frames(user, "320x240", "--frames", "0", "--linger-ms", "300")
        self.assertIn("events 1", drain.finish())
        self.assertEqual(len(self.notices(instance)), 1)
        self.assertNoMisuse()


class PlaybackTest(GLModeCase):
    """What a playAV or playAVClose leaves of the playback before."""

    def test_a_swap_of_a_playback_left_gives_no_notice_and_no_event(self):
        # A's first swap is held; the page switches to a user whose channel cannot
        # open, or closes; then the swap completes.
        for n, case in enumerate(("switch to a channel that cannot open", "close")):
            with self.subTest(case=case):
                if n:
                    self.host.close_checked()
                    self.stop_writers()
                    self.host = self.open_host()
                user = self.fresh_user()
                instance = self.open_instance((320, 240), "glpl" + user)
                self.assertIs(self.play_user(instance, user), True)
                self.host.expect("swap", instance=instance, state="done")  # the new playback's cleared picture
                self.host.call("flush_mode", mode="hold")
                writer = self.write_frames(user, "320x240", "--frames", "1", "--linger-ms", "1500")
                self.host.expect("swap", instance=instance, state="held")
                if n == 0:
                    other = self.fresh_user()
                    blocker = FrameWriter(other, "--map-size", "4096", "--frames", "0", "--linger-ms", "60000")
                    self.writers.append(blocker)
                    self.assertIs(self.play_user(instance, other), False)
                else:
                    self.host.call("message", instance=instance, value={"command": "playAVClose"})
                self.host.call("flush_mode", mode="auto")
                self.host.call("release_flush")
                self.host.sync(after_ms=500)
                self.assertEqual(self.notices(instance), [])
                self.assertIn("events 0", writer.finish())
                if n == 0:
                    self.assertBlack(self.shown(instance), "after the switch")
                self.assertNoMisuse()

    # (case, same user, playAVClose first, B's channel opens, the clear's first
    # swap refused: None or (code, "return" | "callback"))
    NEW_PLAYBACK_CASES = [
        ("replay", True, False, True, None),
        ("switch", False, False, True, None),
        ("close, switch to a channel that cannot open, the clear refused at once", False, True, False,
         (-2, "return")),
        ("close, switch to a channel that cannot open, the clear refused through the callback", False, True, False,
         (-2, "callback")),
        ("close, switch, the clear refused through the callback", False, True, True, (-2, "callback")),
        ("close, the same user again, the clear refused at once", True, True, True, (-2, "return")),
    ]

    def new_host(self):
        self.host.close_checked()
        self.stop_writers()
        self.host = self.open_host()

    def wait_black(self, instance, what, timeout=HOST_WAIT):
        """Waits until the instance shows a black picture (bounded against a hang only)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.assertBlack(self.shown(instance), what)
                return
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
            time.sleep(0.1)

    def test_a_new_playback_shows_nothing_of_the_one_before(self):
        for n, (case, same, close, opens, refused) in enumerate(self.NEW_PLAYBACK_CASES):
            with self.subTest(case=case):
                if n:
                    self.new_host()
                instance, user = self.play((320, 240), "320x240")
                self.host.expect_post(instance, command="playFirstFrameNotify")
                self.assertQuadrants(self.swapped(instance), 0, 0, 320, 240, "the first playback")
                self.stop_writers()  # its last frame stays in the mapping; opening the channel zeroes its header
                if close:
                    self.host.call("message", instance=instance, value={"command": "playAVClose"})
                second = user if same else self.fresh_user()
                if not opens:
                    self.writers.append(FrameWriter(second, "--map-size", "4096", "--frames", "0",
                                                    "--linger-ms", "60000"))
                if refused:
                    self.host.call("flush_mode", mode="refuse", count=1, code=refused[0], via=refused[1])
                self.assertIs(self.play_user(instance, second), opens)
                if refused:
                    self.host.expect("swap", instance=instance, state="refused")
                self.wait_black(instance, case)
                self.host.sync(after_ms=1500)  # and nothing of the playback before comes back
                self.assertBlack(self.shown(instance), case)
                self.assertEqual(len(self.notices(instance)), 1)
                if not opens:
                    self.assertNoMisuse()
                    continue
                self.write_frames(second, "320x240")
                self.host.expect_post(instance, command="playFirstFrameNotify")
                self.host.sync()
                self.host._unread = [e for e in self.host._unread if e.get("event") != "swap"]
                self.assertQuadrants(self.swapped(instance), 0, 0, 320, 240, "the new playback")
                self.assertNoMisuse()

    def test_a_refused_clear_is_swapped_again_whatever_the_refusal(self):
        # One instance plays a user A, closes and switches to a user B whose
        # channel cannot open, the clear's first swap refused. Rows: (code, via,
        # A's last swap held over the switch and released with this result, or
        # None; A's context lost without notice before the switch).
        rows = [(code, via, None, False) for code in (-2, -3, -5, -8, -50, -2147483648, 1, 2147483647)
                for via in ("return", "callback")]
        rows += [(-2, "return", 0, False), (-2, "callback", -2, False), (-2, "return", None, True),
                 (-50, "callback", None, True)]
        instance = None
        for code, via, held, lost in rows:
            with self.subTest(code=code, via=via, held=held, lost=lost):
                a, b = self.fresh_user(), self.fresh_user()
                writer = self.write_frames(a, "320x240")
                if instance is None:
                    instance = self.open_instance((320, 240), "glrf" + a)
                self.assertIs(self.play_user(instance, a), True)
                self.host.sync()
                self.host._unread = []
                self.assertQuadrants(self.swapped(instance), 0, 0, 320, 240, "user A")
                if held is not None:
                    self.host.call("flush_mode", mode="hold")
                    self.host.expect("swap", instance=instance, state="held")
                self.writers.remove(writer)
                writer.stop()
                self.host.call("message", instance=instance, value={"command": "playAVClose"})
                if lost:
                    self.host.call("lose_context", instance=instance, tell=False)
                self.writers.append(FrameWriter(b, "--map-size", "4096", "--frames", "0", "--linger-ms", "60000"))
                self.host.call("flush_mode", mode="refuse", count=1, code=code, via=via)
                self.host.sync()
                self.host._unread = []
                self.assertIs(self.play_user(instance, b), False)
                if held is not None:
                    # Left as it is: the clear follows the swap in flight.
                    self.host.call("release_flush", result=held)
                refusal = self.host.expect("swap", instance=instance, state="refused")
                self.assertEqual(refusal["result"], code)
                self.wait_black(instance, "after the refusal")
                self.assertNoMisuse()
        # A clear whose retry is queued when the instance goes, and the module's end.
        self.host.call("flush_mode", mode="refuse", code=-2)
        a = self.fresh_user()
        self.write_frames(a, "320x240")
        self.assertIs(self.play_user(instance, a), True)
        self.host.expect("swap", instance=instance, state="refused")
        self.host.call("destroy", instance=instance)
        self.host.sync(after_ms=300)
        self.host.call("flush_mode", mode="auto")
        stats = self.host.call("shutdown")
        self.assertEqual((stats["vars"], stats["resources"]), (0, 0))
        self.assertNoMisuse()

    def test_a_lost_context_that_cannot_be_replaced_draws_in_2d(self):
        instance, _ = self.play((320, 240), "320x240")
        self.swapped(instance)
        self.host.call("fail_3d_creates", count=1)
        lost = self.host.call("lose_context", instance=instance)
        self.assertEqual((lost["contexts"], lost["told"]), (1, True))
        self.host.expect("graphics3d_create_failed", instance=instance)
        flush = self.host.expect("flush", instance=instance, state="done")
        self.assertTrue(flush["bound"], flush)
        picture = self.host.frame(graphics=flush["graphics"])
        self.assertEqual((picture.width, picture.height), (320, 240))
        for (x, y), rgb in (((80, 60), (255, 0, 0)), ((240, 180), (255, 255, 255))):
            got = picture.rgba(x, y)
            self.assertTrue(all(abs(a - b) <= 12 for a, b in zip(got[:3], rgb)), (x, y, got))
        self.assertNoMisuse()


if __name__ == "__main__":
    unittest.main()
