// The ring between the two readers and the dispatcher thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "zq_internal.h"

class EventRing {
 public:
  static constexpr int kSlots = 4096;

  // Holds the producers' lock: the parse-and-push steps of both readers run under it.
  class Producer {
   public:
    explicit Producer(EventRing& ring) : ring_(ring) { AcquireSRWLockExclusive(&ring_.lock_); }
    ~Producer();
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    void Push(const RawPenRecord& record);  // never waits for the dispatcher

   private:
    EventRing& ring_;
    bool pushed_ = false;
  };

  void Reset();  // both indices to 0 and a new generation; no reader runs
  // Changes with every Reset: the dispatcher of an earlier open knows it is done.
  uint32_t Generation() const { return generation_.load(); }
  void Push(const RawPenRecord& record);
  // Moves the records from the read index up to the write index, or to the end
  // of the array when the writers have wrapped, into `batch` (cleared first).
  // With the ring empty it first waits up to `waitMs` for a push.
  void TakeBatch(std::vector<RawPenRecord>& batch, DWORD waitMs = 0);

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE pushed_ = CONDITION_VARIABLE_INIT;
  RawPenRecord slots_[kSlots] = {};
  int32_t ringWrite_ = 0;
  int32_t ringRead_ = 0;
  std::atomic<uint32_t> generation_{0};
};

extern EventRing eventRing;

// Whether the threads of the open that reset the ring to `generation` are to run.
bool IsCurrentOpen(uint32_t generation);

// Drains the ring while the threads run and the ring is of `generation`. Only one
// dispatcher works at a time: one started by an open inside a callback waits
// until the dispatcher of the earlier open has returned from that callback.
void DispatcherThread(uint32_t generation);
