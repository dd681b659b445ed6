#ifndef PPAPI_C_PPP_MESSAGING_H_
#define PPAPI_C_PPP_MESSAGING_H_
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_var.h"

#define PPP_MESSAGING_INTERFACE_1_0 "PPP_Messaging;1.0"
#define PPP_MESSAGING_INTERFACE PPP_MESSAGING_INTERFACE_1_0

struct PPP_Messaging_1_0 {
  /* The host hands one reference over with message; the plug-in releases it. */
  void (*HandleMessage)(PP_Instance instance, struct PP_Var message);
};
typedef struct PPP_Messaging_1_0 PPP_Messaging;
#endif
