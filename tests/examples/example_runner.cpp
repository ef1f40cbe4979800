// Runs one example program the way its test asks (examples/CMakeLists.txt):
//
//   example_runner PROGRAM SCREENSHOT FRAMES [ARGUMENTS...]
//
// in the working directory ctest gives it, with KESTREL_EXAMPLE_FRAMES and
// KESTREL_EXAMPLE_SCREENSHOT set (examples/headless.h). Passes when the
// program exits 0 and its last frame shows something besides the clear
// colour: the commonest colour of the frame is taken as the clear colour, and
// at least 2% of the pixels must differ from it. A blank or one-colour frame
// (nothing drawn, a camera looking away, a black screen) fails.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/png_reader.h"

namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "example_runner: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Fail("usage: example_runner PROGRAM SCREENSHOT FRAMES [ARGUMENTS...]");
  const std::string program = argv[1], screenshot = argv[2], frames = argv[3];
  std::remove(screenshot.c_str());

  const pid_t pid = fork();
  if (pid < 0) return Fail("fork failed");
  if (pid == 0) {
    setenv("KESTREL_EXAMPLE_FRAMES", frames.c_str(), 1);
    setenv("KESTREL_EXAMPLE_SCREENSHOT", screenshot.c_str(), 1);
    std::vector<char*> args = {argv[1]};
    for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    std::perror("example_runner: exec");
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return Fail("waitpid failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail(program + " did not end well (wait status " + std::to_string(status) + ")");
  }

  kestrel::test::PngImage img;
  try {
    img = kestrel::test::ReadPngRgba(screenshot);
  } catch (const std::exception& e) {
    return Fail("no screenshot: " + std::string(e.what()));
  }
  std::map<std::tuple<int, int, int>, int> counts;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.At(x, y);
      ++counts[{p[0], p[1], p[2]}];
    }
  }
  auto commonest = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > commonest->second) commonest = it;
  const auto [cr, cg, cb] = commonest->first;
  int differing = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.At(x, y);
      if (std::abs(p[0] - cr) > 10 || std::abs(p[1] - cg) > 10 || std::abs(p[2] - cb) > 10) ++differing;
    }
  }
  const int total = img.width * img.height;
  std::printf("%s: %dx%d frame, clear colour (%d, %d, %d), %d pixels (%.1f%%) drawn over it\n", program.c_str(),
              img.width, img.height, cr, cg, cb, differing, 100.0 * differing / total);
  if (differing * 50 < total) return Fail("the frame shows little but the clear colour");
  return 0;
}
