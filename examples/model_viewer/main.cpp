// Model viewer: shows a B3D or glTF model (.b3d, .gltf, .glb) whole, whatever
// its size and wherever its origin, and plays its animation.
//
//   model_viewer MODEL [--texture FILE]
//
// --texture paints FILE (PNG, JPEG or BMP) over every mesh of the model.
// Mouse: drag with the left button to orbit, turn the wheel to come closer or
// go back. Keys: Left and Right choose the animation sequence, 1 loops, 2 plays
// back and forth (ping-pong), 3 plays once, Space pauses and resumes, Up and
// Down change the speed, R turns the view back to the front. Escape or closing
// the window ends it.
#include <kestrel/kestrel.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace kestrel;

namespace {

// What the HUD says about the model, counted once after loading.
struct ModelFacts {
  int meshes = 0, vertices = 0, triangles = 0, bones = 0;
};

// Every entity of the hierarchy, the root first. A loaded model keeps its
// geometry in child meshes as often as in the root.
std::vector<TEntity*> Hierarchy(TEntity* root) {
  std::vector<TEntity*> all = {root};
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (int c = 1; c <= CountChildren(all[i]); ++c) all.push_back(GetChild(all[i], c));
  }
  return all;
}

ModelFacts CountModel(TEntity* root) {
  ModelFacts facts;
  for (TEntity* e : Hierarchy(root)) {
    const std::string kind = EntityClass(e);
    if (kind == "Bone") ++facts.bones;
    if (kind != "Mesh") continue;
    ++facts.meshes;
    TMesh* mesh = static_cast<TMesh*>(e);
    for (int s = 1; s <= CountSurfaces(mesh); ++s) {
      facts.vertices += CountVertices(GetSurface(mesh, s));
      facts.triangles += CountTriangles(GetSurface(mesh, s));
    }
  }
  return facts;
}

// The frame count of each sequence: 0 is the whole animation, 1 onwards the
// file's own (a glTF file's animations). Animate leaves the sequence as it
// was when asked for one the model does not have, which is where the list
// ends.
std::vector<int> SequenceLengths(TEntity* model) {
  std::vector<int> lengths;
  for (int seq = 0; seq < 1000; ++seq) {
    Animate(model, ANIM_STOP, 0, seq);
    if (AnimSeq(model) != seq) break;
    lengths.push_back(AnimLength(model));
  }
  Animate(model, ANIM_STOP, 0, 0);
  return lengths;
}

