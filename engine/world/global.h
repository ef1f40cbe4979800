// TGlobal: engine-wide settings, graphics start-up, world-wide switches and
// the frame driver.
//
// Does: keeps the display settings given to Graphics3D, the world ambient
// colour, the vertex-buffer switch taken from the driver report and the
// accumulation-buffer anti-aliasing setup (pass count and jitter table).
// Graphics3D opens the display through the platform layer and GraphicsInit
// puts OpenGL into the fixed state the rest of the engine relies on.
// RenderWorld draws what every camera sees (render_world.cpp, with the render
// list and the sprite pass); UpdateWorld runs the collision pass and advances
// animation (update_world.cpp); ClearWorld frees the scene (clear_world.cpp).
// Does not own the window (engine/platform/display does).
//
// The registries live with the classes that own them, each a constant-
// initialised TList that exists before any code runs: TEntity::entity_list,
// TCamera::cam_list, TLight::light_list and gl_light, TTexture::tex_list,
// TTextureFilter::filter_list, TPick::pick_list, TCollisionPair::pair_list and
// type_lists. `jitter` is here.
//
// Failure: Graphics3D throws std::runtime_error carrying the platform's reason
// when the display cannot be opened; the settings are then left as they were.
// Everything else reports nothing: an unsupported anti-alias count switches
// anti-aliasing off.
//
// Cost: Graphics3D takes as long as opening a window (tens of milliseconds);
// the setters are a few stores or one OpenGL call.
#pragma once

namespace kestrel {

class TCamera;
class TMesh;
class TRenderList;

class TGlobal {
 public:
  // Display as requested by Graphics3D; depth 0 means a window.
  static int width, height, depth, mode, rate;
  // World ambient light, 0 to 1 per channel, applied per surface by the renderer.
  static float ambient_red, ambient_green, ambient_blue;
  // 1 when meshes draw from vertex buffer objects (copied from the driver report).
  static int vbo_enabled;
  // 1 (the default) when a camera pass gathers small surfaces that are drawn
  // alike into shared draws; 0 draws every surface with its own call.
  static int batch_enabled;
  // Accumulation-buffer anti-aliasing: on/off, passes per frame, pass being drawn.
  static int anti_alias, aa_samples, aa_pass;
  // Sub-pixel offsets (x, y) of the passes; rows 0 to aa_samples - 1 in use.
  static float jitter[16][2];

  // Opens the display (mode 0 or 1: full screen, depth 0 becoming 16; any
  // other mode: a window, whatever depth says) and prepares OpenGL. flags -1
  // asks for back, depth and accumulation buffers (42). Width and height both
  // 0 open an 800 x 600 window, or a full-screen display of the desktop's
  // size; `width` and `height` then hold the size opened. Throws
  // std::runtime_error saying what was asked and why it failed when the
  // display cannot be opened.
  static int Graphics3D(int width, int height, int depth = 0, int mode = 2, int rate = 60,
                        int flags = -1);
  // One-time OpenGL set-up after the display has opened; Graphics3D calls it.
  // Needs a current context. Pushes the attribute, client-attribute and
  // matrix stacks once (TVanta2D::SaveState), so the state from before
  // start-up, the 2D layer's, stays on the stacks for BeginFlat2D to restore.
  static int GraphicsInit();
  // Lighting, depth test, fog, culling, scissor test, normalisation and the
  // vertex, colour and normal arrays on.
  static int EnableStates();
  // samples 0 switches anti-aliasing off (the pass count is kept); 1 or 2 give
  // 2 passes; 3, 4, 5, 6, 8, 9, 12 and 16 that many; anything else switches
  // it off with 0 passes. Takes effect at the next RenderWorld.
  static int AntiAlias(int samples);
  // Front faces drawn as lines (enable non-zero) or filled; acts at once.
  static int Wireframe(int enable);
  // Channels 0 to 255; nothing goes to OpenGL until meshes draw.
  static int AmbientLight(float red, float green, float blue);

  // --- Render pipeline (render_world.cpp) ----------------------------------------
  // Every visible camera of cam_list in order; with anti_alias 1, RenderWorldAA.
  static int RenderWorld();
  // aa_samples jittered renders averaged in the accumulation buffer.
  static int RenderWorldAA();
  // Camera set-up, lights, culling and fading into the render list, sprites
  // turned, then every listed mesh drawn.
  static int RenderCamera(TCamera* camera);
  // fade_alpha from the camera distance: 0 up to fade_near, 1 from fade_far.
  static int AutoFade(TCamera* camera, TMesh* mesh);
  // Places the mesh in the list's drawing order (see TRenderList).
  static int RenderListAdd(TMesh* mesh, TRenderList& list);
  // Builds mat_sp of every sprite in the list for this camera.
  static int UpdateSprites(TCamera* camera, TRenderList& list);

  // --- Clearing (clear_world.cpp) ----------------------------------------------
  // entities non-zero frees every entity (cameras and lights leave their
  // lists, collision types and picks go with them) and drops the pick results;
  // textures non-zero frees every texture of tex_list. brushes does nothing:
  // brushes belong to what they paint. Collision rules, settings and the
  // display stay. Returns 0.
  static int ClearWorld(int entities = 1, int brushes = 1, int textures = 1);

  // --- World update (update_world.cpp) -------------------------------------------
  // One frame of simulation: first the collision pass (UpdateCollisions,
  // collision/collision_pass.h) moves entities back or along what they hit,
  // then every playing animation is advanced by its speed times anim_speed
  // and posed where collisions left it. Needs no display.
  static int UpdateWorld(float anim_speed = 1.0f);

  // 1 when GraphicsInit could push the colour matrix stack (the driver has
  // GL_ARB_imaging); whoever pops the start-up state pops that stack only then.
  static int color_matrix_saved;
};

}  // namespace kestrel
