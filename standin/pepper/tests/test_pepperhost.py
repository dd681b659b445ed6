"""The Pepper layer through our test host and a small plug-in on the wrapper
classes: module entry, interface fall-backs, var traffic, painting, flush
control, posted work and the misuse reports."""
import unittest

import qbtest
from pepperhost import PepperHost

PLUGIN = None


def plugin():
    global PLUGIN
    if PLUGIN is None:
        PLUGIN = qbtest.binary("pepper_test_plugin.dll")
    return PLUGIN


class HostCase(unittest.TestCase):
    def open(self, **load_options):
        host = PepperHost()
        host.start()
        self.addCleanup(host.close_checked)
        host.load(plugin(), **load_options)
        return host

    def instance(self, host, attrs=(("id", "abcd1234"),), view=None):
        return host.create([list(a) for a in attrs], view=view)["instance"]

    def assertNoMisuse(self, host):
        self.assertEqual(host.misuse(), [])


class ModuleEntryTest(HostCase):
    def test_initialize_needs_core(self):
        with PepperHost() as host:
            self.assertEqual(host.call("load", path=qbtest.unix_to_windows(plugin()),
                                       withhold=["PPB_Core;1.0"])["result"], -2)
            self.assertEqual(host.call("create", attrs=[["id", "x"]]).get("error"), "no module with PPP_Instance;1.1")

    def test_plugin_interfaces(self):
        host = self.open()
        cases = {"PPP_Instance;1.1": True, "PPP_Messaging;1.0": True, "PPP_InputEvent;0.1": True,
                 "PPP_Instance;1.0": False, "PPP_Graphics_3D;1.0": False, "PPB_Core;1.0": False, "": False}
        for name, present in cases.items():
            with self.subTest(name=name):
                self.assertEqual(host.call("interface", name=name)["present"], present)
        self.assertNoMisuse(host)

    def test_instance_lifecycle_leaves_nothing(self):
        host = self.open()
        ok = host.create([["id", "abcd1234"], ["src", "v.plv"]])
        self.assertTrue(ok["result"])
        self.assertEqual(host.expect_post(op="init")["values"], ["abcd1234", "v.plv"])
        failed = host.create([["id", "fail"]])
        self.assertFalse(failed["result"])
        host.expect("destroyed", instance=failed["instance"])  # DidDestroy follows a failed DidCreate
        host.call("message", instance=ok["instance"], value={"op": "paint", "width": 8, "height": 8,
                                                             "rgba": [1, 2, 3, 255]})
        host.expect_post(op="flushed")
        host.call("destroy", instance=ok["instance"])
        stats = host.call("shutdown")
        self.assertEqual((stats["vars"], stats["resources"]), (0, 0))
        self.assertNoMisuse(host)

    def test_shutdown_destroys_live_instances_first(self):
        # As a browser does: the module never goes while an instance (and any
        # thread it runs) is alive.
        host = self.open()
        live = [self.instance(host), self.instance(host, attrs=(("id", "efgh5678"),))]
        stats = host.call("shutdown")
        order = [e for e in host.events if e.get("event") in ("destroyed", "shutdown")]
        self.assertEqual([(e["event"], e.get("instance"), e.get("at_shutdown")) for e in order],
                         [("destroyed", live[0], True), ("destroyed", live[1], True), ("shutdown", None, None)])
        self.assertEqual((stats["vars"], stats["resources"]), (0, 0))
        self.assertNoMisuse(host)


class VarTest(HostCase):
    def test_values_keep_their_types(self):
        host = self.open()
        i = self.instance(host)
        cases = [(1, True, False), (-2147483648, True, False), (0.5, False, True), (1.0, False, True),
                 (4294967296, False, True), ("text", False, False), ("\u00fcber \u4e2d", False, False),
                 (True, False, False), (None, False, False), ({"a": [1, {"b": "c"}], "d": 2.5}, False, False)]
        for value, is_int, is_double in cases:
            with self.subTest(value=value):
                host.call("message", instance=i, value={"op": "echo", "value": value})
                echo = host.expect_post(op="echo")
                self.assertEqual(echo["value"], value if value != 4294967296 else 4294967296.0)
                self.assertIs(type(echo["value"]), type(value) if value != 4294967296 else float)
                self.assertEqual((echo["is_int"], echo["is_double"]), (is_int, is_double))
                self.assertTrue(echo["missing_is_undefined"])
        self.assertEqual(host.call("stats")["vars"], 0)
        self.assertNoMisuse(host)


