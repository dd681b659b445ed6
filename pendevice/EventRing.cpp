// Event ring and the dispatcher thread draining it.
#include "EventRing.h"

#include <mmsystem.h>

EventRing eventRing;

void EventRing::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  ringWrite_ = 0;
  ringRead_ = 0;
}

void EventRing::Push(const RawPenRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  PushLocked(record);
}

void EventRing::PushLocked(const RawPenRecord& record) {
  const int32_t i = ringWrite_;
  slots_[i] = record;
  ringWrite_ = i + 1 == kSlots ? 0 : i + 1;
}

void EventRing::TakeBatch(std::vector<RawPenRecord>& batch) {
  batch.clear();
  // The copy is made under the producers' lock so that a writer lapping the
  // reader cannot tear a record being copied; the callbacks run outside it.
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t r = ringRead_;
  const int32_t w = ringWrite_;
  if (w == r) return;
  const int32_t end = w > r ? w : kSlots;
  batch.assign(slots_ + r, slots_ + end);
  ringRead_ = end == kSlots ? 0 : end;
}

void DispatcherThread() {
  // One-millisecond polling needs the finer timer; Windows' default tick is 15.6 ms.
  timeBeginPeriod(1);
  std::vector<RawPenRecord> batch;
  batch.reserve(EventRing::kSlots);
  while (threadsRunning.load()) {
    eventRing.TakeBatch(batch);
    for (const RawPenRecord& record : batch) DispatchPenRecord(&record);
    Sleep(1);
  }
  timeEndPeriod(1);
}
