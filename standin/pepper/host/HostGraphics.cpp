// 2D presentation: PPB_ImageData;1.0, PPB_Graphics2D 1.0-1.2, PPB_Instance;1.0
// and PPB_View 1.0-1.2, plus the commands that read painted frames back.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Host.h"
#include "HostGraphics.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_view.h"

namespace pphost {
namespace {

// Largest image or context: 16384 pixels a side and 256 MiB.
constexpr int32_t kMaxSide = 16384;
// Caps the pixel buffer at 268,435,456 bytes, which limits area and not just side length. For
// example, 16384 x 16384 x 4 is 1 GiB and fails, while 8192 x 8192 x 4 is exactly the cap and
// passes.
constexpr int64_t kMaxBytes = 256ll << 20;

// Rejects a null size, a side of zero or less, a side over 16384, and a 4-byte-per-pixel buffer
// over the cap. The product is taken in 64 bits so it cannot wrap; for example, 10000 x 7000 x 4 =
// 280,000,000 bytes is rejected.
bool SizeOk(const PP_Size* size) {
  return size && size->width > 0 && size->height > 0 && size->width <= kMaxSide && size->height <= kMaxSide &&
         int64_t{size->width} * size->height * 4 <= kMaxBytes;
}

// Any value other than RGBA_PREMUL is reported as "BGRA_PREMUL". Only these two formats can reach
// here, because creation accepts no others.
const char* FormatName(PP_ImageDataFormat f) { return f == PP_IMAGEDATAFORMAT_RGBA_PREMUL ? "RGBA_PREMUL" : "BGRA_PREMUL"; }

// A cheap 32-bit digest of a frame, eight bytes a step, to tell frames apart.
uint32_t Digest(const std::vector<uint8_t>& data) {
  // Seeding with the length makes buffers of different sizes start from different states. Matching
  // digests suggest equal pixels but do not prove it.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ data.size();
  size_t i = 0;
  // memcpy reads each 8-byte word without needing it to be aligned. Each word is xored in,
  // multiplied, then shifted and xored so high bits feed back into low ones.
  for (; i + 8 <= data.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, &data[i], 8);
    h = (h ^ w) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  // Frame sizes are multiples of 4, so this tail is either empty or 4 bytes, for example when
  // width x height is odd.
  for (; i < data.size(); ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  // Folds the high 32 bits into the low 32 so the whole 64-bit state affects the result.
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// ---- PPB_ImageData;1.0 ----

PP_ImageDataFormat NativeFormat() {
  // Returns the host's current native format, which Load can set from a command's "format" field.
  Host::Get().CheckThread("PPB_ImageData.GetNativeImageDataFormat");
  return Host::Get().native_format();
}

// Only the two premultiplied formats count as supported. There is no thread check, so this answers
// on any thread.
PP_Bool FormatSupported(PP_ImageDataFormat format) {
  return format == PP_IMAGEDATAFORMAT_BGRA_PREMUL || format == PP_IMAGEDATAFORMAT_RGBA_PREMUL ? PP_TRUE : PP_FALSE;
}

// Returns 0 for a bad instance, an unsupported format or a size SizeOk rejects. The trailing
// init_to_zero flag is ignored because the pixels are zeroed in every case.
PP_Resource ImageCreate(PP_Instance instance, PP_ImageDataFormat format, const PP_Size* size, PP_Bool) {
  Host& host = Host::Get();
  host.CheckThread("PPB_ImageData.Create");
  if (!host.CheckInstance(instance, "PPB_ImageData.Create")) return 0;
  if (!FormatSupported(format) || !SizeOk(size)) return 0;
  auto image = std::make_shared<ImageResource>(instance);
  image->format = format;
  image->width = size->width;
  image->height = size->height;
  // Rows are packed with no padding; the stride is at most 65536 bytes, which fits in int32.
  image->stride = size->width * 4;
  // Always zeroed: an image never shows earlier memory.
  image->pixels.assign(static_cast<size_t>(image->stride) * image->height, 0);
  return host.AddResource(image);
}

PP_Bool ImageIs(PP_Resource resource) {
  return Host::Get().PeekResource<ImageResource>(resource, Kind::ImageData) ? PP_TRUE : PP_FALSE;
}

// The description is zeroed before the lookup, so a failed call still leaves a fully zeroed struct
// behind.
PP_Bool ImageDescribe(PP_Resource resource, PP_ImageDataDesc* desc) {
  Host& host = Host::Get();
  host.CheckThread("PPB_ImageData.Describe");
  if (!desc) return PP_FALSE;
  std::memset(desc, 0, sizeof *desc);
  auto image = host.UseResource<ImageResource>(resource, Kind::ImageData, "PPB_ImageData.Describe");
  if (!image) return PP_FALSE;
  desc->format = image->format;
  desc->size.width = image->width;
  desc->size.height = image->height;
  desc->stride = image->stride;
  return PP_TRUE;
}

// Returns the vector's own buffer. That vector is never resized after creation, so each Map of one
// image returns the same pointer for as long as the resource lives.
void* ImageMap(PP_Resource resource) {
  Host& host = Host::Get();
  host.CheckThread("PPB_ImageData.Map");
  auto image = host.UseResource<ImageResource>(resource, Kind::ImageData, "PPB_ImageData.Map");
  return image ? image->pixels.data() : nullptr;
}

void ImageUnmap(PP_Resource resource) {
  // Only validates the id; nothing is unmapped, because the buffer stays reachable.
  Host::Get().UseResource<ImageResource>(resource, Kind::ImageData, "PPB_ImageData.Unmap");
}

// Entries follow the member order of PPB_ImageData_1_0.
const PPB_ImageData_1_0 image_data_1_0 = {&NativeFormat, &FormatSupported, &ImageCreate, &ImageIs,
                                          &ImageDescribe, &ImageMap, &ImageUnmap};

// ---- PPB_Graphics2D ----

std::shared_ptr<Graphics2DResource> UseG2D(PP_Resource id, const char* function) {
  return Host::Get().UseResource<Graphics2DResource>(id, Kind::Graphics2D, function);
}

// The context stores the native format in effect at creation, and a later Load format change does
// not alter it. The opaque flag is only stored and reported back by Describe.
PP_Resource G2DCreate(PP_Instance instance, const PP_Size* size, PP_Bool is_always_opaque) {
  Host& host = Host::Get();
  host.CheckThread("PPB_Graphics2D.Create");
  if (!host.CheckInstance(instance, "PPB_Graphics2D.Create")) return 0;
  if (!SizeOk(size)) return 0;
  auto g = std::make_shared<Graphics2DResource>(instance);
  g->width = size->width;
  g->height = size->height;
  g->opaque = is_always_opaque == PP_TRUE;
  g->format = host.native_format();
  // Cannot overflow, because SizeOk already bounded width x height x 4.
  g->pixels.assign(static_cast<size_t>(g->width) * g->height * 4, 0);
  return host.AddResource(g);
}

PP_Bool G2DIs(PP_Resource resource) {
  return Host::Get().PeekResource<Graphics2DResource>(resource, Kind::Graphics2D) ? PP_TRUE : PP_FALSE;
}

PP_Bool G2DDescribe(PP_Resource resource, PP_Size* size, PP_Bool* opaque) {
  Host::Get().CheckThread("PPB_Graphics2D.Describe");
  auto g = UseG2D(resource, "PPB_Graphics2D.Describe");
  // Outputs are cleared before the result is known, so a failed call leaves a zero size and
  // PP_FALSE.
  if (size) size->width = size->height = 0;
  if (opaque) *opaque = PP_FALSE;
  if (!g) return PP_FALSE;
  if (size) {
    size->width = g->width;
    size->height = g->height;
  }
  if (opaque) *opaque = g->opaque ? PP_TRUE : PP_FALSE;
  return PP_TRUE;
}

// Validates and queues a Paint op; no pixels are copied until Flush runs Present. The op holds a
// shared_ptr to the image, so the image outlives its release until then, and writes to the mapped
// buffer before Flush still appear in the frame.
void G2DPaint(PP_Resource resource, PP_Resource image_id, const PP_Point* top_left, const PP_Rect* src_rect) {
  Host& host = Host::Get();
  host.CheckThread("PPB_Graphics2D.PaintImageData");
  std::lock_guard<std::recursive_mutex> lock(host.api_mutex());
  auto g = UseG2D(resource, "PPB_Graphics2D.PaintImageData");
  auto image = host.UseResource<ImageResource>(image_id, Kind::ImageData, "PPB_Graphics2D.PaintImageData");
  if (!g || !image) return;
  if (!top_left) {
    host.Misuse("null argument", "PPB_Graphics2D.PaintImageData top_left");
    return;
  }
  // A null source rectangle means the whole image.
  PP_Rect src = src_rect ? *src_rect : PP_MakeRectFromXYWH(0, 0, image->width, image->height);
  // Right and bottom edges are summed in 64 bits so large coordinates cannot wrap past the bounds
  // checks.
  int64_t src_right = int64_t{src.point.x} + src.size.width, src_bottom = int64_t{src.point.y} + src.size.height;
  if (src.point.x < 0 || src.point.y < 0 || src.size.width < 0 || src.size.height < 0 || src_right > image->width ||
      src_bottom > image->height) {
    host.Misuse("source rectangle outside the image", "PPB_Graphics2D.PaintImageData");
    return;
  }
  // top_left places the image's origin, not the rectangle's. For example, top_left (10,20) with a
  // source at (5,5) of size 4x4 writes context pixels (15,25) through (18,28).
  int64_t dx = int64_t{top_left->x} + src.point.x, dy = int64_t{top_left->y} + src.point.y;
  // Nothing is clipped: the whole paint is dropped if any of it falls outside the context.
  if (dx < 0 || dy < 0 || dx + src.size.width > g->width || dy + src.size.height > g->height) {
    host.Misuse("painted area outside the context", "PPB_Graphics2D.PaintImageData");
    return;
  }
  Graphics2DResource::Op op;
  op.type = Graphics2DResource::Op::Paint;
  op.image = image;
  op.src = src;
  op.dest = PP_MakePoint(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
  g->ops.push_back(op);
}

// The clip is stored without checks, because ScrollPixels clamps it to the context. A null clip
// means the whole context, and a null amount drops the call without a report.
void G2DScroll(PP_Resource resource, const PP_Rect* clip, const PP_Point* amount) {
  Host& host = Host::Get();
  host.CheckThread("PPB_Graphics2D.Scroll");
  std::lock_guard<std::recursive_mutex> lock(host.api_mutex());
  auto g = UseG2D(resource, "PPB_Graphics2D.Scroll");
  if (!g || !amount) return;
  Graphics2DResource::Op op;
  op.type = Graphics2DResource::Op::Scroll;
  op.src = clip ? *clip : PP_MakeRectFromXYWH(0, 0, g->width, g->height);
  op.dest = *amount;
  g->ops.push_back(op);
}

// The image must match the context exactly. The op is then a full-image copy to the origin, and
// any format swap is handled in Present.
void G2DReplace(PP_Resource resource, PP_Resource image_id) {
  Host& host = Host::Get();
  host.CheckThread("PPB_Graphics2D.ReplaceContents");
  std::lock_guard<std::recursive_mutex> lock(host.api_mutex());
  auto g = UseG2D(resource, "PPB_Graphics2D.ReplaceContents");
  auto image = host.UseResource<ImageResource>(image_id, Kind::ImageData, "PPB_Graphics2D.ReplaceContents");
  if (!g || !image) return;
  if (image->width != g->width || image->height != g->height) {
    host.Misuse("image size differs from the context", "PPB_Graphics2D.ReplaceContents");
    return;
  }
  Graphics2DResource::Op op;
  op.type = Graphics2DResource::Op::Replace;
  op.image = image;
  op.src = PP_MakeRectFromXYWH(0, 0, image->width, image->height);
  op.dest = PP_MakePoint(0, 0);
  g->ops.push_back(op);
}

// Checks run in this order: a bad resource, a null callback on the main thread, and an earlier
// flush still pending. Then NextFlushMode picks refuse, hold or normal for this flush.
int32_t G2DFlush(PP_Resource resource, PP_CompletionCallback cc) {
  Host& host = Host::Get();
  host.CheckThread("PPB_Graphics2D.Flush");
  std::lock_guard<std::recursive_mutex> lock(host.api_mutex());
  auto g = UseG2D(resource, "PPB_Graphics2D.Flush");
  if (!g) return PP_ERROR_BADRESOURCE;
  if (!cc.func && host.IsMainThread()) return PP_ERROR_BADARGUMENT;
  if (g->flush_pending) {
    host.Misuse("Flush while an earlier Flush is pending", "PPB_Graphics2D.Flush " + std::to_string(resource));
    return PP_ERROR_INPROGRESS;
  }
  // A refused flush returns before Present, so its queued ops stay queued for the next flush and
  // flush_pending is not set.
  Host::FlushMode mode = host.NextFlushMode();
  Json event = Json::MakeObject();
  event.Set("event", "flush").Set("instance", g->instance).Set("graphics", resource);
  if (mode == Host::FlushMode::Refuse) {
    const Host::FlushControl& control = host.flush_control();
    int32_t code = control.refuse_code;
    event.Set("state", "refused").Set("result", code);
    host.Emit(std::move(event));
    return control.refuse_via_callback ? host.CompleteLater(cc, code, "PPB_Graphics2D.Flush") : code;
  }
  // Applies every queued op and records a frame. The reference is used only until the deque next
  // changes.
  Frame& frame = g->Present(host.native_format(), host.frames_to_keep());
  bool bound = false;
  // Reports whether this context is the instance's bound device right now. An unbound context is
  // still presented and still gets a frame.
  if (InstanceRec* rec = host.FindInstance(g->instance)) bound = rec->bound == resource;
  event.Set("seq", static_cast<int64_t>(frame.seq)).Set("width", frame.width).Set("height", frame.height);
  event.Set("format", FormatName(frame.format)).Set("scale", static_cast<double>(g->scale)).Set("bound", bound);
  event.Set("checksum", static_cast<int64_t>(frame.checksum));
  // Hold needs a callback; with a null callback the flush is reported as done.
  bool hold = mode == Host::FlushMode::Hold && cc.func;
  event.Set("state", hold ? "held" : "done");
  host.Emit(std::move(event));

  // Capturing a weak_ptr means a pending completion does not keep the context alive.
  std::weak_ptr<Graphics2DResource> weak = g;
  // A context released meanwhile completes with PP_ERROR_ABORTED.
  auto complete = [&host, weak, cc](int32_t result) {
    if (auto live = weak.lock()) {
      std::lock_guard<std::recursive_mutex> inner(host.api_mutex());
      live->flush_pending = false;
    } else {
      result = PP_ERROR_ABORTED;
    }
    host.RunCallback(cc, result);
  };
  // The completion is parked with the host and runs only when the host releases it, or when
  // AbortHeld runs at instance destruction.
  if (hold) {
    Loop* loop = Host::CurrentLoop();
    if (!loop) {
      host.Misuse("required callback on a thread without a message loop", "PPB_Graphics2D.Flush");
      return PP_ERROR_NO_MESSAGE_LOOP;
    }
    g->flush_pending = true;
    host.Hold(Host::HeldCompletion{g, g->instance, loop, complete});
    return PP_OK_COMPLETIONPENDING;
  }
  // With no callback, or an optional one, Flush completes synchronously with PP_OK and
  // flush_pending stays false.
  if (!cc.func || (cc.flags & PP_COMPLETIONCALLBACK_FLAG_OPTIONAL)) return PP_OK;
  // A required callback needs a message loop on the calling thread. By this point the frame has
  // already been presented and its event emitted.
  Loop* loop = Host::CurrentLoop();
  if (!loop) {
    host.Misuse("required callback on a thread without a message loop", "PPB_Graphics2D.Flush");
    return PP_ERROR_NO_MESSAGE_LOOP;
  }
  g->flush_pending = true;
  // The callback runs later on this thread's loop, never inside Flush itself.
  loop->Post([complete] { complete(PP_OK); });
  return PP_OK_COMPLETIONPENDING;
}

// !(scale > 0) also rejects NaN. The scale is only stored and reported in flush events; pixels are
// unaffected.
PP_Bool G2DSetScale(PP_Resource resource, float scale) {
  Host::Get().CheckThread("PPB_Graphics2D.SetScale");
  std::lock_guard<std::recursive_mutex> lock(Host::Get().api_mutex());
  auto g = UseG2D(resource, "PPB_Graphics2D.SetScale");
  if (!g || !(scale > 0)) return PP_FALSE;
  g->scale = scale;
  return PP_TRUE;
}

float G2DGetScale(PP_Resource resource) {
  Host::Get().CheckThread("PPB_Graphics2D.GetScale");
  std::lock_guard<std::recursive_mutex> lock(Host::Get().api_mutex());
  auto g = UseG2D(resource, "PPB_Graphics2D.GetScale");
  // Returns 0.0f for a bad resource.
  return g ? g->scale : 0.0f;
}

// Only the resource and the scale are checked; the origin and translation are ignored and nothing
// is stored.
PP_Bool G2DSetLayerTransform(PP_Resource resource, float scale, const PP_Point*, const PP_Point*) {
  Host::Get().CheckThread("PPB_Graphics2D.SetLayerTransform");
  auto g = UseG2D(resource, "PPB_Graphics2D.SetLayerTransform");
  return g && scale > 0 ? PP_TRUE : PP_FALSE;
}

// Each newer version repeats the older table and adds entries after it.
const PPB_Graphics2D_1_0 g2d_1_0 = {&G2DCreate, &G2DIs, &G2DDescribe, &G2DPaint, &G2DScroll, &G2DReplace, &G2DFlush};
const PPB_Graphics2D_1_1 g2d_1_1 = {&G2DCreate,  &G2DIs, &G2DDescribe, &G2DPaint,   &G2DScroll,
                                    &G2DReplace, &G2DFlush, &G2DSetScale, &G2DGetScale};
const PPB_Graphics2D_1_2 g2d_1_2 = {&G2DCreate, &G2DIs,       &G2DDescribe, &G2DPaint,   &G2DScroll,
                                    &G2DReplace, &G2DFlush,   &G2DSetScale, &G2DGetScale, &G2DSetLayerTransform};

// ---- PPB_Instance;1.0 ----

PP_Bool BindGraphics(PP_Instance instance, PP_Resource device) {
  // Binding takes a host reference on the new device and releases the previous one, so the bound
  // context stays alive even if the plug-in drops its own reference.
  Host& host = Host::Get();
  host.CheckThread("PPB_Instance.BindGraphics");
  std::lock_guard<std::recursive_mutex> lock(host.api_mutex());
  if (!host.CheckInstance(instance, "PPB_Instance.BindGraphics")) return PP_FALSE;
  InstanceRec* rec = host.FindInstance(instance);
  Json event = Json::MakeObject();
  event.Set("event", "bind").Set("instance", instance).Set("device", device);
  // A refusal is consulted only for a non-zero device, so unbinding is never refused.
  if (device != 0 && host.TakeBindRefusal()) {
    event.Set("refused", true);
    host.Emit(std::move(event));
    return PP_FALSE;
  }
  // Device 0 unbinds and releases the reference the earlier bind took.
  if (device == 0) {
    PP_Resource old = rec->bound;
    rec->bound = 0;
    if (old) host.ReleaseResource(old, "PPB_Instance.BindGraphics");
    host.Emit(std::move(event));
    return PP_TRUE;
  }
  auto r = host.FindResource(device);
  if (!r) {
    // An unknown id goes through UseResource so it gets the same handling as other bad ids.
    host.UseResource<Resource>(device, Kind::Other, "PPB_Instance.BindGraphics");
    return PP_FALSE;
  }
  // Only kinds whose Bindable override returns true can be bound; Graphics2DResource is one.
  if (!r->Bindable()) return PP_FALSE;
  if (r->instance != instance) {
    host.Misuse("device of another instance", "PPB_Instance.BindGraphics " + std::to_string(device));
    return PP_FALSE;
  }
  // Rebinding the current device takes no extra reference and emits no event.
  if (rec->bound == device) return PP_TRUE;
  // The new reference is taken before the old one is dropped; the device == bound case has already
  // returned above.
  host.AddRefResource(device, "PPB_Instance.BindGraphics");
  PP_Resource old = rec->bound;
  rec->bound = device;
  if (old) host.ReleaseResource(old, "PPB_Instance.BindGraphics");
  event.Set("kind", KindName(r->kind));
  host.Emit(std::move(event));
  return PP_TRUE;
}

// Always PP_FALSE once the instance has been checked.
PP_Bool IsFullFrame(PP_Instance instance) {
  Host::Get().CheckInstance(instance, "PPB_Instance.IsFullFrame");
  return PP_FALSE;
}

const PPB_Instance_1_0 instance_1_0 = {&BindGraphics, &IsFullFrame};

// ---- PPB_View ----

std::shared_ptr<ViewResource> UseView(PP_Resource id, const char* function) {
  // The thread check lives here, so every view getter below gets it.
  Host::Get().CheckThread(function);
  return Host::Get().UseResource<ViewResource>(id, Kind::View, function);
}

PP_Bool ViewIs(PP_Resource r) {
  return Host::Get().PeekResource<ViewResource>(r, Kind::View) ? PP_TRUE : PP_FALSE;
}

PP_Bool ViewGetRect(PP_Resource r, PP_Rect* rect) {
  auto v = UseView(r, "PPB_View.GetRect");
  if (!v || !rect) return PP_FALSE;
  *rect = v->rect;
  return PP_TRUE;
}

PP_Bool ViewIsFullscreen(PP_Resource r) {
  auto v = UseView(r, "PPB_View.IsFullscreen");
  return v && v->fullscreen ? PP_TRUE : PP_FALSE;
}

// Visible only if both flags are set and the clip is non-empty. For example, a view with visible
// true but a 0x0 clip reports PP_FALSE.
PP_Bool ViewIsVisible(PP_Resource r) {
  auto v = UseView(r, "PPB_View.IsVisible");
  return v && v->visible && v->page_visible && v->clip.size.width > 0 && v->clip.size.height > 0 ? PP_TRUE : PP_FALSE;
}

PP_Bool ViewIsPageVisible(PP_Resource r) {
  auto v = UseView(r, "PPB_View.IsPageVisible");
  return v && v->page_visible ? PP_TRUE : PP_FALSE;
}

PP_Bool ViewGetClipRect(PP_Resource r, PP_Rect* clip) {
  auto v = UseView(r, "PPB_View.GetClipRect");
  if (!v || !clip) return PP_FALSE;
  *clip = v->clip;
  return PP_TRUE;
}

// Returns 0.0f for a bad resource, as does GetCSSScale.
float ViewGetDeviceScale(PP_Resource r) {
  auto v = UseView(r, "PPB_View.GetDeviceScale");
  return v ? v->device_scale : 0.0f;
}

float ViewGetCSSScale(PP_Resource r) {
  auto v = UseView(r, "PPB_View.GetCSSScale");
  return v ? v->css_scale : 0.0f;
}

PP_Bool ViewGetScrollOffset(PP_Resource r, PP_Point* offset) {
  auto v = UseView(r, "PPB_View.GetScrollOffset");
  if (!v || !offset) return PP_FALSE;
  *offset = v->scroll;
  return PP_TRUE;
}

// Each newer view table repeats the older one and adds entries after it.
const PPB_View_1_0 view_1_0 = {&ViewIs, &ViewGetRect, &ViewIsFullscreen, &ViewIsVisible, &ViewIsPageVisible,
                               &ViewGetClipRect};
const PPB_View_1_1 view_1_1 = {&ViewIs,          &ViewGetRect,       &ViewIsFullscreen,   &ViewIsVisible,
                               &ViewIsPageVisible, &ViewGetClipRect, &ViewGetDeviceScale, &ViewGetCSSScale};
const PPB_View_1_2 view_1_2 = {&ViewIs,          &ViewGetRect,        &ViewIsFullscreen, &ViewIsVisible,
                               &ViewIsPageVisible, &ViewGetClipRect,  &ViewGetDeviceScale, &ViewGetCSSScale,
                               &ViewGetScrollOffset};

}  // namespace

// Applies the queued operations and keeps a copy of the result.
Frame& Graphics2DResource::Present(PP_ImageDataFormat native, size_t keep) {
  // Ops apply in queue order, so later paints overwrite earlier ones. A Scroll moves pixels as
  // they stand after the ops before it in the same flush.
  for (const Op& op : ops) {
    if (op.type == Op::Scroll) {
      ScrollPixels(op.src, op.dest);
      continue;
    }
    const ImageResource& image = *op.image;
    // When the formats differ, bytes 0 and 2 are swapped and green and alpha are kept. For
    // example, RGBA (10,20,30,255) painted into a BGRA context is stored as (30,20,10,255).
    bool swap = image.format != format;  // stored in the context's (native) format
    for (int32_t row = 0; row < op.src.size.height; ++row) {
      // The source row uses the image's stride, and the destination row uses the context width x
      // 4.
      const uint8_t* from = image.pixels.data() + static_cast<size_t>(op.src.point.y + row) * image.stride +
                            static_cast<size_t>(op.src.point.x) * 4;
      uint8_t* to = pixels.data() + (static_cast<size_t>(op.dest.y + row) * width + op.dest.x) * 4;
      if (!swap) {
        std::memcpy(to, from, static_cast<size_t>(op.src.size.width) * 4);
        continue;
      }
      for (int32_t x = 0; x < op.src.size.width; ++x) {
        to[x * 4 + 0] = from[x * 4 + 2];
        to[x * 4 + 1] = from[x * 4 + 1];
        to[x * 4 + 2] = from[x * 4 + 0];
        to[x * 4 + 3] = from[x * 4 + 3];
      }
    }
  }
  // The queue empties, but the context's pixels persist, so the next flush starts from this
  // picture.
  ops.clear();
  (void)native;
  Frame frame;
  // seq starts at 1 for each context and counts only presented flushes; refused ones are not
  // counted.
  frame.seq = ++flushes;
  frame.width = width;
  frame.height = height;
  frame.format = format;
  // Frames hold a copy, so later ops never change a kept frame.
  frame.pixels = pixels;
  frame.checksum = Digest(frame.pixels);
  frames.push_back(std::move(frame));
  while (frames.size() > std::max<size_t>(keep, 1)) frames.pop_front();
  return frames.back();
}

// The clip is clamped to the context, and an empty result does nothing. Reads come from a copy, so
// every pixel takes its pre-scroll value.
void Graphics2DResource::ScrollPixels(const PP_Rect& clip_in, const PP_Point& amount) {
  int32_t x0 = std::max(0, clip_in.point.x), y0 = std::max(0, clip_in.point.y);
  int32_t x1 = std::min(width, clip_in.point.x + clip_in.size.width);
  int32_t y1 = std::min(height, clip_in.point.y + clip_in.size.height);
  if (x0 >= x1 || y0 >= y1) return;
  std::vector<uint8_t> copy = pixels;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      // Each pixel takes the one at minus the amount. Pixels whose source lies outside the clip
      // keep their old value; for example, with a 100x100 clip and amount (0,10), row 50 takes old
      // row 40 and rows 0-9 are unchanged.
      int32_t sx = x - amount.x, sy = y - amount.y;
      if (sx < x0 || sx >= x1 || sy < y0 || sy >= y1) continue;
      std::memcpy(&pixels[(static_cast<size_t>(y) * width + x) * 4], &copy[(static_cast<size_t>(sy) * width + sx) * 4], 4);
    }
}

// "graphics" wins over "instance". Through an instance, the bound device is used, and an id of 0
// or a bound device that is not a 2D context yields the error.
std::shared_ptr<Graphics2DResource> FindGraphicsForCommand(const Json& cmd, std::string& error) {
  Host& host = Host::Get();
  PP_Resource id = 0;
  if (cmd.Has("graphics")) {
    id = static_cast<PP_Resource>(cmd["graphics"].AsInt());
  } else if (InstanceRec* rec = host.FindInstance(static_cast<PP_Instance>(cmd["instance"].AsInt()))) {
    id = rec->bound;
  }
  auto g = host.PeekResource<Graphics2DResource>(id, Kind::Graphics2D);
  if (!g) error = "no 2D context (give a live \"graphics\" or an \"instance\" with one bound)";
  return g;
}

void RegisterGraphicsInterfaces(Host& host) {
  host.RegisterInterface(PPB_IMAGEDATA_INTERFACE_1_0, &image_data_1_0);
  host.RegisterInterface(PPB_GRAPHICS_2D_INTERFACE_1_0, &g2d_1_0);
  host.RegisterInterface(PPB_GRAPHICS_2D_INTERFACE_1_1, &g2d_1_1);
  host.RegisterInterface(PPB_GRAPHICS_2D_INTERFACE_1_2, &g2d_1_2);
  host.RegisterInterface(PPB_INSTANCE_INTERFACE_1_0, &instance_1_0);
  host.RegisterInterface(PPB_VIEW_INTERFACE_1_0, &view_1_0);
  host.RegisterInterface(PPB_VIEW_INTERFACE_1_1, &view_1_1);
  host.RegisterInterface(PPB_VIEW_INTERFACE_1_2, &view_1_2);
}

// Both commands hold the API lock while reading, so no plug-in thread can flush or change frames
// mid-read.
void RegisterGraphicsCommands(Host& host) {
  // {"cmd":"dump","instance":I | "graphics":R,["seq":N],"path":P}: raw pixel rows.
  host.RegisterCommand("dump", [&host](const Json& cmd) {
    Json event = Json::MakeObject();
    event.Set("event", "dump");
    std::string error;
    std::lock_guard<std::recursive_mutex> lock(host.api_mutex());
    auto g = FindGraphicsForCommand(cmd, error);
    const Frame* frame = nullptr;
    Frame blank;  // a context never flushed shows its first contents (all zero)
    // The blank frame is used only when no "seq" was given and nothing was ever flushed. It
    // reports seq 0.
    if (g && g->frames.empty() && !cmd.Has("seq")) {
      blank.width = g->width;
      blank.height = g->height;
      blank.format = g->format;
      blank.pixels.assign(static_cast<size_t>(g->width) * g->height * 4, 0);
      frame = &blank;
    }
    // Without "seq" the newest frame is used; with it, only retained frames are searched, so an
    // already dropped seq gives "no such frame".
    if (g && !g->frames.empty()) {
      frame = &g->frames.back();
      if (cmd.Has("seq")) {
        frame = nullptr;
        for (const Frame& f : g->frames)
          if (static_cast<int64_t>(f.seq) == cmd["seq"].AsInt()) frame = &f;
      }
    }
    if (!frame) {
      // The lookup's own error takes precedence over the generic one.
      event.Set("error", error.empty() ? "no such frame" : error);
      host.Emit(std::move(event));
      return;
    }
    // The file holds raw rows with a stride of width x 4 and no header; the event carries the size
    // and byte order a reader needs.
    FILE* out = _wfopen(Widen(cmd["path"].AsString()).c_str(), L"wb");
    // A short write is reported as an error, and the partial file is left in place.
    if (!out || std::fwrite(frame->pixels.data(), 1, frame->pixels.size(), out) != frame->pixels.size()) {
      if (out) std::fclose(out);
      event.Set("error", "cannot write " + cmd["path"].AsString());
      host.Emit(std::move(event));
      return;
    }
    std::fclose(out);
    event.Set("graphics", g->id).Set("seq", static_cast<int64_t>(frame->seq)).Set("width", frame->width);
    event.Set("height", frame->height).Set("stride", frame->width * 4).Set("format", FormatName(frame->format));
    event.Set("path", cmd["path"].AsString());
    host.Emit(std::move(event));
  });
  // {"cmd":"pixel","instance":I | "graphics":R,"x":X,"y":Y}: one pixel of the last frame as RGBA.
  host.RegisterCommand("pixel", [&host](const Json& cmd) {
    Json event = Json::MakeObject();
    event.Set("event", "pixel");
    std::string error;
    std::lock_guard<std::recursive_mutex> lock(host.api_mutex());
    auto g = FindGraphicsForCommand(cmd, error);
    int64_t x = cmd["x"].AsInt(), y = cmd["y"].AsInt();
    // Only the newest flushed frame is read; a context never flushed gives an error rather than
    // the blank frame. Coordinates are checked against the context's current size.
    if (!g || g->frames.empty() || x < 0 || y < 0 || x >= g->width || y >= g->height) {
      event.Set("error", error.empty() ? "no frame or pixel outside it" : error);
      host.Emit(std::move(event));
      return;
    }
    const Frame& f = g->frames.back();
    const uint8_t* p = &f.pixels[(static_cast<size_t>(y) * f.width + x) * 4];
    // Bytes are reordered to RGBA. For example, BGRA bytes (30,20,10,255) report as
    // [10,20,30,255].
    bool bgra = f.format == PP_IMAGEDATAFORMAT_BGRA_PREMUL;
    Json rgba = Json::MakeArray();
    rgba.Push(p[bgra ? 2 : 0]).Push(p[1]).Push(p[bgra ? 0 : 2]).Push(p[3]);
    event.Set("seq", static_cast<int64_t>(f.seq)).Set("rgba", std::move(rgba));
    host.Emit(std::move(event));
  });
}

}  // namespace pphost