class FallbackTest(HostCase):
    def test_view_versions(self):
        cases = [([], 1.25, "PPB_View;1.2"), (["PPB_View;1.2"], 1.25, "PPB_View;1.1"),
                 (["PPB_View;1.2", "PPB_View;1.1"], 1.0, "PPB_View;1.0")]
        for withheld, scale, used in cases:
            with self.subTest(withheld=withheld):
                host = self.open(withhold=withheld)
                self.instance(host, view={"rect": [0, 0, 301, 200], "scale": 1.25})
                view = host.expect_post(op="view")
                self.assertEqual((view["width"], view["height"], view["scale"]), (301, 200, scale))
                asked = [n for n in host.call("queries")["names"] if n.startswith("PPB_View")]
                self.assertEqual(asked[-1], used)
                self.assertEqual(asked[0], "PPB_View;1.2")

    def test_messaging_versions(self):
        for withheld, delivered in [([], True), (["PPB_Messaging;1.2"], True),
                                    (["PPB_Messaging;1.2", "PPB_Messaging;1.0"], False)]:
            with self.subTest(withheld=withheld):
                host = self.open(withhold=withheld)
                i = self.instance(host)
                host.call("message", instance=i, value={"op": "echo", "value": 3})
                self.assertEqual(any(p.get("op") == "echo" for p in host.posts(i)), delivered)


    def test_var_versions(self):
        for withheld, used in [([], "PPB_Var;1.2"), (["PPB_Var;1.2"], "PPB_Var;1.1"),
                               (["PPB_Var;1.2", "PPB_Var;1.1"], "PPB_Var;1.0")]:
            with self.subTest(withheld=withheld):
                host = self.open(withhold=withheld)
                i = self.instance(host)
                host.call("message", instance=i, value={"op": "echo", "value": "téxt"})
                self.assertEqual(host.expect_post(op="echo")["value"], "téxt")
                asked = [n for n in host.call("queries")["names"] if n.startswith("PPB_Var;")]
                self.assertEqual(asked[-1], used)
                self.assertNoMisuse(host)

    def test_graphics2d_scale_needs_1_1(self):
        for withheld, set_ok, scale in [([], True, 0.5), (["PPB_Graphics2D;1.1"], False, 1.0)]:
            with self.subTest(withheld=withheld):
                host = self.open(withhold=withheld)
                i = self.instance(host)
                host.call("message", instance=i, value={"op": "paint", "width": 2, "height": 2,
                                                        "rgba": [0, 0, 0, 255], "scale": 0.5})
                self.assertEqual(host.expect_post(op="scale"), {"op": "scale", "set": set_ok, "now": scale})
                self.assertEqual(host.expect("flush")["scale"], scale)
                self.assertEqual(host.expect_post(op="flushed")["result"], 0)


