#ifndef PPAPI_C_PPB_H_
#define PPAPI_C_PPB_H_
/* The host's interface getter: NULL when the host lacks the interface. */
typedef const void* (*PPB_GetInterface)(const char* interface_name);
#endif
