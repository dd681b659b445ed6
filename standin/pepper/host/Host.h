// The test host: loads one plug-in DLL, serves the Pepper host interfaces to
// it and runs its main thread. Protocol: see HostProtocol.cpp.
//
// Adding interfaces (e.g. the 3D ones): define the C table in a source of your
// own, register it from RegisterGraphics3DInterfaces (Graphics3DHost.cpp) with
// Host::RegisterInterface, keep objects as Resource subclasses in the resource
// table, complete callbacks with Host::CompleteLater and add protocol commands
// with Host::RegisterCommand.
#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Json.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_var.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/c/ppp.h"
#include "ppapi/c/ppp_instance.h"
#include "ppapi/c/ppp_messaging.h"

#undef PostMessage

namespace pphost {

// A message loop: the main thread's or one a plug-in thread attached.
class Loop {
 public:
  // False when the loop was destroyed by PostQuit(should_destroy).
  bool Post(std::function<void()> task, int64_t delay_ms = 0);
  // The host's own work (protocol commands): survives DropAll.
  void PostHost(std::function<void()> task, int64_t delay_ms = 0);
  // Runs tasks until Quit; the main loop also ends when Stop is called.
  void Run();
  void Quit(bool destroy);
  // Drops every queued task of the plug-in (at module shutdown).
  void DropAll();
  size_t Pending();

  std::thread::id owner;   // attached thread
  bool attached = false;
  std::atomic<bool> running{false};

 private:
  struct Task {
    std::chrono::steady_clock::time_point due;
    uint64_t seq;
    std::function<void()> run;
    bool host = false;
  };
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> tasks_;  // unsorted; small
  uint64_t next_seq_ = 0;
  bool quit_ = false;
  bool destroyed_ = false;
};

enum class Kind { View, Graphics2D, ImageData, MessageLoop, Graphics3D, InputEvent, Other };
const char* KindName(Kind kind);

// Everything the plug-in holds a PP_Resource for.
struct Resource {
  explicit Resource(Kind k, PP_Instance i = 0) : kind(k), instance(i) {}
  virtual ~Resource() = default;
  // Devices that PPB_Instance BindGraphics accepts.
  virtual bool Bindable() const { return false; }
  const Kind kind;
  const PP_Instance instance;
  PP_Resource id = 0;
};

struct InstanceRec {
  PP_Instance id = 0;
  std::vector<std::string> names, values;
  PP_Resource bound = 0;  // the device the instance shows (host holds a reference)
  bool alive = true;
};

class Host {
 public:
  static Host& Get();

  // Interface tables; register before the plug-in is loaded.
  void RegisterInterface(const std::string& name, const void* table);
  void Withhold(const std::string& name) { withheld_.insert(name); }
  static const void* GetInterface(const char* name);  // the getter handed to the plug-in
  const void* PluginInterface(const char* name);      // the plug-in's PPP_GetInterface

  // Protocol.
  void RegisterCommand(const std::string& name, std::function<void(const Json&)> handler);
  void Emit(Json event);
  void Misuse(const std::string& what, const std::string& detail);
  int RunMain();  // reads commands from stdin until "quit" or end of input

  // Threads and callbacks.
  bool IsMainThread() const { return std::this_thread::get_id() == main_thread_; }
  Loop& main_loop() { return main_loop_; }
  static Loop* CurrentLoop();
  static void SetCurrentLoop(Loop* loop);
  // Reports a call from a thread that may not make it (no loop, or inside PPP_GetInterface).
  bool CheckThread(const char* function, bool main_only = false);
  // For calls any thread may make: reports only a call inside PPP_GetInterface.
  void NoteCall(const char* function);
  // A call that completes through `cc` with `result`: required callbacks run later
  // on the caller's loop (PP_OK_COMPLETIONPENDING), optional ones give the result
  // at once, blocking calls off the main thread return the result.
  int32_t CompleteLater(PP_CompletionCallback cc, int32_t result, const char* function);
  void RunCallback(PP_CompletionCallback cc, int32_t result);

  // Resources.
  PP_Resource AddResource(std::shared_ptr<Resource> resource);  // one reference for the caller
  void AddRefResource(PP_Resource id, const char* function);
  void ReleaseResource(PP_Resource id, const char* function);
  std::shared_ptr<Resource> FindResource(PP_Resource id);  // silent
  // Reports an unknown or released id, or one of another kind, and gives null.
  template <typename T>
  std::shared_ptr<T> UseResource(PP_Resource id, Kind kind, const char* function) {
    auto resource = FindResource(id);
    if (!CheckResource(resource, id, kind, function)) return nullptr;
    return std::static_pointer_cast<T>(resource);
  }
  template <typename T>
  std::shared_ptr<T> PeekResource(PP_Resource id, Kind kind) {
    auto resource = FindResource(id);
    return resource && resource->kind == kind ? std::static_pointer_cast<T>(resource) : nullptr;
  }
  size_t LiveResources();
  PP_Resource main_loop_resource() const { return main_loop_resource_; }

  // Instances.
  InstanceRec* FindInstance(PP_Instance id);  // live instances only
  bool CheckInstance(PP_Instance id, const char* function);

  PP_ImageDataFormat native_format() const { return native_format_; }
  void set_native_format(PP_ImageDataFormat f) { native_format_ = f; }

