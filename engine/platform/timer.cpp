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

}  // namespace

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
