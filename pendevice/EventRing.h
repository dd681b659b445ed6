// The ring between the two readers and the dispatcher thread.
#pragma once

#include <mutex>
#include <vector>

#include "zq_internal.h"

class EventRing {
 public:
  static constexpr int kSlots = 4096;

  void Reset();                       // both indices to 0; no reader runs
  void Push(const RawPenRecord& record);  // never waits for the dispatcher
  // Moves the records from the read index up to the write index, or to the end
  // of the array when the writers have wrapped, into `batch` (cleared first).
  void TakeBatch(std::vector<RawPenRecord>& batch);
  // The producers' lock: parse-and-push steps of both readers run under it.
  std::mutex& ProducerLock() { return mutex_; }
  void PushLocked(const RawPenRecord& record);

 private:
  std::mutex mutex_;
  RawPenRecord slots_[kSlots] = {};
  int32_t ringWrite_ = 0;
  int32_t ringRead_ = 0;
};

extern EventRing eventRing;

void DispatcherThread();
