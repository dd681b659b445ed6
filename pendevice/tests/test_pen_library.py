"""The pen library's test build (zq_sdk_sim.dll) driven by penhost.exe over the
simulated tablet: open results, device information, reports, close."""
import re
import shutil
import time
import unittest

import qbtest

INFO = "info 42 16000 10000 8192\n"
SERIAL = "serial SN123\n"
# A key report after the others: its callback tells the host that all before it was dispatched.
MARK_KEY = "key 1 0 99\n"
STREAM = "rate 1000\npens 5000 2 0 0 1 1 0\n"
DEVICE5 = "model 5\n" + INFO + SERIAL


class Run:
    """One penhost run: its output lines and the simulator's log."""

    def __init__(self, script, *commands, timeout=120, library="zq_sdk_sim.dll", options=()):
        with qbtest.TempDir() as folder:
            (folder / "tablet.txt").write_text(script)
            log = folder / "tablet.log"
            env = {"HIDSIM_SCRIPT": qbtest.unix_to_windows(folder / "tablet.txt"),
                   "HIDSIM_LOG": qbtest.unix_to_windows(log)}
            started = time.monotonic()
            # A command argument "{folder}" names this run's folder.
            commands = [c.replace("{folder}", qbtest.unix_to_windows(folder)) for c in commands]
            if "{copy}" in " ".join(commands):
                shutil.copy(qbtest.binary(library), folder / "zq_copy.dll")
                commands = [c.replace("{copy}", qbtest.unix_to_windows(folder / "zq_copy.dll")) for c in commands]
            done = qbtest.run(qbtest.binary("penhost.exe"), *options,
                              qbtest.unix_to_windows(qbtest.binary(library)), *commands, env=env, timeout=timeout)
            seconds = time.monotonic() - started
            self.code = done.returncode
            self.lines = done.stdout.decode(errors="replace").splitlines()
            self.stderr = done.stderr.decode(errors="replace")
            self.log = log.read_text().splitlines() if log.exists() else []
        if not self.lines:
            # Every command prints a line: nothing at all means penhost never ran its commands.
            # The simulator's log tells whether the library was loaded and used all the same.
            raise AssertionError(f"penhost printed nothing (exit code {self.code}, {seconds:.1f} s, "
                                 f"{len(self.log)} simulator log lines {self.log[:3]!r}); "
                                 f"stderr: {self.stderr[-2000:]!r}")

    def result(self, call):
        """Result and elapsed ms of the n-th line starting with `call`, e.g. "ZqOpen(5)"."""
        return [self._parse(line) for line in self.lines if line.startswith(call + " = ")]

    @staticmethod
    def _parse(line):
        value = int(line.split(" = ")[1].split()[0])
        elapsed = re.search(r"ms=(\d+)", line)
        return value, int(elapsed.group(1)) if elapsed else None

    def writes(self):
        """(interface, time in ms, bytes) of every report the library wrote."""
        out = []
        for line in self.log:
            if line.startswith("write "):
                _, position, micros, data = line.split()
                out.append((int(position), int(micros) / 1000.0, bytes.fromhex(data)))
        return out

    def commands(self):
        return [(w[2][2], w[2][7]) for w in self.writes()]

    def data(self):
        return [dict(kv.split("=", 1) for kv in line.split()[1:] if "=" in kv) for line in self.lines if line.startswith("data state=")]

    def survived_unload(self):
        """The library was unloaded ("free") and no thread of it ran on."""
        return self.code == 0 and "freed" in self.lines and self.lines[-1:] == ["done"]

    def index(self, prefix):
        """Index of the first output line starting with `prefix`."""
        return next(i for i, line in enumerate(self.lines) if line.startswith(prefix))

    def data_after(self, prefix):
        """Pen events printed after the first line starting with `prefix`."""
        at = self.index(prefix)
        return [line for line in self.lines[at:] if line.startswith("data state=")]

    def threads(self):
        return [int(line.split()[1]) for line in self.lines if line.startswith("threads ")]


