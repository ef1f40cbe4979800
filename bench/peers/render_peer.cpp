// Kestrel's RenderWorld beside a peer engine's scene drawing, on the same
// generated scene, in one run.
//
// The scene (peers/cube_field.h): N lit cubes on a grid in view of one camera,
// one directional light, opaque or blended at alpha 0.5, N = 100, 1,000 and
// 10,000, in a 320 x 240 window. Kestrel draws with RenderWorld, the peer
// (Irrlicht 1.8, its OpenGL driver) with ISceneManager::drawAll; each frame
// ends with a buffer swap and glFinish, so both pay for the whole frame. Both
// go through the same OpenGL (Mesa under Xvfb on the test machine).
//
// Two engines with two windows and two contexts in one process would step on
// each other's current context, so every round runs one engine's side in a
// child process of this program (`render_peer --side kestrel|irrlicht N
// blended seconds`), Kestrel and the peer alternately, so both see the same
// machine load. A side builds its scene, draws two warm-up frames, then draws
// frames for the given time and reports the frame count, the wall time and
// the CPU time of its drawing thread (the engine and the driver's command
// processing; Mesa's rasteriser threads are not in it), and how many pixels
// of the last frame differ from the clear colour, so a fast figure for an
// empty picture would show.
//
// Prints per row the median per-frame times of both and the ratios
// Kestrel / peer of the medians (below 1: Kestrel is faster). A third side,
// "bound", draws Kestrel's picture with no engine at all (BoundDrawCubes):
// its ratio to the peer is the least any engine could reach on this driver.
//
// Not part of the default build or of CI: configure with
// -DKESTREL_BUILD_PEERS=ON where Irrlicht's development files are installed,
// and run under an X server (xvfb-run).
//
// Kestrel's Graphics3D keeps freed heap memory for reuse (a software driver
// reallocates its working memory every frame); the peer runs with the C
// library's defaults. With same-heap 1 the peer's process gets the same
// setting, for a comparison of the drawing alone.
//
// Usage: render_peer [rounds] [seconds per round] [same-heap 0|1]
#include "platform/gl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "commands/commands.h"
#include "peers/cube_field.h"
#include "peers/irrlicht_render.h"

