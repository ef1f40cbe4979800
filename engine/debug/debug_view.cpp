/*
 * Steps a selection through an entity's descendants, rebuilds red marker meshes round it and
 * writes its values as text on the 2D overlay. DebugEntity drives the frame: it reads the keys,
 * clamps the static selection, updates the markers, then draws one page from the selection it has
 * just settled. The statics carry the selection, page and marker meshes from one call to the next,
 * and the surface pages print sel_surf from there. Transforms and projections leave their results
 * in statics of TEntity and TCamera, so each result is read before the next such call. DebugWorld
 * stands apart and only counts entities.
 */
#include "debug_view.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "../core/debug_log.h"
#include "../entity/camera.h"
#include "../entity/entity.h"
#include "../material/brush.h"
#include "../material/texture.h"
#include "../platform/input.h"
#include "vanta2d.h"

namespace kestrel {

int TDebug::sel_child = 0;
int TDebug::sel_surf = 0;
int TDebug::info_mode = 1;
int TDebug::show_markers = 1;
Ref<TMesh> TDebug::sphere_marker;
Ref<TMesh> TDebug::surf_marker;
Ref<TSurface> TDebug::surf_marker_surf;

namespace {

// One line of inspector text, built in place so a frame of the inspector
// allocates no strings. Longer lines are cut at the buffer's end.
class Line {
 public:
  // Text that does not fit is cut: with 250 bytes used, a 10-byte string adds 6. size_ never
  // passes kSize, so the unsigned subtraction cannot wrap.
  Line& operator<<(std::string_view s) {
    const std::size_t n = s.size() < kSize - size_ ? s.size() : kSize - size_;
    std::memcpy(buf_ + size_, s.data(), n);
    size_ += n;
    return *this;
  }
  // Unlike text, a number that does not fit is dropped whole: to_chars reports an error and size_
  // stays put, so no misleading partial value shows.
  Line& operator<<(int v) {
    const auto r = std::to_chars(buf_ + size_, buf_ + kSize, v);
    if (r.ec == std::errc()) size_ = static_cast<std::size_t>(r.ptr - buf_);
    return *this;
  }
  // The shortest decimal text that reads back as the same float.
  Line& operator<<(float v) {
    const auto r = std::to_chars(buf_ + size_, buf_ + kSize, v);
    if (r.ec == std::errc()) size_ = static_cast<std::size_t>(r.ptr - buf_);
    return *this;
  }
  // The view points into buf_ and has no terminating zero. It is good only while the Line lives; a
  // temporary Line lasts to the end of its full expression, which covers the chained Draw calls
  // below.
  std::string_view View() const { return {buf_, size_}; }
  void Draw(int x, int y) const { TVanta2D::Text(x, y, View()); }

