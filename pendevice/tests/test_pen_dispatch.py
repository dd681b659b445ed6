"""Pen dispatch over the simulated tablet: key codes, the duplicate filter, the
mapping through the work region, the pointer modes moving the real pointer
(GetCursorPos under Wine and Xvfb), synthesized double clicks seen by a window,
and regions changed while reports stream."""
import math
import struct
import unittest

from test_pen_library import Run

SCREEN = (1280, 800)  # the Xvfb screen of scripts/testenv
DEVICE = "model 5\ninfo 42 16000 10000 8192\nserial SN123\n"
# The reports after it wait until the host, having set its region after ZqOpen
# returned, lets them go with RELEASE.
SETTLE = "hold\n"
RELEASE = ("release-hold",)
# A key report after the pens: its callback tells the host that all before it was dispatched.
MARK = "key 1 0 99\n"
OPEN = ("init", "open", "5")
AWAIT = ("wait-keys", "1", "20000")
# Wine applies a pointer move to the X display asynchronously; a late motion event can
# briefly report the previous position. Where the pointer is to move, the host waits
# until it is there (wait-cursor); where it is to stay, it looks again after this.
SETTLE_POINTER = ("sleep", "300")


def wait_cursor(x, y, tolerance=0):
    return ("wait-cursor", str(x), str(y), str(tolerance), "20000")


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def states(run):
    return [int(e["state"]) for e in run.data()]


def cursor(run):
    lines = [line.split() for line in run.lines if line.startswith("cursor ")]
    return [(int(x.split("=")[1]), int(y.split("=")[1])) for _, x, y in lines]


def clicks(run, kind):
    return [line for line in run.lines if line.startswith("click " + kind + " ")]


class KeyAndFilterTest(unittest.TestCase):
    def test_key_codes_go_to_the_virtual_then_the_physical_callback(self):
        run = Run(DEVICE + "key 1 0 3\nkey 1 7 3\nkey 0 5 6\nkey 1 8 0\nkey 1 0 0\n" + MARK, *OPEN,
                  "wait-keys", "5", "20000", "close")
        keys = [line for line in run.lines if line.startswith(("virtual ", "physical "))]
        self.assertEqual(keys, ["virtual code=3 user=44", "virtual code=3 user=44", "physical code=7 user=33",
                                "physical code=8 user=33", "virtual code=99 user=44"])

    def test_repeated_hover_and_drag_samples_are_dropped(self):
        script = DEVICE + ("pen 2 100 100 0\npen 2 100 100 0\npen 1 100 100 10\npen 1 100 100 20\n"
                           "pen 2 100 100 0\npen 2 100 100 0\npen 2 101 100 0\npen 3 5 5 0\npen 0 101 100 0\n") + MARK
        run = Run(script, *OPEN, *AWAIT, "close")
        self.assertEqual(states(run), [0, 1, 3, 0, 4])

    def test_pressure_is_a_bounded_fraction_of_the_levels(self):
        script = DEVICE + "pen 1 10 10 4096\npen 1 11 10 -5\npen 1 12 10 9000\npen 1 13 10 8192\n" + MARK
        run = Run(script, *OPEN, *AWAIT, "close")
        self.assertEqual([float(e["pressure"]) for e in run.data()], [0.5, 0.0, 1.0, 1.0])


