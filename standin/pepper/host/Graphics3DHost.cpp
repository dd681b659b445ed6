// Registration point of the 3D interfaces: "PPB_Graphics3D;1.0",
// "PPB_OpenGLES2;1.0" and its extensions, backed by desktop OpenGL through WGL
// (host3d/Graphics3DWgl.cpp), plus the commands that read swapped pictures back
// and lose a context.
//
// Events: {"event":"graphics3d_created","instance":I,"graphics":R,"width":W,"height":H}
// (and _resized, _lost, _create_failed with "detail"), {"event":"teximage2d",...} for
// every texture allocation with its size, and for every SwapBuffers
// {"event":"swap","instance":I,"graphics":R,"seq":N,"width":W,"height":H,"bound":B,
// "state":"done"|"held"|"refused"}. The flush_mode and release_flush commands
// apply to swaps as to 2D flushes.
// Commands:
//   {"cmd":"dump3d","instance":I | "graphics":R,"path":P}: the last swapped
//     picture as raw rows, bytes R G B A, top row first (reply "dump3d").
//   {"cmd":"pixel3d","instance":I | "graphics":R,"x":X,"y":Y}: one pixel of it.
//   {"cmd":"lose_context","instance":I,["tell":false]}: loses the instance's
//     contexts, then (unless "tell" is false) calls the plug-in's
//     "PPP_Graphics_3D;1.0" Graphics3DContextLost (reply "lose_context" with
//     "contexts": how many, and "told": whether it was called).
#include <cstdio>
#include <memory>
#include <string>

#include "Graphics3DWgl.h"
#include "Host.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_graphics_3d.h"
#include "ppapi/c/ppb_opengles2.h"
#include "ppapi/c/dev/ppb_opengles2ext_dev.h"
#include "ppapi/c/ppp_graphics_3d.h"

namespace pphost {
namespace {

// The resource table's record of a context; the context itself lives in the
// backing until the last reference goes.
struct Graphics3DResource : Resource {
  explicit Graphics3DResource(PP_Instance i) : Resource(Kind::Graphics3D, i) {}
  ~Graphics3DResource() override {
    if (id) host3d::Destroy(id);
  }
  bool Bindable() const override { return true; }
};

class HostCore3D : public host3d::Core {
 public:
  explicit HostCore3D(Host& host) : host_(host) {}

  bool IsInstance(PP_Instance instance) override { return host_.CheckInstance(instance, "PPB_Graphics3D.Create"); }
  bool RefuseCreate() override { return host_.Take3DCreateFailure(); }

  PP_Resource NewResource(PP_Instance instance) override {
    return host_.AddResource(std::make_shared<Graphics3DResource>(instance));
  }

  int32_t Swap(PP_Resource context, PP_CompletionCallback cc, const std::function<void()>& present,
               std::function<void()> done) override {
    const PP_Instance instance = host3d::InstanceOf(context);
    Json event = Json::MakeObject();
    event.Set("event", "swap").Set("instance", instance).Set("graphics", context);
    const Host::FlushMode mode = host_.NextFlushMode();
    if (mode == Host::FlushMode::Refuse) {
      const Host::FlushControl& control = host_.flush_control();
      event.Set("state", "refused").Set("result", control.refuse_code);
      host_.Emit(std::move(event));
      if (!control.refuse_via_callback || (cc.flags & PP_COMPLETIONCALLBACK_FLAG_OPTIONAL))
        return control.refuse_code;
      // Refused through the callback: the swap is over once the callback ran.
      Host& host = host_;
      const int32_t code = control.refuse_code;
      host_.main_loop().Post([&host, cc, done, code] {
        done();
        host.RunCallback(cc, code);
      });
      return PP_OK_COMPLETIONPENDING;
    }
    present();
    host3d::Picture picture;
    host3d::GetPicture(context, &picture);
    bool bound = false;
    if (InstanceRec* rec = host_.FindInstance(instance)) bound = rec->bound == context;
    const bool hold = mode == Host::FlushMode::Hold;
    event.Set("seq", picture.swaps).Set("width", picture.width).Set("height", picture.height);
    event.Set("bound", bound).Set("state", hold ? "held" : "done");
    host_.Emit(std::move(event));

    Host& host = host_;
    auto complete = [&host, cc, done](int32_t result) {
      done();
      host.RunCallback(cc, result);
    };
    if (hold) {
      host_.Hold(Host::HeldCompletion{host_.FindResource(context), instance, &host_.main_loop(), complete});
      return PP_OK_COMPLETIONPENDING;
    }
    if (cc.flags & PP_COMPLETIONCALLBACK_FLAG_OPTIONAL) {
      done();
      return PP_OK;
    }
    host_.main_loop().Post([complete] { complete(PP_OK); });
    return PP_OK_COMPLETIONPENDING;
  }

  void Event(const char* name, PP_Instance instance, PP_Resource resource, int32_t width, int32_t height) override {
    Json event = Json::MakeObject();
    event.Set("event", name).Set("instance", instance).Set("graphics", resource);
    event.Set("width", width).Set("height", height);
    host_.Emit(std::move(event));
  }