namespace {

using namespace kestrel;
using peers::CubeField;
using peers::FrameTimes;

double Now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Kestrel's side of the scene, in a window of its own.
struct KestrelScene {
  Ref<TCamera> camera;
  Ref<TLight> light;
  std::vector<Ref<TMesh>> cubes;
};

KestrelScene BuildScene(int n, bool blended) {
  SetDebugLogHandler(nullptr);
  Graphics3D(CubeField::kWindowW, CubeField::kWindowH, 0, 2, 60, -1);
  const CubeField field(n);
  KestrelScene scene;
  scene.camera = CreateCamera();
  CameraRange(scene.camera, CubeField::kNear, CubeField::kFar);
  scene.light = CreateLight(1);
  RotateEntity(scene.light, CubeField::kLightPitch, CubeField::kLightYaw, 0);
  Ref<TMesh> proto = CreateCube();
  for (int i = 0; i < n; ++i) {
    Ref<TMesh> e = i == 0 ? proto : Ref<TMesh>(static_cast<TMesh*>(CopyEntity(proto).get()));
    float x, y, z;
    field.Position(i, x, y, z);
    PositionEntity(e, x, y, z);
    const float h = field.HalfEdge();
    ScaleEntity(e, h, h, h);
    TurnEntity(e, CubeField::kCubePitch, CubeField::kCubeYaw, 0);
    EntityColor(e, CubeField::kRed, CubeField::kGreen, CubeField::kBlue);
    if (blended) EntityAlpha(e, CubeField::kBlendedAlpha);
    scene.cubes.push_back(e);
  }
  return scene;
}

// Times frames of draw(), a swap and glFinish, after two warm-up frames, and
// counts the covered pixels of one more picture, read from the back buffer
// before its swap.
template <class Draw>
FrameTimes TimeFrames(Draw draw, double seconds) {
  auto frame = [&draw] {
    draw();
    Flip(0);
    glFinish();
  };
  frame();
  frame();
  FrameTimes t;
  const double w0 = Now(CLOCK_MONOTONIC), c0 = Now(CLOCK_THREAD_CPUTIME_ID);
  do {
    frame();
    ++t.frames;
  } while (t.frames < 3 || Now(CLOCK_MONOTONIC) - w0 < seconds);
  t.wall = Now(CLOCK_MONOTONIC) - w0;
  t.cpu = Now(CLOCK_THREAD_CPUTIME_ID) - c0;

  draw();
  glFinish();
  std::vector<unsigned char> px(static_cast<std::size_t>(CubeField::kWindowW) * CubeField::kWindowH * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, CubeField::kWindowW, CubeField::kWindowH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  for (std::size_t i = 0; i < px.size(); i += 4) t.covered += (px[i] | px[i + 1] | px[i + 2]) != 0;
  return t;
}

FrameTimes KestrelDrawCubes(int n, bool blended, double seconds) {
  const KestrelScene scene = BuildScene(n, blended);
  return TimeFrames([] { RenderWorld(); }, seconds);
}

// The least any engine could do for Kestrel's picture on this driver: the
// scene is built and drawn once by Kestrel, then every cube's triangles go
// into one buffer object in world space, once, and each frame is a clear,
// one draw of that buffer under the camera's view with the light model the
// pass uses for matte surfaces, and the swap. The triangles facing away are
// left out once (nothing moves). No culling, no render list, no per-frame
// vertex work of the engine's: what is left is the driver's share of the
// frame, which an engine cannot go below.
FrameTimes BoundDrawCubes(int n, bool blended, double seconds) {
  const KestrelScene scene = BuildScene(n, blended);
  // One frame by the engine: projection, view, light and material in place.
  RenderWorld();
  std::vector<float> coords, normals;
  std::vector<unsigned> tris;
  for (TMesh* m : scene.cubes) {
    const TSurface* s = m->GetSurface(1);
    const float* a = m->mat.Data();
    const unsigned base = static_cast<unsigned>(coords.size() / 3);
    for (int v = 0; v < s->no_verts; ++v) {
      const float* p = &s->vert_coords[3 * static_cast<std::size_t>(v)];
      const float* q = &s->vert_norm[3 * static_cast<std::size_t>(v)];
      for (int r = 0; r < 3; ++r) {
        coords.push_back(a[r] * p[0] + a[4 + r] * p[1] + a[8 + r] * p[2] + a[12 + r]);
        // A uniform scale and a turn: the 3 x 3 part turns normals too, and
        // the driver normalises them.
        normals.push_back(a[r] * q[0] + a[4 + r] * q[1] + a[8 + r] * q[2]);
      }
    }
    // Nothing moves, so the triangles facing away from the camera at the
    // origin are left out once and for all: a cube's vertex normals point
    // out of its faces.
    for (int i = 0; i < 3 * s->no_tris; i += 3) {
      const unsigned v0 = base + s->tris[static_cast<std::size_t>(i)];
      const float* p = &coords[3 * static_cast<std::size_t>(v0)];
      const float* q = &normals[3 * static_cast<std::size_t>(v0)];
      if (q[0] * p[0] + q[1] * p[1] + q[2] * p[2] >= 0) continue;
      for (int c = 0; c < 3; ++c) tris.push_back(base + s->tris[static_cast<std::size_t>(i + c)]);
    }
  }
  GLuint buffers[3];
  glGenBuffers(3, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(coords.size() * 4), coords.data(), GL_STATIC_DRAW);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(normals.size() * 4), normals.data(), GL_STATIC_DRAW);
  glNormalPointer(GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(tris.size() * 4), tris.data(), GL_STATIC_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
  const GLfloat colour[4] = {CubeField::kRed / 255.0f, CubeField::kGreen / 255.0f, CubeField::kBlue / 255.0f,
                             blended ? CubeField::kBlendedAlpha : 1.0f};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colour);
  if (blended) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  }
  const GLsizei count = static_cast<GLsizei>(tris.size());
  auto draw = [count, blended] {
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (blended) glDepthMask(GL_FALSE);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
  };
  return TimeFrames(draw, seconds);
}