class OpenTest(unittest.TestCase):
    def test_unknown_model_gives_minus_5_and_enumerates_nothing(self):
        run = Run("model 5\n" + INFO + SERIAL, "init", "open", "3", "info")
        self.assertEqual(run.result("ZqOpen(3)")[0][0], -5)
        self.assertEqual(run.result("ZqGetDeviceInfo()")[0][0], -3)
        self.assertFalse([line for line in run.log if line.startswith("enumerate")])

    def test_missing_or_short_interface_lists_give_minus_2(self):
        cases = (("", 5), ("model 5\ninterfaces 0\n", 5), ("model 5\ninterfaces 4\n" + INFO + SERIAL, 5),
                 ("model 0\ninterfaces 3\n" + INFO + SERIAL, 0), ("model 10\n" + INFO + SERIAL, 5))
        for script, model in cases:
            with self.subTest(script=script, model=model):
                run = Run(script, "init", "open", str(model))
                self.assertEqual(run.result(f"ZqOpen({model})")[0][0], -2)
                self.assertFalse([line for line in run.log if line.startswith("open")])
                self.assertFalse([line for line in run.lines if line.startswith("error-->")])

    def test_failed_open_leaves_the_hotplug_window_until_the_close(self):
        run = Run("", "init", "open", "5", "wait-window", "5000", "close", "window")
        self.assertEqual(run.result("ZqOpen(5)")[0][0], -2)
        self.assertEqual([line for line in run.lines if line.startswith("window ")], ["window 1", "window 0"],
                         "the close stops the window also when nothing is open")

    def test_failed_open_then_unload_leaves_no_thread(self):
        # Once crashed: the window thread ran on after ZqUnit and the unload.
        for ending in (("close", "window", "unit"), ("unit", "window")):
            with self.subTest(ending=ending):
                run = Run("", "init", "device-notify", "threads", "open", "0", "wait-window", "5000", *ending,
                          "threads", "free", "1000", "broadcast", "threads")
                self.assertEqual(run.result("ZqOpen(0)")[0][0], -2)
                self.assertEqual([line for line in run.lines if line.startswith("window ")], ["window 1", "window 0"])
                before, after_unit, after_free = run.threads()
                self.assertEqual((after_unit, after_free), (before, before))
                self.assertIn("broadcast sent", run.lines)
                self.assertTrue(run.survived_unload(), run.lines[-4:] + [run.stderr[-300:]])

    def test_interface_that_fails_to_open(self):
        for position, text in ((3, "error--> unable to open device 1"), (4, "error--> unable to open device 2")):
            with self.subTest(position=position):
                run = Run(f"model 5\nfail-open {position}\n" + INFO + SERIAL, "init", "open", "5", "close")
                self.assertEqual(run.result("ZqOpen(5)")[0][0], -2)
                self.assertIn(text, run.lines)
                opened = [line.split()[1] for line in run.log if line.startswith("open ")]
                closed = [line.split()[1] for line in run.log if line.startswith("close ")]
                self.assertEqual(opened, closed)

    def test_failed_channel_command_gives_minus_5_and_closes_both(self):
        run = Run("model 10\nwrite-fails 19\n" + INFO + SERIAL, "init", "open", "10", "info")
        self.assertEqual(run.result("ZqOpen(10)")[0][0], -5)
        self.assertIn("error--> Write channel data len: -1", run.lines)
        self.assertEqual(sorted(line for line in run.log if line.startswith("close")), ["close 3", "close 4"])

    def test_open_picks_the_pair_by_sorted_path_and_reads_the_device_information(self):
        run = Run("model 5\n" + INFO + SERIAL, "init", "info", "open", "5", "info", "open", "5", "close")
        self.assertEqual(run.result("ZqGetDeviceInfo()")[0][0], -3)
        self.assertIn("ZqGetDeviceInfo() = -3 untouched=1", run.lines, "nothing written on -3")
        self.assertEqual([r[0] for r in run.result("ZqOpen(5)")], [0, 0])
        info = [line for line in run.lines if line.startswith("ZqGetDeviceInfo() = 0")][0]
        for field in ("maxX=16000", "maxY=10000", "pressureLevels=8192", "infoCode=42", "version=1.0.73",
                      "vendor=QTRN", "serial=SN123", "reserved=0,0"):
            self.assertIn(field, info)
        opened = [line.split()[1:] for line in run.log if line.startswith("open ")]
        self.assertEqual([o[0] for o in opened], ["3", "4"])
        self.assertIn("mi_03", opened[0][1])
        # Channel 3, device information, serial request; nothing for the second open; channel 1 at close.
        self.assertEqual(run.commands(), [(0x19, 3), (0x04, 0), (0x02, 0), (0x19, 1)])
        self.assertTrue(all(w[0] == 4 and len(w[2]) == 64 for w in run.writes()))
        self.assertTrue(all(b == 0 for w in run.writes() for b in w[2][8:]))

    def test_silent_serial_times_out_after_three_seconds(self):
        run = Run("model 0\n" + INFO, "init", "device-notify", "threads", "open", "0", "info", "threads",
                  "free", "300")
        result, elapsed = run.result("ZqOpen(0)")[0]
        self.assertEqual(result, -3)
        self.assertTrue(2900 <= elapsed <= 15000, elapsed)
        requests = [w[1] for w in run.writes() if w[2][2] == 0x04]
        self.assertEqual(len(requests), 2)
        self.assertTrue(800 <= requests[1] - requests[0] <= 10000, requests)
        self.assertEqual(run.result("ZqGetDeviceInfo()")[0][0], -3, "maxX arrived, the serial did not")
        self.assertEqual(sorted(line for line in run.log if line.startswith("close")), ["close 2", "close 3"])
        before, after = run.threads()
        self.assertEqual(after, before)
        self.assertTrue(run.survived_unload(), run.lines[-3:])

    def test_failed_requests_print_their_diagnostics(self):
        cases = (("04", "error--> Write dev info data len : -1", [(0x04, 0), (0x04, 0)]),
                 ("02", "error--> Write sn data len: -1", [(0x04, 0), (0x02, 0), (0x04, 0), (0x02, 0)]))
        for code, text, requests in cases:
            with self.subTest(code=code):
                run = Run(f"model 5\nwrite-fails {code}\n" + INFO + SERIAL, "init", "open", "5")
                self.assertEqual(run.result("ZqOpen(5)")[0][0], -3)
                self.assertEqual(run.lines.count(text), 2, run.lines)
                self.assertEqual([c for c in run.commands() if c[0] in (0x02, 0x04)], requests)

    def test_serial_request_is_retried_and_not_sent_once_the_serial_is_known(self):
        # The first serial request fails; the second device-information answer asks again.
        run = Run("model 5\nwrite-fails 02 1\n" + INFO + SERIAL, "init", "open", "5", "info", "close")
        result, elapsed = run.result("ZqOpen(5)")[0]
        self.assertEqual(result, 0)
        self.assertGreaterEqual(elapsed, 900, "opened by the second request, about a second in")
        self.assertEqual(run.lines.count("error--> Write sn data len: -1"), 1)
        self.assertEqual([c for c in run.commands() if c[0] in (0x02, 0x04)], [(4, 0), (2, 0), (4, 0), (2, 0)])
        self.assertIn("serial=SN123", [line for line in run.lines if line.startswith("ZqGetDeviceInfo()")][0])

        # Device information arriving once the serial is there asks for nothing.
        late_info = "raw fe fe 05 00 07 00 00 2a 3e 80 27 10 1f ff command\n"
        run = Run("model 5\n" + INFO + SERIAL + "wait 300\n" + late_info + "wait 300\n" + MARK_KEY,
                  "init", "open", "5", "wait-keys", "1", "10000", "close")
        self.assertTrue([line for line in run.log if line.startswith("read 4 ") and "fefe05" in line], run.log)
        # A busy machine may bring the library's second request (a second in) before the
        # serial: what counts is that no serial request follows the serial's arrival.
        serial_read = min(int(line.split()[2]) / 1000.0 for line in run.log
                          if line.startswith("read 4 ") and line.split()[3].startswith("fefe03"))
        self.assertFalse([w for w in run.writes() if w[2][2] == 0x02 and w[1] > serial_read], run.log)
        self.assertEqual(run.commands()[0], (0x19, 3))
        self.assertEqual(run.commands()[-1], (0x19, 1))

    def test_aspect_export_needs_an_open_tablet(self):
        run = Run("model 5\n" + INFO + SERIAL, "init", "aspect", "16", "9", "1", "open", "5", "aspect", "16", "9", "1",
                  "close")
        self.assertEqual([line for line in run.lines if line.startswith("ZqSetWorkRegionAspect")],
                         ["ZqSetWorkRegionAspect(16,9,1) = -3 mapped=-1,-1,-1,-1",
                          "ZqSetWorkRegionAspect(16,9,1) = 0 mapped=64,0,1216,720"])

    def test_late_serial_and_device_information_code_0x61(self):
        script = "model 5\ninfo 1 4000 3000 1024 0x61\nanswer-delay 02 1500\n" + SERIAL + "pen 2 5 5 0\npen 0 6 5 0\n"
        run = Run(script, "init", "open", "5", "info", "wait-data", "2", "20000", "close")
        result, elapsed = run.result("ZqOpen(5)")[0]
        self.assertEqual(result, 0)
        self.assertGreaterEqual(elapsed, 1400)
        info = [line for line in run.lines if line.startswith("ZqGetDeviceInfo() = 0")][0]
        self.assertIn("maxX=4000 maxY=3000 pressureLevels=1024", info)
        # Both device-information answers came while the serial was empty: two serial requests.
        self.assertEqual([c for c in run.commands() if c[0] in (0x02, 0x04)], [(4, 0), (2, 0), (4, 0), (2, 0)])
        self.assertEqual([d["x"] for d in run.data()], ["5", "6"])

    def test_close_twice_then_open_again(self):
        # The last record's position differs from the first: the duplicate filter keeps its
        # memory across sessions and would drop a hover where the last one ended.
        script = "model 5\n" + INFO + SERIAL + "pen 2 10 10 0\npen 0 11 10 0\n"
        run = Run(script, "init", "open", "5", "wait-data", "2", "5000", "close", "close", "info",
                  "open", "5", "wait-data", "4", "5000", "close", "threads")
        self.assertEqual([r[0] for r in run.result("ZqOpen(5)")], [0, 0])
        closes = run.result("ZqClose()")
        self.assertEqual([c[0] for c in closes], [0, 0, 0])
        self.assertGreaterEqual(closes[0][1], 300, "a full close waits for the readers")
        self.assertLess(closes[1][1], 300, "the second close only empties the serial: none of a full close's waits")
        self.assertEqual(run.result("ZqGetDeviceInfo()")[0][0], -3)
        self.assertEqual([d["state"] for d in run.data()], ["0", "4", "0", "4"])


