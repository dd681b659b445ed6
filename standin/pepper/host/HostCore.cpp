// Host basics: message loops, the resource table, the interface getter,
// completion callbacks, PPB_Core and PPB_MessageLoop.
#include <algorithm>
#include <cstdio>

#include "Host.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_message_loop.h"

namespace pphost {
namespace {

// The loop that Host::CurrentLoop reports for a thread other than the main one; it is null until
// PPB_MessageLoop.AttachToCurrentThread succeeds there. The main thread never reads it, because
// CurrentLoop answers the main loop first.
thread_local Loop* t_loop = nullptr;
// Holds a shared reference to the attached loop, so the loop outlives the plug-in releasing its
// PP_Resource while the thread still runs it.
thread_local std::shared_ptr<Loop> t_loop_owner;  // keeps an attached loop alive
thread_local PP_Resource t_loop_resource = 0;
// A depth counter rather than a flag, so a host call made inside a nested PPP_GetInterface call is
// still reported after the inner call returns.
thread_local int t_in_get_interface = 0;

struct LoopResource : Resource {
  LoopResource(std::shared_ptr<Loop> l, PP_Instance i) : Resource(Kind::MessageLoop, i), loop(std::move(l)) {}
  // The main loop's resource is built in the Host constructor with a null loop. Callers test for
  // null to route to Host::main_loop() or to refuse Run, Attach and PostQuit.
  std::shared_ptr<Loop> loop;  // null for the main loop
};

}  // namespace

// ---- Loop ----

bool Loop::Post(std::function<void()> task, int64_t delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (destroyed_) return false;
  // A negative delay is clamped to zero, so the task is due at once.
  auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms);
  tasks_.push_back(Task{due, next_seq_++, std::move(task)});
  wake_.notify_all();
  return true;
}

void Loop::PostHost(std::function<void()> task, int64_t delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms);
  // The trailing true marks the task as host work, which DropAll keeps. Unlike Post, this ignores
  // destroyed_, so protocol commands still reach a destroyed loop.
  tasks_.push_back(Task{due, next_seq_++, std::move(task), true});
  wake_.notify_all();
}

void Loop::Run() {
  // The scan picks the task with the earliest due time, with ties going to the lower sequence
  // number. For example, task A (due +5 ms, seq 0) and task B (due +0 ms, seq 1) give B first, and
  // two tasks due together run in posting order.
  running = true;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        if (quit_) {
          quit_ = false;
          running = false;
          return;
        }
        auto now = std::chrono::steady_clock::now();
        auto next = tasks_.end();
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
          if (next == tasks_.end() || it->due < next->due || (it->due == next->due && it->seq < next->seq))
            next = it;
        if (next != tasks_.end() && next->due <= now) {
          // The task is moved out and run after the lock is released, so it can post to this same
          // loop without deadlocking.
          task = std::move(next->run);
          tasks_.erase(next);
          break;
        }
        // With no tasks it sleeps until a Post or PostHost notifies. Otherwise it sleeps until the
        // earliest task is due or a new post arrives, then rescans, because the new task may be
        // due sooner.
        if (next == tasks_.end()) wake_.wait(lock);
        else wake_.wait_until(lock, next->due);
      }
    }
    task();
  }
}

// Jobs posted before the quit still run first.
void Loop::Quit(bool destroy) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (destroyed_) return;
  // The quit job is due no earlier than the latest queued task and gets a higher sequence number.
  // So with tasks due now and at +50 ms, the quit job is due at +50 ms and runs after both.
  auto due = std::chrono::steady_clock::now();
  for (const Task& t : tasks_) due = std::max(due, t.due);
  // The job only sets quit_. Run sees it on its next pass and returns, clearing quit_ so the loop
  // can be run again.
  tasks_.push_back(Task{due, next_seq_++, [this] {
                          std::lock_guard<std::mutex> inner(mutex_);
                          quit_ = true;
                        }});
  // Once destroyed, later Post and Quit calls are refused, though the quit job already queued
  // still runs.
  if (destroy) destroyed_ = true;
  wake_.notify_all();
}

void Loop::DropAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only host-flagged tasks survive. Callbacks of the plug-in queued here are discarded without
  // running.
  tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [](const Task& t) { return !t.host; }), tasks_.end());
}

