// TTimer: a frame timer that ticks a fixed number of times per second; the
// millisecond clock; TFrameClock, the frame delta and frames-per-second figure.
//
// Does: counts ticks at a rate in hertz from the moment it is created, and
// WaitTimer sleeps until the next tick the caller has not yet seen, then
// reports how many ticks went by since the previous wait. Ticks are laid on a
// fixed grid (tick n at start + n / hz), so a late frame does not push every
// later tick back: the timer keeps its average rate however long a frame took.
// Does not: call anything back, pump events, or run on another thread.
//
// The frame clock: Flip (platform/display.h) marks the end of each frame on
// one process-wide TFrameClock, which keeps the time between the last two
// frames (DeltaTime) and the frames counted over the last whole second (FPS).
// A program that scales its motion by DeltaTime moves at the same speed at
// any frame rate.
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

#include "../core/debug_log.h"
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

// Frame timing from the times at which frames ended. Times are nanoseconds
// on any steadily increasing clock; Flip gives the monotonic clock.
class TFrameClock {
 public:
  // Records the end of a frame at now_ns.
  void Frame(std::int64_t now_ns);
  // Records the end of a frame now, on the monotonic clock.
  void FrameNow();
  // Seconds between the last two frames; 0 until two frames have ended.
  float Delta() const { return delta_; }
  // Frames that ended in the last whole second measured, rounded; 0 until a
  // second has passed since the first frame. Updated once a second, so the
  // figure is steady enough to print.
  int Fps() const { return fps_; }

 private:
  std::int64_t last_ns_ = 0;
  std::int64_t window_start_ns_ = 0;
  int frames_in_window_ = 0;
  bool started_ = false;
  float delta_ = 0.0f;
  int fps_ = 0;
};

// The process-wide frame clock that Flip ticks.
TFrameClock& FrameClock();

// Milliseconds on the monotonic clock since the process started. Wraps to
// negative after 24.8 days: compare two readings by their difference.
int MilliSecs();

// Flat forms, alongside the commands.
inline Ref<TTimer> CreateTimer(int hz) { return TTimer::CreateTimer(hz); }
inline int WaitTimer(TTimer* timer) {  // ticks since the last wait
  if (!timer) {
    LogError("WaitTimer: the timer is null");
    return 0;
  }
  return timer->WaitTimer();
}
inline float DeltaTime() { return FrameClock().Delta(); }
inline int FPS() { return FrameClock().Fps(); }

}  // namespace kestrel
