// Placeholders for the dispatch and work-region side until it lands: key and pen
// records reach the callbacks unmapped, the region exports refuse.
#include "zq_internal.h"

void DispatchPenRecord(const RawPenRecord* record) {
  if (record->type == 2) {
    auto [virtualFn, virtualUser] = virtualKeyCallback.Get();
    if (record->virtualKey > 0 && virtualFn) virtualFn(record->virtualKey, virtualUser);
    auto [physicalFn, physicalUser] = physicalKeyCallback.Get();
    if (record->physicalKey > 0 && physicalFn) physicalFn(record->physicalKey, physicalUser);
    return;
  }
  if (record->type != 1) return;
  auto [fn, user] = dataCallback.Get();
  if (!fn) return;
  PenEvent event{};
  event.state = record->state;
  event.x = record->x;
  event.y = record->y;
  fn(&event, user);
}

void EnsureHotplugWindow() {}
void StopHotplugNotification() {}
void InitWorkRegion() {}
void ResetRegionType() {}
int32_t SetWorkRegion(const RECT*, RECT* mapped, int32_t) {
  *mapped = RECT{};
  return -6;
}
int32_t SetWorkRegionAspect(int32_t, int32_t, RECT*, int32_t) { return -3; }
