/*
 * Declares three versions of the host's 2D drawing table, each fetched by name through the
 * interface getter. Create makes a context, and image data is queued onto it. Flush then commits
 * the queued work and takes a completion callback. Each newer struct keeps the older one's slots
 * in the same order and adds new ones at the end: 1.1 adds SetScale and GetScale, and 1.2 adds
 * SetLayerTransform.
 */
#ifndef PPAPI_C_PPB_GRAPHICS_2D_H_
#define PPAPI_C_PPB_GRAPHICS_2D_H_
#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_point.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_size.h"

#define PPB_GRAPHICS_2D_INTERFACE_1_0 "PPB_Graphics2D;1.0"
#define PPB_GRAPHICS_2D_INTERFACE_1_1 "PPB_Graphics2D;1.1"
#define PPB_GRAPHICS_2D_INTERFACE_1_2 "PPB_Graphics2D;1.2"
/* The unversioned name is the 1.2 string, so a table fetched with PPB_GRAPHICS_2D_INTERFACE is
   read as PPB_Graphics2D_1_2. Reading it through an older struct only loses the trailing slots. */
#define PPB_GRAPHICS_2D_INTERFACE PPB_GRAPHICS_2D_INTERFACE_1_2

/* Paint, Scroll and ReplaceContents are queued; Flush takes the pixels. */
struct PPB_Graphics2D_1_2 {
  /* size is passed by pointer, and is_always_opaque is given only here. Describe reads both back
     through its out-parameters. */
  PP_Resource (*Create)(PP_Instance instance, const struct PP_Size* size, PP_Bool is_always_opaque);
  PP_Bool (*IsGraphics2D)(PP_Resource resource);
  PP_Bool (*Describe)(PP_Resource graphics_2d, struct PP_Size* size, PP_Bool* is_always_opaque);
  void (*PaintImageData)(PP_Resource graphics_2d, PP_Resource image_data,
                         const struct PP_Point* top_left, const struct PP_Rect* src_rect);
  void (*Scroll)(PP_Resource graphics_2d, const struct PP_Rect* clip_rect,
                 const struct PP_Point* amount);
  void (*ReplaceContents)(PP_Resource graphics_2d, PP_Resource image_data);
  /* Flush returns an int32_t result code as well as taking the callback, so the caller handles
     both the immediate return and the later callback. */
  int32_t (*Flush)(PP_Resource graphics_2d, struct PP_CompletionCallback callback);
  PP_Bool (*SetScale)(PP_Resource resource, float scale);
  float (*GetScale)(PP_Resource resource);
  PP_Bool (*SetLayerTransform)(PP_Resource resource, float scale, const struct PP_Point* origin,
                               const struct PP_Point* translate);
};
typedef struct PPB_Graphics2D_1_2 PPB_Graphics2D;

/* The 1.1 table is the 1.2 table without SetLayerTransform, leaving nine slots in the same order. */
struct PPB_Graphics2D_1_1 {
  PP_Resource (*Create)(PP_Instance instance, const struct PP_Size* size, PP_Bool is_always_opaque);
  PP_Bool (*IsGraphics2D)(PP_Resource resource);
  PP_Bool (*Describe)(PP_Resource graphics_2d, struct PP_Size* size, PP_Bool* is_always_opaque);
  void (*PaintImageData)(PP_Resource graphics_2d, PP_Resource image_data,
                         const struct PP_Point* top_left, const struct PP_Rect* src_rect);
  void (*Scroll)(PP_Resource graphics_2d, const struct PP_Rect* clip_rect,
                 const struct PP_Point* amount);
  void (*ReplaceContents)(PP_Resource graphics_2d, PP_Resource image_data);
  int32_t (*Flush)(PP_Resource graphics_2d, struct PP_CompletionCallback callback);
  PP_Bool (*SetScale)(PP_Resource resource, float scale);
  float (*GetScale)(PP_Resource resource);
};

/* The 1.0 table stops after Flush at seven slots, so scaling is reachable only through the 1.1 or
   1.2 names. */
struct PPB_Graphics2D_1_0 {
  PP_Resource (*Create)(PP_Instance instance, const struct PP_Size* size, PP_Bool is_always_opaque);
  PP_Bool (*IsGraphics2D)(PP_Resource resource);
  PP_Bool (*Describe)(PP_Resource graphics_2d, struct PP_Size* size, PP_Bool* is_always_opaque);
  void (*PaintImageData)(PP_Resource graphics_2d, PP_Resource image_data,
                         const struct PP_Point* top_left, const struct PP_Rect* src_rect);
  void (*Scroll)(PP_Resource graphics_2d, const struct PP_Rect* clip_rect,
                 const struct PP_Point* amount);
  void (*ReplaceContents)(PP_Resource graphics_2d, PP_Resource image_data);
  int32_t (*Flush)(PP_Resource graphics_2d, struct PP_CompletionCallback callback);
};
#endif
