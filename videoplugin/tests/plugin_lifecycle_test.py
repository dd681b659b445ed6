"""Plavex.dll's module, instances and page messages, driven through the test host:
posted messages in order, the resume of an instance destroyed without "playAVClose",
the reading of the playAV keys, replay and switching, view sizes, holder keys and
the log file."""
import os
import pathlib
import re
import sys
import unittest
import uuid

import qbtest
from pepperhost import PepperHost

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frames_host import FrameWriter, plugin_log_parts  # noqa: E402


def plugin_log(token):
    """(file, text) of the one host run's log that mentions `token`: only that
    process's lines, though a later run may append to the same file."""
    found = plugin_log_parts(token)
    if len(found) != 1:
        raise AssertionError("%d log runs mention %s" % (len(found), token))
    return found[0]


def channel_seen_by_writer(user):
    """Output of a frame writer that writes one small frame into `user`'s channel
    and waits for it to be shown: "mutex=opened" when an instance holds the
    channel, "events 1" when the instance drew the frame."""
    out = qbtest.run(qbtest.binary("framewriter.exe"), "--user", user, "--size", "64x48", "--frames", "1",
                     "--wait-shown-ms", "60000", timeout=180).stdout.decode()
    return out


def messages(log, function):
    """The messages of the log lines written from `function`, in order."""
    pattern = re.compile(r"^[IWE]\|\d\d \d\d \d{4} \d\d:\d\d:\d\d\|[ \d]{4}\d+\|[^|:]+:\d+\|" +
                         re.escape(function) + r":(.*)$")
    return [m.group(1) for m in map(pattern.match, log.split("\r\n")) if m]


class PluginSession(PepperHost):
    """A host with Plavex.dll loaded; embed ids carry a token unique to the run, so
    the log file of this run can be told from others."""

    def __init__(self, **load_options):
        super().__init__()
        self.token = uuid.uuid4().hex[:8]
        self.load_options = load_options
        self.live = set()

    def start(self):
        super().start()
        self.loaded = self.call("load", path=qbtest.unix_to_windows(qbtest.binary("Plavex.dll")),
                                **self.load_options)

    def embed(self, embed_id, view=None):
        """Creates an instance whose first attribute is `embed_id`; returns its handle."""
        event = self.create([["id", embed_id], ["type", "application/x-ppapi-plavex"]], view=view)
        assert event["result"], event
        self.live.add(event["instance"])
        return event["instance"]

    def destroy(self, instance):
        self.live.discard(instance)
        self.call("destroy", instance=instance)

    def play(self, instance, **keys):
        self.call("message", instance=instance, value=dict(command="playAV", **keys))

    def close_play(self, instance):
        self.call("message", instance=instance, value={"command": "playAVClose"})

    def commands(self, instance):
        """(command, isSucessed) of everything the instance posted so far."""
        return [(v.get("command"), v.get("isSucessed")) for v in self.posts(instance)]

    def finish(self):
        """Destroys what is left as a page going away would, shuts the module down
        (the log file is complete then) and returns the log."""
        for instance in sorted(self.live):
            self.destroy(instance)
        self.call("shutdown")
        self.assertion_misuse = self.misuse()
        return plugin_log(self.token)


LOADED = ("pluginLoaded", None)
PLAYED = ("playAVCompleteNotify", True)
REFUSED = ("playAVCompleteNotify", False)


