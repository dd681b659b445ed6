// Registration point of the 3D interfaces: "PPB_Graphics3D;1.0",
// "PPB_OpenGLES2;1.0" and its extensions register here once they exist.
#include "Host.h"

namespace pphost {

void RegisterGraphics3DInterfaces(Host& host) { (void)host; }

}  // namespace pphost
