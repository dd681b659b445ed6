// Event ring and the dispatcher thread draining it.
#include "EventRing.h"

#include <mmsystem.h>

#include <chrono>
#include <mutex>

EventRing eventRing;

EventRing::Producer::~Producer() {
  ReleaseSRWLockExclusive(&ring_.lock_);
  if (pushed_) WakeConditionVariable(&ring_.pushed_);
}

void EventRing::Producer::Push(const RawPenRecord& record) {
  const int32_t i = ring_.ringWrite_;
  ring_.slots_[i] = record;
  ring_.ringWrite_ = i + 1 == kSlots ? 0 : i + 1;
  pushed_ = true;
}

void EventRing::Reset() {
  AcquireSRWLockExclusive(&lock_);
  ringWrite_ = 0;
  ringRead_ = 0;
  ++generation_;
  ReleaseSRWLockExclusive(&lock_);
}

void EventRing::Push(const RawPenRecord& record) { Producer(*this).Push(record); }

void EventRing::TakeBatch(std::vector<RawPenRecord>& batch, DWORD waitMs) {
  batch.clear();
  // The copy is made under the producers' lock so that a writer lapping the
  // reader cannot tear a record being copied; the callbacks run outside it.
  AcquireSRWLockExclusive(&lock_);
  if (ringWrite_ == ringRead_ && waitMs > 0) SleepConditionVariableSRW(&pushed_, &lock_, waitMs, 0);
  const int32_t r = ringRead_;
  const int32_t w = ringWrite_;
  if (w != r) {
    const int32_t end = w > r ? w : kSlots;
    batch.assign(slots_ + r, slots_ + end);
    ringRead_ = end == kSlots ? 0 : end;
  }
  ReleaseSRWLockExclusive(&lock_);
}

bool IsCurrentOpen(uint32_t generation) { return threadsRunning.load() && eventRing.Generation() == generation; }

namespace {
// Held by the one dispatcher that works; never by two at once.
std::timed_mutex dispatchTurn;
}  // namespace

void DispatcherThread(uint32_t generation) {
  const auto current = [generation] { return IsCurrentOpen(generation); };
  std::unique_lock<std::timed_mutex> turn(dispatchTurn, std::defer_lock);
  while (!turn.owns_lock()) {
    if (!current()) return;
    turn.try_lock_for(std::chrono::milliseconds(10));
  }
  // An empty ring is polled every millisecond, and a push wakes the drain at once;
  // the one-millisecond wait needs the finer timer (Windows' default tick is 15.6 ms).
  timeBeginPeriod(1);
  std::vector<RawPenRecord> batch;
  batch.reserve(EventRing::kSlots);
  while (current()) {
    eventRing.TakeBatch(batch, 1);
    // A callback may have closed (and opened again): the rest of the batch is the old open's.
    for (const RawPenRecord& record : batch) {
      if (!current()) break;
      DispatchPenRecord(&record, generation);
    }
  }
  timeEndPeriod(1);
  // No more records of this open: nothing it pressed stays down.
  ReleasePointerPress();
}