class ReportTest(unittest.TestCase):
    def test_pen_and_key_reports_reach_the_callbacks_in_order(self):
        script = ("model 5\n" + INFO + SERIAL + "rate 200\n"
                  "pen 2 100 100 0\npen 1 101 100 300\npen 1 102 100 400\n"
                  # Reports of the two interfaces keep their order only with time between them.
                  "wait 200\npen 1 103 100 500 command\nwait 200\npen 2 104 100 0\npen 0 105 100 0\n"
                  "pen 1 200 200 10\npen 0 201 200 0\npen 3 1 1 1\n"
                  "key 0 5 6\nkey 1 0 9\nkey 1 3 7\nraw 05 00 07 01 02 03\n")
        run = Run(script, "init", "open", "5", "wait-data", "8", "20000", "wait-keys", "3", "20000", "close")
        self.assertEqual([(d["state"], d["x"]) for d in run.data()],
                         [("0", "100"), ("1", "101"), ("2", "102"), ("2", "103"), ("3", "104"), ("4", "105"),
                          ("1", "200"), ("3", "201")])
        keys = [line for line in run.lines if line.startswith(("virtual", "physical"))]
        self.assertEqual(keys, ["virtual code=9 user=44", "virtual code=7 user=44", "physical code=3 user=33"])
        self.assertTrue(all(d["user"] == "11" for d in run.data()))

    def test_stream_while_the_host_closes(self):
        # Each callback takes a second; the close comes half-way through the first one.
        run = Run("model 10\n" + INFO + SERIAL + STREAM, "init", "device-notify", "threads", "slow-callback", "1000",
                  "0", "open", "10", "wait-data", "1", "20000", "close", "threads", "free", "300")
        self.assertTrue(run.survived_unload(), run.lines[-3:])
        close_at = run.index("ZqClose()")
        self.assertTrue(run.data())
        self.assertNotIn("callback-end", run.lines[close_at:], "the running callback ended before ZqClose returned")
        self.assertFalse(run.data_after("ZqClose()"), "no callback after ZqClose returned")
        before, after = run.threads()
        self.assertEqual(after, before)

    def test_close_gives_up_on_a_stuck_callback_and_unit_waits_for_it(self):
        run = Run("model 10\n" + INFO + SERIAL + STREAM, "init", "slow-callback", "6000", "1", "open", "10",
                  "wait-data", "1", "20000", "close", "unit", "free", "500")
        closed, elapsed = run.result("ZqClose()")[0]
        self.assertEqual(closed, 0)
        self.assertTrue(2900 <= elapsed <= 8000, elapsed)
        self.assertIn("error--> a callback is still running after 3000 ms; closing without it", run.lines)
        end = run.lines.index("callback-end")
        self.assertTrue(run.index("ZqClose()") < end < run.index("ZqUnit()"), run.lines[-8:])
        self.assertEqual(len(run.data()), 1, "nothing dispatched after the stuck callback")
        self.assertTrue(run.survived_unload(), run.lines[-3:])

    def test_host_that_forwards_with_sendmessage_closes_from_its_window_thread(self):
        # The callback waits for the window thread, which is inside ZqClose.
        run = Run("model 10\n" + INFO + SERIAL + STREAM, "init", "device-notify", "host-window", "threads", "open", "10",
                  "wait-data", "1", "20000", "host-window-close", "20000", "threads", "free", "300", timeout=180)
        self.assertTrue("host-window-close done" in run.lines, run.lines[-3:])
        closed, elapsed = run.result("ZqClose()")[0]
        self.assertEqual(closed, 0)
        self.assertLess(elapsed, 2900, "sent messages go through while the close waits: no give-up")
        self.assertFalse([line for line in run.lines if line.startswith("error-->")])
        self.assertTrue(run.data())
        self.assertFalse(run.data_after("ZqClose()"), "no callback after ZqClose returned")
        before, after = run.threads()
        self.assertEqual(after, before)
        self.assertTrue(run.survived_unload(), run.lines[-3:])

    def test_pulled_tablet_ends_the_readers_and_close_still_works(self):
        script = "model 5\n" + INFO + SERIAL + "pen 2 1 1 0\nwait 100\nunplug\n"
        run = Run(script, "init", "open", "5", "wait-log", "read-failed 3", "20000", "wait-log", "read-failed 4", "20000",
                  "close", "open", "5", "close")
        self.assertEqual([r[0] for r in run.result("ZqClose()")], [0, 0])
        self.assertEqual(run.result("ZqOpen(5)")[1][0], 0, "the tablet plugged in again opens")
        first_session = run.log[:run.log.index("close 3")]
        failed = [line for line in first_session if line.startswith("read-failed ")]
        self.assertEqual(sorted(failed), ["read-failed 3", "read-failed 4"], "each reader ended at its failed read")