// Runs one side in a child process and reads its figures; exits on failure.
FrameTimes RunSide(const char* self, const char* side, int n, bool blended, double seconds, bool same_heap) {
  char cmd[1024];
  std::snprintf(cmd, sizeof cmd, "'%s' --side %s %d %d %g %d", self, side, n, blended ? 1 : 0, seconds,
                same_heap ? 1 : 0);
  FILE* p = popen(cmd, "r");
  // The peer prints a banner of its own first: the figures are the last line.
  FrameTimes t;
  int got = 0;
  char line[512];
  while (p && std::fgets(line, sizeof line, p))
    got = std::sscanf(line, "%d %lf %lf %ld", &t.frames, &t.wall, &t.cpu, &t.covered);
  const int status = p ? pclose(p) : -1;
  if (got != 4 || status != 0 || t.frames <= 0) {
    std::fprintf(stderr, "render_peer: the %s side failed (%s)\n", side, cmd);
    std::exit(1);
  }
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::strcmp(argv[1], "--side") == 0) {
    if (argc >= 7 && std::atoi(argv[6]) != 0) {
      mallopt(M_MMAP_THRESHOLD, 32 << 20);
      mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
    const int n = std::atoi(argv[3]);
    const bool blended = std::atoi(argv[4]) != 0;
    const double seconds = std::atof(argv[5]);
    const FrameTimes t = std::strcmp(argv[2], "irrlicht") == 0 ? peers::IrrlichtDrawCubes(n, blended, seconds)
                         : std::strcmp(argv[2], "bound") == 0    ? BoundDrawCubes(n, blended, seconds)
                                                                 : KestrelDrawCubes(n, blended, seconds);
    std::printf("%d %.9f %.9f %ld\n", t.frames, t.wall, t.cpu, t.covered);
    std::fflush(stdout);
    // The window and the context go with the process.
    std::_Exit(0);
  }
  // The children are this program again, found by path, not by argv[0].
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::snprintf(self, sizeof self, "%s", argv[0]);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double seconds = argc > 2 ? std::max(0.05, std::atof(argv[2])) : 0.5;
  const bool same_heap = argc > 3 && std::atoi(argv[3]) != 0;
  std::printf("RenderWorld of N lit cubes, %dx%d window, %d rounds of %g s per engine, alternating%s\n",
              CubeField::kWindowW, CubeField::kWindowH, rounds, seconds,
              same_heap ? "; the peer keeps freed heap as Kestrel does" : "");
  std::printf("%-22s %12s %12s %12s %12s %8s %8s %9s %9s %10s %8s %9s\n", "row", "Kestrel ms", "peer ms",
              "Kestrel cpu", "peer cpu", "wall k/p", "cpu k/p", "k pixels", "p pixels", "bound ms", "bound/p",
              "b pixels");
  for (const int n : {100, 1000, 10000}) {
    for (const bool blended : {false, true}) {
      std::vector<double> kw, pw, kc, pc, bw;
      long kcov = 0, pcov = 0, bcov = 0;
      for (int r = 0; r < rounds; ++r) {
        const FrameTimes k = RunSide(self, "kestrel", n, blended, seconds, false);
        const FrameTimes p = RunSide(self, "irrlicht", n, blended, seconds, same_heap);
        const FrameTimes b = RunSide(self, "bound", n, blended, seconds, false);
        bw.push_back(b.wall / b.frames);
        bcov = b.covered;
        kw.push_back(k.wall / k.frames);
        kc.push_back(k.cpu / k.frames);
        pw.push_back(p.wall / p.frames);
        pc.push_back(p.cpu / p.frames);
        kcov = k.covered;
        pcov = p.covered;
      }
      char row[64];
      std::snprintf(row, sizeof row, "%d %s", n, blended ? "blended" : "opaque");
      const double mkw = Median(kw), mpw = Median(pw), mkc = Median(kc), mpc = Median(pc), mbw = Median(bw);
      std::printf("%-22s %12.3f %12.3f %12.3f %12.3f %8.2f %8.2f %9ld %9ld %10.3f %8.2f %9ld\n", row, mkw * 1e3,
                  mpw * 1e3, mkc * 1e3, mpc * 1e3, mkw / mpw, mkc / mpc, kcov, pcov, mbw * 1e3, mbw / mpw, bcov);
      std::fflush(stdout);
    }
  }
  return 0;
}
