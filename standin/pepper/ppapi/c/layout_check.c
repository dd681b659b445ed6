/* Compile-time layout checks of the C interface, built as C on both widths. */
#include <stddef.h>
#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/pp_graphics_3d.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_module.h"
#include "ppapi/c/pp_point.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_size.h"
#include "ppapi/c/pp_time.h"
#include "ppapi/c/pp_var.h"
#include "ppapi/c/ppb.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_graphics_3d.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/c/ppb_input_event.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_message_loop.h"
#include "ppapi/c/ppb_messaging.h"
#include "ppapi/c/ppb_opengles2.h"
#include "ppapi/c/ppb_var.h"
#include "ppapi/c/ppb_var_array.h"
#include "ppapi/c/ppb_var_dictionary.h"
#include "ppapi/c/ppb_view.h"
#include "ppapi/c/ppp.h"
#include "ppapi/c/ppp_graphics_3d.h"
#include "ppapi/c/ppp_input_event.h"
#include "ppapi/c/ppp_instance.h"
#include "ppapi/c/ppp_message_handler.h"
#include "ppapi/c/ppp_messaging.h"
#include "ppapi/c/dev/ppb_opengles2ext_dev.h"

/* A struct of only function pointers must be N pointer sizes, which checks each table's slot
   count. A mismatch fails the compile, in 32- and 64-bit builds alike. */
#define PP_SLOTS(T, N) _Static_assert(sizeof(struct T) == (N) * sizeof(void (*)(void)), #T " slot count")

/* Each newer interface version has at least as many slots as the one before it, for example View
   6, 8, then 9. */
PP_SLOTS(PPB_Core_1_0, 6);
PP_SLOTS(PPB_Messaging_1_0, 1);
PP_SLOTS(PPB_Messaging_1_2, 3);
PP_SLOTS(PPB_Var_1_0, 4);
PP_SLOTS(PPB_Var_1_1, 4);
PP_SLOTS(PPB_Var_1_2, 6);
PP_SLOTS(PPB_VarDictionary_1_0, 6);
PP_SLOTS(PPB_VarArray_1_0, 5);
PP_SLOTS(PPB_View_1_0, 6);
PP_SLOTS(PPB_View_1_1, 8);
PP_SLOTS(PPB_View_1_2, 9);
PP_SLOTS(PPB_Graphics2D_1_0, 7);
PP_SLOTS(PPB_Graphics2D_1_1, 9);
PP_SLOTS(PPB_Graphics2D_1_2, 10);
PP_SLOTS(PPB_Instance_1_0, 2);
PP_SLOTS(PPB_ImageData_1_0, 7);
PP_SLOTS(PPB_MessageLoop_1_0, 7);
PP_SLOTS(PPB_Graphics3D_1_0, 8);
/* 142 slots. Together with the offset checks below, this puts Viewport at index 141 as the last
   slot and TexImage2D at index 105. */
PP_SLOTS(PPB_OpenGLES2, 142);
PP_SLOTS(PPB_OpenGLES2InstancedArrays_1_0, 3);
PP_SLOTS(PPB_OpenGLES2FramebufferBlit_1_0, 1);
PP_SLOTS(PPB_OpenGLES2FramebufferMultisample_1_0, 1);
PP_SLOTS(PPB_OpenGLES2ChromiumEnableFeature_1_0, 1);
PP_SLOTS(PPB_OpenGLES2ChromiumMapSub_1_0, 4);
PP_SLOTS(PPB_OpenGLES2Query_1_0, 7);
PP_SLOTS(PPB_OpenGLES2VertexArrayObject_1_0, 4);
PP_SLOTS(PPB_OpenGLES2DrawBuffers_Dev_1_0, 1);
PP_SLOTS(PPB_InputEvent_1_0, 7);
PP_SLOTS(PPP_Instance_1_1, 5);
PP_SLOTS(PPP_Instance_1_0, 5);
PP_SLOTS(PPP_Messaging_1_0, 1);
PP_SLOTS(PPP_InputEvent_0_1, 1);
PP_SLOTS(PPP_Graphics3D_1_0, 1);
PP_SLOTS(PPP_MessageHandler_0_2, 3);

/* Four bytes of type, then four of padding, so the value starts at 8 on both widths. */
_Static_assert(offsetof(struct PP_Var, padding) == 4, "PP_Var padding");
_Static_assert(offsetof(struct PP_Var, value) == 8, "PP_Var value");
/* Offsets follow pointer width: on 64-bit, user_data is at 8 and flags at 16; on 32-bit, they are
   at 4 and 8. */
_Static_assert(offsetof(struct PP_CompletionCallback, user_data) == sizeof(void*), "callback user_data");
_Static_assert(offsetof(struct PP_CompletionCallback, flags) == 2 * sizeof(void*), "callback flags");
/* The 8-byte point comes first, so the size starts at 8. */
_Static_assert(offsetof(struct PP_Rect, size) == 8, "PP_Rect size");
_Static_assert(offsetof(struct PP_ImageDataDesc, stride) == 12, "PP_ImageDataDesc stride");
/* GLintptr must match a pointer's width so that GL offsets and sizes can carry addresses. */
_Static_assert(sizeof(GLintptr) == sizeof(void*), "GLintptr width");
_Static_assert(offsetof(struct PPB_OpenGLES2, Viewport) == 141 * sizeof(void*), "last GLES2 slot");
_Static_assert(offsetof(struct PPB_OpenGLES2, TexImage2D) == 105 * sizeof(void*), "GLES2 slot 105");
/* The named slot indexes pin the position of the entries the host calls by name. */
_Static_assert(offsetof(struct PPB_Graphics2D_1_2, Flush) == 6 * sizeof(void*), "Flush slot");
_Static_assert(offsetof(struct PPB_View_1_2, GetDeviceScale) == 6 * sizeof(void*), "GetDeviceScale slot");
_Static_assert(offsetof(struct PPB_Core_1_0, CallOnMainThread) == 4 * sizeof(void*), "CallOnMainThread slot");
