// The virtual slot order of the wrapper classes that the plug-in's subclasses
// rely on. With the Itanium C++ ABI (MinGW), a pointer to a virtual member
// function holds 1 + its byte offset in the vtable.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "ppapi/cpp/graphics_3d_client.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/var.h"
#include "ppapi/cpp/view.h"

namespace {

template <typename Method>
ptrdiff_t Slot(Method method) {
  ptrdiff_t raw = 0;
  static_assert(sizeof(Method) >= sizeof raw, "member pointer layout");
  std::memcpy(&raw, &method, sizeof raw);
  EXPECT_EQ(raw & 1, 1) << "not a virtual function";
  return (raw - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

TEST(WrapperLayout, InstanceSlotsFollowTheDeclaredOrder) {
  using I = pp::Instance;
  void (I::*view_rects)(const pp::Rect&, const pp::Rect&) = &I::DidChangeView;
  void (I::*view)(const pp::View&) = &I::DidChangeView;
  // Slots 0 and 1 hold the two destructor entries.
  EXPECT_EQ(Slot(&I::Init), 2);
  EXPECT_EQ(Slot(view_rects), 3);
  EXPECT_EQ(Slot(view), 4);
  EXPECT_EQ(Slot(&I::DidChangeFocus), 5);
  EXPECT_EQ(Slot(&I::HandleInputEvent), 6);
  EXPECT_EQ(Slot(&I::HandleDocumentLoad), 7);
  EXPECT_EQ(Slot(&I::HandleMessage), 8);
}

TEST(WrapperLayout, Graphics3DClientAndModuleSlots) {
  EXPECT_EQ(Slot(&pp::Graphics3DClient::Graphics3DContextLost), 2);
  EXPECT_EQ(Slot(&pp::Module::Init), 2);
}

TEST(WrapperLayout, VarAssignmentIsVirtual) { EXPECT_EQ(Slot(&pp::Var::operator=), 2); }

}  // namespace
