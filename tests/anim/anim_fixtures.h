// Shared helpers of the animation and model-loader tests: a fixture that
// starts from an empty world and empties it again afterwards, a snapshot of
// the registries, and small model builders on top of the B3D writer.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "anim/animation.h"
#include "anim/bone.h"
#include "anim/model.h"
#include "b3d_writer/b3d_writer.h"
#include "entity/entity.h"
#include "entity/pivot.h"
#include "geometry/mesh.h"
#include "geometry/surface.h"
#include "material/texture.h"
#include "platform/stream.h"
#include "support/temp_dir.h"
#include "support/world_reset.h"

namespace kestrel::test {

// What the registries hold, entry by entry, so "nothing changed" can be
// checked exactly.
struct WorldSnapshot {
  std::vector<TEntity*> entities;
  std::vector<TTexture*> textures;

  static WorldSnapshot Take() {
    WorldSnapshot s;
    for (TEntity* e : TEntity::entity_list) s.entities.push_back(e);
    for (TTexture* t : TTexture::tex_list) s.textures.push_back(t);
    return s;
  }
  bool operator==(const WorldSnapshot&) const = default;
};

// Every test starts from an empty world (ResetWorld) and leaves one.
class AnimTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetWorld(); }
  void TearDown() override { ResetWorld(); }

  // Writes the model into the test's directory and loads it.
  Ref<TMesh> Load(const b3d::Model& model, TEntity* parent = nullptr, const std::string& name = "model.b3d") {
    return TModel::LoadAnimMesh(dir_.Write(name, b3d::Write(model)), parent);
  }
  Ref<TMesh> LoadBytes(const std::vector<std::uint8_t>& bytes, TEntity* parent = nullptr) {
    return TModel::LoadAnimMesh(dir_.Write("bytes.b3d", bytes), parent);
  }

  TempDir dir_;
};

inline b3d::Vertex V(float x, float y, float z) {
  b3d::Vertex v;
  v.x = x, v.y = y, v.z = z;
  return v;
}

// A mesh of `quads` unit quads side by side along x, each quad two triangles
// over its own four vertices, all in one triangle chunk with `brush_id`.
inline b3d::Mesh QuadStrip(int quads, int brush_id = -1) {
  b3d::Mesh m;
  b3d::TriangleChunk t;
  t.brush_id = brush_id;
  for (int q = 0; q < quads; ++q) {
    const float x = static_cast<float>(q);
    const int b = static_cast<int>(m.vertices.size());
    m.vertices.push_back(V(x, 0, 0));
    m.vertices.push_back(V(x, 1, 0));
    m.vertices.push_back(V(x + 1, 1, 0));
    m.vertices.push_back(V(x + 1, 0, 0));
    t.triangles.push_back({b, b + 1, b + 2});
    t.triangles.push_back({b, b + 2, b + 3});
  }
  m.triangle_chunks.push_back(t);
  return m;
}

inline b3d::Node MeshNode(const std::string& name, b3d::Mesh mesh) {
  b3d::Node n;
  n.name = name;
  n.mesh = std::move(mesh);
  return n;
}

inline b3d::Node BoneNode(const std::string& name, std::vector<b3d::Influence> influences = {}) {
  b3d::Node n;
  n.name = name;
  n.bone = true;
  n.influences = std::move(influences);
  return n;
}

inline b3d::Key PosKey(int frame, float x, float y, float z) {
  b3d::Key k;
  k.frame = frame;
  k.position = {x, y, z};
  return k;
}

inline b3d::Key RotKey(int frame, float w, float x, float y, float z) {
  b3d::Key k;
  k.frame = frame;
  k.rotation = {w, x, y, z};
  return k;
}

inline bool Finite(float v) { return std::isfinite(v); }

}  // namespace kestrel::test
