// Runs one example program the way its test asks (examples/CMakeLists.txt):
//
//   example_runner [--framed] PROGRAM SCREENSHOT FRAMES [ARGUMENTS...]
//
// in the working directory ctest gives it, with KESTREL_EXAMPLE_FRAMES and
// KESTREL_EXAMPLE_SCREENSHOT set (the engine's headless run: frame FRAMES is
// saved and the program's loop ends). Passes when the program exits 0 and its
// last frame shows something besides the clear colour: the commonest colour
// of the frame is taken as the clear colour, and at least 2% of the pixels
// must differ from it. A blank or one-colour frame (nothing drawn, a camera
// looking away, a black screen) fails.
//
// --framed: the program shows a model painted pure red (the model viewer with
// --texture), and the model must be framed: the box round the red pixels
// touches no edge of the frame, spans at least a quarter of its width or
// height, and has its centre within a tenth of the frame's size of the
// frame's centre. An empty screen, a speck, a model cut off or aimed past
// fails.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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

// The red model's pixels: lit red keeps green and blue near 0, and nothing
// else on the screen (clear colour, text) is that colour.
bool Red(const std::uint8_t* p) { return p[0] >= 60 && p[1] * 3 <= p[0] && p[2] * 3 <= p[0]; }

int CheckFramed(const kestrel::test::PngImage& img) {
  int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (!Red(img.At(x, y))) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x);
      y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return Fail("no pixel of the red model in the frame");
  const double w = img.width, h = img.height;
  const double cx = (x0 + x1) / 2.0 / w, cy = (y0 + y1) / 2.0 / h;
  const double span = std::max((x1 - x0 + 1) / w, (y1 - y0 + 1) / h);
  std::printf("red model: pixels %d..%d x %d..%d, centre at %.3f, %.3f of the frame, spans %.2f\n", x0, x1, y0, y1, cx,
              cy, span);
  if (x0 == 0 || y0 == 0 || x1 == img.width - 1 || y1 == img.height - 1) return Fail("the model is cut off");
  if (span < 0.25) return Fail("the model is too small in the frame");
  if (std::abs(cx - 0.5) > 0.1 || std::abs(cy - 0.5) > 0.1) return Fail("the model is not centred");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool framed = argc > 1 && std::string(argv[1]) == "--framed";
  if (framed) --argc, ++argv;
  if (argc < 4) return Fail("usage: example_runner [--framed] PROGRAM SCREENSHOT FRAMES [ARGUMENTS...]");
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
  return framed ? CheckFramed(img) : 0;
}
