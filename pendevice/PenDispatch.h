// Pen event dispatch and the pen modes, run on the dispatcher thread.
#pragma once

#include <cstdint>

#include "WorkRegion.h"
#include "zq_internal.h"

// The event of a pen record, mapped onto the screen through `region` for `mode`.
PenEvent BuildPenEvent(const RawPenRecord& record, const RegionState& region, const DeviceInfo& device,
                       int32_t mode);

void VirtualCursorMode(PenEvent* event, const RegionState& region);
void RelativeMouseMode(const PenEvent* event, const RegionState& region);
void AbsoluteMouseMode(const PenEvent* event);
void SynthesizeDoubleClick();