 private:
  static constexpr std::size_t kSize = 256;
  // Left uninitialised on purpose of cost: only the first size_ bytes are ever read.
  char buf_[kSize];
  std::size_t size_ = 0;
};

// Position-page values: tiny rounding residue reads as 0.
float Tidy(float v) { return (v > -0.0001f && v < 0.0001f) ? 0.0f : v; }

// The Ref keeps a marker's memory alive even after the world has freed it, so a non-null pointer
// is not enough; a null link tells that the entity is no longer in the world.
bool Usable(const TEntity* marker) { return marker != nullptr && marker->link != nullptr; }

// Centre of a mesh's bounding box in its own space; the origin for other kinds.
void LocalCentre(TEntity* entity, float* x, float* y, float* z) {
  *x = *y = *z = 0;
  auto* mesh = dynamic_cast<TMesh*>(entity);
  if (!mesh) return;
  // Must run before the min and max fields are read, since it refreshes them.
  mesh->GetBounds();
  *x = mesh->min_x + (mesh->max_x - mesh->min_x) / 2;
  *y = mesh->min_y + (mesh->max_y - mesh->min_y) / 2;
  *z = mesh->min_z + (mesh->max_z - mesh->min_z) / 2;
}

// Projects a world point through the camera's last render and writes the
// label there, if the point lies in front of the camera.
void Label(TCamera* camera, float x, float y, float z, std::string_view label) {
  camera->CameraProject(x, y, z);
  const float depth = TCamera::ProjectedZ();
  // Written as a negated range test so that a NaN depth, which fails both comparisons, is rejected
  // too. Depths of exactly 0 and 1 pass.
  if (!(depth >= 0.0f && depth <= 1.0f)) return;
  TVanta2D::Text(static_cast<int>(TCamera::ProjectedX()), static_cast<int>(TCamera::ProjectedY()), label);
}

void BrushLines(TBrush* brush, int x) {
  (Line() << "Name: " << std::string_view(brush->name)).Draw(x, 100);
  (Line() << "Red: " << brush->red).Draw(x, 120);
  (Line() << "Green: " << brush->green).Draw(x, 140);
  (Line() << "Blue: " << brush->blue).Draw(x, 160);
  (Line() << "Alpha: " << brush->alpha).Draw(x, 180);
  (Line() << "Blend: " << brush->blend).Draw(x, 200);
  (Line() << "FX: " << brush->fx).Draw(x, 220);
  for (int t = 0; t < 4; ++t) {
    TTexture* tex = brush->tex[t].get();
    if (!tex) continue;
    // Each texture slot has a fixed block of three lines, so an empty slot leaves a gap instead of
    // moving the others. Slot 2 starts at 240 + 60 * 2 = 360 and uses 360, 380 and 400.
    const int y = 240 + 60 * t;
    (Line() << "Tex" << t << " Name: " << std::string_view(tex->file)).Draw(x, y);
    (Line() << "Tex" << t << " Flags: " << tex->flags).Draw(x, y + 20);
    (Line() << "Tex" << t << " Blend: " << tex->blend).Draw(x, y + 40);
  }
}

}  // namespace

int TDebug::DebugWorld() {
  int total = 0, cameras = 0, lights = 0, pivots = 0, meshes = 0, sprites = 0, bones = 0;
  for (TEntity* e : TEntity::entity_list) {
    ++total;
    const std::string& kind = e->class_name;
    if (kind == "Camera") ++cameras;
    else if (kind == "Light") ++lights;
    else if (kind == "Pivot") ++pivots;
    else if (kind == "Bone") ++bones;
    if (kind == "Sprite") ++sprites;
    // Tested by type, outside the name chain, so the kinds need not add up to the total: one
    // camera, one plain mesh and two sprites give 4 entities, 3 meshes and 2 sprites.
    if (dynamic_cast<TMesh*>(e)) ++meshes;  // sprites are meshes too
  }
  (Line() << "Entities: " << total).Draw(0, 120);
  (Line() << "Cameras: " << cameras).Draw(0, 140);
  (Line() << "Lights: " << lights).Draw(0, 160);
  (Line() << "Pivots: " << pivots).Draw(0, 180);
  (Line() << "Meshes: " << meshes).Draw(0, 200);
  (Line() << "Sprites: " << sprites).Draw(0, 220);
  (Line() << "Bones: " << bones).Draw(0, 240);
  return 0;
}

TEntity* TDebug::DebugEntity(TEntity* entity, TCamera* camera) {
  if (!entity) {
    LogError("DebugEntity: the entity is null");
    return nullptr;
  }
  int count = 0;
  // Runs before the keys change sel_child, so it reaches the entity selected by the previous call.
  // The result may be null, for instance when the index no longer matches a descendant.
  if (TEntity* previous = entity->GetChildFromAll(sel_child, count)) previous->EntityColor(255, 255, 255);

  if (KeyHit(kKeyPlus)) ++sel_child;
  if (KeyHit(kKeyMinus)) --sel_child;
  const int descendants = TEntity::CountAllChildren(entity, 0);
  // Clamping every call also covers a subtree that shrank or a different entity passed in. With 12
  // descendants, stepping up from 12 gives 13 and returns to 12; stepping down from 0 gives -1 and
  // returns to 0.
  if (sel_child < 0) sel_child = 0;
  if (sel_child > descendants) sel_child = descendants;

  // The lookup takes the running count by name, so it is set back to 0 before the second walk.
  count = 0;
  TEntity* selection = entity->GetChildFromAll(sel_child, count);
  // When no descendant matches, the inspected entity itself is the selection, so everything below
  // has a non-null entity.
  if (!selection) selection = entity;

  TSurface* surface = nullptr;
  if (auto* mesh = dynamic_cast<TMesh*>(selection)) {
    // These keys are read only while a mesh is selected.
    if (KeyHit(kKeyDivide)) --sel_surf;
    if (KeyHit(kKeyMultiply)) ++sel_surf;
    // The lower limit comes first and the upper one last, so a mesh without surfaces ends at 0,
    // not 1. Arriving from a non-mesh, 0 becomes 1; with 3 surfaces, stepping up from 3 gives 4
    // and returns to 3.
    if (sel_surf < 1) sel_surf = 1;
    if (sel_surf > mesh->CountSurfaces()) sel_surf = mesh->CountSurfaces();
    surface = mesh->GetSurface(sel_surf);
  } else {
    sel_surf = 0;
  }

  // Flips between 1 and 0 ahead of the updates, so the switch takes effect in this call.
  // UpdateMarker does not look at it, so the X and O stay.
  if (KeyHit(kKeyPad0)) show_markers = 1 - show_markers;

  UpdateBoundingSphere(selection);
  UpdateSurface(selection, surface);
  UpdateMarker(selection, camera);

  for (int page = 1; page <= 5; ++page) {
    // Page 3 is key 97 + 3 - 1 = 99. If several page keys were hit, the highest page wins.
    if (KeyHit(kKeyPad1 + page - 1)) info_mode = page;
  }

  (Line() << "Entity: " << sel_child << "/" << descendants << ". Name: " << std::string_view(selection->name)
          << ". Class: " << std::string_view(selection->class_name))
      .Draw(0, 0);

  switch (info_mode) {
    case 1: EntityInfo1(selection); break;
    case 2: EntityInfo2(selection, surface); break;
    case 3: EntityInfo3(selection, surface); break;
    // Takes pages 4 and 5, and any other value the public info_mode may be given.
    default: EntityInfo4(selection, camera); break;
  }
  return selection;
}

int TDebug::UpdateBoundingSphere(TEntity* entity) {
  if (!entity) {
    LogError("UpdateBoundingSphere: the entity is null");
    return 0;
  }
  // The marker is made even when it is about to be hidden, so the code below can use it without a
  // null check.
  if (!Usable(sphere_marker.get())) {
    sphere_marker = TMesh::CreateSphere(16, nullptr);
    sphere_marker->EntityAlpha(0.25f);
    sphere_marker->EntityColor(255, 0, 0);
  }
  auto* mesh = dynamic_cast<TMesh*>(entity);
  // Selecting the sphere itself hides it, since it would otherwise be fitted round its own bounds.
  if (show_markers == 0 || !mesh || mesh == sphere_marker.get()) {
    sphere_marker->HideEntity();
    return 0;
  }
  sphere_marker->ShowEntity();

  float cx, cy, cz;
  LocalCentre(mesh, &cx, &cy, &cz);  // also brings cull_radius up to date
  TEntity::TFormPoint(cx, cy, cz, mesh, nullptr);
  // Copied out at once, because the next transform overwrites these shared results.
  const float x = TEntity::TFormedX(), y = TEntity::TFormedY(), z = TEntity::TFormedZ();

  // The largest scale by magnitude: a mirrored axis (negative scale) is just
  // as long as its unmirrored twin.
  const float r = std::fabs(mesh->cull_radius);
  // One uniform scale keeps the marker round. With a radius of 2 and global scales 1, -3 and 0.5,
  // the candidates are 2, 6 and 1, so s is 6.
  float s = std::fabs(r * mesh->EntityScaleX(1));
  s = std::fmax(s, std::fabs(r * mesh->EntityScaleY(1)));
  s = std::fmax(s, std::fabs(r * mesh->EntityScaleZ(1)));
  sphere_marker->PositionEntity(x, y, z, 1);
  sphere_marker->ScaleEntity(s, s, s, 0);
  return 0;
}

int TDebug::UpdateSurface(TEntity* entity, TSurface* surface) {
  if (!entity) {
    LogError("UpdateSurface: the entity is null");
    return 0;
  }
  if (!Usable(surf_marker.get())) {
    surf_marker = TMesh::CreateMesh(nullptr);
    // Set together with surf_marker, so the Usable test on the mesh also vouches for this Ref in
    // the other branch.
    surf_marker_surf = surf_marker->CreateSurface(nullptr);
    surf_marker->EntityColor(255, 0, 0);
    surf_marker->EntityAlpha(0.5f);
    surf_marker->EntityOrder(-99);
  } else {
    // Empties the last call's copy; without this, triangles would pile up with every call.
    surf_marker_surf->ClearSurface(1, 1);
  }
  // Selecting the marker's own surface must not copy it into itself, as source and target would be
  // the same object.
  if (show_markers == 0 || !surface || surface == surf_marker_surf.get()) {
    surf_marker->HideEntity();
    return 0;
  }
  surf_marker->ShowEntity();

  TSurface* out = surf_marker_surf.get();
  const int triangles = surface->CountTriangles();
  // Vertices are not shared between triangles: two triangles over 4 source vertices become 6
  // copies. Each corner is moved from the entity's space to world space, so the marker needs no
  // transform of its own.
  for (int i = 0; i < triangles; ++i) {
    int first = 0;
    for (int corner = 0; corner < 3; ++corner) {
      const int v = surface->TriangleVertex(i, corner);
      TEntity::TFormPoint(surface->VertexX(v), surface->VertexY(v), surface->VertexZ(v), entity, nullptr);
      const int added = out->AddVertex(TEntity::TFormedX(), TEntity::TFormedY(), TEntity::TFormedZ(), 0, 0, 0);
      if (corner == 0) first = added;
    }
    // Relies on the three vertices just added having consecutive indices, so only the first one is
    // kept.
    out->AddTriangle(first, first + 1, first + 2);
  }
  surf_marker->PositionMesh(0, 0, 0);
  return 0;
}

int TDebug::UpdateMarker(TEntity* entity, TCamera* camera) {
  if (!entity) {
    LogError("UpdateMarker: the entity is null");
    return 0;
  }
  if (!camera) return 0;
  float cx, cy, cz;
  LocalCentre(entity, &cx, &cy, &cz);
  TEntity::TFormPoint(cx, cy, cz, entity, nullptr);
  Label(camera, TEntity::TFormedX(), TEntity::TFormedY(), TEntity::TFormedZ(), "X");
  // The entity's own origin, which is its global position.
  Label(camera, entity->EntityX(1), entity->EntityY(1), entity->EntityZ(1), "O");
  return 0;
}

int TDebug::EntityInfo1(TEntity* entity) {
  if (!entity) {
    LogError("EntityInfo1: the entity is null");
    return 0;
  }
  TVanta2D::Text(0, 40, "1. Entity Position Info");
  for (int global = 1; global >= 0; --global) {
    // The global block starts at 80 and the local one at 240; each reaches 120 below its heading,
    // so they do not overlap and the matrix fits from 400 down.
    const int top = global ? 80 : 240;
    TVanta2D::Text(0, top, global ? "Global:" : "Local:");
    (Line() << "X: " << Tidy(entity->EntityX(global))).Draw(0, top + 20);
    (Line() << "Y: " << Tidy(entity->EntityY(global))).Draw(0, top + 40);
    (Line() << "Z: " << Tidy(entity->EntityZ(global))).Draw(0, top + 60);
    (Line() << "Pitch: " << Tidy(entity->EntityPitch(global))).Draw(0, top + 80);
    (Line() << "Yaw: " << Tidy(entity->EntityYaw(global))).Draw(0, top + 100);
    (Line() << "Roll: " << Tidy(entity->EntityRoll(global))).Draw(0, top + 120);
  }
  // The first grid index runs across the screen and the second runs down, so grid[3][1] appears at
  // x 300, y 420.
  for (int k = 0; k < 4; ++k) {
    for (int row = 0; row < 4; ++row) {
      (Line() << Tidy(entity->mat.grid[row][k])).Draw(100 * row, 400 + 20 * k);
    }
  }
  return 0;
}

int TDebug::EntityInfo2(TEntity* entity, TSurface* surface) {
  if (!entity) {
    LogError("EntityInfo2: the entity is null");
    return 0;
  }
  auto* mesh = dynamic_cast<TMesh*>(entity);
  if (!mesh) {
    TVanta2D::Text(0, 80, "Entity is not a mesh!");
    return 0;
  }
  TVanta2D::Text(0, 40, "2. Surface Info");
  // Also reached for a mesh when the caller passes no surface, so the surface is not touched below
  // unless it exists.
  if (!surface) {
    TVanta2D::Text(0, 80, "No surface");
    return 0;
  }
  (Line() << "Surface " << sel_surf << "/" << mesh->CountSurfaces()).Draw(0, 80);
  (Line() << "Vertices: " << surface->CountVertices() << "/" << mesh->CountVertices()).Draw(0, 100);
  (Line() << "Triangles: " << surface->CountTriangles() << "/" << mesh->CountTriangles()).Draw(0, 120);
  (Line() << "Alpha Enabled: " << surface->alpha_enable).Draw(0, 160);
  (Line() << "Surf Vmin: " << surface->vmin).Draw(0, 200);
  (Line() << "Surf Vmax: " << surface->vmax).Draw(0, 220);
  return 0;
}

int TDebug::EntityInfo3(TEntity* entity, TSurface* surface) {
  if (!entity) {
    LogError("EntityInfo3: the entity is null");
    return 0;
  }
  TVanta2D::Text(0, 40, "3. Brush Info");
  auto* mesh = dynamic_cast<TMesh*>(entity);
  if (!surface) {
    TVanta2D::Text(0, 100, "No surface");
  } else {
    (Line() << "Surface " << sel_surf << "/" << (mesh ? mesh->CountSurfaces() : 0) << " Brush:").Draw(0, 80);
    if (!surface->brush) {
      TVanta2D::Text(0, 100, "No brush");
    } else {
      BrushLines(surface->brush.get(), 0);
    }
  }
  // The entity's brush has its own column at x 200 and is shown even when there is no surface, so
  // the two brushes can be compared side by side.
  TVanta2D::Text(200, 80, "Entity Brush:");
  if (!entity->brush) {
    TVanta2D::Text(200, 100, "No brush");
  } else {
    BrushLines(entity->brush.get(), 200);
  }
  return 0;
}

int TDebug::EntityInfo4(TEntity* entity, TCamera* camera) {
  if (!entity) {
    LogError("EntityInfo4: the entity is null");
    return 0;
  }
  TVanta2D::Text(0, 40, "4. Camera Info");
  if (!camera) {
    TVanta2D::Text(0, 80, "Camera entity not specified!");
    return 0;
  }
  (Line() << "EntityInView: " << camera->EntityInView(entity)).Draw(0, 80);
  return 0;
}

int TDebug::HideMarkers() {
  // Tests instead of creating, so hiding never makes a marker. show_markers is left alone, so the
  // next DebugEntity call can show them again.
  if (Usable(sphere_marker.get())) sphere_marker->HideEntity();
  if (Usable(surf_marker.get())) surf_marker->HideEntity();
  return 0;
}

}  // namespace kestrel
