// PlavexGLTest.dll: a test build of the plug-in whose instances keep the
// OpenGL ES 2 drawing mode on. The shipped module's instances switch it off in
// Init; these skip only that step and are otherwise the plug-in's own code,
// frame channel included. They draw in 2D when the host withholds the OpenGL
// interfaces. The page message {"command": "copyCounts"} is answered with how
// often each frame copy was allocated ({"command": "copyCounts", "rgb", "crop", "yuv"}).
#include "MediaPlayerFactory.h"
#include "WinMediaPlayerImp.h"
#include "ppapi/cpp/var_dictionary.h"

namespace {

class GLTestInstance : public WinMediaPlayerInstanceImp {
public:
    using WinMediaPlayerInstanceImp::WinMediaPlayerInstanceImp;
    bool Init(uint32_t argc, const char* argn[], const char* argv[]) override {
        return MediaPlayerInstance::Init(argc, argn, argv);
    }
    void HandleMessage(const pp::Var& message) override {
        if (!message.is_dictionary() || ReadStringKey(pp::VarDictionary(message), "command") != "copyCounts") {
            WinMediaPlayerInstanceImp::HandleMessage(message);
            return;
        }
        pp::VarDictionary counts;
        counts.Set(pp::Var("command"), pp::Var("copyCounts"));
        counts.Set(pp::Var("rgb"), pp::Var(rgb_frame_.allocations.load()));
        counts.Set(pp::Var("crop"), pp::Var(crop_frame_.allocations.load()));
        counts.Set(pp::Var("yuv"), pp::Var(yuv_frame_.allocations.load()));
        PostMessage(counts);
    }
};

class GLTestModule : public MediaPlayerModule {
public:
    pp::Instance* CreateInstance(PP_Instance instance) override { return new GLTestInstance(instance); }
};

}  // namespace

namespace pp {
Module* CreateModule() { return new GLTestModule(); }
}  // namespace pp
