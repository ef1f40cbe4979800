// Headless runs: KESTREL_EXAMPLE_FRAMES=N makes the Nth Flip save the frame
// and end an ordinary loop, or end a program that keeps flipping, with no
// code of the program's own. Each case runs headless_probe in a process of
// its own (see there for what it draws and prints).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/pixmap.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

struct ProbeRun {
  int exit_status = -1;  // -1: did not exit normally
  std::string output;    // stdout and stderr together
};

ProbeRun RunProbe(const std::string& mode, const std::optional<std::string>& frames,
                  const std::optional<std::string>& screenshot, const test::TempDir& dir) {
  const std::string out_path = dir.File("probe-output.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    if (frames) setenv("KESTREL_EXAMPLE_FRAMES", frames->c_str(), 1); else unsetenv("KESTREL_EXAMPLE_FRAMES");
    if (screenshot) setenv("KESTREL_EXAMPLE_SCREENSHOT", screenshot->c_str(), 1); else unsetenv("KESTREL_EXAMPLE_SCREENSHOT");
    execl(KESTREL_HEADLESS_PROBE, KESTREL_HEADLESS_PROBE, mode.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ProbeRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.output = test::ReadFileBytes(out_path);
  return run;
}

// The centre pixel's colour of a saved frame, through the engine's decoder.
std::vector<int> CentreOf(const std::string& path) {
  Ref<TPixmap> img = TPixmap::LoadPixmap(path)->ConvertRGBA();
  const std::uint8_t* p = img->Row(img->Height() / 2) + (img->Width() / 2) * 4;
  return {p[0], p[1], p[2]};
}

const std::vector<int> kRed{255, 0, 0}, kBlue{0, 0, 255};

struct HeadlessCase {
  const char* what;
  const char* mode;
  std::optional<std::string> frames;
  const char* screenshot;  // file name in the test's folder, or null
  int exit_status;
  const char* output;      // must appear in what the program printed
  std::optional<std::vector<int>> centre;  // the saved frame's colour, if one is saved
};

TEST(HeadlessRun, FlipEndsTheRunAtFrameNAndSavesThatFrame) {
  const HeadlessCase cases[] = {
      // The loop ends right after the Nth frame: the program says 3 flips.
      {"loop ends after frame 3", "loop", "3", "frame.png", 3, "headless 1\nflips 3\n", kBlue},
      // Frame 2 is still red: the file is the Nth frame, not the one after.
      {"frame 2 saved", "loop", "2", "frame.bmp", 3, "flips 2\n", kRed},
      {"JPEG by extension", "loop", "4", "frame.JPG", 3, "flips 4\n", kBlue},
      // A program that never asks is ended, cleanly, 60 flips later.
      {"ignoring program ended with status 0", "ignore", "3", "frame.png", 0, "headless 1\n", kBlue},
      {"no screenshot asked", "loop", "1", nullptr, 3, "flips 1\n", std::nullopt},
      // Without the variable, or with a value that is no frame count, the
      // program runs as it would for a person (the probe gives up at 1000).
      {"not headless", "ignore", std::nullopt, "frame.png", 4, "headless 0\n", std::nullopt},
      {"bad count refused", "ignore", "three", "frame.png", 4,
       "KESTREL_EXAMPLE_FRAMES: \"three\" is not a frame count", std::nullopt},
      {"zero refused", "ignore", "0", "frame.png", 4, "headless 0\n", std::nullopt},
  };
  for (const HeadlessCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::optional<std::string> shot =
        c.screenshot ? std::optional<std::string>(dir.File(c.screenshot)) : std::nullopt;
    const ProbeRun run = RunProbe(c.mode, c.frames, shot, dir);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    if (c.centre) {
      ASSERT_TRUE(shot && std::filesystem::exists(*shot)) << run.output;
      const std::vector<int> got = CentreOf(*shot);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], (*c.centre)[i], 3) << "channel " << i;  // JPEG is lossy
    } else if (shot) {
      EXPECT_FALSE(std::filesystem::exists(*shot));
    }
  }
}

}  // namespace
}  // namespace kestrel
