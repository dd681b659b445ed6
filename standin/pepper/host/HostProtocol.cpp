/* The test host's line protocol: one JSON object per line on stdin, one JSON
 * event per line on stdout. Commands run on the host's main thread in order,
 * between the work the plug-in posts there. Each command answers with one
 * event (an "error" member tells what went wrong); the plug-in's own doings
 * arrive as further events at any time.
 *
 * Commands ("cmd"):
 *   load      path, [withhold: [names]], [format: "BGRA_PREMUL"|"RGBA_PREMUL"]
 *                                          -> loaded {result, instance_interface}
 *   withhold  names: [...] (before load)   -> withheld
 *   format    native: ...  (before load)   -> format
 *   interface name (asks PPP_GetInterface) -> interface {name, present}
 *   create    attrs: [[name, value], ...] or {name: value}, [view: {...}]
 *                                          -> created {instance, result}
 *   destroy   instance                     -> destroyed {instance, aborted_flushes}
 *   message   instance, value (JSON; integers become int32, others double)
 *                                          -> delivered
 *   view      instance, rect: [x,y,w,h], [clip], [scale], [css_scale], [visible],
 *             [page_visible], [fullscreen], [scroll: [x,y]]   -> viewed
 *   focus     instance, focus              -> focused
 *   flush_mode mode: "auto"|"hold"|"refuse", [code], [via: "return"|"callback"],
 *             [count: flushes it applies to, then auto again]  -> flush_mode
 *   release_flush [count] (default all), [result] -> release_flush {released}
 *   fail_threads count: N (after load: the plug-in's next N thread starts fail)
 *                                          -> fail_threads {imports}
 *   bind_mode refuse: N (the next N binds of a device fail; bind event with
 *             "refused": true)        -> bind_mode
 *   fail_posts count: N (the next N PostWork calls to the main loop fail with
 *             PP_ERROR_FAILED)             -> fail_posts
 *   drop_main_calls count: N (PPB_Core CallOnMainThread drops the next N calls)
 *                                          -> drop_main_calls
 *   fail_3d_creates count: N (the next N PPB_Graphics3D Create calls give 0)
 *                                          -> fail_3d_creates
 *   frames    keep: N (frames kept per 2D context, default 8) -> frames
 *   dump      instance | graphics, [seq], path -> dump {width, height, stride, format, seq}
 *             (raw rows, 4 bytes a pixel in the named byte order; a context never
 *             flushed gives its first, all-zero contents as seq 0)
 *   pixel     instance | graphics, x, y    -> pixel {rgba: [r,g,b,a], seq}
 *   queries                                -> queries {names: host interfaces asked, in order}
 *   stats                                  -> stats {vars, resources, held, pending}
 *   sync      [tag], [after_ms]            -> sync {tag} (after the work queued before it)
 *   shutdown  [unload: true]               -> shutdown {vars, resources} (after a destroyed
 *                                             {at_shutdown} for each instance still alive)
 *   quit      [fast: false]                -> bye (shuts the module down unless fast)
 * Events from the plug-in: post {instance, value}, flush {instance, graphics,
 * seq, width, height, format, scale, bound, checksum, state: done|held|refused},
 * bind {instance, device, kind}, misuse {what, detail, thread}. */
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "Host.h"