class CloseInCallbackTest(unittest.TestCase):
    # The first callback is slow, so that the later reports are all in one batch when
    # the second callback closes.
    SCRIPT = "model 5\n" + INFO + SERIAL + "rate 1000\npens 30 2 100 100 1 0 0\n"

    def test_close_from_a_callback_ends_the_dispatch(self):
        run = Run(self.SCRIPT, "init", "device-notify", "threads", "slow-callback", "300", "1", "callback-close",
                  "data", "2", "-1", "open", "5", "wait-line", " in callback", "20000", "info", "close", "threads", "free",
                  "300")
        self.assertEqual(run.result("ZqClose()")[0][0], 0)
        self.assertEqual([e["x"] for e in run.data()], ["100", "101"])
        self.assertEqual(run.result("ZqGetDeviceInfo()")[0][0], -3, "closed")
        before, after = run.threads()
        self.assertEqual(after, before)
        self.assertTrue(run.survived_unload(), run.lines[-3:])

    def test_close_and_open_from_a_callback_deliver_every_later_report_once(self):
        run = Run(self.SCRIPT, "init", "device-notify", "threads", "slow-callback", "300", "1", "callback-close",
                  "data", "2", "5", "open", "5", "wait-data", "32", "30000", "close", "threads", "free", "300")
        self.assertEqual([r[0] for r in run.result("ZqOpen(5)")], [0, 0])
        reopened = next(i for i, line in enumerate(run.lines) if line.startswith("ZqOpen(5)") and "in callback" in line)
        self.assertEqual([e["x"] for e in run.data()[:2]], ["100", "101"])
        after = [int(line.split()[2].split("=")[1]) for line in run.lines[reopened:] if line.startswith("data state=")]
        self.assertEqual(after, list(range(100, 130)), "the new open's reports, each once and in order")
        before, end = run.threads()
        self.assertEqual(end, before, "one dispatcher left and ended")
        self.assertTrue(run.survived_unload(), run.lines[-3:])

    def test_close_from_the_virtual_key_callback_skips_the_physical_one(self):
        run = Run("model 5\n" + INFO + SERIAL + "key 1 7 3\n", "init", "callback-close", "virtual", "1", "-1",
                  "open", "5", "wait-keys", "1", "20000", "wait-line", " in callback", "20000", "close")
        keys = [line for line in run.lines if line.startswith(("virtual ", "physical "))]
        self.assertEqual(keys, ["virtual code=3 user=44"])
        self.assertTrue([line for line in run.lines if line.startswith("ZqClose() = 0") and "in callback" in line])


