/*
 * Implements ImageData over PPB_ImageData;1.0. Construction creates or adopts a host image, then
 * InitData fills desc_ and maps the pixels once. Copies share the resource, the description and
 * the data pointer. GetAddr32 locates a 32-bit pixel from stride and a 4-byte pixel size.
 */
#include "ppapi/cpp/image_data.h"

#include <cstddef>
#include <cstring>

#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

PP_DEFINE_BROWSER_INTERFACE(Image, PPB_ImageData_1_0, PPB_IMAGEDATA_INTERFACE_1_0)

}  // namespace

// desc_ is zeroed so format(), size() and stride() read as zero on a null object.
ImageData::ImageData() : data_(nullptr) { std::memset(&desc_, 0, sizeof desc_); }

ImageData::ImageData(PassRef, PP_Resource resource) : Resource(PASS_REF, resource), data_(nullptr) {
  std::memset(&desc_, 0, sizeof desc_);
  InitData();
}

ImageData::ImageData(const ImageData& other)
    : Resource(other), desc_(other.desc_), data_(other.data_) {}

ImageData::ImageData(const InstanceHandle& instance, PP_ImageDataFormat format, const Size& size,
                     bool init_to_zero)
    : data_(nullptr) {
  std::memset(&desc_, 0, sizeof desc_);
  if (!Image()) return;
  PassRefFromConstructor(
      Image()->Create(instance.pp_instance(), format, &size.pp_size(), PP_FromBool(init_to_zero)));
  InitData();
}

ImageData& ImageData::operator=(const ImageData& other) {
  Resource::operator=(other);
  desc_ = other.desc_;
  data_ = other.data_;
  return *this;
}

bool ImageData::IsImageDataFormatSupported(PP_ImageDataFormat format) {
  return Image() && PP_ToBool(Image()->IsImageDataFormatSupported(format));
}

PP_ImageDataFormat ImageData::GetNativeImageDataFormat() {
  return Image() ? Image()->GetNativeImageDataFormat() : PP_IMAGEDATAFORMAT_BGRA_PREMUL;
}

const uint32_t* ImageData::GetAddr32(const Point& coord) const {
  // Precondition: data() is non-null and coord lies inside size(). The row offset uses stride,
  // which can exceed width*4. For example, stride 1024 and point (3,2) give 2*1024+3*4 = 2060
  // bytes.
  return reinterpret_cast<const uint32_t*>(static_cast<const char*>(data()) +
                                           coord.y() * static_cast<ptrdiff_t>(stride()) + coord.x() * 4);
}

uint32_t* ImageData::GetAddr32(const Point& coord) {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(data()) +
                                     coord.y() * static_cast<ptrdiff_t>(stride()) + coord.x() * 4);
}

// Describe, then map once; the mapping lives as long as the resource.
void ImageData::InitData() {
  // Without the table or a resource there is nothing to describe, and desc_ stays zeroed.
  if (!Image() || is_null()) return;
  if (Image()->Describe(pp_resource(), &desc_)) {
    data_ = Image()->Map(pp_resource());
    if (data_) return;
  }
  // Either failure resets desc_ and data_ and calls Clear(), leaving a null object with zero size
  // and no data.
  std::memset(&desc_, 0, sizeof desc_);
  data_ = nullptr;
  Clear();
}

}  // namespace pp
