// MediaPlayerModule: the plug-in's module, one per process; owns the log file.
#pragma once

#include "ppapi/cpp/module.h"

class MediaPlayerModule : public pp::Module {
public:
    MediaPlayerModule();
    ~MediaPlayerModule() override;
    bool Init() override { return true; }
    pp::Instance* CreateInstance(PP_Instance instance) override;
};
