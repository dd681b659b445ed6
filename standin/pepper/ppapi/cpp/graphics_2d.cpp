/*
 * Implements Graphics2D over host 2D tables that are looked up by name and may be absent.
 * Creation, painting, scrolling, content replacement and flushing go through Base(), which reads
 * the newest of 1.1 or 1.0 through the 1.0 layout. Scale calls need 1.1 and the layer transform
 * needs 1.2; without them these calls answer false or 1.0f. When no table exists the calls do
 * nothing, except Flush, which reports the error through the callback.
 */
#include "ppapi/cpp/graphics_2d.h"

#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

// Defines getters G2D12, G2D11 and G2D10 for those versions. Every caller tests the result for
// null before using it.
PP_DEFINE_BROWSER_INTERFACE(G2D12, PPB_Graphics2D_1_2, PPB_GRAPHICS_2D_INTERFACE_1_2)
PP_DEFINE_BROWSER_INTERFACE(G2D11, PPB_Graphics2D_1_1, PPB_GRAPHICS_2D_INTERFACE_1_1)
PP_DEFINE_BROWSER_INTERFACE(G2D10, PPB_Graphics2D_1_0, PPB_GRAPHICS_2D_INTERFACE_1_0)

// Slots 0 to 6 agree in every version: 1.1 first, then 1.0.
const PPB_Graphics2D_1_0* Base() {
  // Reading 1.1 through the 1.0 layout lets the shared calls use one code path whichever version
  // the host has.
  if (G2D11()) return reinterpret_cast<const PPB_Graphics2D_1_0*>(G2D11());
  return G2D10();
}

}  // namespace

Graphics2D::Graphics2D() : Resource() {}

Graphics2D::Graphics2D(const Graphics2D& other) : Resource(other), size_(other.size_) {}

Graphics2D::Graphics2D(const InstanceHandle& instance, const Size& size, bool is_always_opaque)
    : Resource() {
  if (!Base()) return;
  PassRefFromConstructor(Base()->Create(instance.pp_instance(), &size.pp_size(),
                                        PP_FromBool(is_always_opaque)));
  // size_ stays empty when Create yields no resource, so size() is non-empty only for a surface
  // that was actually created.
  if (!is_null()) size_ = size;
}

Graphics2D::~Graphics2D() {}

Graphics2D& Graphics2D::operator=(const Graphics2D& other) {
  Resource::operator=(other);
  size_ = other.size_;
  return *this;
}

void Graphics2D::PaintImageData(const ImageData& image, const Point& top_left) {
  if (Base()) Base()->PaintImageData(pp_resource(), image.pp_resource(), &top_left.pp_point(), nullptr);
}

void Graphics2D::PaintImageData(const ImageData& image, const Point& top_left, const Rect& src_rect) {
  if (Base())
    Base()->PaintImageData(pp_resource(), image.pp_resource(), &top_left.pp_point(), &src_rect.pp_rect());
}

void Graphics2D::Scroll(const Rect& clip, const Point& amount) {
  if (Base()) Base()->Scroll(pp_resource(), &clip.pp_rect(), &amount.pp_point());
}

void Graphics2D::ReplaceContents(ImageData* image) {
  if (!Base()) return;
  // *image is then replaced by a null ImageData, which drops the caller's reference and its mapped
  // data pointer.
  Base()->ReplaceContents(pp_resource(), image->pp_resource());
  *image = ImageData();
}

int32_t Graphics2D::Flush(const CompletionCallback& cc) {
  // Routing the error through MayForce means a required callback still runs, with
  // PP_ERROR_NOINTERFACE, and the caller sees PP_OK_COMPLETIONPENDING.
  if (!Base()) return cc.MayForce(PP_ERROR_NOINTERFACE);
  return Base()->Flush(pp_resource(), cc.pp_completion_callback());
}

bool Graphics2D::SetScale(float scale) {
  if (G2D11()) return PP_ToBool(G2D11()->SetScale(pp_resource(), scale));
  return false;
}

float Graphics2D::GetScale() {
  if (G2D11()) return G2D11()->GetScale(pp_resource());
  // Without 1.1 the surface has no scale setting, so the unscaled value 1.0f is reported.
  return 1.0f;
}

bool Graphics2D::SetLayerTransform(float scale, const Point& origin, const Point& translate) {
  if (G2D12())
    return PP_ToBool(G2D12()->SetLayerTransform(pp_resource(), scale, &origin.pp_point(),
                                                &translate.pp_point()));
  return false;
}

}  // namespace pp