class ModuleEntry(unittest.TestCase):
    def test_core_interface_is_required(self):
        cases = [([], 0), (["PPB_Core;1.0"], -2)]
        for withhold, result in cases:
            with self.subTest(withhold=withhold), PepperHost() as host:
                if withhold:
                    host.call("withhold", names=withhold)
                loaded = host.call("load", path=qbtest.unix_to_windows(qbtest.binary("Plavex.dll")))
                self.assertEqual(loaded["result"], result, loaded)
                self.assertEqual(host.misuse(), [])


    def test_interfaces_and_fall_backs(self):
        # (withheld host interfaces, the view logged for 301 x 200 at scale 1.25,
        # posts arrive); with View 1.0 only, the scale is 1.
        scaled, unscaled = "376, new_height=250 ,DeviceScale=1.250000", "301, new_height=200 ,DeviceScale=1.000000"
        cases = [([], scaled, True), (["PPB_View;1.2"], scaled, True), (["PPB_View;1.2", "PPB_View;1.1"], unscaled, True),
                 (["PPB_Messaging;1.2"], scaled, True), (["PPB_Messaging;1.2", "PPB_Messaging;1.0"], scaled, False)]
        for withhold, view, posts in cases:
            with self.subTest(withhold=withhold), PluginSession(withhold=withhold) as host:
                self.assertEqual(host.loaded["result"], 0)
                self.assertFalse(host.call("interface", name="PPP_Graphics_3D;1.0")["present"])
                instance = host.embed("fall" + host.token)
                self.assertTrue(host.call("interface", name="PPP_Graphics_3D;1.0")["present"])
                host.call("view", instance=instance, rect=[0, 0, 301, 200], scale=1.25)
                self.assertEqual(host.commands(instance), [LOADED] if posts else [])
                _, log = host.finish()
                self.assertEqual(host.assertion_misuse, [])
                self.assertEqual(messages(log, "MediaPlayerInstance::DidChangeView"),
                                 ["DidChangeView: new_width=%s, instance id:1" % view])