def errors(run, but=()):
    return [line for line in run.lines if line.startswith("error-->") and not line.startswith(but)]


class BoundedCloseTest(unittest.TestCase):
    """Closes as hosts really call them: each run has a watchdog that ends penhost
    with code 5 when a call does not come back."""
    WATCHDOG = ("watchdog", "40000")

    def assert_no_watchdog(self, run):
        self.assertNotEqual(run.code, 5, run.lines[-6:])

    def test_close_while_the_env_callback_waits_for_the_host_lock(self):
        # The host holds its own lock around ZqClose; the arrival's callback, begun
        # before the close, waits for it. A notice sent after the close is queued
        # at the old window before the host lets go.
        run = Run("model 5\n" + INFO + SERIAL + "arrive 300\n", "init", *self.WATCHDOG, "env-lock", "lock", "open", "5",
                  "wait-line", "env connected=1", "20000", "close", "notice", "arrival", "5",
                  "wait-line", "notice sending", "20000", "unlock", "wait-env", "2", "3000", "wait-no-window", "20000",
                  "unit", "free", "300")
        self.assert_no_watchdog(run)
        closed, elapsed = run.result("ZqClose()")[0]
        self.assertEqual(closed, 0)
        self.assertTrue(2500 <= elapsed <= 10000, elapsed)
        self.assertEqual(errors(run), ["error--> the hot-plug window thread is still running after 3000 ms"])
        self.assertEqual([line for line in run.lines if line.startswith("env connected=")], ["env connected=1 user=22"])
        self.assertLess(run.index("env connected="), run.index("ZqClose()"), "the callback began before the close gave up")
        self.assertGreater(run.index("env-callback-end"), run.index("ZqClose()"))
        self.assertIn("notice handled", run.lines, "the notice sent after the close reached the old window")
        self.assertIn("env calls 1 ms=", "\n".join(run.lines), "no env callback began after ZqClose returned")
        self.assertIn("window 0", run.lines)
        self.assertTrue(run.survived_unload(), run.lines[-4:])

    def test_callback_stuck_past_both_give_ups_then_unload(self):
        # The close gives up at 3 s, ZqUnit at 10 s; the callback returns 20 s in,
        # into the library's code, after the host has unloaded it: seconds of margin
        # on each side.
        run = Run("model 10\n" + INFO + SERIAL + STREAM, "init", "watchdog", "90000", "slow-callback", "20000", "1",
                  "open", "10", "wait-data", "1", "20000", "close", "unit", "free", "15000")
        self.assert_no_watchdog(run)
        self.assertEqual(errors(run), ["error--> a callback is still running after 3000 ms; closing without it",
                                       "error--> a callback is still running after 10000 ms"])
        end = run.lines.index("callback-end")
        self.assertTrue(run.index("ZqUnit()") < end < run.lines.index("freed"), run.lines[-6:])
        self.assertEqual(len(run.data()), 1)
        self.assertTrue(run.survived_unload(), run.lines[-4:] + [run.stderr[-300:]])

    def test_close_from_a_host_plugin_unloading_under_the_loader_lock(self):
        run = Run("model 10\n" + INFO + SERIAL + STREAM, "init", *self.WATCHDOG, "device-notify", "threads",
                  "open", "10", "wait-data", "1", "20000", "plugin-close", "wait-threads", "20000", "window", "unit",
                  "free", "300")
        self.assert_no_watchdog(run)
        closed = [line for line in run.lines if line.endswith(" in DllMain")]
        self.assertEqual(len(closed), 1, run.lines[-6:])
        closed, elapsed = run.result("ZqClose()")[0]
        self.assertEqual(closed, 0)
        self.assertLess(elapsed, 2900, "no give-up")
        self.assertFalse(errors(run))
        self.assertFalse(run.data_after("ZqClose()"))
        before, after = run.threads()
        self.assertEqual(after, before, "the threads finished exiting once the loader lock was free")
        self.assertIn("window 0", run.lines)
        self.assertTrue(run.survived_unload(), run.lines[-4:])

    def test_two_threads_close_at_once(self):
        # Both orders: the main thread's close first, waiting for the callback that
        # then closes too; the callback's close first, and the main thread's waits for it.
        orders = (("slow-callback", "1000", "1", "callback-close", "data", "1", "-1", "open", "5", "wait-data", "1",
                   "20000", "close"),
                  # A callback of the open's own time closes at once with the open: a later one.
                  ("callback-close", "data", "300", "-1", "open", "5", "await-callback-close", "20000", "close"))
        for commands in orders:
            with self.subTest(commands=commands):
                run = Run("model 5\n" + INFO + SERIAL + STREAM, "init", *self.WATCHDOG, "device-notify", "threads",
                          *commands, "unit", "threads", "free", "300")
                self.assert_no_watchdog(run)
                in_callback = [i for i, line in enumerate(run.lines) if line.startswith("ZqClose() = 0")
                               and line.endswith("in callback")]
                self.assertEqual(len(in_callback), 1, run.lines[-8:])
                main = [i for i, line in enumerate(run.lines) if line.startswith("ZqClose() = 0")
                        and not line.endswith("in callback")]
                self.assertEqual(len(main), 1)
                self.assertGreater(main[0], in_callback[0], "the main thread's close came back last")
                self.assertGreaterEqual(run._parse(run.lines[main[0]])[1], 200, "it waited for the other close")
                self.assertLess(run.index("ZqClose() = 0"), run.index("ZqUnit()"))
                self.assertFalse(errors(run))
                self.assertFalse(run.data_after("ZqClose()"))
                before, after = run.threads()
                self.assertEqual(after, before)
                self.assertTrue(run.survived_unload(), run.lines[-4:])

    def test_close_and_open_on_the_host_window_thread_after_a_forwarded_removal(self):
        # The env callback forwards the removal with SendMessage; the window thread
        # closes and opens again, and the reopened tablet's removal is reported too.
        script = "model 5\n" + INFO + SERIAL + "pen 2 10 10 0\nwait 200\nunplug\n"
        run = Run(script, "init", *self.WATCHDOG, "host-window", "env-forward", "env-reopen", "5", "1", "open", "5",
                  "wait-env", "2", "15000", "window", "close", "unit", "free", "300")
        self.assert_no_watchdog(run)
        self.assertEqual([line for line in run.lines if line.startswith("env connected=")],
                         ["env connected=0 user=22 forwarded"] * 2)
        closed, elapsed = run.result("ZqClose()")[0]
        self.assertEqual(closed, 0)
        self.assertLess(elapsed, 2900, "the close does not wait for the env callback that sent the message")
        self.assertEqual([r[0] for r in run.result("ZqOpen(5)")], [0, 0])
        # The closes write to a pulled tablet.
        self.assertFalse(errors(run, but="error--> Write channel data len: -1"))
        self.assertIn("window 1", run.lines)
        self.assertTrue(run.survived_unload(), run.lines[-4:])

    def test_close_from_an_event_forwarded_by_the_data_callback(self):
        run = Run("model 10\n" + INFO + SERIAL + STREAM, "init", *self.WATCHDOG, "device-notify", "host-window",
                  "host-close-on", "50", "threads", "open", "10", "wait-line", "from a forwarded event", "20000",
                  "wait-threads", "20000", "unit", "free", "300")
        self.assert_no_watchdog(run)
        closed, elapsed = run.result("ZqClose()")[0]
        self.assertEqual(closed, 0)
        self.assertLess(elapsed, 2900, "no wait for the callback blocked in its SendMessage")
        self.assertFalse(errors(run))
        self.assertEqual(len(run.data()), 50)
        before, after = run.threads()
        self.assertEqual(after, before)
        self.assertTrue(run.survived_unload(), run.lines[-4:])