size_t Loop::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::View: return "view";
    case Kind::Graphics2D: return "graphics2d";
    case Kind::ImageData: return "image data";
    case Kind::MessageLoop: return "message loop";
    case Kind::Graphics3D: return "graphics3d";
    case Kind::InputEvent: return "input event";
    case Kind::Other: return "resource";
  }
  // Reached only for a value outside the enumeration.
  return "resource";
}

// ---- Host ----

Host& Host::Get() {
  // A function-local static, so the constructor below runs on the first Get and that thread
  // becomes the main thread.
  static Host host;
  return host;
}

Host::Host() : main_thread_(std::this_thread::get_id()) {
  main_loop_.owner = main_thread_;
  main_loop_.attached = true;
  // Added before any other resource, so the main loop takes the first id, 1000, and every later id
  // is above it.
  main_loop_resource_ = AddResource(std::make_shared<LoopResource>(nullptr, 0));
  RegisterCoreInterfaces(*this);
  RegisterVarInterfaces(*this);
  RegisterGraphicsInterfaces(*this);
  RegisterMessagingInterfaces(*this);
  RegisterGraphics3DInterfaces(*this);
  RegisterProtocolCommands(*this);
  RegisterGraphicsCommands(*this);
}

void Host::RegisterInterface(const std::string& name, const void* table) { interfaces_[name] = table; }

const void* Host::GetInterface(const char* name) {
  Host& host = Get();
  if (!name) return nullptr;
  {
    std::lock_guard<std::mutex> lock(host.queries_mutex_);
    // Every queried name is recorded, including withheld and unknown ones, before the lookup
    // decides the answer.
    host.queries_.push_back(name);
  }
  if (host.withheld_.count(name)) return nullptr;
  auto found = host.interfaces_.find(name);
  return found == host.interfaces_.end() ? nullptr : found->second;
}

const void* Host::PluginInterface(const char* name) {
  if (!get_interface_) return nullptr;
  // While the plug-in's getter runs, CheckThread and NoteCall report any host call this thread
  // makes.
  ++t_in_get_interface;
  const void* result = get_interface_(name);
  --t_in_get_interface;
  return result;
}

void Host::RegisterCommand(const std::string& name, std::function<void(const Json&)> handler) {
  commands_[name] = std::move(handler);
}

