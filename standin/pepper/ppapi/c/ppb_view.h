/*
 * Declares the host table for querying a view resource in three versions, each fetched by its
 * interface string. A plug-in calls the function pointers with the view resource it was handed.
 * Each older table is a leading prefix of the next: 1.0 has six slots, 1.1 appends the two scale
 * getters, and 1.2 appends the scroll offset.
 */
#ifndef PPAPI_C_PPB_VIEW_H_
#define PPAPI_C_PPB_VIEW_H_
#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_point.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/pp_resource.h"

#define PPB_VIEW_INTERFACE_1_0 "PPB_View;1.0"
#define PPB_VIEW_INTERFACE_1_1 "PPB_View;1.1"
#define PPB_VIEW_INTERFACE_1_2 "PPB_View;1.2"
/* Code that asks for the unversioned name receives the PPB_View_1_2 layout. A caller that must
   also run on older hosts can ask for the 1.1 or 1.0 name instead. */
#define PPB_VIEW_INTERFACE PPB_VIEW_INTERFACE_1_2

/* Rectangles in device-independent pixels. */
struct PPB_View_1_2 {
  PP_Bool (*IsView)(PP_Resource resource);
  PP_Bool (*GetRect)(PP_Resource resource, struct PP_Rect* rect);
  PP_Bool (*IsFullscreen)(PP_Resource resource);
  PP_Bool (*IsVisible)(PP_Resource resource);
  PP_Bool (*IsPageVisible)(PP_Resource resource);
  PP_Bool (*GetClipRect)(PP_Resource resource, struct PP_Rect* clip);
  /* These two return a float directly rather than a PP_Bool with an out-parameter. */
  float (*GetDeviceScale)(PP_Resource resource);
  float (*GetCSSScale)(PP_Resource resource);
  /* This is the only slot 1.2 adds, and it is the last one, so the first eight slots line up with
     PPB_View_1_1. */
  PP_Bool (*GetScrollOffset)(PP_Resource resource, struct PP_Point* offset);
};
typedef struct PPB_View_1_2 PPB_View;

struct PPB_View_1_1 {
  PP_Bool (*IsView)(PP_Resource resource);
  PP_Bool (*GetRect)(PP_Resource resource, struct PP_Rect* rect);
  PP_Bool (*IsFullscreen)(PP_Resource resource);
  PP_Bool (*IsVisible)(PP_Resource resource);
  PP_Bool (*IsPageVisible)(PP_Resource resource);
  PP_Bool (*GetClipRect)(PP_Resource resource, struct PP_Rect* clip);
  float (*GetDeviceScale)(PP_Resource resource);
  float (*GetCSSScale)(PP_Resource resource);
};

/* These are the same six leading slots as the newer versions, so a 1.1 or 1.2 table can be read
   through this layout. */
struct PPB_View_1_0 {
  PP_Bool (*IsView)(PP_Resource resource);
  PP_Bool (*GetRect)(PP_Resource resource, struct PP_Rect* rect);
  PP_Bool (*IsFullscreen)(PP_Resource resource);
  PP_Bool (*IsVisible)(PP_Resource resource);
  PP_Bool (*IsPageVisible)(PP_Resource resource);
  PP_Bool (*GetClipRect)(PP_Resource resource, struct PP_Rect* clip);
};
#endif
