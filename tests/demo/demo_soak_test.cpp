// Soak: the viewer draws 20,000 frames as fast as it can and its resident
// memory at frame 20,000 is within a few percent of frame 1,000. By frame
// 1,000 every cache, driver buffer and allocator pool has reached its working
// size, so growth after that is memory that is never given back.
//
// A crowd of animated copies makes the driver churn through far more memory
// per frame (every pose is uploaded again), and its resident size swings by a
// fifth from frame to frame as that memory comes and goes. Single readings
// would compare two points of the swing, so the crowd run compares the highest
// reading of a late window with the highest of an early one.

// Built only with the viewer (KESTREL_BUILD_DEMO), which supplies the paths.
#ifdef KESTREL_DEMO_EXE

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "demo_process.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using namespace std::chrono_literals;

long RssAt(const std::string& out, int frame) {
  const std::string tag = "frame " + std::to_string(frame) + " VmRSS ";
  const std::size_t at = out.find(tag);
  if (at == std::string::npos) return -1;
  return std::strtol(out.c_str() + at + tag.size(), nullptr, 10);
}

TEST(DemoSoakTest, ResidentMemoryStaysFlatOver20000Frames) {
  test::TempDir dir;
  test::CopyModelInto(dir.path());
  test::DemoProcess demo(dir.path(), {"--frames", "20000", "--no-wait", "--rss-at", "1000,20000"});
  ASSERT_TRUE(demo.Wait(1800s)) << "20,000 frames took more than half an hour";
  ASSERT_EQ(demo.exit_status(), 0) << demo.Stderr();
  const std::string out = demo.Stdout();
  const long early = RssAt(out, 1000), late = RssAt(out, 20000);
  ASSERT_GT(early, 0) << out;
  ASSERT_GT(late, 0) << out;
  const double growth = static_cast<double>(late - early) / static_cast<double>(early);
  std::printf("resident at frame 1,000: %ld kB; at frame 20,000: %ld kB (%+.2f%%)\n", early, late,
              growth * 100);
  RecordProperty("rss_frame_1000_kb", std::to_string(early));
  RecordProperty("rss_frame_20000_kb", std::to_string(late));
  EXPECT_LT(growth, 0.03);
  EXPECT_GT(growth, -0.5) << "a reading this low means the report is wrong";
}

long HighestRss(const std::string& out, int first, int last, int step) {
  long high = -1;
  for (int f = first; f <= last; f += step) high = std::max(high, RssAt(out, f));
  return high;
}

TEST(DemoSoakTest, ResidentMemoryOfAnAnimatedCrowdStaysWithinItsEarlySwing) {
  constexpr int kFrames = 3000, kStep = 50;
  std::string at;
  for (int f = kStep; f <= kFrames; f += kStep) at += (at.empty() ? "" : ",") + std::to_string(f);
  test::TempDir dir;
  test::CopyModelInto(dir.path());
  test::DemoProcess demo(dir.path(), {"--copies", "49", "--frames", std::to_string(kFrames), "--no-wait",
                                      "--rss-at", at});
  ASSERT_TRUE(demo.Wait(1800s)) << "3,000 frames of 50 animated models took more than half an hour";
  ASSERT_EQ(demo.exit_status(), 0) << demo.Stderr();
  const std::string out = demo.Stdout();
  // Frames 500 to 1,500: warmed up; the last 1,000 frames: what a long run holds.
  const long early = HighestRss(out, 500, 1500, kStep), late = HighestRss(out, 2000, kFrames, kStep);
  ASSERT_GT(early, 0) << out;
  ASSERT_GT(late, 0) << out;
  const double growth = static_cast<double>(late - early) / static_cast<double>(early);
  std::printf("highest resident, frames 500-1,500: %ld kB; frames 2,000-3,000: %ld kB (%+.2f%%)\n", early,
              late, growth * 100);
  RecordProperty("crowd_rss_early_kb", std::to_string(early));
  RecordProperty("crowd_rss_late_kb", std::to_string(late));
  EXPECT_LT(growth, 0.05);
}

}  // namespace
}  // namespace kestrel

#endif  // KESTREL_DEMO_EXE
