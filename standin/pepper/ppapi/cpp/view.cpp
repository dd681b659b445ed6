/*
 * Answers questions about a view resource through the newest browser view table the module can
 * get. Each getter first sets a default, then hands a lambda to a helper that calls it with one
 * table, or not at all when none is found, so the default survives. The rect getters also fall
 * back to an empty Rect when the browser reports failure, and the scroll offset is read only
 * through the 1.2 table.
 */
#include "ppapi/cpp/view.h"

#include "ppapi/c/ppb_view.h"
#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

// Each line yields an accessor used below as View12(), View11() or View10(); the helpers treat a
// null result as that version being absent.
PP_DEFINE_BROWSER_INTERFACE(View12, PPB_View_1_2, PPB_VIEW_INTERFACE_1_2)
PP_DEFINE_BROWSER_INTERFACE(View11, PPB_View_1_1, PPB_VIEW_INTERFACE_1_1)
PP_DEFINE_BROWSER_INTERFACE(View10, PPB_View_1_0, PPB_VIEW_INTERFACE_1_0)

// Slots 0 to 5 agree in every version, 6 and 7 in 1.1 and 1.2; the three
// tables are walked newest first.
template <typename Call>
bool WithBaseTable(Call call) {
  if (View12()) { call(View12()); return true; }
  if (View11()) { call(View11()); return true; }
  if (View10()) { call(View10()); return true; }
  return false;
}

// Leaves out 1.0, which lacks the scale getters, so with only 1.0 present the caller keeps its
// default of 1.0.
template <typename Call>
bool WithScaleTable(Call call) {
  if (View12()) { call(View12()); return true; }
  if (View11()) { call(View11()); return true; }
  return false;
}

}  // namespace

View::View() : Resource() {}

View::View(PP_Resource view_resource) : Resource(view_resource) {}

Rect View::GetRect() const {
  PP_Rect out = PP_MakeRectFromXYWH(0, 0, 0, 0);
  PP_Bool ok = PP_FALSE;
  // The generic lambda is instantiated once per table type, so the same call compiles against each
  // version's struct.
  WithBaseTable([&](auto t) { ok = t->GetRect(pp_resource(), &out); });
  // A failed call gives an empty Rect, not whatever the browser may have left in out.
  return ok ? Rect(out) : Rect();
}

bool View::IsFullscreen() const {
  PP_Bool r = PP_FALSE;
  WithBaseTable([&](auto t) { r = t->IsFullscreen(pp_resource()); });
  return PP_ToBool(r);
}

bool View::IsVisible() const {
  PP_Bool r = PP_FALSE;
  WithBaseTable([&](auto t) { r = t->IsVisible(pp_resource()); });
  return PP_ToBool(r);
}

bool View::IsPageVisible() const {
  // Starts true, so without any view table the page counts as visible.
  PP_Bool r = PP_TRUE;
  WithBaseTable([&](auto t) { r = t->IsPageVisible(pp_resource()); });
  return PP_ToBool(r);
}

Rect View::GetClipRect() const {
  PP_Rect out = PP_MakeRectFromXYWH(0, 0, 0, 0);
  PP_Bool ok = PP_FALSE;
  WithBaseTable([&](auto t) { ok = t->GetClipRect(pp_resource(), &out); });
  return ok ? Rect(out) : Rect();
}

float View::GetDeviceScale() const {
  float r = 1.0f;
  WithScaleTable([&](auto t) { r = t->GetDeviceScale(pp_resource()); });
  return r;
}

float View::GetCSSScale() const {
  float r = 1.0f;
  WithScaleTable([&](auto t) { r = t->GetCSSScale(pp_resource()); });
  return r;
}

Point View::GetScrollOffset() const {
  PP_Point out = PP_MakePoint(0, 0);
  // Without 1.2, or when the call fails, the result is Point() rather than the partly filled out.
  if (View12() && View12()->GetScrollOffset(pp_resource(), &out)) return Point(out);
  return Point();
}

}  // namespace pp