class Lifecycle(unittest.TestCase):
    def test_resume_of_an_instance_destroyed_without_close(self):
        # (embed id, what the page did before the element went, what the next
        # instance of that embed id posts)
        with PluginSession() as host:
            t = host.token
            cases = [
                ("abcd1234" + t, [("play", "777")], [PLAYED, LOADED], "1234" + t),
                ("abce1234" + t, [], [PLAYED, LOADED], "1234" + t),
                ("abcf1234" + t, [("play", "777"), ("close",)], [LOADED], None),
                ("abcg1234" + t, [("play", "777"), ("close",), ("play", "888")], [PLAYED, LOADED], "1234" + t),
            ]
            for embed_id, actions, expected, resumed_user in cases:
                with self.subTest(embed_id=embed_id, actions=actions):
                    first = host.embed(embed_id)
                    for action in actions:
                        if action[0] == "play":
                            host.play(first, userNumber=action[1] + t, isSelf=False, audioOnly=0)
                        else:
                            host.close_play(first)
                    host.destroy(first)
                    second = host.embed(embed_id)
                    self.assertEqual(host.commands(second), expected)
                    # The resumed instance plays the user cut from the embed id: it
                    # holds that channel and draws its frames; otherwise nobody does.
                    out = channel_seen_by_writer(resumed_user or embed_id[4:])
                    if resumed_user:
                        self.assertIn("mutex=opened", out)
                        self.assertIn("events 1", out)
                    else:
                        self.assertIn("mutex=created", out)
                    host.destroy(second)  # not closed: leaves a new entry
                    third = host.embed(embed_id)
                    host.close_play(third)
                    host.destroy(third)
                    fourth = host.embed(embed_id)
                    self.assertEqual(host.commands(fourth), [LOADED], "the entry is used once")
                    host.close_play(fourth)
                    host.destroy(fourth)
            # Short embed ids: four characters resume the empty user number, fewer
            # leave nothing.
            for embed_id, expected in [(t[:4], [PLAYED, LOADED]), (t[:3], [LOADED])]:
                with self.subTest(embed_id=embed_id):
                    host.destroy(host.embed(embed_id))
                    again = host.embed(embed_id)
                    self.assertEqual(host.commands(again), expected)
                    host.close_play(again)
                    host.destroy(again)
            _, log = host.finish()
            self.assertEqual(host.assertion_misuse, [])

        # The resumed instance's key is 2, or 1 when a render task posted before the
        # destruction ran after it and freed the first holder: a matter of timing.
        play_lines = messages(log, "MediaPlayerInstance::PlayAV")
        resumed = re.compile(r"Enter, userid:1234%s, instance id:[12], embed id:abcd1234%s$" % (t, t))
        self.assertTrue(any(map(resumed.match, play_lines)), play_lines)
        self.assertIn("embed id:abcd1234%s closed without calling PlayAvClosed." % t,
                      messages(log, "MediaPlayerInstance::~MediaPlayerInstance"))
        init = messages(log, "MediaPlayerInstance::Init")
        self.assertIn("Post pluginLoaded message. embed id:abcd1234%s" % t, init)

    def test_init_without_attributes_fails(self):
        with PluginSession() as host:
            event = host.create([])
            self.assertFalse(event["result"])
            self.assertEqual(host.commands(event["instance"]), [])
            host.embed("mark" + host.token)
            _, log = host.finish()
            self.assertEqual(host.assertion_misuse, [])
        self.assertIn("ERROR ARGS", messages(log, "MediaPlayerInstance::Init"))

    def test_holder_keys(self):
        with PluginSession() as host:
            t = host.token
            instances = [host.embed("key%d%s" % (n, t)) for n in (1, 2, 3)]
            # A holder that never received a callback is not freed by its
            # instance's destruction: the next instance gets a new key.
            host.destroy(instances[1])
            late = host.embed("key4" + t)
            for instance in instances[0::2] + [late]:
                host.play(instance, userNumber="9" + t, audioOnly=0)
            _, log = host.finish()
        ids = re.findall(r"instance id:(\d+), embed id:key(\d)", "\n".join(messages(log, "MediaPlayerInstance::PlayAV")))
        self.assertEqual(sorted(set(ids)), [("1", "1"), ("3", "3"), ("4", "4")])


    def test_freed_holder_is_reused(self):
        with PluginSession() as host:
            t = host.token
            user = "h" + t
            played = host.embed("used" + t)
            kept = host.embed("kept" + t)
            host.play(played, userNumber=user, audioOnly=0)
            # The first frame's Flush is held: destroying the instance aborts it, and
            # its completion, which comes after, finds the holder dead and frees it.
            # (Render tasks queued by a frame thread free it the same way, but
            # whether one is still queued at the destruction is a matter of timing.)
            host.call("flush_mode", mode="hold")
            writer = FrameWriter(user, "--size", "64x48", "--frames", "1", "--linger-ms", "60000")
            host.expect("flush", instance=played, state="held")
            self.assertEqual(host.call("destroy", instance=played)["aborted_flushes"], 1)
            host.live.discard(played)
            host.call("flush_mode", mode="auto")
            host.sync()
            later = host.embed("late" + t)
            host.play(later, userNumber=user, audioOnly=0)
            host.play(kept, userNumber=user, audioOnly=0)
            writer.stop()
            _, log = host.finish()
            self.assertEqual(host.assertion_misuse, [])
        ids = re.findall(r"instance id:(\d+), embed id:(\w{4})", "\n".join(messages(log, "MediaPlayerInstance::PlayAV")))
        self.assertEqual(ids, [("1", "used"), ("1", "late"), ("2", "kept")])