class CallbackCloseDuringOpenTest(unittest.TestCase):
    """A callback's close while another thread opens is answered at once."""
    WATCHDOG = ("watchdog", "40000")

    def test_data_callback_closes_while_the_open_waits_for_the_serial(self):
        # Reports start at the open; the serial never comes.
        run = Run("model 5\n" + INFO + "start open\n" + STREAM, "init", *self.WATCHDOG, "callback-close", "data", "1",
                  "-1", "open", "5", "info", "close")
        self.assertNotEqual(run.code, 5, run.lines[-6:])
        opened, elapsed = run.result("ZqOpen(5)")[0]
        self.assertEqual(opened, -3)
        self.assertLess(elapsed, 6000, "about 3 s at most")
        closed = [line for line in run.lines if line.startswith("ZqClose() = 0") and line.endswith("in callback")]
        self.assertEqual(len(closed), 1, run.lines[-8:])
        self.assertLess(run._parse(closed[0])[1], 2500, "the callback's close is answered at once")
        self.assertFalse(errors(run), "no callback is left running")
        self.assertEqual(run.result("ZqGetDeviceInfo()")[0][0], -3)

    def test_env_callback_closes_while_another_thread_opens(self):
        # An arrival's callback closes while the open on another thread waits for the serial.
        run = Run("model 5\n" + INFO, "init", *self.WATCHDOG, "callback-close", "env", "1", "-1", "open-thread", "5",
                  "wait-log", "enumerate", "20000", "wait-window", "20000", "notice", "arrival", "5", "wait-line", " in callback", "20000",
                  "wait-open-thread", "20000", "info", "close", "unit")
        self.assertNotEqual(run.code, 5, run.lines[-6:])
        self.assertIn("open-thread ended", run.lines)
        self.assertIn("env connected=1 user=22", run.lines)
        closed = [line for line in run.lines if line.startswith("ZqClose() = 0") and line.endswith("in callback")]
        self.assertEqual(len(closed), 1, run.lines[-8:])
        self.assertLess(run._parse(closed[0])[1], 2500, "the env callback's close is answered at once")
        [opened] = [line for line in run.lines if line.startswith("ZqOpen(5) = ")]
        self.assertTrue(opened.startswith("ZqOpen(5) = -3 "), opened)
        self.assertLess(run._parse(opened)[1], 6000)
        self.assertFalse(errors(run))


