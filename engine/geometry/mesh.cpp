#include "mesh.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory_resource>
#include <new>

#include "../anim/bone.h"
#include "../collision/kernel/col_tree.h"
#include "../core/debug_log.h"

namespace kestrel {

TMesh::TMesh() : TMesh("Mesh") {}

TMesh::TMesh(const char* kind)
    : TEntity(kind), surf_list(MakeRef<TSurfaceList>()), col_tree(MakeRef<TColTree>()) {
  is_sprite = std::strcmp(kind, "Sprite") == 0;
  LogDebug("New TMesh");
}

TMesh::TMesh(NoGeometry) : TEntity("Mesh") { LogDebug("New TMesh"); }

TMesh::~TMesh() { LogDebug("Del TMesh"); }

// --- Creation -----------------------------------------------------------------

Ref<TMesh> TMesh::CreateMesh(TEntity* parent) {
  Ref<TMesh> m = MakeRef<TMesh>();
  m->AttachNew(parent);
  return m;
}

// --- Entity slots ---------------------------------------------------------------

void TMesh::CopyMeshInto(TMesh* c, TEntity* new_parent) {
  CopyBaseInto(c, new_parent, CopyScope::kAnimation);

  c->min_x = min_x, c->min_y = min_y, c->min_z = min_z;
  c->max_x = max_x, c->max_y = max_y, c->max_z = max_z;
  c->reset_bounds = reset_bounds;
  c->bounds_serial_ = bounds_serial_;

  c->surf_list = surf_list;
  c->col_tree = col_tree;
  c->anim_flags = anim_flags;
  c->gltf_pose = gltf_pose;

  // Each copy poses its own skeleton, so it needs its own deformed positions;
  // the bone assignments never change after load and are shared.
  for (TSurface* a : anim_surf_list) {
    Ref<TSurface> b = MakeRef<TSurface>();
    b->no_verts = a->no_verts;
    b->vert_coords = a->vert_coords;
    b->vert_norm = a->vert_norm;  // skinned normals, when the source's pose made them
    b->vert_bone1_no = a->vert_bone1_no;
    b->vert_bone2_no = a->vert_bone2_no;
    b->vert_bone3_no = a->vert_bone3_no;
    b->vert_bone4_no = a->vert_bone4_no;
    b->vert_weight1 = a->vert_weight1;
    b->vert_weight2 = a->vert_weight2;
    b->vert_weight3 = a->vert_weight3;
    b->vert_weight4 = a->vert_weight4;
    b->vert_array_size = a->vert_array_size;
    b->tri_array_size = a->tri_array_size;
    b->vmin = a->vmin;
    b->vmax = a->vmax;
    b->reset_vbo = TSurface::kResetAll;
    c->anim_surf_list.AddLast(b);
  }

  CopyChildren(c);

  c->bones.clear();
  int count = 0;
  CopyBonesList(c, c->bones, count);
}

Ref<TEntity> TMesh::CopyEntity(TEntity* new_parent) {
  Ref<TMesh> c(new TMesh(NoGeometry{}));
  CopyMeshInto(c, new_parent);
  return c;
}

int TMesh::FreeEntity() {
  Ref<TMesh> keep(this);  // the registries may have held the last references
  TEntity::FreeEntity();
  anim_surf_list.Clear();
  bones.clear();
  gltf_pose = nullptr;
  return 0;
}

int TMesh::EntityBlend(int blend) {
  TEntity::EntityBlend(blend);
  for (TSurface* s : *surf_list)
    if (s->brush) s->brush->blend = blend;
  return 0;
}

// --- Invalidation ---------------------------------------------------------------

void TMesh::MarkBounds() {
  reset_bounds = 1;
  ++surf_list->geometry_serial;
}

void TMesh::MarkColTree() {
  if (col_tree) col_tree->reset_col_tree = 1;
}

// --- Surfaces and queries -------------------------------------------------------

TSurface* TMesh::CreateSurface(TBrush* surf_brush) {
  Ref<TSurface> s = MakeRef<TSurface>();
  surf_list->AddLast(s);
  if (surf_brush) {
    s->brush = surf_brush->Copy();
    brush = surf_brush->Copy();
  }
  MarkBounds();
  MarkColTree();
  return s;
}

int TMesh::CountSurfaces() const { return surf_list->Count(); }

TSurface* TMesh::GetSurface(int index) const {
  if (index < 1) return nullptr;
  return surf_list->ValueAtIndex(index - 1);
}

TSurface* TMesh::FindSurface(TBrush* find_brush) const {
  for (TSurface* s : *surf_list)
    if (TBrush::CompareBrushes(find_brush, s->brush) == 1) return s;
  return nullptr;
}

int TMesh::CountVertices() const {
  int n = 0;
  for (TSurface* s : *surf_list) n += s->no_verts;
  return n;
}

int TMesh::CountTriangles() const {
  int n = 0;
  for (TSurface* s : *surf_list) n += s->no_tris;
  return n;
}

// --- Bounds -----------------------------------------------------------------------

int TMesh::GetBounds() {
  if (reset_bounds != 1 && bounds_serial_ == surf_list->geometry_serial) return 0;
  reset_bounds = 0;
  bounds_serial_ = surf_list->geometry_serial;

  // Three running minima and maxima over the stored positions. The stored z is
  // negated, so its maximum gives the public minimum and the other way round.
  float lo_x = 1000000000.0f, lo_y = 1000000000.0f, lo_sz = 1000000000.0f;
  float hi_x = -1000000000.0f, hi_y = -1000000000.0f, hi_sz = -1000000000.0f;
  for (TSurface* s : *surf_list) {
    const float* p = s->vert_coords.data();
    const int n = s->no_verts;
    for (int i = 0; i < n; ++i, p += 3) {
      lo_x = p[0] < lo_x ? p[0] : lo_x;
      hi_x = p[0] > hi_x ? p[0] : hi_x;
      lo_y = p[1] < lo_y ? p[1] : lo_y;
      hi_y = p[1] > hi_y ? p[1] : hi_y;
      lo_sz = p[2] < lo_sz ? p[2] : lo_sz;
      hi_sz = p[2] > hi_sz ? p[2] : hi_sz;
    }
  }
  min_x = lo_x;
  max_x = hi_x;
  min_y = lo_y;
  max_y = hi_y;
  // Negating swaps the stored extremes; an empty mesh keeps the starting
  // values (minimum 1e9, maximum -1e9) on z as on x and y.
  min_z = -hi_sz;
  max_z = -lo_sz;

  if (cull_radius >= 0.0f) {
    const float width = max_x - min_x, height = max_y - min_y, depth = max_z - min_z;
    float extent = width;
    if (height > extent) extent = height;
    if (depth > extent) extent = depth;
    const float r = extent / 2.0f;
    cull_radius = std::sqrt(3.0f * r * r);
  }
  return 0;
}

float TMesh::MeshWidth() {
  GetBounds();
  return max_x - min_x;
}

float TMesh::MeshHeight() {
  GetBounds();
  return max_y - min_y;
}

float TMesh::MeshDepth() {
  GetBounds();
  return max_z - min_z;
}

// --- Copying and merging --------------------------------------------------------

Ref<TMesh> TMesh::CopyMesh(TEntity* parent) {
  Ref<TMesh> m = CreateMesh(parent);
  AddMesh(m);
  return m;
}

namespace {

// Appends src's vertices to dst (values copied exactly, not through the 0..255
// colour round trip) and its triangles with indices moved past dst's old
// vertices. Counts are read first, so src may be dst.
void AppendGeometry(TSurface* dst, const TSurface* src) {
  const int nv = src->no_verts;
  const int nt = src->no_tris;
  const int base = dst->no_verts;
  for (int i = 0; i < nv; ++i) {
    const std::size_t si = static_cast<std::size_t>(i);
    const int v = dst->AddVertex(src->VertexX(i), src->VertexY(i), src->VertexZ(i), 0, 0, 0);
    const std::size_t di = static_cast<std::size_t>(v);
    for (int k = 0; k < 4; ++k) dst->vert_col[di * 4 + k] = src->vert_col[si * 4 + k];
    for (int k = 0; k < 3; ++k) dst->vert_norm[di * 3 + k] = src->vert_norm[si * 3 + k];
    for (int k = 0; k < 2; ++k) {
      dst->vert_tex_coords0[di * 2 + k] = src->vert_tex_coords0[si * 2 + k];
      dst->vert_tex_coords1[di * 2 + k] = src->vert_tex_coords1[si * 2 + k];
    }
  }
  for (int t = 0; t < nt; ++t)
    dst->AddTriangle(src->TriangleVertex(t, 0) + base, src->TriangleVertex(t, 1) + base,
                     src->TriangleVertex(t, 2) + base);
  dst->reset_vbo = TSurface::kResetAll;
}

}  // namespace

int TMesh::AddMesh(TMesh* target) {
  if (!target) return 0;
  // Snapshot the source list: adding a mesh to itself appends surfaces to the
  // list being read.
  std::vector<TSurface*> sources;
  sources.reserve(static_cast<std::size_t>(CountSurfaces()));
  for (TSurface* s : *surf_list) sources.push_back(s);

  for (TSurface* s : sources) {
    if (s->no_verts == 0 && s->no_tris == 0) continue;
    TSurface* match = nullptr;
    for (TSurface* t : *target->surf_list) {
      if (TBrush::CompareBrushes(s->brush, t->brush) == 1) {
        match = t;
        break;
      }
    }
    if (!match) {
      match = target->CreateSurface(nullptr);
      if (s->brush) match->brush = s->brush->Copy();
    }
    AppendGeometry(match, s);
  }
  target->MarkBounds();
  target->MarkColTree();
  return 0;
}

// --- Geometry edits -----------------------------------------------------------------

int TMesh::FlipMesh() {
  for (TSurface* s : *surf_list) {
    std::uint16_t* t = s->tris.data();
    for (int i = 0; i < s->no_tris; ++i, t += 3) std::swap(t[0], t[2]);
    float* n = s->vert_norm.data();
    const int count = s->no_verts * 3;
    for (int i = 0; i < count; ++i) n[i] = -n[i];
    s->reset_vbo |= TSurface::kResetNormals | TSurface::kResetTris;
  }
  MarkColTree();
  return 0;
}

int TMesh::PaintMesh(TBrush* paint_brush) {
  if (!paint_brush) return 0;
  for (TSurface* s : *surf_list) s->PaintSurface(paint_brush);
  return 0;
}

int TMesh::ScaleMesh(float sx_, float sy_, float sz_) {
  for (TSurface* s : *surf_list) {
    float* p = s->vert_coords.data();
    for (int i = 0; i < s->no_verts; ++i, p += 3) {
      p[0] *= sx_;
      p[1] *= sy_;
      p[2] *= sz_;
    }
    s->reset_vbo |= TSurface::kResetCoords;
  }
  MarkBounds();
  MarkColTree();
  return 0;
}

int TMesh::PositionMesh(float px_, float py_, float pz_) {
  for (TSurface* s : *surf_list) {
    float* p = s->vert_coords.data();
    for (int i = 0; i < s->no_verts; ++i, p += 3) {
      p[0] += px_;
      p[1] += py_;
      p[2] -= pz_;
    }
    s->reset_vbo |= TSurface::kResetCoords;
  }
  MarkBounds();
  MarkColTree();
  return 0;
}

namespace {

// Row vector times the upper 3x3 (plus row 3 when `translate`), in place.
void TransformArray(float* p, int count, const TMatrix& m, bool translate) {
  const auto& g = m.grid;
  const float tx = translate ? g[3][0] : 0.0f;
  const float ty = translate ? g[3][1] : 0.0f;
  const float tz = translate ? g[3][2] : 0.0f;
  for (int i = 0; i < count; ++i, p += 3) {
    const float x = p[0], y = p[1], z = p[2];
    p[0] = x * g[0][0] + y * g[1][0] + z * g[2][0] + tx;
    p[1] = x * g[0][1] + y * g[1][1] + z * g[2][1] + ty;
    p[2] = x * g[0][2] + y * g[1][2] + z * g[2][2] + tz;
  }
}

}  // namespace

int TMesh::RotateMesh(float pitch, float yaw, float roll) {
  TMatrix m;
  m.LoadIdentity();
  m.Rotate(-pitch, yaw, roll);
  for (TSurface* s : *surf_list) {
    TransformArray(s->vert_coords.data(), s->no_verts, m, true);
    TransformArray(s->vert_norm.data(), s->no_verts, m, true);
    s->reset_vbo |= TSurface::kResetCoords | TSurface::kResetNormals;
  }
  MarkBounds();
  MarkColTree();
  return 0;
}

int TMesh::TransformMesh(const TMatrix& m) {
  for (TSurface* s : *surf_list) {
    TransformArray(s->vert_coords.data(), s->no_verts, m, true);
    TransformArray(s->vert_norm.data(), s->no_verts, m, false);
    // The arrays changed: buffers, box and tree must follow, or a mesh that is
    // drawn, or whose tree is queried, after a transform would show its old
    // shape.
    s->reset_vbo |= TSurface::kResetCoords | TSurface::kResetNormals;
  }
  MarkBounds();
  MarkColTree();
  return 0;
}

int TMesh::FitMesh(float x, float y, float z, float width, float height, float depth, int uniform) {
  const float mesh_w = MeshWidth(), mesh_h = MeshHeight(), mesh_d = MeshDepth();
  if (uniform == 1) {
    const float rw = mesh_w / width, rh = mesh_h / height, rd = mesh_d / depth;
    if (rw >= rh && rw >= rd) {
      y += (height - mesh_h / rw) / 2.0f;
      z += (depth - mesh_d / rw) / 2.0f;
      height = mesh_h / rw;
      depth = mesh_d / rw;
    } else if (rh > rd) {
      x += (width - mesh_w / rh) / 2.0f;
      z += (depth - mesh_d / rh) / 2.0f;
      width = mesh_w / rh;
      depth = mesh_d / rh;
    } else {
      x += (width - mesh_w / rd) / 2.0f;
      y += (height - mesh_h / rd) / 2.0f;
      width = mesh_w / rd;
      height = mesh_h / rd;
    }
  }
  const float fx_ = mesh_w / width, fy_ = mesh_h / height, fz_ = mesh_d / depth;

  float lo[3] = {1410065408.0f, 1410065408.0f, 1410065408.0f};
  float hi[3] = {-1410065408.0f, -1410065408.0f, -1410065408.0f};
  for (TSurface* s : *surf_list) {
    for (int v = 0; v < s->no_verts; ++v) {
      const float c[3] = {s->VertexX(v), s->VertexY(v), s->VertexZ(v)};
      for (int k = 0; k < 3; ++k) {
        if (c[k] < lo[k]) lo[k] = c[k];
        if (c[k] > hi[k]) hi[k] = c[k];
      }
    }
  }
  float span[3];
  for (int k = 0; k < 3; ++k) span[k] = hi[k] - lo[k];
  auto fraction = [&](float c, int k) {
    return (span[k] > -0.0001f && span[k] < 0.0001f) ? 0.0f : (c - lo[k]) / span[k];
  };

  for (TSurface* s : *surf_list) {
    for (int v = 0; v < s->no_verts; ++v) {
      const float tx = fraction(s->VertexX(v), 0);
      const float ty = fraction(s->VertexY(v), 1);
      const float tz = fraction(s->VertexZ(v), 2);
      s->VertexCoords(v, x + width * tx, y + height * ty, z + depth * tz);
      s->VertexNormal(v, s->VertexNX(v) * fx_, s->VertexNY(v) * fy_, s->VertexNZ(v) * fz_);
    }
    s->reset_vbo |= TSurface::kResetCoords | TSurface::kResetNormals;
  }
  MarkBounds();
  MarkColTree();
  return 0;
}

// --- Smooth normals ---------------------------------------------------------------

namespace {

struct Position {
  float x, y, z;
};

// Positions closer than the tolerance on every axis compare equal, so they
// fall into one group: vertices split only for their texture coordinates or
// colours, and the rounding left by transforms, still share one normal.
struct TolerantLess {
  static constexpr float kTolerance = 1e-6f;
  bool operator()(const Position& a, const Position& b) const {
    if (std::fabs(a.x - b.x) > kTolerance) return a.x < b.x;
    if (std::fabs(a.y - b.y) > kTolerance) return a.y < b.y;
    if (std::fabs(a.z - b.z) > kTolerance) return a.z < b.z;
    return false;
  }
};

}  // namespace

int TMesh::UpdateNormals() {
  // Scratch reused across the surfaces of one call.
  std::vector<int> group_of;
  std::vector<float> sums;
  for (TSurface* s : *surf_list) {
    const int nv = s->no_verts;
    const int nt = s->no_tris;
    s->reset_vbo |= TSurface::kResetNormals;
    if (nv == 0) continue;

    // Vertex -> position group. The map's nodes come from one arena freed
    // with it, instead of one heap allocation per distinct position.
    group_of.assign(static_cast<std::size_t>(nv), 0);
    int groups = 0;
    {
      using PositionMap = std::pmr::map<Position, int, TolerantLess>;
      std::pmr::monotonic_buffer_resource arena(static_cast<std::size_t>(nv) * 48);
      // The map lives in the arena too and is never destroyed: its nodes are
      // trivially destructible and go with the arena, and walking the tree
      // only to hand them back cost a fifth of the whole smoothing.
      void* storage = arena.allocate(sizeof(PositionMap), alignof(PositionMap));
      PositionMap& by_position = *new (storage) PositionMap(&arena);
      const float* p = s->vert_coords.data();
      for (int v = 0; v < nv; ++v, p += 3) {
        auto [it, inserted] = by_position.try_emplace(Position{p[0], p[1], p[2]}, groups);
        if (inserted) ++groups;
        group_of[v] = it->second;
      }
    }

    sums.assign(static_cast<std::size_t>(groups) * 3, 0.0f);
    const float* pos = s->vert_coords.data();
    const std::uint16_t* tri = s->tris.data();
    for (int t = 0; t < nt; ++t, tri += 3) {
      const int a = tri[0], b = tri[1], c = tri[2];
      if (a >= nv || b >= nv || c >= nv) continue;
      const float* pa = pos + a * 3;
      const float* pb = pos + b * 3;
      const float* pc = pos + c * 3;
      const float ux = pb[0] - pa[0], uy = pb[1] - pa[1], uz = pb[2] - pa[2];
      const float vx = pc[0] - pb[0], vy = pc[1] - pb[1], vz = pc[2] - pb[2];
      float nx = uy * vz - uz * vy;
      float ny = uz * vx - ux * vz;
      float nz = ux * vy - uy * vx;
      const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
      // A triangle without area has no direction to give.
      if (!(len > 0.0f)) continue;
      nx /= len, ny /= len, nz /= len;
      for (int corner : {a, b, c}) {
        float* sum = &sums[static_cast<std::size_t>(group_of[corner]) * 3];
        sum[0] += nx;
        sum[1] += ny;
        sum[2] += nz;
      }
    }

    float* n = s->vert_norm.data();
    for (int v = 0; v < nv; ++v, n += 3) {
      const float* sum = &sums[static_cast<std::size_t>(group_of[v]) * 3];
      const float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
      // No triangle touches this position (or its faces cancel out): there is
      // nothing to average, so the vertex keeps the normal it had.
      if (!(len > 0.0f)) continue;
      n[0] = sum[0] / len;
      n[1] = sum[1] / len;
      n[2] = sum[2] / len;
    }
  }
  return 0;
}

// --- Collapsing ---------------------------------------------------------------------

int TMesh::CopyBonesList(TEntity* ent, std::vector<Ref<TBone>>& bone_list, int& count) {
  ent->ForEachBelow([&](TEntity* e) {
    if (auto* bone = dynamic_cast<TBone*>(e)) {
      ++count;
      bone_list.resize(static_cast<std::size_t>(count));
      bone_list[static_cast<std::size_t>(count - 1)] = bone;
    }
  });
  return 0;
}

Ref<TMesh> TMesh::CollapseAnimMesh(TMesh* target) {
  Ref<TMesh> t = target ? Ref<TMesh>(target) : MakeRef<TMesh>();
  TransformMesh(mat);
  AddMesh(t);
  return CollapseChildren(this, t);
}

Ref<TMesh> TMesh::CollapseChildren(TEntity* ent, TMesh* target) {
  Ref<TMesh> t(target);
  ent->ForEachBelow([&t](TEntity* e) {
    if (auto* m = dynamic_cast<TMesh*>(e)) {
      m->TransformMesh(m->mat);
      m->AddMesh(t);
    }
  });
  return t;
}

}  // namespace kestrel
