#include "timer.h"

#include <cerrno>
#include <climits>
#include <ctime>

namespace kestrel {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

// Sleeps until the monotonic clock reads at least deadline_ns. An absolute
// deadline makes the sleep immune to the time spent getting here, and a
// signal that interrupts it just sleeps again to the same deadline.
void SleepUntilNs(std::int64_t deadline_ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline_ns / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(deadline_ns % kNsPerSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// Read once before main (and again harmlessly by whoever asks first), so
// MilliSecs counts from the process start rather than from its first call.
std::int64_t ProcessStartNs() {
  static const std::int64_t start = NowNs();
  return start;
}
[[maybe_unused]] const std::int64_t g_process_start = ProcessStartNs();

}  // namespace

int MilliSecs() {
  // Two's-complement wrap of the 64-bit count, as documented.
  return static_cast<int>(static_cast<std::uint32_t>((NowNs() - ProcessStartNs()) / 1'000'000));
}

void TFrameClock::Frame(std::int64_t now_ns) {
  if (!started_) {
    started_ = true;
    last_ns_ = window_start_ns_ = now_ns;
    return;
  }
  delta_ = static_cast<float>(static_cast<double>(now_ns - last_ns_) / kNsPerSecond);
  last_ns_ = now_ns;
  ++frames_in_window_;
  const std::int64_t window = now_ns - window_start_ns_;
  if (window >= kNsPerSecond) {
    fps_ = static_cast<int>((static_cast<double>(frames_in_window_) * kNsPerSecond) / window + 0.5);
    frames_in_window_ = 0;
    window_start_ns_ = now_ns;
  }
}

TFrameClock& FrameClock() {
  static TFrameClock clock;
  return clock;
}

void TFrameClock::FrameNow() { Frame(NowNs()); }

TTimer::TTimer(int hz, std::int64_t start_ns) : hz_(hz), start_ns_(start_ns) {}

Ref<TTimer> TTimer::CreateTimer(int hz) {
  if (hz < 1 || hz > 1'000'000) return nullptr;
  return Ref<TTimer>(new TTimer(hz, NowNs()));
}

// Tick n falls at start + n / hz seconds, rounded up to the nanosecond, so
// that Ticks() read at exactly that instant already counts it. Whole seconds
// and the remainder are kept apart so that n * 10^9 never overflows, even
// after years at the highest rate.
std::int64_t TTimer::TickTime(std::int64_t n) const {
  const std::int64_t seconds = n / hz_;
  const std::int64_t rest = n % hz_;
  return start_ns_ + seconds * kNsPerSecond + (rest * kNsPerSecond + hz_ - 1) / hz_;
}

std::int64_t TTimer::Ticks() const {
  const std::int64_t elapsed = NowNs() - start_ns_;
  return (elapsed / kNsPerSecond) * hz_ + ((elapsed % kNsPerSecond) * hz_) / kNsPerSecond;
}

int TTimer::WaitTimer() {
  std::int64_t ticks = Ticks();
  while (ticks <= seen_) {
    SleepUntilNs(TickTime(seen_ + 1));
    ticks = Ticks();
  }
  const std::int64_t passed = ticks - seen_;
  seen_ = ticks;
  return passed > INT_MAX ? INT_MAX : static_cast<int>(passed);
}

}  // namespace kestrel