const char* ModeName(int mode) {
  switch (mode) {
    case ANIM_LOOP: return "looped";
    case ANIM_PINGPONG: return "ping-pong";
    case ANIM_ONCE: return "once";
    default: return "stopped";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, texture_file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--texture" && i + 1 < argc) {
      texture_file = argv[++i];
    } else if (file.empty() && !arg.starts_with("--")) {
      file = arg;
    } else {
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: model_viewer MODEL [--texture FILE]\n"
                         "  MODEL: a .b3d, .gltf or .glb file; FILE: a PNG, JPEG or BMP image painted over it\n");
    return 2;
  }
  // LoadAnimMesh would show a stand-in cube for a missing file (and log a
  // warning); a viewer should rather say so and stop.
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    std::fprintf(stderr, "model_viewer: %s is a directory, not a model file\n", file.c_str());
    return 1;
  }
  if (!std::filesystem::is_regular_file(file, ec)) {
    std::fprintf(stderr, "model_viewer: no such file: %s\n", std::filesystem::absolute(file, ec).c_str());
    return 1;
  }

  try {
    // --- Initialisation ------------------------------------------------------
    Graphics3D(800, 600);
    AppTitle("Kestrel model viewer: " + file);

    // A file that is not a model throws (see the catch below); a valid file
    // with nothing in it gives null, and the log says why.
    Ref<TMesh> model = LoadAnimMesh(file);
    if (!model) {
      std::fprintf(stderr, "model_viewer: %s holds no model to show\n", file.c_str());
      return 1;
    }
    const std::vector<TEntity*> parts = Hierarchy(model);
    if (!texture_file.empty()) {
      Ref<TTexture> texture = LoadTexture(texture_file, TEX_COLOR | TEX_MIPMAP);
      if (!texture) {
        std::fprintf(stderr, "model_viewer: cannot load the texture %s\n", texture_file.c_str());
        return 1;
      }
      // The entity's texture wins over the file's own, mesh by mesh.
      for (TEntity* e : parts) {
        if (EntityClass(e) == "Mesh") EntityTexture(e, texture);
      }
    }
    const ModelFacts facts = CountModel(model);
    const std::vector<int> lengths = SequenceLengths(model);

    // Frame the model: the world-space box of everything in it, posed and
    // scaled, so geometry in child meshes, scaled nodes and an origin at the
    // feet or a corner all count. The orbit turns about the box's centre.
    const Bounds box = EntityBounds(model);
    if (box.IsEmpty()) {
      std::fprintf(stderr, "model_viewer: %s has no vertices to show\n", file.c_str());
      return 1;
    }
    const float sx = box.max_x - box.min_x, sy = box.max_y - box.min_y, sz = box.max_z - box.min_z;
    const float radius = std::max(0.5f * std::sqrt(sx * sx + sy * sy + sz * sz), 0.001f);
    Ref<TPivot> centre = CreatePivot();
    PositionEntity(centre, (box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2, (box.min_z + box.max_z) / 2);
    Ref<TPivot> orbit = CreatePivot(centre);  // yaw on the centre, pitch on the orbit
    Ref<TCamera> camera = CreateCamera(orbit);
    CameraClsColor(camera, 70, 80, 100);
    CameraRange(camera, radius / 100, radius * 100);
    // Zoom 1 sees 45 degrees either side across and tan = height / width up
    // and down; the sphere round the box fits the narrower of the two, with a
    // tenth to spare.
    const float tan_half = std::min(1.0f, static_cast<float>(GraphicsHeight()) / static_cast<float>(GraphicsWidth()));
    const float fit = radius * std::sqrt(1 + tan_half * tan_half) / tan_half;
    float distance = fit * 1.1f;
    PositionEntity(camera, 0, 0, -distance);
    RotateEntity(centre, 0, 180, 0);  // models face -z; look at the front

    Ref<TLight> light = CreateLight(LIGHT_DIRECTIONAL, camera);  // lit from the viewer
    RotateEntity(light, 20, 20, 0);
    AmbientLight(90, 90, 90);

    // Half a file frame per UpdateWorld(1), 60 updates a second (see below):
    // 30 file frames a second at speed 1.
    const float frames_per_update = 0.5f;
    const int sequences = static_cast<int>(lengths.size());
    int seq = 0;
    int mode = ANIM_LOOP;
    float speed = 1.0f;
    bool paused = false;
    Animate(model, mode, frames_per_update, seq);

    std::string lengths_text = "Sequences (frames):";
    for (int s = 0; s < sequences; ++s) lengths_text += " " + std::to_string(s) + ": " + std::to_string(lengths[s]);
    const std::string name = EntityName(model).empty() ? std::filesystem::path(file).filename().string()
                                                        : EntityName(model) + " (" +
                                                              std::filesystem::path(file).filename().string() + ")";
    const std::string counts = std::to_string(facts.vertices) + " vertices, " + std::to_string(facts.triangles) +
                               " triangles, " + std::to_string(facts.meshes) + " meshes, " +
                               std::to_string(facts.bones) + " bones";
    SetFont("", 16);
    const int line = FontHeight();

    // --- Main loop -------------------------------------------------------------
    MouseXSpeed();  // start counting motion from here
    MouseYSpeed();
    MouseZSpeed();
    while (!AppTerminate() && !KeyHit(KEY_ESCAPE)) {
      // Orbit: half a degree per pixel dragged; pitch kept short of the poles.
      const int dx = MouseXSpeed(), dy = MouseYSpeed();
      if (MouseDown(MOUSE_LEFT)) {
        TurnEntity(centre, 0, -0.5f * static_cast<float>(dx), 0);
        const float pitch = std::clamp(EntityPitch(orbit) + 0.5f * static_cast<float>(dy), -85.0f, 85.0f);
        RotateEntity(orbit, pitch, 0, 0);
      }
      // Zoom: each wheel notch a tenth closer or further.
      if (const int dz = MouseZSpeed(); dz != 0) {
        distance = std::clamp(distance * (dz > 0 ? 0.9f : 1.1f), fit * 0.2f, fit * 20);
        PositionEntity(camera, 0, 0, -distance);
      }
      if (KeyHit(KEY_R)) {
        RotateEntity(centre, 0, 180, 0);
        RotateEntity(orbit, 0, 0, 0);
      }

      // Animation keys.
      int new_mode = mode, new_seq = seq;
      if (KeyHit(KEY_1)) new_mode = ANIM_LOOP;
      if (KeyHit(KEY_2)) new_mode = ANIM_PINGPONG;
      if (KeyHit(KEY_3)) new_mode = ANIM_ONCE;
      if (KeyHit(KEY_RIGHT) && sequences > 0) new_seq = (seq + 1) % sequences;
      if (KeyHit(KEY_LEFT) && sequences > 0) new_seq = (seq + sequences - 1) % sequences;
      if (KeyHit(KEY_UP)) speed = std::min(speed * 1.25f, 8.0f);
      if (KeyHit(KEY_DOWN)) speed = std::max(speed * 0.8f, 0.05f);
      if (KeyHit(KEY_SPACE)) paused = !paused;
      if (new_mode != mode || new_seq != seq || (!paused && !Animating(model) && mode != ANIM_ONCE)) {
        mode = new_mode;
        seq = new_seq;
        Animate(model, mode, frames_per_update, seq);
      }

      // UpdateWorld's argument scales the animation step: 60 updates' worth
      // a second at any frame rate.
      UpdateWorld(paused ? 0.0f : 60 * DeltaTime() * speed);
      RenderWorld();

      // The HUD, placed from the window's size.
      const int width = GraphicsWidth(), height = GraphicsHeight();
      BeginFlat2D();
      Color(255, 230, 150);
      Text(10, 10, name);
      Color(255, 255, 255);
      Text(10, 10 + line, counts);
      Text(10, 10 + 2 * line, lengths_text);
      const std::string playing =
          sequences == 0 || lengths[0] == 0
              ? std::string("No animation")
              : "Sequence " + std::to_string(seq) + " of " + std::to_string(sequences - 1) + " (" +
                    std::to_string(lengths[seq]) + " frames), at file frame " +
                    std::to_string(static_cast<int>(AnimTime(model))) + ", " +
                    (paused ? std::string("paused") : ModeName(mode)) + ", speed " +
                    std::to_string(static_cast<int>(std::lround(speed * 100))) + "%";
      Text(10, 10 + 3 * line, playing);
      Color(190, 200, 220);
      const std::string keys1 = "Left/Right: sequence   1/2/3: loop, ping-pong, once   Space: pause";
      const std::string keys2 = "Up/Down: speed   Drag: orbit   Wheel: zoom   R: front   Escape: quit";
      Text(std::max(10, width - 10 - StringWidth(keys1)), height - 10 - 2 * line, keys1);
      Text(std::max(10, width - 10 - StringWidth(keys2)), height - 10 - line, keys2);
      EndFlat2D();
      Flip();
    }
  } catch (const std::exception& e) {
    // The loaders throw for a file that is not a model they can read, naming
    // the file, the format taken and what is wrong.
    std::fprintf(stderr, "model_viewer: %s\n", e.what());
    return 1;
  }
  return 0;
}
