// End to end: the real viewer binary, run under the test's X display, judged
// by its screenshots, its exit status and what it prints.
//
// Where the expected picture comes from: the camera stands 2 units up and 5
// back with a 90-degree horizontal view over 800 pixels (a focal length of
// 400 pixels), so the horizon is row 300 and the floor under the model
// (y = 0.1, 1.9 below the eye) is 400 * 1.9 / 5 = 152 rows lower, at row
// 452; the model's horns reach 2.24 units, 0.24 above the eye, row 281. The
// floor's top faces the light edge-on (the light turns in the horizontal
// plane), so only the ambient 128 lights it: (128, 192, 64) * 128 / 255.
// Every 360 frames the camera and the light are back where they started
// while the animation has moved on by 72 of its frames.

// Built only with the viewer (KESTREL_BUILD_DEMO), which supplies the paths.
#ifdef KESTREL_DEMO_EXE

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "b3d_writer/b3d_writer.h"
#include "demo_process.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

// Xlib last: its macros (None, Status, True...) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestrel {
namespace {

using namespace std::chrono_literals;
using test::DemoProcess;
using test::PngImage;

struct Rgb {
  int r, g, b;
};
constexpr Rgb kSky{50, 100, 150};
constexpr Rgb kFloor{64, 96, 32};  // (128, 192, 64) * 128 / 255, rounded

// Where the model may be on screen: a generous box around the rows and
// columns derived above.
constexpr int kBoxLeft = 300, kBoxRight = 500, kBoxTop = 250, kBoxBottom = 485;

bool Near(const std::uint8_t* p, Rgb c, int tol) {
  return std::abs(p[0] - c.r) <= tol && std::abs(p[1] - c.g) <= tol && std::abs(p[2] - c.b) <= tol;
}
bool InBox(int x, int y) { return x >= kBoxLeft && x < kBoxRight && y >= kBoxTop && y < kBoxBottom; }

// The readout in the bottom-left corner: white text (frames per second, the
// animation frame) whose numbers change from frame to frame.
constexpr int kReadoutRight = 440, kReadoutTop = 540;
bool InReadout(int x, int y) { return x < kReadoutRight && y >= kReadoutTop; }
int ReadoutWhitePixels(const PngImage& img) {
  int n = 0;
  for (int y = kReadoutTop; y < img.height; ++y)
    for (int x = 0; x < kReadoutRight; ++x) n += Near(img.At(x, y), Rgb{255, 255, 255}, 0) ? 1 : 0;
  return n;
}

// Runs the viewer for a number of frames without waiting and returns its
// last frame.
PngImage Screenshot(const std::filesystem::path& dir, int frames, const std::string& name) {
  DemoProcess demo(dir, {"--frames", std::to_string(frames), "--no-wait", "--screenshot", name});
  EXPECT_TRUE(demo.started());
  EXPECT_TRUE(demo.Wait(300s)) << "the viewer did not finish " << frames << " frames";
  EXPECT_EQ(demo.exit_status(), 0) << demo.Stderr();
  return test::ReadPngRgba((dir / name).string());
}

// Rows strictly above the horizon are sky, rows below are floor, except in the
// model's box; the count of pixels that are neither, inside the box.
struct SceneCheck {
  int stray_outside = 0;  // outside the box and not what the row should be
  int model_pixels = 0;   // inside the box, neither sky nor floor
  int reddish = 0;        // inside the box: tunic, beard
  int top = 10000, bottom = -1, left = 10000, right = -1;
};

SceneCheck Examine(const PngImage& img) {
  SceneCheck s;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.At(x, y);
      if (y >= 297 && y <= 303) continue;  // the horizon line itself
      if (InReadout(x, y)) continue;
      const bool background = Near(p, y < 300 ? kSky : kFloor, 2);
      if (!InBox(x, y)) {
        if (!background) ++s.stray_outside;
        continue;
      }
      if (background || Near(p, kSky, 2) || Near(p, kFloor, 2)) continue;
      ++s.model_pixels;
      if (p[0] > p[1] + 40 && p[0] > p[2] + 40) ++s.reddish;
      s.top = std::min(s.top, y);
      s.bottom = std::max(s.bottom, y);
      s.left = std::min(s.left, x);
      s.right = std::max(s.right, x);
    }
  }
  return s;
}

class DemoViewerTest : public ::testing::Test {
 protected:
  // A failed test keeps the viewer's screenshots and output under
  // demo_failures/<test>/ in the directory the test binary started in.
  void TearDown() override {
    if (!HasFailure()) return;
    namespace fs = std::filesystem;
    const fs::path keep = fs::path("demo_failures") /
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ec;
    fs::create_directories(keep, ec);
    for (const auto& entry : fs::directory_iterator(dir.path(), ec)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".png" || ext == ".txt") {
        fs::copy_file(entry.path(), keep / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
      }
    }
    std::fprintf(stderr, "screenshots and output kept in %s\n", fs::absolute(keep).c_str());
  }

