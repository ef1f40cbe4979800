// The peer's side of render_peer.cpp: Irrlicht 1.8 drawing the cube field
// through its OpenGL driver.
#include "peers/irrlicht_render.h"

#include <irrlicht.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace kestrel::peers {

namespace {

// Reads the given clock in seconds: 2 s and 500,000,000 ns give 2.5. Only differences between two
// readings of the same clock are meaningful.
double Now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

// Builds the scene, draws two untimed frames, times a run of frames, then draws one more outside
// the timing to count covered pixels.
FrameTimes IrrlichtDrawCubes(int n, bool blended, double seconds) {
  using namespace irr;
  const CubeField field(n);
  // The last false turns vertical sync off, so the display's refresh rate does not cap the frame
  // rate.
  IrrlichtDevice* device =
      createDevice(video::EDT_OPENGL, core::dimension2d<u32>(CubeField::kWindowW, CubeField::kWindowH), 24, false,
                   false, false);
  if (!device) {
    std::fprintf(stderr, "Irrlicht: no OpenGL device\n");
    std::exit(1);
  }
  device->getLogger()->setLogLevel(ELL_NONE);
  video::IVideoDriver* driver = device->getVideoDriver();
  scene::ISceneManager* smgr = device->getSceneManager();

  scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(nullptr, core::vector3df(0, 0, 0),
                                                             core::vector3df(0, 0, 1));
  // setFOV takes the vertical angle in radians: the 320 x 240 window gives about 73.7 degrees, or
  // 1.29.
  camera->setFOV(static_cast<f32>(CubeField::FovYDegrees() * core::DEGTORAD64));
  camera->setAspectRatio(static_cast<f32>(CubeField::kWindowW) / CubeField::kWindowH);
  camera->setNearValue(CubeField::kNear);
  camera->setFarValue(CubeField::kFar);

  scene::ILightSceneNode* light = smgr->addLightSceneNode();
  video::SLight& ld = light->getLightData();
  ld.Type = video::ELT_DIRECTIONAL;
  ld.DiffuseColor = video::SColorf(1, 1, 1, 1);
  light->setRotation(core::vector3df(CubeField::kLightPitch, CubeField::kLightYaw, 0));
  smgr->setAmbientLight(video::SColorf(0.5f, 0.5f, 0.5f, 1));  // Kestrel's default ambient

  // One unit cube shared by every node, as Kestrel's copies share one surface.
  scene::IMesh* cube = smgr->getGeometryCreator()->createCubeMesh(core::vector3df(1, 1, 1));
  // The cube has unit size, so the node's scale is its edge length. For n = 100 the grid is 12 by
  // 9 with a step of about 14.4, giving an edge of about 10.1.
  const f32 edge = 2 * field.HalfEdge();
  // Alpha 128 is kBlendedAlpha on the 0 to 255 scale, 127.5 rounded up.
  const video::SColor colour(blended ? 128 : 255, CubeField::kRed, CubeField::kGreen, CubeField::kBlue);
  for (int i = 0; i < n; ++i) {
    float x, y, z;
    field.Position(i, x, y, z);
    scene::IMeshSceneNode* node = smgr->addMeshSceneNode(cube, nullptr, -1, core::vector3df(x, y, z),
                                                         core::vector3df(CubeField::kCubePitch, CubeField::kCubeYaw, 0),
                                                         core::vector3df(edge, edge, edge));
    video::SMaterial& m = node->getMaterial(0);
    m.Lighting = true;
    m.ColorMaterial = video::ECM_NONE;  // the material colour, not the vertices', is lit
    m.AmbientColor = colour;
    m.DiffuseColor = colour;
    // With lighting on, OpenGL takes a vertex's alpha from the diffuse material colour, so the
    // alpha set in DiffuseColor drives the blending.
    m.MaterialType = blended ? video::EMT_TRANSPARENT_VERTEX_ALPHA : video::EMT_SOLID;
  }
  // Each node holds its own reference to the mesh.
  cube->drop();

  auto frame = [&] {
    driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
    smgr->drawAll();
    driver->endScene();
    // Waits until the driver has drawn everything, so the time covers the drawing and not just its
    // submission.
    glFinish();
  };
  // Two frames outside the timing absorb first-use work.
  frame();
  frame();
  FrameTimes t;
  // The second clock counts this thread only, so processor time spent in driver worker threads is
  // left out of cpu.
  const double w0 = Now(CLOCK_MONOTONIC), c0 = Now(CLOCK_THREAD_CPUTIME_ID);
  // At least 3 frames run even when seconds is 0. The time is checked after a whole frame, so wall
  // can run past the limit.
  do {
    frame();
    ++t.frames;
  } while (t.frames < 3 || Now(CLOCK_MONOTONIC) - w0 < seconds);
  t.wall = Now(CLOCK_MONOTONIC) - w0;
  t.cpu = Now(CLOCK_THREAD_CPUTIME_ID) - c0;

  // The picture, read from the back buffer before the swap.
  driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
  smgr->drawAll();
  glFinish();
  std::vector<unsigned char> px(static_cast<std::size_t>(CubeField::kWindowW) * CubeField::kWindowH * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, CubeField::kWindowW, CubeField::kWindowH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // Counts a pixel once if red, green or blue is non-zero. Alpha is ignored because the black
  // clear colour itself has alpha 255.
  for (std::size_t i = 0; i < px.size(); i += 4) t.covered += (px[i] | px[i + 1] | px[i + 2]) != 0;
  driver->endScene();
  device->drop();
  return t;
}

}  // namespace kestrel::peers
