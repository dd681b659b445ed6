/*
 * Declares the callbacks a plug-in supplies for message handling. Each callback gets back the
 * user_data pointer the plug-in gave at registration. Messages arrive by const pointer, and a
 * blocking message is answered by filling *response.
 */
#ifndef PPAPI_C_PPP_MESSAGE_HANDLER_H_
#define PPAPI_C_PPP_MESSAGE_HANDLER_H_
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_var.h"

/* Plug-in-owned table handed to PPB_Messaging;1.2 RegisterMessageHandler. */
struct PPP_MessageHandler_0_2 {
  void (*HandleMessage)(PP_Instance instance, void* user_data, const struct PP_Var* message);
  void (*HandleBlockingMessage)(PP_Instance instance, void* user_data, const struct PP_Var* message,
                                struct PP_Var* response);
  void (*Destroy)(PP_Instance instance, void* user_data);
};
typedef struct PPP_MessageHandler_0_2 PPP_MessageHandler;
#endif