void Host::Emit(Json event) {
  std::string line = event.Dump();
  line += '\n';
  // The lock keeps whole lines from different threads from interleaving. The flush hands each
  // event to the reader at once.
  std::lock_guard<std::mutex> lock(out_mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void Host::Misuse(const std::string& what, const std::string& detail) {
  Json event = Json::MakeObject();
  event.Set("event", "misuse").Set("what", what).Set("detail", detail);
  event.Set("thread", IsMainThread() ? "main" : "other");
  Emit(std::move(event));
}

Loop* Host::CurrentLoop() {
  Host& host = Get();
  // The main thread always gets the main loop, whatever t_loop holds.
  if (host.IsMainThread()) return &host.main_loop_;
  return t_loop;
}

void Host::SetCurrentLoop(Loop* loop) { t_loop = loop; }

bool Host::CheckThread(const char* function, bool main_only) {
  if (t_in_get_interface) Misuse("host call inside PPP_GetInterface", function);
  if (IsMainThread()) return true;
  // Off the main thread, a call passes only if it is not main-only and the thread has attached a
  // message loop.
  if (main_only || !t_loop) {
    Misuse("call off the main thread", function);
    return false;
  }
  return true;
}

void Host::NoteCall(const char* function) {
  if (t_in_get_interface) Misuse("host call inside PPP_GetInterface", function);
}

void Host::RunCallback(PP_CompletionCallback cc, int32_t result) {
  if (cc.func) cc.func(cc.user_data, result);
}

int32_t Host::CompleteLater(PP_CompletionCallback cc, int32_t result, const char* function) {
  if (!cc.func) {
    // A null callback means a blocking call. The main thread may not block, so it gets
    // PP_ERROR_BLOCKS_MAIN_THREAD. Other threads get `result` straight back.
    if (IsMainThread()) return PP_ERROR_BLOCKS_MAIN_THREAD;
    return result;
  }
  if (cc.flags & PP_COMPLETIONCALLBACK_FLAG_OPTIONAL) return result;
  Loop* loop = CurrentLoop();
  if (!loop) {
    Misuse("required callback on a thread without a message loop", function);
    return PP_ERROR_NO_MESSAGE_LOOP;
  }
  // The callback is posted to the caller's own loop, so it runs later on that thread and never
  // inside the call that scheduled it.
  loop->Post([this, cc, result] { RunCallback(cc, result); });
  return PP_OK_COMPLETIONPENDING;
}

Host::FlushMode Host::NextFlushMode() {
  FlushMode mode = flush_.mode;
  // `remaining` counts down only when positive. With remaining 2, two flushes get the configured
  // mode, and the second resets the control to Auto with -1. A value of -1 or 0 applies the mode
  // to every flush.
  if (flush_.remaining > 0 && --flush_.remaining == 0) {
    flush_.mode = FlushMode::Auto;
    flush_.remaining = -1;
  }
  return mode;
}

void Host::Hold(HeldCompletion held) {
  std::lock_guard<std::mutex> lock(held_mutex_);
  held_.push_back(std::move(held));
}

size_t Host::HeldCount() {
  std::lock_guard<std::mutex> lock(held_mutex_);
  return held_.size();
}

// Runs the oldest held completions on their loops (all for count < 0).
int Host::ReleaseHeld(int count, int32_t result) {
  std::deque<HeldCompletion> run;
  {
    std::lock_guard<std::mutex> lock(held_mutex_);
    // Takes held completions from the front in the order Hold queued them, up to `count`. With
    // three held and count 2, the two oldest are taken.
    while (!held_.empty() && (count < 0 || static_cast<int>(run.size()) < count)) {
      run.push_back(std::move(held_.front()));
      held_.pop_front();
    }
  }
  for (HeldCompletion& held : run) {
    // The abort check happens at release time. A device whose last shared_ptr is gone, or an
    // instance that is no longer live, turns `result` into PP_ERROR_ABORTED.
    int32_t code = held.device.expired() || !FindInstance(held.instance) ? PP_ERROR_ABORTED : result;
    auto complete = std::move(held.complete);
    // Completions are moved out under held_mutex_ and posted after it is released, so each one
    // runs on its own loop without the lock held.
    held.loop->Post([complete, code] { complete(code); });
  }
  return static_cast<int>(run.size());
}

// The instance went away: its held completions run with PP_ERROR_ABORTED.
int Host::AbortHeld(PP_Instance instance) {
  std::deque<HeldCompletion> run;
  {
    std::lock_guard<std::mutex> lock(held_mutex_);
    for (auto it = held_.begin(); it != held_.end();) {
      // Matching completions are removed in queue order and the others stay held, so a later
      // ReleaseHeld no longer sees them.
      if (it->instance == instance) {
        run.push_back(std::move(*it));
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (HeldCompletion& held : run) {
    auto complete = std::move(held.complete);
    held.loop->Post([complete] { complete(PP_ERROR_ABORTED); });
  }
  return static_cast<int>(run.size());
}

// ---- resources ----

PP_Resource Host::AddResource(std::shared_ptr<Resource> resource) {
  std::lock_guard<std::recursive_mutex> lock(resources_mutex_);
  PP_Resource id = next_resource_++;
  resource->id = id;
  // A new entry starts with one reference, which belongs to the caller that receives the id.
  resources_[id] = {std::move(resource), 1};
  return id;
}

std::shared_ptr<Resource> Host::FindResource(PP_Resource id) {
  std::lock_guard<std::recursive_mutex> lock(resources_mutex_);
  auto found = resources_.find(id);
  return found == resources_.end() ? nullptr : found->second.first;
}

bool Host::CheckResource(const std::shared_ptr<Resource>& r, PP_Resource id, Kind kind, const char* function) {
  if (!r) {
    // Ids are handed out upward from 1000. An id in [1000, next_resource_) that is missing was
    // issued and then released. For example, with next_resource_ at 1005, id 1003 is "used after
    // release" and id 7 is "unknown".
    if (id >= 1000 && id < next_resource_) Misuse("resource used after release", std::string(function) + " " + std::to_string(id));
    else Misuse("unknown resource", std::string(function) + " " + std::to_string(id));
    return false;
  }
  if (r->kind != kind) {
    Misuse("wrong resource kind", std::string(function) + " got a " + KindName(r->kind) + " (" +
                                      std::to_string(id) + ") for a " + KindName(kind));
    return false;
  }
  return true;
}

void Host::AddRefResource(PP_Resource id, const char* function) {
  std::lock_guard<std::recursive_mutex> lock(resources_mutex_);
  auto found = resources_.find(id);
  if (found == resources_.end()) {
    CheckResource(nullptr, id, Kind::Other, function);
    return;
  }
  ++found->second.second;
}

void Host::ReleaseResource(PP_Resource id, const char* function) {
  std::shared_ptr<Resource> dying;  // destroyed outside the lock
  {
    std::lock_guard<std::recursive_mutex> lock(resources_mutex_);
    auto found = resources_.find(id);
    if (found == resources_.end()) {
      if (id >= 1000 && id < next_resource_) Misuse("resource released twice", std::string(function) + " " + std::to_string(id));
      else Misuse("unknown resource", std::string(function) + " " + std::to_string(id));
      return;
    }
    // An entry is removed only when its count reaches zero.
    if (--found->second.second > 0) return;
    if (id == main_loop_resource_) {
      // The main loop never goes away.
      found->second.second = 1;
      Misuse("main message loop released more often than referenced", function);
      return;
    }
    // The moved-out shared_ptr outlives the inner block, so a Resource destructor runs after
    // resources_mutex_ is released.
    dying = std::move(found->second.first);
    resources_.erase(found);
  }
}

size_t Host::LiveResources() {
  std::lock_guard<std::recursive_mutex> lock(resources_mutex_);
  // The main loop entry from the constructor is always present, so the count subtracts it.
  return resources_.size() - 1;  // without the main loop
}

InstanceRec* Host::FindInstance(PP_Instance id) {
  auto found = instances_.find(id);
  // Destroyed instances stay in the map with alive false, so CheckInstance can tell "used after
  // destruction" from "unknown".
  return found == instances_.end() || !found->second.alive ? nullptr : &found->second;
}

bool Host::CheckInstance(PP_Instance id, const char* function) {
  std::lock_guard<std::recursive_mutex> lock(api_mutex_);
  if (FindInstance(id)) return true;
  auto found = instances_.find(id);
  Misuse(found != instances_.end() ? "instance used after destruction" : "unknown instance",
         std::string(function) + " " + std::to_string(id));
  return false;
}

// ---- PPB_Core;1.0 ----

namespace {

void CoreAddRef(PP_Resource resource) { Host::Get().AddRefResource(resource, "PPB_Core.AddRefResource"); }

void CoreRelease(PP_Resource resource) { Host::Get().ReleaseResource(resource, "PPB_Core.ReleaseResource"); }

PP_Time CoreGetTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100-nanosecond intervals. The code subtracts a fixed offset and divides by 1e7
  // to give seconds as a double.
  return (static_cast<double>(t) - 116444736000000000.0) / 1e7;
}

PP_TimeTicks CoreGetTimeTicks() {
  // Steady-clock seconds from an unspecified origin, so only differences between values mean
  // anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CoreCallOnMainThread(int32_t delay, PP_CompletionCallback cc, int32_t result) {
  Host& host = Host::Get();
  if (!cc.func) {
    host.Misuse("null callback", "PPB_Core.CallOnMainThread");
    return;
  }
  // A consumed drop returns without posting, and the callback never runs.
  if (host.TakeMainCallDrop()) return;
  // The delay is taken as milliseconds by Loop::Post. A negative delay runs at once.
  host.main_loop().Post([&host, cc, result] { host.RunCallback(cc, result); }, delay);
}

PP_Bool CoreIsMainThread() { return Host::Get().IsMainThread() ? PP_TRUE : PP_FALSE; }

const PPB_Core_1_0 core_1_0 = {&CoreAddRef, &CoreRelease, &CoreGetTime, &CoreGetTimeTicks,
                               &CoreCallOnMainThread, &CoreIsMainThread};

// ---- PPB_MessageLoop;1.0 ----

std::shared_ptr<LoopResource> FindLoop(PP_Resource id, const char* function) {
  return Host::Get().UseResource<LoopResource>(id, Kind::MessageLoop, function);
}

PP_Resource LoopCreate(PP_Instance instance) {
  Host& host = Host::Get();
  if (!host.CheckInstance(instance, "PPB_MessageLoop.Create")) return 0;
  // The new loop belongs to its resource and is not attached to any thread until
  // AttachToCurrentThread.
  return host.AddResource(std::make_shared<LoopResource>(std::make_shared<Loop>(), instance));
}

PP_Resource LoopGetForMainThread() {
  Host& host = Host::Get();
  host.AddRefResource(host.main_loop_resource(), "PPB_MessageLoop.GetForMainThread");
  return host.main_loop_resource();
}

PP_Resource LoopGetCurrent() {
  Host& host = Host::Get();
  // Off the main thread without an attached loop, the id is 0 and no reference is added.
  PP_Resource id = host.IsMainThread() ? host.main_loop_resource() : t_loop_resource;
  if (id) host.AddRefResource(id, "PPB_MessageLoop.GetCurrent");
  return id;
}

int32_t LoopAttach(PP_Resource id) {
  auto r = FindLoop(id, "PPB_MessageLoop.AttachToCurrentThread");
  if (!r) return PP_ERROR_BADRESOURCE;
  // Attach is refused on the main thread, on a thread that already has a loop, for the main loop's
  // resource, and for a loop some thread already took.
  if (Host::Get().IsMainThread() || t_loop || !r->loop || r->loop->attached) return PP_ERROR_INPROGRESS;
  r->loop->attached = true;
  r->loop->owner = std::this_thread::get_id();
  t_loop = r->loop.get();
  t_loop_owner = r->loop;
  t_loop_resource = id;
  return PP_OK;
}

int32_t LoopRun(PP_Resource id) {
  auto r = FindLoop(id, "PPB_MessageLoop.Run");
  if (!r) return PP_ERROR_BADRESOURCE;
  // The main loop's resource has no Loop of its own, so Run is refused for it.
  if (!r->loop) return PP_ERROR_INPROGRESS;  // the main loop
  if (r->loop.get() != t_loop) return PP_ERROR_WRONG_THREAD;
  // Refuses a nested Run on the thread that is already running this loop.
  if (r->loop->running) return PP_ERROR_INPROGRESS;
  r->loop->Run();
  return PP_OK;
}

int32_t LoopPostWork(PP_Resource id, PP_CompletionCallback cc, int64_t delay_ms) {
  Host& host = Host::Get();
  auto r = FindLoop(id, "PPB_MessageLoop.PostWork");
  if (!r) return PP_ERROR_BADRESOURCE;
  if (!cc.func) return PP_ERROR_BADARGUMENT;
  Loop& loop = r->loop ? *r->loop : host.main_loop();
  // Injected post failures apply only to the main loop, not to loops that plug-in threads created.
  if (!r->loop && host.TakePostFailure()) return PP_ERROR_FAILED;  // as a loop that is going away
  // Post returns false once PostQuit destroyed the loop, and that surfaces as PP_ERROR_FAILED.
  return loop.Post([&host, cc] { host.RunCallback(cc, PP_OK); }, delay_ms) ? PP_OK : PP_ERROR_FAILED;
}

int32_t LoopPostQuit(PP_Resource id, PP_Bool should_destroy) {
  auto r = FindLoop(id, "PPB_MessageLoop.PostQuit");
  if (!r) return PP_ERROR_BADRESOURCE;
  if (!r->loop) return PP_ERROR_WRONG_THREAD;
  bool destroy = should_destroy == PP_TRUE;
  // The detaching job is posted before Quit queues its quit job, so it runs just before the loop
  // stops. It clears this thread's loop pointers, and a new loop can then be attached.
  if (destroy && r->loop.get() == t_loop) {
    // Detaches once the loop has run its last job.
    r->loop->Post([] {
      t_loop = nullptr;
      t_loop_resource = 0;
    });
  }
  r->loop->Quit(destroy);
  return PP_OK;
}

const PPB_MessageLoop_1_0 message_loop_1_0 = {&LoopCreate, &LoopGetForMainThread, &LoopGetCurrent, &LoopAttach,
                                              &LoopRun, &LoopPostWork, &LoopPostQuit};

}  // namespace

void RegisterCoreInterfaces(Host& host) {
  host.RegisterInterface(PPB_CORE_INTERFACE_1_0, &core_1_0);
  host.RegisterInterface(PPB_MESSAGELOOP_INTERFACE_1_0, &message_loop_1_0);
}

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  // The first call, with a null buffer, returns the length needed in UTF-16 units. The second call
  // fills a string of exactly that size. An empty input returns early.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  // Works the same two-pass way as Widen: measure the UTF-8 byte count, then convert into a string
  // of that size.
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace pphost