class PaintTest(HostCase):
    def test_native_formats(self):
        for fmt, code in [("BGRA_PREMUL", 0), ("RGBA_PREMUL", 1)]:
            with self.subTest(format=fmt):
                host = self.open(format=fmt)
                i = self.instance(host)
                host.call("message", instance=i, value={"op": "format"})
                self.assertEqual(host.expect_post(op="format")["native"], code)
                host.call("message", instance=i, value={"op": "paint", "width": 5, "height": 4,
                                                        "rgba": [200, 100, 50, 255]})
                self.assertEqual(host.expect_post(op="flush")["result"], -1)
                self.assertEqual(host.expect_post(op="flushed"), {"op": "flushed", "result": 0, "main": True})
                frame = host.frame(instance=i)
                self.assertEqual((frame.width, frame.height, frame.format), (5, 4, fmt))
                self.assertEqual(frame.rgba(4, 3), (200, 100, 50, 255))
                self.assertEqual(host.call("pixel", instance=i, x=0, y=0)["rgba"], [200, 100, 50, 255])
                self.assertNoMisuse(host)

    def test_flush_control(self):
        host = self.open()
        i = self.instance(host)
        paint = {"op": "paint", "width": 4, "height": 4, "rgba": [9, 9, 9, 255]}
        host.call("flush_mode", mode="hold")
        host.call("message", instance=i, value=paint)
        self.assertEqual(host.expect("flush")["state"], "held")
        self.assertEqual(host.expect_post(op="flush")["result"], -1)
        host.sync(after_ms=50)
        self.assertFalse(any(p.get("op") == "flushed" for p in host.posts(i)))
        # A second Flush while the first is held is refused and reported.
        host.call("message", instance=i, value=paint)
        self.assertEqual(host.expect_post(op="flush", result=-11)["result"], -11)
        self.assertEqual([m["what"] for m in host.misuse()], ["Flush while an earlier Flush is pending"])
        self.assertEqual(host.call("release_flush")["released"], 1)
        self.assertEqual(host.expect_post(op="flushed")["result"], 0)

        host.call("flush_mode", mode="refuse", code=-2, count=1)
        host.call("message", instance=i, value=paint)
        self.assertEqual(host.expect_post(op="flush")["result"], -2)
        host.call("message", instance=i, value=paint)  # back to auto after one
        self.assertEqual(host.expect_post(op="flushed")["result"], 0)
        self.assertEqual(len([p for p in host.posts(i) if p.get("op") == "flushed"]), 2)

        host.call("flush_mode", mode="refuse", code=-2, via="callback", count=1)
        host.call("message", instance=i, value=paint)
        self.assertEqual(host.expect_post(op="flush")["result"], -1)
        self.assertEqual(host.expect_post(op="flushed")["result"], -2)

    def test_flush_of_released_context_is_aborted(self):
        host = self.open()
        i = self.instance(host)
        host.call("message", instance=i, value={"op": "paint_and_drop", "width": 2, "height": 2,
                                                "rgba": [0, 0, 0, 255]})
        self.assertEqual(host.expect_post(op="flushed")["result"], -3)
        self.assertEqual(host.call("stats")["resources"], 0)
        self.assertNoMisuse(host)

    def test_held_flush_of_destroyed_instance_is_aborted(self):
        host = self.open()
        i = self.instance(host)
        host.call("flush_mode", mode="hold")
        host.call("message", instance=i, value={"op": "paint", "width": 2, "height": 2, "rgba": [0, 0, 0, 255]})
        self.assertEqual(host.call("destroy", instance=i)["aborted_flushes"], 1)
        host.sync(after_ms=50)
        stats = host.call("shutdown")
        self.assertEqual((stats["vars"], stats["resources"]), (0, 0))
        self.assertNoMisuse(host)


class ThreadTest(HostCase):
    def test_work_from_other_threads_runs_on_main(self):
        host = self.open()
        i = self.instance(host)
        for op, result in [("post_from_thread", 0), ("call_on_main", 7)]:
            with self.subTest(op=op):
                host.call("message", instance=i, value={"op": op})
                self.assertEqual(host.expect_post(op="from_thread"), {"op": "from_thread", "result": result,
                                                                      "main": True})
        self.assertNoMisuse(host)

    def test_worker_loop(self):
        host = self.open()
        i = self.instance(host)
        host.call("message", instance=i, value={"op": "worker_loop"})
        self.assertEqual(host.expect_post(op="worker_loop"),
                         {"op": "worker_loop", "attach": 0, "current": True, "quit": 0, "run": 0,
                          "ran_on_worker": True, "main_attach": -11, "post_after_destroy": -2})
        self.assertEqual(host.call("stats")["resources"], 0)
        self.assertNoMisuse(host)


class MisuseTest(HostCase):
    def test_reports(self):
        host = self.open()
        i = self.instance(host)
        host.call("message", instance=i, value={"op": "paint", "width": 2, "height": 2, "rgba": [0, 0, 0, 255]})
        host.expect_post(op="flushed")
        cases = [("release_twice", "var released twice"), ("unknown_resource", "unknown resource"),
                 ("paint_off_thread", "call off the main thread")]
        for op, what in cases:
            with self.subTest(op=op):
                before = len(host.misuse())
                host.call("message", instance=i, value={"op": op})
                reports = host.misuse()[before:]
                self.assertEqual([r["what"] for r in reports], [what])


if __name__ == "__main__":
    unittest.main()