  test::TempDir dir;
};

TEST_F(DemoViewerTest, ShowsTheModelOnTheFloorUnderTheClearColourAndAnimatesIt) {
  test::CopyModelInto(dir.path());
  const PngImage first = Screenshot(dir.path(), 360, "frame360.png");
  const PngImage second = Screenshot(dir.path(), 720, "frame720.png");
  ASSERT_EQ(first.width, 800);
  ASSERT_EQ(first.height, 600);
  ASSERT_EQ(second.width, 800);
  ASSERT_EQ(second.height, 600);

  // Sky and floor colours straight from the pixels.
  EXPECT_TRUE(Near(first.At(10, 10), kSky, 1));
  EXPECT_TRUE(Near(first.At(790, 590), kFloor, 2));
  // The readout's text is there, in white, on both frames.
  EXPECT_GT(ReadoutWhitePixels(first), 100);
  EXPECT_GT(ReadoutWhitePixels(second), 100);

  for (const PngImage* img : {&first, &second}) {
    const SceneCheck s = Examine(*img);
    EXPECT_EQ(s.stray_outside, 0) << "pixels outside the model's box that are neither sky nor floor";
    EXPECT_GT(s.model_pixels, 4000) << "the model should cover a good part of its box";
    EXPECT_GT(s.reddish, 800) << "red tunic and ginger beard";
    // Standing in the middle, feet on the floor at row 452, horns at row 281.
    EXPECT_NEAR((s.left + s.right) / 2, 400, 40);
    EXPECT_NEAR(s.bottom, 455, 12);
    EXPECT_NEAR(s.top, 281, 14);
  }

  // Same camera and light, later animation frame: only the model changed.
  int changed_outside = 0, changed_inside = 0;
  for (int y = 0; y < first.height; ++y) {
    for (int x = 0; x < first.width; ++x) {
      const std::uint8_t *a = first.At(x, y), *b = second.At(x, y);
      const bool same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
      if (!same && !InReadout(x, y)) ++(InBox(x, y) ? changed_inside : changed_outside);
    }
  }
  EXPECT_EQ(changed_outside, 0);
  EXPECT_GT(changed_inside, 500) << "the model should have moved between frames 360 and 720";
}

// The loader alone would give a cube that the floor hides, and the viewer
// would show an empty floor and end well: instead it stops before opening a
// window, naming the file it looked for, absolute.
TEST_F(DemoViewerTest, AMissingModelFileStopsTheViewerNamingThePath) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {"the default model", {"--frames", "5", "--no-wait"}, "dwarf1.b3d"},
      {"a model named on the command line", {"models/hero.b3d", "--frames", "5"}, "models/hero.b3d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DemoProcess demo(dir.path(), c.args);
    ASSERT_TRUE(demo.Wait(60s));
    EXPECT_EQ(demo.exit_status(), 1);
    const std::string expected =
        "kestrel_demo: model file not found: " + (std::filesystem::canonical(dir.path()) / c.path).string() + "\n";
    EXPECT_EQ(demo.Stderr(), expected);
    EXPECT_EQ(demo.Stdout(), "");
  }
}

// A model in another folder, named on the command line, is shown as the
// default one is, its texture found beside it.
TEST_F(DemoViewerTest, ShowsTheModelNamedOnTheCommandLine) {
  std::filesystem::create_directory(dir.path() / "models");
  test::CopyModelInto(dir.path() / "models");
  DemoProcess demo(dir.path(), {"models/dwarf1.b3d", "--frames", "30", "--no-wait", "--screenshot", "frame.png"});
  ASSERT_TRUE(demo.Wait(120s));
  ASSERT_EQ(demo.exit_status(), 0) << demo.Stderr();
  EXPECT_EQ(demo.Stderr(), "") << "the texture beside the model is found";
  const SceneCheck s = Examine(test::ReadPngRgba((dir.path() / "frame.png").string()));
  EXPECT_EQ(s.stray_outside, 0);
  EXPECT_GT(s.model_pixels, 4000);
}

TEST_F(DemoViewerTest, HelpPrintsTheUsageAndSucceeds) {
  DemoProcess demo(dir.path(), {"--help"});
  ASSERT_TRUE(demo.Wait(30s));
  EXPECT_EQ(demo.exit_status(), 0);
  EXPECT_EQ(demo.Stdout().rfind("usage: kestrel_demo [MODEL]", 0), 0u) << demo.Stdout();
  EXPECT_NE(demo.Stdout().find("--screenshot FILE"), std::string::npos);
  EXPECT_EQ(demo.Stderr(), "");
  // An unknown option is still an error, with the usage on standard error.
  DemoProcess bad(dir.path(), {"--fast"});
  ASSERT_TRUE(bad.Wait(30s));
  EXPECT_EQ(bad.exit_status(), 2);
  EXPECT_NE(bad.Stderr().find("usage: kestrel_demo"), std::string::npos);
}