  void Report(const char* what, PP_Instance instance, const char* detail) override {
    Json event = Json::MakeObject();
    event.Set("event", what).Set("instance", instance).Set("detail", detail);
    host_.Emit(std::move(event));
  }

 private:
  Host& host_;
};

// The context a command names: "graphics", or the one bound to "instance".
PP_Resource ContextForCommand(Host& host, const Json& cmd) {
  if (cmd.Has("graphics")) return static_cast<PP_Resource>(cmd["graphics"].AsInt());
  InstanceRec* rec = host.FindInstance(static_cast<PP_Instance>(cmd["instance"].AsInt()));
  return rec ? rec->bound : 0;
}

bool PictureForCommand(Host& host, const Json& cmd, Json& event, PP_Resource* context, host3d::Picture* picture) {
  *context = ContextForCommand(host, cmd);
  if (!host3d::GetPicture(*context, picture)) {
    event.Set("error", "no 3D context (give a live \"graphics\" or an \"instance\" with one bound)");
    return false;
  }
  if (picture->swaps == 0) {
    event.Set("error", "nothing swapped yet");
    return false;
  }
  return true;
}

void RegisterCommands(Host& host) {
  host.RegisterCommand("dump3d", [&host](const Json& cmd) {
    Json event = Json::MakeObject();
    event.Set("event", "dump3d");
    std::lock_guard<std::recursive_mutex> lock(host.api_mutex());
    PP_Resource context = 0;
    host3d::Picture picture;
    if (PictureForCommand(host, cmd, event, &context, &picture)) {
      FILE* out = _wfopen(Widen(cmd["path"].AsString()).c_str(), L"wb");
      const bool written = out && std::fwrite(picture.rgba.data(), 1, picture.rgba.size(), out) == picture.rgba.size();
      if (out) std::fclose(out);
      if (written) {
        event.Set("graphics", context).Set("seq", picture.swaps).Set("width", picture.width);
        event.Set("height", picture.height).Set("stride", picture.width * 4).Set("format", "RGBA_PREMUL");
        event.Set("path", cmd["path"].AsString());
      } else {
        event.Set("error", "cannot write " + cmd["path"].AsString());
      }
    }
    host.Emit(std::move(event));
  });
  host.RegisterCommand("pixel3d", [&host](const Json& cmd) {
    Json event = Json::MakeObject();
    event.Set("event", "pixel3d");
    std::lock_guard<std::recursive_mutex> lock(host.api_mutex());
    PP_Resource context = 0;
    host3d::Picture picture;
    if (PictureForCommand(host, cmd, event, &context, &picture)) {
      const int64_t x = cmd["x"].AsInt(), y = cmd["y"].AsInt();
      if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
        event.Set("error", "pixel outside the picture");
      } else {
        const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
        Json rgba = Json::MakeArray();
        rgba.Push(p[0]).Push(p[1]).Push(p[2]).Push(p[3]);
        event.Set("seq", picture.swaps).Set("rgba", std::move(rgba));
      }
    }
    host.Emit(std::move(event));
  });
  host.RegisterCommand("lose_context", [&host](const Json& cmd) {
    Json event = Json::MakeObject();
    event.Set("event", "lose_context");
    const PP_Instance instance = static_cast<PP_Instance>(cmd["instance"].AsInt());
    event.Set("instance", instance);
    int lost = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(host.api_mutex());
      lost = host3d::LoseContexts(instance);
    }
    event.Set("contexts", lost);
    if (lost > 0 && host.FindInstance(instance)) {
      auto* client = static_cast<const PPP_Graphics3D_1_0*>(host.PluginInterface(PPP_GRAPHICS_3D_INTERFACE_1_0));
      if (cmd.Has("tell") && !cmd["tell"].AsBool()) client = nullptr;
      event.Set("told", client != nullptr);
      if (client) client->Graphics3DContextLost(instance);
    }
    host.Emit(std::move(event));
  });
}

}  // namespace

void RegisterGraphics3DInterfaces(Host& host) {
  static HostCore3D core(host);
  host3d::Install(&core);
  for (const char* name :
       {PPB_GRAPHICS_3D_INTERFACE_1_0, PPB_OPENGLES2_INTERFACE_1_0, PPB_OPENGLES2_INSTANCEDARRAYS_INTERFACE_1_0,
        PPB_OPENGLES2_FRAMEBUFFERBLIT_INTERFACE_1_0, PPB_OPENGLES2_FRAMEBUFFERMULTISAMPLE_INTERFACE_1_0,
        PPB_OPENGLES2_CHROMIUMENABLEFEATURE_INTERFACE_1_0, PPB_OPENGLES2_CHROMIUMMAPSUB_INTERFACE_1_0,
        PPB_OPENGLES2_QUERY_INTERFACE_1_0, PPB_OPENGLES2_VERTEXARRAYOBJECT_INTERFACE_1_0,
        PPB_OPENGLES2_DRAWBUFFERS_DEV_INTERFACE_1_0}) {
    host.RegisterInterface(name, host3d::GetInterface(name));
  }
  RegisterCommands(host);
}

}  // namespace pphost