class MappingTest(unittest.TestCase):
    def mapped(self, script, *commands, pen="pen 2 8000 5000 0\n"):
        run = Run(script + SETTLE + pen + MARK, *commands, *RELEASE, *AWAIT, "close")
        self.assertTrue(run.data(), run.lines)
        return run, run.data()[0]

    def test_crop_region_clamps_the_pen_in_callback_mode(self):
        run, event = self.mapped("model 5\ninfo 42 1000 1000 1024\nserial SN1\n", *OPEN, "aspect", "2", "1", "2",
                                 pen="pen 2 1200 600 0\n")
        self.assertIn("ZqSetWorkRegionAspect(2,1,2) = 0 mapped=0,0,1280,640", run.lines)
        self.assertEqual((event["x"], event["y"], event["ratioX"], event["ratioY"]), ("1000", "500", "1.0000", "1.0000"))
        self.assertEqual((event["screenX"], event["screenY"]), ("1280", "640"))

    def test_fit_region_maps_into_the_mapped_rectangle(self):
        run, event = self.mapped("model 5\ninfo 42 1600 900 1024\nserial SN1\n", *OPEN,
                                 "region", "0", "0", "1800", "900", "1", pen="pen 2 800 450 0\n")
        self.assertIn("ZqSetWorkRegion(1) = 0 mapped=100,0,1700,900", run.lines)
        self.assertEqual((event["ratioX"], event["screenX"], event["screenY"]), ("0.5000", "900", "450"))

    def test_refused_region_maps_over_the_whole_screen(self):
        run, event = self.mapped(DEVICE, *OPEN, "region", "0", "0", "0", "100", "1")
        self.assertEqual(run.result("ZqSetWorkRegion(1)")[0][0], -6)
        self.assertEqual((int(event["screenX"]), int(event["screenY"])), (SCREEN[0] // 2, SCREEN[1] // 2))

    def test_region_type_0_maps_over_the_work_rectangle(self):
        run, event = self.mapped(DEVICE, *OPEN, "region", "100", "100", "900", "700", "0")
        self.assertIn("ZqSetWorkRegion(0) = 0 mapped=0,0,0,0", run.lines)
        self.assertEqual((event["screenX"], event["screenY"]), ("500", "400"))

    def test_open_resets_a_fit_set_before_it(self):
        # Work {0, 0, 1800, 900}; the fit of a 1600 x 900 device maps to {100, 0, 1700, 900}.
        region = ("region", "0", "0", "1800", "900", "1")
        cases = ((("init", *region, "open", "5"), ("450", "225")),   # type 0 over the work rectangle
                 (("init", "open", "5", *region), ("500", "225")))   # the fit, set after the open
        for commands, screen in cases:
            with self.subTest(commands=commands):
                run, event = self.mapped("model 5\ninfo 42 1600 900 1024\nserial SN1\n", *commands,
                                         pen="pen 2 400 225 0\n")
                self.assertEqual((event["screenX"], event["screenY"]), screen)

    def test_unknown_mode_reaches_the_data_callback(self):
        run, event = self.mapped(DEVICE, "init", "mode", "7", "open", "5")
        self.assertIn("ZqSetPenMode(7) = 7", run.lines)
        self.assertEqual((event["screenX"], event["screenY"]), ("640", "400"))

    def test_no_device_shape_and_empty_crop_give_zero_not_nan(self):
        # Pens before the device information (start at open, information late), then an empty crop.
        script = "model 5\ninfo 42 16000 10000 8192\nserial SN1\nanswer-delay 04 600\nstart open\n" \
                 "pen 2 8000 5000 100\nhold\npen 2 8001 5000 100\n" + MARK
        # The open returns once the serial, asked for after the device information, is there.
        run = Run(script, "init", "open", "5", "region", "0", "0", "1280", "800", "2", *RELEASE, *AWAIT, "close")
        events = run.data()
        self.assertEqual(len(events), 2, run.lines)
        for event in events:
            for name in ("ratioX", "ratioY", "pressure"):
                self.assertTrue(math.isfinite(float(event[name])), event)
        self.assertEqual((events[0]["ratioX"], events[0]["screenX"], events[0]["pressure"]), ("0.0000", "0", "0.0000"))
        self.assertEqual((events[1]["x"], events[1]["ratioX"], events[1]["screenX"]), ("0", "0.0000", "0"))


class VirtualCursorTest(unittest.TestCase):
    def test_cursor_gain_follows_the_motion_and_the_stroke_ties_to_it(self):
        script = DEVICE + ("pen 2 1000 1000 0\npen 2 1020 1000 0\npen 2 1100 1000 0\npen 0 1100 1000 0\n"
                           "pen 2 5000 5000 0\npen 2 5020 5000 0\npen 1 6000 5000 50\npen 1 6160 5000 50\n"
                           "pen 2 6160 5000 0\n") + MARK
        run = Run(script, "init", "mode", "1", "open", "5", *AWAIT, "close")
        got = [(int(e["state"]), int(e["screenX"]), int(e["screenY"])) for e in run.data()]
        self.assertEqual(got, [
            (0, 80, 80),     # first sample: mapped values; the cursor starts at the work centre
            (0, 644, 400),   # 20 units: divisor 5
            (0, 684, 400),   # 80 units: divisor 2
            (4, 684, 400),   # away: the cursor, which stays
            (0, 400, 400),   # first sample again: the cursor is not at (0, 0), so it is kept
            (0, 688, 400),
            (1, 688, 400),   # the touch jumps to the cursor ...
            (2, 700, 400),   # ... and the stroke follows the pen's mapped motion
            (3, 700, 400),
        ])
        self.assertEqual(run.data()[1]["ratioX"], f"{644 / 1280:.4f}")


    def test_cursor_bounds_follow_the_region_type(self):
        # Work {100, 100, 1100, 900}: the fit maps to {100, 187, 1100, 812} with offsetY 87.5.
        # The cursor starts at the work centre (500, 400); every step of 100 device units
        # moves it 50. It is held at the lower bound and the last step leaves it.
        region = ("region", "100", "100", "1100", "900")
        up = "".join(f"pen 2 8000 {y} 0\n" for y in range(4900, 4000, -100)) + "pen 2 8000 4200 0\n"
        left = "".join(f"pen 2 {x} 5000 0\n" for x in range(7900, 6900, -100)) + "pen 2 7100 5000 0\n"
        cases = (("0", up, "screenY", 50),       # bound 0: it went down to 0
                 ("1", up, "screenY", 138),      # bound offsetY: 87.5 + 50
                 ("0", left, "screenX", 50),
                 ("2", left, "screenX", 150))    # bound mapped left: 100 + 50
        for region_type, pens, axis, last in cases:
            with self.subTest(region_type=region_type, axis=axis):
                run = Run(DEVICE + SETTLE + "pen 2 8000 5000 0\n" + pens + MARK, "init", "mode", "1", "open", "5",
                          *region, region_type, *RELEASE, *AWAIT, "close")
                events = run.data()
                self.assertEqual(len(events), 1 + pens.count("\n"), run.lines)
                self.assertEqual(int(events[-1][axis]), last)


class PointerModeTest(unittest.TestCase):
    def test_relative_mode_moves_the_pointer_by_motion_over_speed(self):
        script = DEVICE + "pen 2 1000 1000 0\npen 2 1035 1000 0\npen 2 1035 1070 0\n" + MARK
        run = Run(script, "init", "mode", "2", "set-cursor", "500", "400", "open", "5", *AWAIT, *wait_cursor(510, 420),
                  "close")
        self.assertEqual(cursor(run), [(510, 420)])
        self.assertFalse(run.data(), "no data callback in a mouse mode")

    def test_relative_mode_holds_the_pointer_at_the_left_edge(self):
        pens = "".join(f"pen 2 {x} 1000 0\n" for x in (1000, 965, 930, 895, 860, 825, 860))
        run = Run(DEVICE + pens + MARK, "init", "mode", "2", "set-cursor", "20", "400", "open", "5", *AWAIT,
                  *wait_cursor(10, 400), "close")
        self.assertEqual(cursor(run), [(10, 400)])  # from 0, not from below it

    def test_relative_mode_with_speed_0_leaves_the_pointer(self):
        run = Run(DEVICE + "pen 2 1000 1000 0\npen 2 1035 1070 0\n" + MARK, "init", "mode", "2", "speed", "0",
                  "set-cursor", "300", "200", "open", "5", *AWAIT, *SETTLE_POINTER, "cursor", "close")
        self.assertEqual(cursor(run), [(300, 200)])

    def test_absolute_mode_puts_the_pointer_at_the_pen(self):
        run = Run(DEVICE + "pen 2 8000 2500 0\n" + MARK, "init", "mode", "3", "set-cursor", "5", "5", "open", "5",
                  *AWAIT, *wait_cursor(SCREEN[0] // 2, SCREEN[1] // 4, 1), "close")
        [(x, y)] = cursor(run)
        self.assertLessEqual(abs(x - SCREEN[0] // 2), 1)
        self.assertLessEqual(abs(y - SCREEN[1] // 4), 1)

    def taps(self, moves, mode="3", gap_ms=0, shift=0):
        # A tap, then a second one `gap_ms` later and `shift` device units to the right
        # with `moves` drag samples, ending close to the first unless shifted. The
        # sentinel click comes after all the library's clicks: the window has them all.
        second = 8000 + shift + 1
        script = DEVICE + ("pen 2 8000 5000 0\npen 1 8000 5000 100\npen 2 8000 5000 0\n"
                           + (f"wait {gap_ms}\n" if gap_ms else "")
                           + f"pen 1 {second} 5000 100\n"
                           + "".join(f"pen 1 {second + k} 5000 100\n" for k in range(1, moves + 1))
                           + f"pen 2 {second + moves} 5000 0\n") + MARK
        run = Run(script, "init", "mode", mode, "click-window", "0", "0", str(SCREEN[0]), str(SCREEN[1]),
                  "set-cursor", "640", "400", "open", "5", *AWAIT, "sentinel-click", "20000", "close")
        presses = clicks(run, "down") + clicks(run, "dblclk")
        return run, presses

    def test_absolute_mode_double_tap_gives_two_more_clicks(self):
        run, presses = self.taps(15)
        self.assertIn("click-window ready", run.lines)
        self.assertEqual(len(presses), 4, run.lines)
        self.assertEqual(len(clicks(run, "up")), 4, run.lines)
        for line in presses:
            x = int(line.split()[2].split("=")[1])
            self.assertLessEqual(abs(x - SCREEN[0] // 2), 2, line)

    def test_double_click_limits(self):
        # Mode 3 measures in 0 to 65535 units (4.1 per device unit here), mode 2 in pixels
        # (device units / 3.5); the second pen-up lies shift + moves + 1 device units away.
        cases = (("3", dict(moves=16), 2),               # 16 drag moves: limit 16
                 ("3", dict(gap_ms=2000), 2),            # over 300 ms, even when the dispatch lags
                 ("3", dict(shift=100), 4),              # 414 units
                 ("3", dict(shift=120), 2),              # 496 units: over 450
                 ("2", dict(moves=10), 4),
                 ("2", dict(moves=15), 2),               # limit 15
                 ("2", dict(gap_ms=2000), 2),
                 ("2", dict(shift=170), 4),              # 48.9 pixels
                 ("2", dict(shift=180), 2))              # 51.7 pixels: over 50
        for mode, tap, expected in cases:
            with self.subTest(mode=mode, **tap):
                run, presses = self.taps(mode=mode, **{"moves": 0, **tap})
                self.assertEqual(len(presses), expected, run.lines)
                self.assertEqual(len(clicks(run, "up")), expected, run.lines)

    def test_relative_mode_drag_moves_the_pointer(self):
        # No SetCursorPos while drawing: the drag's own absolute move carries the pointer.
        # The library's SetCursorPos calls are printed: one at the pen-down, one at the
        # pen-up after the pointer was read, none for the drag.
        script = DEVICE + "pen 2 1000 1000 0\npen 1 1000 1000 100\npen 1 1035 1000 100\n" + MARK + \
            "hold\npen 2 1035 1000 0\n"
        run = Run(script, "init", "hook-set-cursor", "mode", "2", "set-cursor", "500", "400", "open", "5", *AWAIT,
                  *wait_cursor(510, 400, 1), *RELEASE, "wait-line", "SetCursorPos x=510", "20000", "close")
        self.assertIn("hook-set-cursor ok", run.lines)
        [(x, y)] = cursor(run)
        self.assertLessEqual(abs(x - 510), 1, (x, y))
        self.assertLessEqual(abs(y - 400), 1, (x, y))
        placed = [i for i, line in enumerate(run.lines) if line.startswith("SetCursorPos ")]
        self.assertEqual([run.lines[i] for i in placed], ["SetCursorPos x=500 y=400", "SetCursorPos x=510 y=400"])
        self.assertLess(placed[0], run.index("cursor "))
        self.assertGreater(placed[1], run.index("cursor "), "the pointer was at 510 before the pen-up placed it")


class PressReleaseTest(unittest.TestCase):
    # The pen touches and never lifts.
    DOWN = DEVICE + "pen 2 8000 5000 0\npen 1 8000 5000 100\n" + MARK

    def test_a_press_is_released_when_the_library_stops_driving_the_pointer(self):
        DOWN = self.DOWN
        cases = (("3", DOWN, ("close",)), ("2", DOWN, ("close",)), ("3", DOWN, ("unit",)), ("2", DOWN, ("unit",)),
                 ("3", DOWN, ("mode", "0")), ("2", DOWN, ("mode", "1")),
                 ("3", DOWN + "hold\nunplug\n", ("release-hold", "wait-log", "read-failed", "20000")))
        for mode, script, stop in cases:
            with self.subTest(mode=mode, stop=stop):
                run = Run(script, "init", "watchdog", "60000", "mode", mode, "click-window", "0", "0", str(SCREEN[0]),
                          str(SCREEN[1]), "set-cursor", "640", "400", "open", "5", *AWAIT, "wait-clicks", "1", "20000",
                          "button", *stop, "wait-clicks", "2", "20000", "button", "close", "button")
                self.assertNotEqual(run.code, 5, run.lines[-6:])
                self.assertEqual(len(clicks(run, "down")), 1, run.lines)
                self.assertEqual(len(clicks(run, "up")), 1, run.lines)
                self.assertEqual([line for line in run.lines if line.startswith("button ")],
                                 ["button down", "button up", "button up"])

    def test_a_pointer_mode_change_keeps_the_press(self):
        run = Run(self.DOWN, "init", "watchdog", "60000", "mode", "3", "click-window", "0", "0", str(SCREEN[0]),
                  str(SCREEN[1]), "open", "5", *AWAIT, "wait-clicks", "1", "20000", "mode", "2", "button", "close",
                  "wait-clicks", "2", "20000", "button")
        self.assertEqual([line for line in run.lines if line.startswith("button ")], ["button down", "button up"])


class RegionChangeTest(unittest.TestCase):
    # Two regions far apart on the y axis; every event must be mapped whole by one.
    A = ("0", "0", "1600", "900", "1")       # fit: mapped {80, 0, 1520, 900}
    B = ("0", "2000", "800", "2500", "0")    # work rectangle, no fit

    @staticmethod
    def by_a(x, y):
        rx, ry = f32(f32(x) / f32(16000.0)), f32(f32(y) / f32(10000.0))
        return int(f32(f32(1440.0 * rx) + 80.0)), int(f32(900.0 * ry))

    @staticmethod
    def by_b(x, y):
        rx, ry = f32(f32(x) / f32(16000.0)), f32(f32(y) / f32(10000.0))
        return 0 + int(f32(800.0 * rx)), 2000 + int(f32(500.0 * ry))

    def test_every_event_is_mapped_by_the_old_or_the_new_region(self):
        script = DEVICE + SETTLE + "pens 1500 2 10 10 10 6 0\n" + MARK
        switches = []
        for _ in range(10):  # 3 s of switching over a 1.5 s stream
            switches += ["region", *self.A, "sleep", "150", "region", *self.B, "sleep", "150"]
        run = Run(script, *OPEN, *RELEASE, *switches, *AWAIT, "close")
        events = run.data()
        self.assertGreater(len(events), 1000, run.lines[-5:])
        owners = []
        for e in events:
            x, y, got = int(e["x"]), int(e["y"]), (int(e["screenX"]), int(e["screenY"]))
            if got == self.by_a(x, y):
                owners.append("A")
            elif got == self.by_b(x, y):
                owners.append("B")
            else:
                self.fail(f"event {e} mapped by neither region")
        changes = sum(1 for a, b in zip(owners, owners[1:]) if a != b)
        self.assertGreaterEqual(changes, 3, "the regions changed while reports streamed")


if __name__ == "__main__":
    unittest.main()