class PageMessages(unittest.TestCase):
    def test_play_av_keys(self):
        # (message, what the instance posts)
        cases = [
            ({"command": "playAV", "userNumber": "5", "isSelf": False, "audioOnly": 1}, []),
            ({"command": "playAV", "userNumber": "5", "isSelf": False, "audioOnly": -1}, []),
            ({"command": "playAV", "userNumber": "5", "isSelf": False, "audioOnly": 3e9}, []),
            ({"command": "playAV", "userNumber": "5", "isSelf": False, "audioOnly": 0.5}, [PLAYED]),
            ({"command": "playAV", "userNumber": "5", "isSelf": False, "audioOnly": -0.9}, [PLAYED]),
            ({"command": "playAV", "userNumber": "5", "isSelf": False, "audioOnly": "1"}, [PLAYED]),
            ({"command": "playAV", "userNumber": "5", "isSelf": False}, [PLAYED]),
            ({"command": "playAV", "userNumber": "5", "isSelf": "true", "audioOnly": 0}, [PLAYED]),
            ({"command": "playAV", "userNumber": "5", "audioOnly": 0, "applyClip": True}, [PLAYED]),
            ({"command": "PlayAV", "userNumber": "5", "audioOnly": 0}, []),
            ({"command": "playAVClose"}, []),
            ({"userNumber": "5", "audioOnly": 0}, []),
            ({"command": 7}, []),
            ("playAV", []),
            (12, []),
        ]
        with PluginSession() as host:
            for n, (value, expected) in enumerate(cases):
                with self.subTest(value=value):
                    instance = host.embed("keys%d%s" % (n, host.token))
                    if isinstance(value, dict) and "userNumber" in value:
                        value = dict(value, userNumber=value["userNumber"] + host.token)
                    host.call("message", instance=instance, value=value)
                    self.assertEqual(host.commands(instance), [LOADED] + expected)
                    host.close_play(instance)
                    host.destroy(instance)
            host.finish()
            self.assertEqual(host.assertion_misuse, [])

    def test_replay_switch_and_refused_channel(self):
        with PluginSession() as host:
            t = host.token
            e = "play" + t
            instance = host.embed(e)
            for user in ["1" + t, "1" + t, "2" + t]:
                host.play(instance, userNumber=user, audioOnly=0)
            # A user number that cannot name a kernel object: the channel does not open.
            host.play(instance, userNumber="x\\" + t, audioOnly=0)
            host.close_play(instance)
            host.close_play(instance)
            self.assertEqual(host.commands(instance), [LOADED, PLAYED, PLAYED, PLAYED, REFUSED])
            fresh = host.embed("none" + t)
            host.play(fresh, audioOnly=0)  # no user number: equals the empty one
            self.assertEqual(host.commands(fresh), [LOADED, PLAYED])
            host.close_play(fresh)
            _, log = host.finish()
            self.assertEqual(host.assertion_misuse, [])

        play = messages(log, "MediaPlayerInstance::PlayAV")
        self.assertEqual([m for m in play if e in m or "embed id:none" in m], [
            "Enter, userid:1%s, instance id:1, embed id:%s" % (t, e),
            "Post playAVCompleteNotify message. embed id:%s" % e,
            "Enter, userid:1%s, instance id:1, embed id:%s" % (t, e),
            "embed id:%s has already been played, replay it." % e,
            "Post playAVCompleteNotify message. embed id:%s" % e,
            "Enter, userid:2%s, instance id:1, embed id:%s" % (t, e),
            "Post playAVCompleteNotify message. embed id:%s" % e,
            "Enter, userid:x\\%s, instance id:1, embed id:%s" % (t, e),
            "InitSHM failed!,embed id:%s " % e,
            "Enter, userid:, instance id:2, embed id:none%s" % t,
            "embed id:none%s has already been played, replay it." % t,
            "Post playAVCompleteNotify message. embed id:none%s" % t,
        ])
        channel = messages(log, "WinMediaPlayerInstanceImp::InitSHM")
        self.assertIn("### CreateMutex succeed, mutex name:2%sMutex" % t, channel)
        self.assertIn("### CreateEvent succeed, event name:2%sCallbackEvent" % t, channel)
        self.assertIn("### CreateFileMapping succeed\xa3\xacfileMapName\xa3\xba2%sFileMap" % t, channel)
        self.assertTrue(any(m.startswith("### CreateMutex failed, mutex name:x\\%sMutex,last error:" % t)
                            for m in channel), channel)
        self.assertIn("### CreateMutex succeed, mutex name:Mutex", channel)
        # Closed before the replay and before each switch, by both playAVClose
        # messages (the second on an idle instance) and by the destruction.
        closes = [m for m in messages(log, "MediaPlayerInstance::PlayAVClose") if e in m]
        resets = [m for m in messages(log, "MediaPlayerInstance::Reset") if e in m]
        self.assertEqual(closes, ["Enter,embed id:" + e] * 6)
        self.assertEqual(resets, ["Enter,embed id:" + e] * 6)

    def test_frame_thread_that_cannot_start(self):
        # The page is told the playback failed, and the ERROR line says why; the
        # next playAV starts a thread again.
        with PluginSession() as host:
            t = host.token
            e = "thrd" + t
            instance = host.embed(e)
            failing = host.call("fail_threads", count=1)
            self.assertGreater(failing.get("imports", 0), 0, failing)
            host.play(instance, userNumber="3" + t, audioOnly=0)
            host.play(instance, userNumber="3" + t, audioOnly=0)
            self.assertEqual(host.commands(instance), [LOADED, REFUSED, PLAYED])
            host.close_play(instance)
            _, log = host.finish()
            self.assertEqual(host.assertion_misuse, [])
        play = messages(log, "MediaPlayerInstance::PlayAV")
        failed = [m for m in play if m.startswith("Unable to start the frame thread")]
        self.assertEqual(len(failed), 1, play)
        self.assertRegex(failed[0], r"^Unable to start the frame thread \(\d+\), embed id:%s$" % e)
        self.assertEqual(len([m for m in messages(log, "MediaPlayerInstance::ThreadImpl") if e in m]), 2,
                         "one frame thread ran: its Enter and Leave lines")

    def test_view_size_rounding(self):
        with PluginSession() as host:
            instance = host.embed("view" + host.token)
            for rect, scale in [([0, 0, 301, 200], 1.25), ([5, 5, 301, 200], 1.25), ([0, 0, 100, 50], 1.0),
                                ([0, 0, 301, 200], 1.5)]:
                host.call("view", instance=instance, rect=rect, scale=scale)
            self.assertEqual(host.commands(instance), [LOADED])
            _, log = host.finish()
            self.assertEqual(host.assertion_misuse, [])
        self.assertEqual(messages(log, "MediaPlayerInstance::DidChangeView"), [
            "DidChangeView: new_width=376, new_height=250 ,DeviceScale=1.250000, instance id:1",
            "DidChangeView: new_width=100, new_height=50 ,DeviceScale=1.000000, instance id:1",
            "DidChangeView: new_width=451, new_height=300 ,DeviceScale=1.500000, instance id:1",
        ])


