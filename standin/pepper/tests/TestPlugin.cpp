// A small plug-in on the wrapper layer that the host tests drive: each page
// message {"op": ...} makes it exercise one part of the interface.
#include <thread>

#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_var.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/message_loop.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/var.h"
#include "ppapi/cpp/var_dictionary.h"
#include "ppapi/cpp/view.h"
#include "ppapi/utility/completion_callback_factory.h"

namespace {

// Every reply carries "op", naming what it answers, so the host can match replies to requests.
pp::VarDictionary Reply(const std::string& op) {
  pp::VarDictionary d;
  d.Set("op", op);
  return d;
}

class TestInstance : public pp::Instance {
 public:
  // factory_'s callbacks call TestInstance members on this object.
  explicit TestInstance(PP_Instance instance) : pp::Instance(instance), factory_(this) {}

  bool Init(uint32_t argc, const char* argn[], const char* argv[]) override {
    pp::VarDictionary d = Reply("init");
    pp::VarArray names, values;
    // argn and argv are parallel, argc entries each, so the two arrays come out the same length.
    for (uint32_t i = 0; i < argc; ++i) {
      names.Set(i, argn[i]);
      values.Set(i, argv[i]);
    }
    d.Set("names", names);
    d.Set("values", values);
    PostMessage(d);
    // Example: argv[0] "fail" returns false and fails the instance; the init message has already
    // been posted either way.
    return !(argc > 0 && std::string(argv[0]) == "fail");
  }

  void DidChangeView(const pp::View& view) override {
    pp::VarDictionary d = Reply("view");
    pp::Rect r = view.GetRect();
    d.Set("x", r.x());
    d.Set("y", r.y());
    d.Set("width", r.width());
    d.Set("height", r.height());
    // The dictionary stores doubles, so the float scale is widened.
    d.Set("scale", static_cast<double>(view.GetDeviceScale()));
    d.Set("visible", view.IsVisible());
    PostMessage(d);
  }

  void HandleMessage(const pp::Var& message) override {
    pp::VarDictionary m(message);
    // Expects a dictionary with a string "op"; an op not listed below gets no reply.
    std::string op = m.Get("op").AsString();
    if (op == "echo") {
      pp::VarDictionary d = Reply("echo");
      d.Set("value", m.Get("value"));
      // Probes how a lookup of an absent key comes back.
      d.Set("missing_is_undefined", m.Get("no such key").is_undefined());
      d.Set("is_int", m.Get("value").is_int());
      d.Set("is_double", m.Get("value").is_double());
      PostMessage(d);
    } else if (op == "paint") {
      Paint(m);
    } else if (op == "paint_and_drop") {
      // The context goes away while its Flush is pending.
      Paint(m);
      // Unbinding and dropping the member releases the plug-in's hold on the context while its
      // Flush is still pending; Flushed still gets a result.
      BindGraphics(pp::Graphics2D());
      graphics_ = pp::Graphics2D();
    } else if (op == "worker_loop") {
      WorkerLoop();
    } else if (op == "post_from_thread") {
      // A callback made on another thread runs on the main thread.
      std::thread([this] {
        // The callback is made and posted on the worker; join waits only for the posting, and
        // FromThread runs later.
        pp::MessageLoop::GetForMainThread().PostWork(factory_.NewCallback(&TestInstance::FromThread));
      }).join();
    } else if (op == "call_on_main") {
      // FromThread runs on the main thread after 5 ms, with 7 as its result.
      pp::Module::Get()->core()->CallOnMainThread(5, factory_.NewCallback(&TestInstance::FromThread), 7);
    } else if (op == "release_twice") {
      const PPB_Var* var = static_cast<const PPB_Var*>(pp::Module::Get()->GetBrowserInterface(PPB_VAR_INTERFACE_1_2));
      // One reference is made here; the second Release tests how the host handles a var that has
      // none left.
      PP_Var s = var->VarFromUtf8("x", 1);
      var->Release(s);
      var->Release(s);
      PostMessage(Reply("released"));
    } else if (op == "unknown_resource") {
      // A resource id the plug-in never received.
      pp::Module::Get()->core()->ReleaseResource(987654);
      PostMessage(Reply("released"));
    } else if (op == "paint_off_thread") {
      // An empty callback makes this a blocking Flush, issued off the main thread; the reply waits
      // for join.
      std::thread([this] { graphics_.Flush(pp::CompletionCallback()); }).join();
      PostMessage(Reply("done"));
    } else if (op == "format") {
      pp::VarDictionary d = Reply("format");
      d.Set("native", static_cast<int32_t>(pp::ImageData::GetNativeImageDataFormat()));
      PostMessage(d);
    }
  }