namespace pphost {
namespace {

Json Reply(const Json& cmd) {
  Json event = Json::MakeObject();
  event.Set("event", cmd["cmd"].AsString());
  return event;
}

}  // namespace

void RegisterProtocolCommands(Host& host) {
  host.RegisterCommand("load", [&host](const Json& cmd) { host.Load(cmd); });
  host.RegisterCommand("create", [&host](const Json& cmd) { host.CreateInstance(cmd); });
  host.RegisterCommand("destroy", [&host](const Json& cmd) { host.DestroyInstance(cmd); });
  host.RegisterCommand("message", [&host](const Json& cmd) { host.DeliverMessage(cmd); });
  host.RegisterCommand("view", [&host](const Json& cmd) { host.ChangeView(cmd); });
  host.RegisterCommand("focus", [&host](const Json& cmd) { host.ChangeFocus(cmd); });
  host.RegisterCommand("shutdown", [&host](const Json& cmd) { host.Shutdown(!cmd.Has("unload") || cmd["unload"].AsBool()); });
  host.RegisterCommand("withhold", [&host](const Json& cmd) {
    Json event = Reply(cmd);
    if (host.module_) event.Set("error", "the plug-in is loaded already");
    else for (const Json& name : cmd["names"].items()) host.Withhold(name.AsString());
    host.Emit(std::move(event));
  });
  host.RegisterCommand("format", [&host](const Json& cmd) {
    Json event = Reply(cmd);
    const std::string& f = cmd["native"].AsString();
    if (host.module_) event.Set("error", "the plug-in is loaded already");
    else if (f == "RGBA_PREMUL") host.set_native_format(PP_IMAGEDATAFORMAT_RGBA_PREMUL);
    else if (f == "BGRA_PREMUL") host.set_native_format(PP_IMAGEDATAFORMAT_BGRA_PREMUL);
    else event.Set("error", "unknown format " + f);
    host.Emit(std::move(event));
  });
  host.RegisterCommand("interface", [&host](const Json& cmd) {
    Json event = Reply(cmd);
    event.Set("name", cmd["name"].AsString());
    event.Set("present", host.PluginInterface(cmd["name"].AsString().c_str()) != nullptr);
    host.Emit(std::move(event));
  });
  host.RegisterCommand("flush_mode", [&host](const Json& cmd) {
    Json event = Reply(cmd);
    Host::FlushControl control;
    const std::string& mode = cmd["mode"].AsString();
    if (mode == "hold") control.mode = Host::FlushMode::Hold;
    else if (mode == "refuse") control.mode = Host::FlushMode::Refuse;
    else if (mode != "auto") event.Set("error", "unknown mode " + mode);
    if (cmd["code"].is_number()) control.refuse_code = static_cast<int32_t>(cmd["code"].AsInt());
    control.refuse_via_callback = cmd["via"].AsString() == "callback";
    if (cmd["count"].is_number()) control.remaining = static_cast<int>(cmd["count"].AsInt());
    if (!event.Has("error")) host.flush_control() = control;
    host.Emit(std::move(event));
  });
  host.RegisterCommand("release_flush", [&host](const Json& cmd) {
    Json event = Reply(cmd);
    int count = cmd["count"].is_number() ? static_cast<int>(cmd["count"].AsInt()) : -1;
    int32_t result = cmd["result"].is_number() ? static_cast<int32_t>(cmd["result"].AsInt()) : 0;
    event.Set("released", host.ReleaseHeld(count, result));
    host.Emit(std::move(event));
  });
  host.RegisterCommand("fail_threads", [&host](const Json& cmd) {
    Json event = Reply(cmd);
    if (!host.module_) {
      event.Set("error", "no plug-in loaded");
    } else {
      event.Set("imports", RedirectThreadImports(host.module_));
      FailThreadStarts(static_cast<int>(cmd["count"].AsInt()));
    }
    host.Emit(std::move(event));
  });
  host.RegisterCommand("bind_mode", [&host](const Json& cmd) {
    host.RefuseBinds(static_cast<int>(cmd["refuse"].AsInt()));
    host.Emit(Reply(cmd));
  });
  host.RegisterCommand("fail_posts", [&host](const Json& cmd) {
    host.FailPosts(static_cast<int>(cmd["count"].AsInt()));
    host.Emit(Reply(cmd));
  });
  host.RegisterCommand("drop_main_calls", [&host](const Json& cmd) {
    host.DropMainCalls(static_cast<int>(cmd["count"].AsInt()));
    host.Emit(Reply(cmd));
  });
  host.RegisterCommand("fail_3d_creates", [&host](const Json& cmd) {
    host.Fail3DCreates(static_cast<int>(cmd["count"].AsInt()));
    host.Emit(Reply(cmd));
  });
  host.RegisterCommand("frames", [&host](const Json& cmd) {
    Json event = Reply(cmd);
    if (cmd["keep"].AsInt() > 0 && cmd["keep"].AsInt() <= 1024) host.set_frames_to_keep(static_cast<size_t>(cmd["keep"].AsInt()));
    else event.Set("error", "keep must be 1 to 1024");
    host.Emit(std::move(event));
  });
  host.RegisterCommand("queries", [&host](const Json& cmd) {
    Json event = Reply(cmd);
    Json names = Json::MakeArray();
    {
      std::lock_guard<std::mutex> lock(host.queries_mutex_);
      for (const std::string& n : host.queries_) names.Push(n);
    }
    event.Set("names", std::move(names));
    host.Emit(std::move(event));
  });
  host.RegisterCommand("stats", [&host](const Json& cmd) {
    Json event = Reply(cmd);
    event.Set("vars", static_cast<int64_t>(LiveVars())).Set("resources", static_cast<int64_t>(host.LiveResources()));
    event.Set("held", static_cast<int64_t>(host.HeldCount())).Set("pending", static_cast<int64_t>(host.main_loop().Pending()));
    host.Emit(std::move(event));
  });
  host.RegisterCommand("sync", [&host](const Json& cmd) {
    Json event = Reply(cmd);
    event.Set("tag", cmd["tag"]);
    int64_t after = cmd["after_ms"].AsInt();
    if (after <= 0) {
      host.Emit(std::move(event));
      return;
    }
    // Answers behind the plug-in's work of the next after_ms milliseconds.
    host.main_loop().PostHost([&host, event]() mutable { host.Emit(std::move(event)); }, after);
  });
  host.RegisterCommand("quit", [&host](const Json& cmd) {
    if (host.initialized_ && !cmd["fast"].AsBool()) host.Shutdown(true);
    host.quit_ = true;
    host.main_loop().Quit(false);
  });
}

void Host::Dispatch(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  Json cmd;
  try {
    cmd = Json::Parse(line);
  } catch (const std::exception& e) {
    Json event = Json::MakeObject();
    event.Set("event", "error").Set("error", std::string("bad command: ") + e.what());
    Emit(std::move(event));
    return;
  }
  auto found = commands_.find(cmd["cmd"].AsString());
  if (found == commands_.end()) {
    Json event = Json::MakeObject();
    event.Set("event", "error").Set("error", "unknown command " + cmd["cmd"].AsString());
    Emit(std::move(event));
    return;
  }
  found->second(cmd);
}

void Host::StartReader() {
  std::thread([this] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      main_loop_.PostHost([this, line] { Dispatch(line); });
    }
    // End of input: quit as if asked to.
    main_loop_.PostHost([this] { Dispatch("{\"cmd\":\"quit\"}"); });
  }).detach();
}

int Host::RunMain() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  Json ready = Json::MakeObject();
  ready.Set("event", "ready").Set("pointer_bits", static_cast<int>(sizeof(void*) * 8));
  Emit(std::move(ready));
  StartReader();
  while (!quit_) main_loop_.Run();
  Json bye = Json::MakeObject();
  bye.Set("event", "bye");
  Emit(std::move(bye));
  std::fflush(stdout);
  return 0;
}

}  // namespace pphost
