// Soak: the viewer draws 20,000 frames as fast as it can and its resident
// memory at frame 20,000 is within a few percent of frame 1,000. By frame
// 1,000 every cache, driver buffer and allocator pool has reached its working
// size, so growth after that is memory that is never given back.

// Built only with the viewer (KESTREL_BUILD_DEMO), which supplies the paths.
#ifdef KESTREL_DEMO_EXE

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrel

#endif  // KESTREL_DEMO_EXE
