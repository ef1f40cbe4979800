// TTimer: a frame timer that ticks a fixed number of times per second.
//
// Does: counts ticks at a rate in hertz from the moment it is created, and
// WaitTimer sleeps until the next tick the caller has not yet seen, then
// reports how many ticks went by since the previous wait. Ticks are laid on a
// fixed grid (tick n at start + n / hz), so a late frame does not push every
// later tick back: the timer keeps its average rate however long a frame took.
// Does not: call anything back, pump events, or run on another thread.
//
// Ownership: the application holds the timer through Ref<TTimer>; nothing in
// the engine keeps one.
//
// Failure: CreateTimer returns null for a rate below 1 Hz or above 1 MHz.
//
// Cost: WaitTimer is one clock read, plus one sleep on the monotonic clock to
// an absolute deadline when the next tick is still ahead; it does not spin,
// so a frame loop waiting on it leaves the processor idle. The sleep wakes
// within the kernel's timer slack (about 50 microseconds on Linux) of the tick.
#pragma once

#include <cstdint>

#include "../core/object.h"

namespace kestrel {

class TTimer : public TObject {
 public:
  // A timer at hz ticks per second; its first tick comes 1 / hz seconds from
  // now. Null when hz is outside 1 to 1,000,000.
  static Ref<TTimer> CreateTimer(int hz);

  // Sleeps until the first tick after the last one a wait returned, unless
  // that tick has already passed, and returns the ticks gone by since the
  // previous wait (since creation for the first): 1 when the caller keeps up,
  // more when it fell behind. Never 0.
  int WaitTimer();
  // Ticks since creation, without waiting.
  std::int64_t Ticks() const;
  int Rate() const { return hz_; }

 private:
  TTimer(int hz, std::int64_t start_ns);
  // Nanoseconds on the monotonic clock at which tick n falls.
  std::int64_t TickTime(std::int64_t n) const;

  int hz_;
  std::int64_t start_ns_;  // monotonic clock at creation
  std::int64_t seen_ = 0;  // ticks accounted for by WaitTimer so far
};

// Flat forms, alongside the commands.
inline Ref<TTimer> CreateTimer(int hz) { return TTimer::CreateTimer(hz); }
inline int WaitTimer(TTimer* timer) { return timer->WaitTimer(); }  // ticks since the last wait

}  // namespace kestrel