  // Flush control for Graphics2D (and for the 3D swap if it wants to share it).
  enum class FlushMode { Auto, Hold, Refuse };
  struct FlushControl {
    FlushMode mode = FlushMode::Auto;
    int32_t refuse_code = -2;     // PP_ERROR_FAILED
    bool refuse_via_callback = false;
    int remaining = -1;           // flushes the mode applies to; -1 for all
  };
  FlushControl& flush_control() { return flush_; }
  // Decides for one flush and counts it against `remaining`.
  FlushMode NextFlushMode();
  // A completion held back by FlushMode::Hold; `complete` runs on `loop` when
  // released, with PP_ERROR_ABORTED once the device or its instance is gone.
  struct HeldCompletion {
    std::weak_ptr<Resource> device;
    PP_Instance instance;
    Loop* loop;
    std::function<void(int32_t)> complete;
  };
  void Hold(HeldCompletion held);
  int ReleaseHeld(int count, int32_t result);
  int AbortHeld(PP_Instance instance);
  size_t HeldCount();
  // BindGraphics of a device fails for the next `count` calls (bind_mode).
  void RefuseBinds(int count) { binds_to_refuse_ = count; }
  bool TakeBindRefusal() { return binds_to_refuse_ > 0 && binds_to_refuse_-- > 0; }
  // PostWork to the main loop fails for the next `count` calls (fail_posts); any thread.
  void FailPosts(int count) { posts_to_fail_ = count; }
  bool TakePostFailure() {
    int left = posts_to_fail_.load();
    while (left > 0 && !posts_to_fail_.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
  }
  // PPB_Core CallOnMainThread silently drops the next `count` calls, as a
  // browser may at shutdown (drop_main_calls); any thread.
  void DropMainCalls(int count) { main_calls_to_drop_ = count; }
  bool TakeMainCallDrop() {
    int left = main_calls_to_drop_.load();
    while (left > 0 && !main_calls_to_drop_.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
  }
  // PPB_Graphics3D Create fails for the next `count` calls (fail_3d_creates).
  void Fail3DCreates(int count) { creates_3d_to_fail_ = count; }
  bool Take3DCreateFailure() { return creates_3d_to_fail_ > 0 && creates_3d_to_fail_-- > 0; }
  size_t frames_to_keep() const { return frames_to_keep_; }
  void set_frames_to_keep(size_t n) { frames_to_keep_ = n; }
  // Serialises the graphics, image and instance calls of every thread.
  std::recursive_mutex& api_mutex() { return api_mutex_; }
  bool module_loaded() const { return initialized_; }

 private:
  Host();
  friend void RegisterProtocolCommands(Host& host);
  friend struct Plugin;
  bool CheckResource(const std::shared_ptr<Resource>& r, PP_Resource id, Kind kind, const char* function);
  void Dispatch(const std::string& line);
  void StartReader();

  // Commands (HostProtocol.cpp / HostInstances.cpp).
  void Load(const Json& cmd);
  void Shutdown(bool unload);
  void CreateInstance(const Json& cmd);
  void DestroyInstance(const Json& cmd);
  void DestroyLiveInstances();  // in creation order, each with a "destroyed" event
  void DeliverMessage(const Json& cmd);
  void ChangeView(const Json& cmd);
  void ChangeFocus(const Json& cmd);

  std::thread::id main_thread_;
  Loop main_loop_;
  PP_Resource main_loop_resource_ = 0;
  bool quit_ = false;

  std::mutex out_mutex_;
  std::map<std::string, const void*> interfaces_;
  std::set<std::string> withheld_;
  std::mutex queries_mutex_;
  std::vector<std::string> queries_;
  std::map<std::string, std::function<void(const Json&)>> commands_;

  std::recursive_mutex api_mutex_;
  std::recursive_mutex resources_mutex_;
  std::map<PP_Resource, std::pair<std::shared_ptr<Resource>, int64_t>> resources_;  // object, refs
  PP_Resource next_resource_ = 1000;

  std::map<PP_Instance, InstanceRec> instances_;
  PP_Instance next_instance_ = 1;

  PP_ImageDataFormat native_format_ = PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  FlushControl flush_;
  std::mutex held_mutex_;
  std::deque<HeldCompletion> held_;
  size_t frames_to_keep_ = 8;
  int binds_to_refuse_ = 0;  // main thread
  std::atomic<int> posts_to_fail_{0};
  std::atomic<int> main_calls_to_drop_{0};
  int creates_3d_to_fail_ = 0;  // main thread

  // The loaded plug-in.
  HMODULE module_ = nullptr;
  PP_InitializeModule_Func initialize_ = nullptr;
  PP_GetInterface_Func get_interface_ = nullptr;
  PP_ShutdownModule_Func shutdown_ = nullptr;
  const PPP_Instance_1_1* ppp_instance_ = nullptr;
  bool initialized_ = false;
};

// Interface groups, each in its own source.
void RegisterCoreInterfaces(Host& host);      // Core, MessageLoop
void RegisterVarInterfaces(Host& host);       // Var 1.0-1.2, VarDictionary, VarArray
void RegisterGraphicsInterfaces(Host& host);  // Graphics2D 1.0-1.2, ImageData, Instance, View 1.0-1.2
void RegisterMessagingInterfaces(Host& host); // Messaging 1.0/1.2
void RegisterGraphics3DInterfaces(Host& host);  // Graphics3D, OpenGLES2 (Graphics3DHost.cpp)
void RegisterProtocolCommands(Host& host);
void RegisterGraphicsCommands(Host& host);

// Vars (HostVars.cpp).
PP_Var VarFromJson(const Json& value);  // one reference for the caller
// False (with the reason) for a var that cannot be sent: released, object, cycle.
bool VarToJson(const PP_Var& var, Json& out, std::string& error);
void ReleaseVar(const PP_Var& var);
size_t LiveVars();

// Thread starts of the plug-in that fail on request (HostThreads.cpp):
// redirects the module's thread-creating imports (returns how many), then the
// next `count` starts through them fail.
int RedirectThreadImports(HMODULE module);
void FailThreadStarts(int count);

// UTF-8 to UTF-16 and back, for paths.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

}  // namespace pphost
