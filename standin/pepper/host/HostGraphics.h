// Resources of the 2D presentation, shared by the host's sources.
#pragma once
#include <deque>
#include <memory>
#include <vector>

#include "Host.h"
#include "ppapi/c/pp_point.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/ppb_image_data.h"

namespace pphost {

struct ImageResource : Resource {
  explicit ImageResource(PP_Instance i) : Resource(Kind::ImageData, i) {}
  PP_ImageDataFormat format = PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;  // stays mapped for the resource's life
};

// One presented picture, kept for the tests.
struct Frame {
  uint64_t seq = 0;
  int32_t width = 0, height = 0;
  PP_ImageDataFormat format = PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  std::vector<uint8_t> pixels;  // width * 4 bytes a row
  uint32_t checksum = 0;
};

struct Graphics2DResource : Resource {
  explicit Graphics2DResource(PP_Instance i) : Resource(Kind::Graphics2D, i) {}
  bool Bindable() const override { return true; }
  struct Op {
    enum Type { Paint, Scroll, Replace } type;
    std::shared_ptr<ImageResource> image;
    PP_Rect src;    // image rectangle (Paint/Replace) or clip (Scroll)
    PP_Point dest;  // top-left in the context (Paint/Replace) or amount (Scroll)
  };
  Frame& Present(PP_ImageDataFormat native, size_t keep);
  void ScrollPixels(const PP_Rect& clip, const PP_Point& amount);

  int32_t width = 0, height = 0;
  bool opaque = false;
  float scale = 1.0f;
  PP_ImageDataFormat format = PP_IMAGEDATAFORMAT_BGRA_PREMUL;  // the host's native one at creation
  std::vector<uint8_t> pixels;
  std::vector<Op> ops;  // queued until Flush
  bool flush_pending = false;
  uint64_t flushes = 0;
  std::deque<Frame> frames;
};

struct ViewResource : Resource {
  explicit ViewResource(PP_Instance i) : Resource(Kind::View, i) {}
  PP_Rect rect = PP_MakeRectFromXYWH(0, 0, 0, 0);
  PP_Rect clip = PP_MakeRectFromXYWH(0, 0, 0, 0);
  float device_scale = 1.0f, css_scale = 1.0f;
  bool fullscreen = false, visible = true, page_visible = true;
  PP_Point scroll = PP_MakePoint(0, 0);
};

}  // namespace pphost
