// Terrain walk: a player walking with gravity over bumpy ground, up a ramp and
// into a wall, and the mouse selecting what it clicks.
//
// Keys: Up/Down or W/S walk forwards and back, Left/Right or A/D turn, Space
// jumps. Mouse: click an object to select it (it turns yellow); click the
// ground to put the red marker there. Escape or closing the window ends it.
//
// Everything is built in code, so the example needs no data files.
#include <kestrel/kestrel.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

using namespace kestrel;

// Collision types: the player moves, everything solid is scenery.
constexpr int kPlayerType = 1;
constexpr int kSceneryType = 2;

// Low rolling bumps, at most 0.6 high.
float GroundHeight(float x, float z) { return 0.3f * std::sin(0.55f * x) + 0.3f * std::sin(0.45f * z); }

// A height field of n by n cells, `cell` units wide, centred on the origin.
// The corners of each cell are listed clockwise as seen from above, so its
// triangles face up: collisions and picks take only the front of a triangle
// as solid.
Ref<TMesh> CreateGround(int n, float cell) {
  Ref<TMesh> ground = CreateMesh();
  TSurface* surf = CreateSurface(ground);
  const float half = n * cell / 2;
  for (int row = 0; row <= n; ++row) {
    for (int col = 0; col <= n; ++col) {
      const float x = col * cell - half, z = row * cell - half;
      AddVertex(surf, x, GroundHeight(x, z), z);
    }
  }
  auto at = [n](int row, int col) { return row * (n + 1) + col; };
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) {
      AddTriangle(surf, at(row, col), at(row + 1, col), at(row + 1, col + 1));
      AddTriangle(surf, at(row, col), at(row + 1, col + 1), at(row, col + 1));
    }
  }
  UpdateNormals(ground);  // smooth shading across the cells
  return ground;
}

// A box of the given size with its centre at (x, y, z): solid and pickable.
Ref<TMesh> CreateBlock(const std::string& name, float x, float y, float z, float w, float h, float d) {
  Ref<TMesh> block = CreateCube();
  ScaleEntity(block, w / 2, h / 2, d / 2);  // the cube is 2 units across
  PositionEntity(block, x, y, z);
  NameEntity(block, name);
  EntityType(block, kSceneryType);
  EntityPickMode(block, PICK_POLYGON);
  return block;
}