class LoaderLockTest(unittest.TestCase):
    def test_plugin_closes_from_dllmain_while_another_thread_opens(self):
        # The open enumerates and sleeps 100 ms before it opens and starts its threads;
        # the plug-in is unloaded in that time and waits for the open under the loader lock.
        run = Run("model 5\n" + INFO + SERIAL + STREAM, "init", "watchdog", "40000", "open-thread", "5",
                  "wait-log", "enumerate", "20000", "plugin-close", "wait-open-thread", "20000", "info",
                  "wait-data", "1", "300", "unit", "free", "300")
        self.assertNotEqual(run.code, 5, run.lines[-6:])
        [closed] = [line for line in run.lines if line.endswith(" in DllMain")]
        result, elapsed = run._parse(closed)
        self.assertEqual(result, 0)
        self.assertLess(elapsed, 10000, "the close waits only for the open, not until it gives up")
        self.assertIn("open-thread ended", run.lines)
        self.assertFalse(errors(run))
        self.assertEqual(run.result("ZqGetDeviceInfo()")[0][0], -3, "nothing is open after the close")
        self.assertFalse(run.data_after("ZqClose()"), "no callback after the close")
        self.assertTrue(run.survived_unload(), run.lines[-4:])


class TwoCopiesTest(unittest.TestCase):
    def test_each_copy_makes_its_window_of_its_own_class(self):
        run = Run(DEVICE5 + "pen 2 10 10 0\n", "init", "watchdog", "60000", "open", "5", "wait-window", "20000",
                  "window-module", "close", "wait-no-window", "20000", "copy-load", "{copy}", "copy-open", "5",
                  "wait-window", "20000", "window-module", "notice", "removal", "5", "wait-line", "notice ", "20000",
                  "copy-close", "window", "copy-unit", "unit")
        self.assertNotEqual(run.code, 5, run.lines[-6:])
        self.assertEqual([line for line in run.lines if line.startswith("window-module ")],
                         ["window-module library", "window-module copy"])
        self.assertIn("copy env connected=0 user=55", run.lines, "the copy's removal reaches the copy's callback")
        self.assertFalse([line for line in run.lines if line.startswith("env connected=")])
        closed, elapsed = [int(v) for v in re.search(r"copy ZqClose\(\) = (-?\d+) ms=(\d+)",
                                                     "\n".join(run.lines)).groups()]
        self.assertEqual(closed, 0)
        self.assertEqual(run.lines[run.lines.index("copy ZqClose() = 0 ms=%d" % elapsed) + 1], "window 0")
        self.assertFalse(errors(run))

    def test_a_class_of_the_name_from_another_module_is_not_taken(self):
        run = Run(DEVICE5, "init", "watchdog", "60000", "foreign-class", "open", "5", "wait-window", "20000",
                  "window-module", "notice", "removal", "5", "wait-env", "1", "20000", "close", "window", "unit")
        self.assertNotEqual(run.code, 5, run.lines[-6:])
        self.assertIn("foreign-class registered", run.lines)
        self.assertIn("window-module library", run.lines)
        self.assertIn("env connected=0 user=22", run.lines)
        self.assertNotIn("foreign window procedure", run.lines)
        self.assertEqual(run.lines[run.index("ZqClose()") + 1], "window 0")
        self.assertFalse(errors(run))


