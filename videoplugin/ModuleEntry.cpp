// The plug-in's module factory, called once by the Pepper wrapper's module entry.
#include "MediaPlayerFactory.h"

namespace pp {
Module* CreateModule() { return new MediaPlayerModule(); }
}  // namespace pp
