// PlavexGLTest.dll: a test build of the plug-in whose instances keep the
// OpenGL ES 2 drawing mode on. The shipped module's instances switch it off in
// Init; these skip only that step and are otherwise the plug-in's own code,
// frame channel included.
#include "MediaPlayerFactory.h"
#include "WinMediaPlayerImp.h"

namespace {

class GLTestInstance : public WinMediaPlayerInstanceImp {
public:
    using WinMediaPlayerInstanceImp::WinMediaPlayerInstanceImp;
    bool Init(uint32_t argc, const char* argn[], const char* argv[]) override {
        return MediaPlayerInstance::Init(argc, argn, argv);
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