class ClosedCallbackTest(unittest.TestCase):
    def test_close_from_another_thread_waits_for_a_callback_that_closed_and_runs_on(self):
        run = Run("model 5\n" + INFO + SERIAL + STREAM, "init", "watchdog", "40000", "callback-close", "data", "1",
                  "-1", "after-close", "1500", "open", "5", "await-callback-close", "20000", "close", "unit")
        self.assertNotEqual(run.code, 5, run.lines[-6:])
        main = [i for i, line in enumerate(run.lines) if line.startswith("ZqClose() = 0")
                and not line.endswith("in callback")]
        self.assertEqual(len(main), 1, run.lines[-8:])
        self.assertGreater(main[0], run.lines.index("callback-after-close-end"),
                           "the close returned once the callback had returned")
        self.assertFalse(errors(run))

    def test_the_wait_is_bounded(self):
        run = Run("model 5\n" + INFO + SERIAL + STREAM, "init", "watchdog", "40000", "callback-close", "data", "1",
                  "-1", "after-close", "8000", "open", "5", "await-callback-close", "20000", "close", "unit")
        self.assertNotEqual(run.code, 5, run.lines[-6:])
        main = [line for line in run.lines if line.startswith("ZqClose() = 0") and not line.endswith("in callback")]
        self.assertEqual(len(main), 1, run.lines[-8:])
        self.assertLess(run.index("ZqClose() = 0 ms"), run.lines.index("callback-after-close-end"))
        self.assertIn("error--> a callback is still running after 3000 ms; closing without it", run.lines)


class ProcessExitTest(unittest.TestCase):
    """A host plug-in calls ZqUnit from its DllMain as the process ends."""

    def unit_at_exit(self, *commands, options=()):
        started = time.monotonic()
        run = Run("model 5\n" + INFO + SERIAL + STREAM, "init", *commands, "exit", options=options, timeout=90)
        seconds = time.monotonic() - started
        self.assertIn("exit", run.lines)
        [unit] = [line for line in run.lines if line.endswith(" in DllMain at exit")]
        self.assertEqual(run._parse(unit)[0], 0)
        self.assertLess(run._parse(unit)[1], 3000, "nothing waits for threads the system ended")
        self.assertFalse(errors(run), run.lines[-6:])
        self.assertEqual(run.code, 0)
        return seconds

    def test_exit_while_a_callback_closes(self):
        # The 300th callback closes, well after the open returned; the exit comes while that close runs.
        self.unit_at_exit("plugin-unit", "callback-close", "data", "300", "-1", "open", "5", "await-callback-close",
                          "20000")

    def test_plugin_loaded_before_the_library(self):
        self.unit_at_exit("plugin-unit", "open", "5", "wait-data", "1", "20000", options=("--plugin-first",))

    def test_exit_right_after_the_open(self):
        for _ in range(3):
            self.unit_at_exit("plugin-unit", "open", "5")


class ShippedBuildTest(unittest.TestCase):
    def test_real_hidapi_build_fails_to_open_cleanly_and_unloads(self):
        run = Run("", "init", "device-notify", "threads", "open", "0", "wait-window", "5000", "close", "window",
                  "unit", "threads", "free", "1000", "broadcast", "threads", library="zq_sdk.dll")
        self.assertEqual(run.result("ZqOpen(0)")[0][0], -2, run.lines)
        self.assertEqual([line for line in run.lines if line.startswith("window ")], ["window 1", "window 0"])
        before, after_unit, after_free = run.threads()
        self.assertEqual((after_unit, after_free), (before, before))
        self.assertIn("broadcast sent", run.lines)
        self.assertTrue(run.survived_unload(), run.lines[-4:] + [run.stderr[-300:]])


class ScriptTest(unittest.TestCase):
    def test_bad_line_is_named_and_the_tablet_is_absent(self):
        run = Run("model 5\n# fine\npen 1 2\n", "init", "open", "5")
        self.assertIn("tablet.txt:3:", run.stderr)
        self.assertIn("pen STATUS X Y PRESSURE", run.stderr)
        self.assertEqual(run.result("ZqOpen(5)")[0][0], -2)


if __name__ == "__main__":
    unittest.main()