int main() try {
  // --- Initialisation --------------------------------------------------------
  Graphics3D(800, 600);
  AppTitle("Kestrel: terrain walk");

  AmbientLight(80, 80, 90);
  Ref<TLight> sun = CreateLight(LIGHT_DIRECTIONAL);
  RotateEntity(sun, 50, 30, 0);

  Ref<TMesh> ground = CreateGround(40, 1.0f);
  NameEntity(ground, "ground");
  EntityColor(ground, 90, 160, 70);
  EntityType(ground, kSceneryType);
  EntityPickMode(ground, PICK_POLYGON);

  // Everything that can be selected, with its own colour to give back when
  // the selection moves on. A 30 degree ramp up to a platform on the right (a
  // cube turned about x makes the ramp: its top face is the slope), a long
  // wall on the left, and crates, the first standing in the player's way.
  struct Block {
    Ref<TMesh> mesh;
    float r, g, b;
  };
  Block blocks[] = {
      {CreateBlock("ramp", 6, 0.8f, 2, 4, 0.4f, 7), 170, 150, 120},
      {CreateBlock("platform", 6, 1.2f, 9, 4, 3.2f, 8), 170, 150, 120},
      {CreateBlock("wall", -6, 1, 0, 1, 4, 24), 150, 120, 110},
      {CreateBlock("crate 1", 0, 0.9f, -6, 1.6f, 1.6f, 1.6f), 160, 100, 50},
      {CreateBlock("crate 2", -2.5f, 0.7f, -1, 1.2f, 1.2f, 1.2f), 80, 110, 170},
      {CreateBlock("crate 3", 2.5f, 0.8f, 3, 1.4f, 1.4f, 1.4f), 150, 60, 140},
  };
  RotateEntity(blocks[0].mesh, -30, 0, 0);  // negative pitch lifts the ramp's far (+z) end
  for (Block& b : blocks) EntityColor(b.mesh, b.r, b.g, b.b);

  // Where the last click on the ground landed. Not pickable, so clicks pass
  // through it.
  Ref<TMesh> marker = CreateSphere(8);
  ScaleEntity(marker, 0.2f, 0.2f, 0.2f);
  EntityColor(marker, 230, 40, 30);
  HideEntity(marker);

  // The player: an invisible pivot carries the collision ellipsoid (0.5 wide,
  // 1 high, so its centre stands 1 above the ground), a body to look at, and
  // the camera, which follows it from behind and above.
  Ref<TPivot> player = CreatePivot();
  EntityRadius(player, 0.5f, 1.0f);
  EntityType(player, kPlayerType);
  PositionEntity(player, 0, 1.5f, -12);
  // The collision pass sweeps each mover from where it stood at the last
  // UpdateWorld (here: where it was created) to where it is now. Without this
  // the jump to the start would be swept through the scenery.
  ResetEntity(player);
  Ref<TMesh> body = CreateCylinder(12, 1, player);
  ScaleEntity(body, 0.5f, 1.0f, 0.5f);
  EntityColor(body, 60, 170, 200);
  Ref<TMesh> nose = CreateCube(body);  // shows which way the player faces
  ScaleEntity(nose, 0.3f, 0.15f, 0.4f);
  PositionEntity(nose, 0, 0.5f, 1);

  Ref<TCamera> camera = CreateCamera(player);
  CameraClsColor(camera, 150, 190, 230);
  PositionEntity(camera, 0, 3, -6);
  TurnEntity(camera, 20, 0, 0);  // looking down past the player

  // The player slides along what it hits. Response 3 keeps it from sliding
  // down slopes it stands on while gravity alone pulls it.
  Collisions(kPlayerType, kSceneryType, COLLIDE_POLYGON, RESPONSE_SLIDE_NOSLOPE);

  const float walk_speed = 4.0f;   // units a second
  const float turn_speed = 120.0f;  // degrees a second
  const float gravity = 15.0f;     // units a second, per second
  const float jump_speed = 6.0f;
  float fall_speed = 0;
  bool on_ground = false;

  TEntity* selected = nullptr;  // one of the blocks, or null
  std::string status = "Click something to select it";

  // --- Main loop ---------------------------------------------------------------
  // A headless run (a test, with nobody at the keyboard) plays a part itself.
  const bool test_run = HeadlessRun();
  int frame = 0;
  while (!AppTerminate() && !KeyHit(KEY_ESCAPE)) {
    ++frame;
    // A fixed step in the test run, so its picture is the same on any machine.
    const float dt = test_run ? 1.0f / 60 : DeltaTime();

    // Clicking picks what is under the mouse in the picture on the screen:
    // the last frame's, which CameraPick's camera matrices come from, and
    // nothing has moved since. The headless run clicks the centre of the
    // screen every frame, so its last picture shows what the walk ran into.
    const bool test_click = test_run;
    if (frame > 1 && (MouseHit(MOUSE_LEFT) > 0 || test_click)) {
      const float x = test_click ? GraphicsWidth() / 2.0f : static_cast<float>(MouseX());
      const float y = test_click ? GraphicsHeight() / 2.0f : static_cast<float>(MouseY());
      TEntity* hit = CameraPick(camera, x, y);
      for (Block& b : blocks) {
        if (b.mesh.get() == selected) EntityColor(b.mesh, b.r, b.g, b.b);
      }
      selected = nullptr;
      if (hit == ground.get()) {
        // The ground is not selected; the marker shows where the click landed.
        PositionEntity(marker, PickedX(), PickedY(), PickedZ());
        ShowEntity(marker);
        status = "Ground at " + std::to_string(std::lround(PickedX())) + ", " +
                 std::to_string(std::lround(PickedZ()));
      } else if (hit) {
        selected = hit;
        EntityColor(hit, 255, 230, 40);
        status = "Selected: " + EntityName(hit);
      } else {
        status = "Nothing there";
      }
    }

    // Walking: the test run walks forwards on its own.
    float walk = 0;
    if (KeyDown(KEY_UP) || KeyDown(KEY_W) || test_run) walk += 1;
    if (KeyDown(KEY_DOWN) || KeyDown(KEY_S)) walk -= 1;
    float turn = 0;
    if (KeyDown(KEY_LEFT) || KeyDown(KEY_A)) turn += 1;
    if (KeyDown(KEY_RIGHT) || KeyDown(KEY_D)) turn -= 1;
    TurnEntity(player, 0, turn * turn_speed * dt, 0);
    MoveEntity(player, 0, 0, walk * walk_speed * dt);

    // Gravity: the fall speed grows every frame until the ground stops it.
    // KeyHit is read every frame, so a press in mid-air is not kept for later.
    if (KeyHit(KEY_SPACE) && on_ground) fall_speed = -jump_speed;
    fall_speed += gravity * dt;
    TranslateEntity(player, 0, -fall_speed * dt, 0);

    // The collision pass moves the player back out of whatever it walked or
    // fell into, then records what it hit.
    UpdateWorld();

    // Standing means touching something below: an impact whose normal points
    // up. Touching a wall or a crate's side does not stop the fall.
    on_ground = false;
    for (int i = 1; i <= CountCollisions(player); ++i) {
      if (CollisionNY(player, i) > 0.5f) on_ground = true;
    }
    if (on_ground && fall_speed > 0) fall_speed = 0;

    RenderWorld();

    BeginFlat2D();
    Color(255, 255, 255);
    Text(10, 10, "Arrows or WASD walk, Space jumps, click to select");
    Color(255, 230, 40);  // the selection's yellow
    Text(10, 10 + FontHeight(), status);
    EndFlat2D();

    Flip();
  }
  return 0;
} catch (const std::exception& e) {
  // Graphics3D throws when no display can be opened.
  std::fprintf(stderr, "terrain_walk: %s\n", e.what());
  return 1;
}
