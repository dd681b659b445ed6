/*
 * Declares the host's pixel-buffer table and its descriptor. Create allocates an image in one of
 * two formats, Describe fills a PP_ImageDataDesc, and Map exposes the bytes until Unmap.
 */
#ifndef PPAPI_C_PPB_IMAGE_DATA_H_
#define PPAPI_C_PPB_IMAGE_DATA_H_
#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_size.h"
#include "ppapi/c/pp_stdint.h"

/* Byte order from the lowest address; colours premultiplied by alpha. */
typedef enum {
  PP_IMAGEDATAFORMAT_BGRA_PREMUL,
  PP_IMAGEDATAFORMAT_RGBA_PREMUL,
  PP_IMAGEDATAFORMAT_LAST = PP_IMAGEDATAFORMAT_RGBA_PREMUL
} PP_ImageDataFormat;
PP_COMPILE_ASSERT_ENUM_SIZE_IN_BYTES(PP_ImageDataFormat, 4);

struct PP_ImageDataDesc {
  PP_ImageDataFormat format;
  struct PP_Size size;
  /* Pixel (x, y) starts y*stride + x*4 bytes from the Map pointer. For example, with stride 48,
     pixel (2, 3) is at 3*48 + 2*4 = 152. */
  int32_t stride; /* bytes per row */
};
/* The 4-byte format and the 4-byte stride leave 8 of the 16 bytes for PP_Size. */
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_ImageDataDesc, 16);

#define PPB_IMAGEDATA_INTERFACE_1_0 "PPB_ImageData;1.0"
#define PPB_IMAGEDATA_INTERFACE PPB_IMAGEDATA_INTERFACE_1_0

struct PPB_ImageData_1_0 {
  PP_ImageDataFormat (*GetNativeImageDataFormat)(void);
  PP_Bool (*IsImageDataFormatSupported)(PP_ImageDataFormat format);
  PP_Resource (*Create)(PP_Instance instance, PP_ImageDataFormat format, const struct PP_Size* size,
                        PP_Bool init_to_zero);
  PP_Bool (*IsImageData)(PP_Resource image_data);
  PP_Bool (*Describe)(PP_Resource image_data, struct PP_ImageDataDesc* desc);
  void* (*Map)(PP_Resource image_data);
  void (*Unmap)(PP_Resource image_data);
};
typedef struct PPB_ImageData_1_0 PPB_ImageData;
#endif