class LogFile(unittest.TestCase):
    def test_file_name_header_and_module_lines(self):
        with PluginSession() as host:
            instance = host.embed("logf" + host.token)
            host.close_play(instance)
            host.destroy(instance)
            path, log = host.finish()
        self.assertRegex(path.name, r"^\d{4}-[ \d]\d-[ \d]\d_[ \d]\d-[ \d]\d-[ \d]\d_Pid_\d+_.*\.log$")
        lines = log.split("\r\n")
        self.assertRegex(lines[0], r"^Log file created at: \d{4}/[ \d]\d/[ \d]\d [ \d]\d:[ \d]\d:[ \d]\d$")
        self.assertRegex(lines[1], r"^Running on machine: .+$")
        self.assertEqual(lines[2], "Log line format: [IWEF]|mm dd yyyy hh:mm:ss|threadid|file:line|fuction:msg")
        self.assertEqual(lines[3], "")
        self.assertEqual(lines[-1], "", "the file ends with a line end")
        self.assertNotIn("\n", log.replace("\r\n", ""), "every line end is CR LF")
        module = "MediaPlayerModule::MediaPlayerModule"
        self.assertEqual(messages(log, module), ["VERSION 1.0.2,build 2018.3.27.4.17,No flicker.", "CREAT GLOBAL MODULE"])
        self.assertEqual(messages(log, "MediaPlayerModule::CreateInstance"), ["Enter"])
        e = "logf" + host.token
        self.assertEqual(messages(log, "MediaPlayerInstance::~MediaPlayerInstance"), ["Enter, embed id:%s" % e, "Leave"])
        self.assertEqual(messages(log, "MediaPlayerInstance::HandleMessage"), ["Enter,embed id:%s" % e])
        self.assertEqual(messages(log, "WinMediaPlayerInstanceImp::UnInitSHM"), ["Enter", "Enter"])
        self.assertEqual(messages(log, "MediaPlayerModule::~MediaPlayerModule"), ["Enter"])
        self.assertTrue(lines[-2].endswith("MediaPlayerModule::~MediaPlayerModule:Enter"), lines[-2])


if __name__ == "__main__":
    unittest.main()