struct BadModelCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* message;  // expected in the error output
};

std::vector<std::uint8_t> Truncated(std::size_t n) {
  const std::string all = test::ReadFileBytes((test::DemoModelDir() / "dwarf1.b3d").string());
  return std::vector<std::uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST_F(DemoViewerTest, AnInvalidModelFileStopsTheViewerWithTheLoadersMessage) {
  b3d::ChunkWriter version100;
  version100.Header(100);
  const std::string text = "this is not a model";
  const BadModelCase cases[] = {
      {"not a model", std::vector<std::uint8_t>(text.begin(), text.end()), "Invalid b3d file"},
      {"version 100", version100.Finish(), "Invalid b3d file version"},
      {"cut short in the vertex records", Truncated(4096), "kestrel_demo: "},
  };
  for (const BadModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("dwarf1.b3d", c.bytes);
    DemoProcess demo(dir.path(), {"--frames", "5", "--no-wait"});
    ASSERT_TRUE(demo.Wait(120s));
    EXPECT_EQ(demo.exit_status(), 1);
    const std::string err = demo.Stderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Engine warnings may come first (a texture the cut file names); the
    // viewer's own message starts a line.
    const bool own_line = err.rfind("kestrel_demo: ", 0) == 0 || err.find("\nkestrel_demo: ") != std::string::npos;
    EXPECT_TRUE(own_line) << err;
    EXPECT_EQ(demo.Stdout(), "");
  }
}

// --- Ending the viewer from outside -------------------------------------------

// Runs a shell command with a time limit; true if it succeeded.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST_F(DemoViewerTest, EscapeEndsTheViewer) {
  ASSERT_TRUE(Shell("command -v xdotool > /dev/null")) << "xdotool is missing: run scripts/setup";
  test::CopyModelInto(dir.path());
  DemoProcess demo(dir.path(), {});  // as a user runs it: no options, frame timer on
  ASSERT_TRUE(demo.started());
  const std::string pid = std::to_string(demo.pid());
  // Wait for the window, give it the keyboard and press Escape: real key
  // events from the X server, as a keyboard makes them.
  ASSERT_TRUE(Shell("wid=$(timeout 60 xdotool search --sync --onlyvisible --pid " + pid +
                    " | head -n 1) && [ -n \"$wid\" ] && timeout 20 xdotool windowfocus --sync \"$wid\" key Escape"));
  ASSERT_TRUE(demo.Wait(20s)) << "still running after Escape";
  EXPECT_EQ(demo.exit_status(), 0) << demo.Stderr();
}

// The window system asks the window to close, as a window manager's close
// button does: a WM_DELETE_WINDOW client message.
class XConnection {
 public:
  // Windows of other processes on the same server can vanish while the tree
  // is walked; Xlib's default handler would end this process on the
  // resulting BadWindow, so errors only make the query fail.
  XConnection() : display_(XOpenDisplay(nullptr)), old_handler_(XSetErrorHandler(IgnoreErrors)) {}
  ~XConnection() {
    if (display_) XCloseDisplay(display_);
    XSetErrorHandler(old_handler_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  Display* get() const { return display_; }

  // A window whose _NET_WM_PID is pid, searched from the root down; 0 if none.
  Window FindWindowOf(pid_t pid) { return Find(DefaultRootWindow(display_), pid); }

  void AskToClose(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &ev);
    XFlush(display_);
  }

 private:
  Window Find(Window w, pid_t pid) {
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
    if (pid_atom != 0) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                             &after, &data) == Success &&
          data) {
        const bool match = count == 1 && format == 32 &&
                           static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        XFree(data);
        if (match) return w;
      }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(display_, w, &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n && found == 0; ++i) found = Find(children[i], pid);
      if (children) XFree(children);
    }
    return found;
  }

  static int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

  Display* display_;
  XErrorHandler old_handler_;
};

TEST_F(DemoViewerTest, ClosingTheWindowEndsTheViewer) {
  test::CopyModelInto(dir.path());
  XConnection x;
  ASSERT_NE(x.get(), nullptr) << "no X display (run under xvfb-run)";
  DemoProcess demo(dir.path(), {});
  ASSERT_TRUE(demo.started());
  Window w = 0;
  for (int i = 0; i < 1500 && w == 0 && demo.Running(); ++i) {
    w = x.FindWindowOf(demo.pid());
    if (w == 0) std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(w, 0u) << "the viewer's window never appeared";
  // Let it reach its loop before asking.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(demo.Running()) << demo.Stderr();
  x.AskToClose(w);
  ASSERT_TRUE(demo.Wait(20s)) << "still running after the window was closed";
  EXPECT_EQ(demo.exit_status(), 0) << demo.Stderr();
}

}  // namespace
}  // namespace kestrel

#endif  // KESTREL_DEMO_EXE
