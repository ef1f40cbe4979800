// The frame timer: its rate, its catching up after a late frame, and that
// waiting sleeps instead of spinning.
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(TimerTest, RatesOutsideOneHertzToOneMegahertzGiveNull) {
  for (int hz : {0, -1, -60, 1'000'001, 2147483647}) {
    EXPECT_EQ(CreateTimer(hz), nullptr) << hz;
  }
  for (int hz : {1, 60, 1'000'000}) {
    Ref<TTimer> t = CreateTimer(hz);
    ASSERT_NE(t, nullptr) << hz;
    EXPECT_EQ(t->Rate(), hz);
  }
}

// The ticks the waits report add up to the time that really went by, whatever
// else the machine is doing: a late wait reports more than one tick instead
// of drifting. Every wait reports at least one tick, so 30 waits take at
// least 29 periods.
TEST(TimerTest, WaitsTickAtTheRequestedRate) {
  constexpr int kHz = 100;
  constexpr int kWaits = 30;
  Ref<TTimer> timer = CreateTimer(kHz);
  ASSERT_NE(timer, nullptr);
  const Clock::time_point t0 = Clock::now();
  std::int64_t total = 0;
  for (int i = 0; i < kWaits; ++i) {
    const int ticks = WaitTimer(timer);
    ASSERT_GE(ticks, 1) << "wait " << i;
    total += ticks;
  }
  const double elapsed = SecondsSince(t0);
  EXPECT_GE(total, kWaits);
  // Counted from the timer's creation, which came just before t0.
  EXPECT_NEAR(elapsed * kHz, static_cast<double>(total), 1.0) << "elapsed " << elapsed << " s";
  EXPECT_GE(elapsed, (kWaits - 1.0) / kHz);
  EXPECT_EQ(timer->Ticks(), total) << "a wait returns right at a tick, not one later";
}

// A caller that took five and a half periods gets the five ticks it missed at
// once, and the next wait lands on the next tick of the original grid.
TEST(TimerTest, ALateCallerCatchesUpWithoutShiftingTheTicks) {
  constexpr int kHz = 100;  // 10 ms
  Ref<TTimer> timer = CreateTimer(kHz);
  ASSERT_NE(timer, nullptr);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(55));
  const int missed = WaitTimer(timer);
  const double after_missed = SecondsSince(t0);
  EXPECT_GE(missed, 5);
  EXPECT_NEAR(after_missed * kHz, missed, 1.0);

  const int next = WaitTimer(timer);
  EXPECT_GE(next, 1);
  const double after_next = SecondsSince(t0);
  // The tick grid started at creation: the wait ended on a multiple of 10 ms.
  EXPECT_NEAR(after_next * kHz, static_cast<double>(missed + next), 1.0);
}

// Twenty waits at 50 Hz take 0.4 s of wall time; a spinning wait would burn
// all of it on the processor. A sleeping one uses well under a millisecond.
TEST(TimerTest, WaitingSleepsInsteadOfSpinning) {
  Ref<TTimer> timer = CreateTimer(50);
  ASSERT_NE(timer, nullptr);
  WaitTimer(timer);
  const double cpu0 = ThreadCpuSeconds();
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < 20; ++i) WaitTimer(timer);
  const double wall = SecondsSince(t0);
  const double cpu = ThreadCpuSeconds() - cpu0;
  EXPECT_GT(wall, 0.3);
  EXPECT_LT(cpu, 0.02) << "waiting used " << cpu << " s of processor time in " << wall << " s";
}

// At one tick per second the first wait takes a whole second: a wait must not
// return before the tick it reports.
TEST(TimerTest, FirstWaitEndsOnTheFirstTick) {
  Ref<TTimer> timer = CreateTimer(4);  // 250 ms
  ASSERT_NE(timer, nullptr);
  const Clock::time_point t0 = Clock::now();
  EXPECT_EQ(timer->Ticks(), 0);
  const int ticks = WaitTimer(timer);
  const double elapsed = SecondsSince(t0);
  EXPECT_GE(ticks, 1);
  EXPECT_GE(elapsed, 0.249);
  EXPECT_LT(elapsed, 0.25 * ticks + 0.1);
}

// --- The frame clock ---------------------------------------------------------------

constexpr std::int64_t kMs = 1'000'000;

TEST(FrameClockTest, DeltaIsTheGapBetweenTheLastTwoFrames) {
  TFrameClock clock;
  EXPECT_EQ(clock.Delta(), 0.0f);
  clock.Frame(5'000 * kMs);
  EXPECT_EQ(clock.Delta(), 0.0f) << "one frame has no delta yet";
  clock.Frame(5'016 * kMs);
  EXPECT_FLOAT_EQ(clock.Delta(), 0.016f);
  clock.Frame(5'066 * kMs);
  EXPECT_FLOAT_EQ(clock.Delta(), 0.050f);
}

// Frames ending every 20 ms: 50 a second once a whole second has passed,
// and the figure holds still between updates.
TEST(FrameClockTest, FpsCountsTheFramesOfEachWholeSecond) {
  TFrameClock clock;
  std::int64_t t = 0;
  clock.Frame(t);
  for (int i = 0; i < 49; ++i) clock.Frame(t += 20 * kMs);
  EXPECT_EQ(clock.Fps(), 0) << "not a second yet (980 ms)";
  clock.Frame(t += 20 * kMs);
  EXPECT_EQ(clock.Fps(), 50);
  // The rate halves: the old figure stays until the next second is full.
  for (int i = 0; i < 24; ++i) clock.Frame(t += 40 * kMs);
  EXPECT_EQ(clock.Fps(), 50);
  clock.Frame(t += 40 * kMs);
  EXPECT_EQ(clock.Fps(), 25);
  // One long stall: one frame in 3 seconds rounds to 0, not to a stale figure.
  clock.Frame(t += 3'000 * kMs);
  EXPECT_EQ(clock.Fps(), 0);
  EXPECT_FLOAT_EQ(clock.Delta(), 3.0f);
}

TEST(FrameClockTest, MilliSecsFollowsTheMonotonicClock) {
  const int a = MilliSecs();
  EXPECT_GE(a, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const int b = MilliSecs();
  EXPECT_GE(b - a, 29);
  EXPECT_LT(b - a, 2000);
}

TEST(TimerTest, NullTimerIsRefusedWithAnError) {
  std::vector<std::string> lines;
  SetDebugLogHandler([](LogLevel level, std::string_view line, void* user) {
    if (level == LogLevel::kError) static_cast<std::vector<std::string>*>(user)->emplace_back(line);
  }, &lines);
  const int ticks = WaitTimer(nullptr);
  SetDebugLogHandler(&StderrLogHandler);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(lines, std::vector<std::string>({"WaitTimer: the timer is null"}));
}

}  // namespace
}  // namespace kestrel