 private:
  void Paint(const pp::VarDictionary& m) {
    // Same size as before reuses the bound context; missing or resized makes and binds a new one.
    int32_t w = m.Get("width").AsInt(), h = m.Get("height").AsInt();
    if (graphics_.is_null() || graphics_.size() != pp::Size(w, h)) {
      graphics_ = pp::Graphics2D(this, pp::Size(w, h), true);
      // A failed bind is reported, but painting and flushing go on.
      if (!BindGraphics(graphics_)) PostMessage(Reply("bind failed"));
    }
    pp::ImageData image(this, pp::ImageData::GetNativeImageDataFormat(), pp::Size(w, h), true);
    // The native format is either BGRA or RGBA, and the red and blue bytes swap accordingly: rgba
    // [255,0,0,255] in BGRA is stored as 0,0,255,255.
    bool bgra = image.format() == PP_IMAGEDATAFORMAT_BGRA_PREMUL;
    pp::VarArray c(m.Get("rgba"));
    // The cast keeps the low byte: 300 becomes 44.
    uint8_t r = static_cast<uint8_t>(c.Get(0).AsInt()), g = static_cast<uint8_t>(c.Get(1).AsInt());
    uint8_t b = static_cast<uint8_t>(c.Get(2).AsInt()), a = static_cast<uint8_t>(c.Get(3).AsInt());
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = reinterpret_cast<uint8_t*>(image.GetAddr32(pp::Point(x, y)));
        p[0] = bgra ? b : r;
        p[1] = g;
        p[2] = bgra ? r : b;
        p[3] = a;
      }
    graphics_.PaintImageData(image, pp::Point(0, 0));
    // The optional scale reports both whether SetScale succeeded and the scale then read back.
    if (m.HasKey("scale")) {
      pp::VarDictionary d = Reply("scale");
      d.Set("set", graphics_.SetScale(static_cast<float>(m.Get("scale").AsDouble())));
      d.Set("now", static_cast<double>(graphics_.GetScale()));
      PostMessage(d);
    }
    // The immediate Flush result is reported now; Flushed posts the completion result later.
    int32_t result = graphics_.Flush(factory_.NewCallback(&TestInstance::Flushed));
    pp::VarDictionary d = Reply("flush");
    d.Set("result", result);
    PostMessage(d);
  }

  // A thread with a loop of its own: work posted to it runs there, PostQuit ends Run.
  void WorkerLoop() {
    pp::MessageLoop loop(this);
    // -100 marks a call that never ran on the worker.
    int32_t attach = -100, run = -100, quit = -100;
    bool current = false;
    std::thread worker([&] {
      attach = loop.AttachToCurrentThread();
      current = pp::MessageLoop::GetCurrent() == loop;
      // Work and quit are queued before Run, so Run executes OnWorker and then returns; true asks
      // for the loop to be destroyed, which post_after_destroy then probes.
      loop.PostWork(pp::CompletionCallback(&TestInstance::OnWorker, this));
      quit = loop.PostQuit(true);
      run = loop.Run();
    });
    // Joined before reading the locals the worker wrote by reference.
    worker.join();
    pp::VarDictionary d = Reply("worker_loop");
    d.Set("attach", attach);
    d.Set("current", current);
    d.Set("quit", quit);
    d.Set("run", run);
    d.Set("ran_on_worker", worker_ran_off_main_);
    // Reports what attaching the main thread's loop to the main thread returns.
    d.Set("main_attach", pp::MessageLoop::GetForMainThread().AttachToCurrentThread());
    d.Set("post_after_destroy", loop.PostWork(pp::CompletionCallback(&TestInstance::OnWorker, this)));
    PostMessage(d);
  }

  static void OnWorker(void* self, int32_t) {
    // A plain static callback, not one from the factory, so it gets the instance as void*.
    static_cast<TestInstance*>(self)->worker_ran_off_main_ = !pp::Module::Get()->core()->IsMainThread();
  }

  void Flushed(int32_t result) {
    pp::VarDictionary d = Reply("flushed");
    d.Set("result", result);
    // Shows whether the flush completion was delivered on the main thread.
    d.Set("main", pp::Module::Get()->core()->IsMainThread());
    PostMessage(d);
  }

  void FromThread(int32_t result) {
    pp::VarDictionary d = Reply("from_thread");
    d.Set("result", result);
    d.Set("main", pp::Module::Get()->core()->IsMainThread());
    PostMessage(d);
  }

  pp::CompletionCallbackFactory<TestInstance, pp::ThreadSafeThreadTraits> factory_;
  pp::Graphics2D graphics_;
  // Written only by OnWorker on the worker thread and read after join.
  bool worker_ran_off_main_ = false;
};

class TestModule : public pp::Module {
 protected:
  // Each plug-in instance on the page gets its own TestInstance.
  pp::Instance* CreateInstance(PP_Instance instance) override { return new TestInstance(instance); }
};

}  // namespace

namespace pp {
// The wrapper layer's entry point for creating the module.
Module* CreateModule() { return new TestModule(); }
}  // namespace pp
