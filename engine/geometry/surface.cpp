/*
 * Keeps a surface's geometry in plain arrays and mirrors it into OpenGL buffers on demand. Setters
 * write the arrays and leave bits in `reset_vbo`; those that alter a triangle's shape also take a
 * new serial from the engine-wide clock. AddVertex marks nothing: UpdateVBO compares the counts
 * with those of the last upload, combines that with the bits, uploads what is stale and clears
 * them. RemoveTri and RemoveVerts read the contents out through the accessors, clear the surface
 * and append again, so the sign and corner conversions cancel out.
 */
#include "surface.h"

#include <algorithm>

#include "../core/debug_log.h"
#include "colour_bytes.h"
#include "surface_buffers.h"

namespace kestrel {

// Incremented before it is read, so the first change anywhere gets serial 1 and 0 means a surface
// whose shape never changed. It is a plain counter without locking, so shape edits belong on one
// thread.
std::uint64_t TSurface::shape_clock = 0;

namespace {

// Largest vertex index a 16-bit triangle entry can hold.
constexpr int kMaxIndex = 65535;

// Gives the copy an array of its own, so later writes do not reach the source. Null stays null,
// which keeps a surface without skinning data recognisable as one.
template <class T>
Ref<TSharedArray<T>> CopyShared(const Ref<TSharedArray<T>>& a) {
  if (!a) return nullptr;
  Ref<TSharedArray<T>> c = MakeRef<TSharedArray<T>>();
  c->data = a->data;
  return c;
}

}  // namespace

TSurface::TSurface() : brush(MakeRef<TBrush>()) { LogDebug("New TSurface"); }

TSurface::~TSurface() {
  // The buffer names live only in `vbo_id`, so the buffers have to be deleted before the object
  // goes.
  FreeVBO();
  LogDebug("Del TSurface");
}

// An ascending sort puts opaque surfaces (0) before blended ones (1). A null `other` fails the
// cast and compares as equal.
int TSurface::Compare(const TObject* other) const {
  const auto* s = dynamic_cast<const TSurface*>(other);
  if (!s) return 0;
  if (alpha_enable > s->alpha_enable) return 1;
  if (alpha_enable < s->alpha_enable) return -1;
  return 0;
}

Ref<TSurface> TSurface::Copy() const {
  Ref<TSurface> c = MakeRef<TSurface>();
  c->no_verts = no_verts;
  c->no_tris = no_tris;
  c->tris = tris;
  c->vert_coords = vert_coords;
  c->vert_tex_coords0 = vert_tex_coords0;
  c->vert_tex_coords1 = vert_tex_coords1;
  c->vert_norm = vert_norm;
  c->vert_col = vert_col;
  c->vert_bone1_no = CopyShared(vert_bone1_no);
  c->vert_bone2_no = CopyShared(vert_bone2_no);
  c->vert_bone3_no = CopyShared(vert_bone3_no);
  c->vert_bone4_no = CopyShared(vert_bone4_no);
  c->vert_weight1 = CopyShared(vert_weight1);
  c->vert_weight2 = CopyShared(vert_weight2);
  c->vert_weight3 = CopyShared(vert_weight3);
  c->vert_weight4 = CopyShared(vert_weight4);
  // The constructor has already given the copy a default brush, which stays in place when the
  // source has none.
  if (brush) c->brush = brush->Copy();
  c->vert_array_size = vert_array_size;
  c->tri_array_size = tri_array_size;
  c->vmin = vmin;
  c->vmax = vmax;
  return c;
}

int TSurface::PaintSurface(TBrush* paint_brush) {
  if (!paint_brush) return 0;
  if (!brush) brush = MakeRef<TBrush>();
  brush->PaintFrom(*paint_brush);
  return 0;
}

// Clearing the vertices alone leaves triangles whose indices name nothing until vertices are added
// again; the position accessors return 0 for them meanwhile.
int TSurface::ClearSurface(int clear_verts, int clear_tris) {
  if (clear_verts != 0) {
    no_verts = 0;
    // Emptying the vectors, rather than only resetting the count, makes the next growth fill them
    // with zeros again. Otherwise AddVertex, which writes no normal, would bring old normals back.
    vert_coords.clear();
    vert_tex_coords0.clear();
    vert_tex_coords1.clear();
    vert_norm.clear();
    vert_col.clear();
    vert_array_size = 1;
  }
  if (clear_tris != 0) {
    no_tris = 0;
    tris.clear();
    tri_array_size = 1;
  }
  // The count test in UpdateVBO cannot replace these flags: a surface cleared and refilled with
  // the same 4 vertices and 2 triangles has the counts of its last upload, but different contents.
  reset_vbo = kResetAll;
  ShapeChanged();
  return 0;
}

// Doubling keeps a run of appends at amortised constant cost. std::vector's
// resize fills the new tail with zeros, which is what fresh normals and the
// second coordinate set start as.
void TSurface::GrowVertices() {
  // Doubling 0 would never end, hence the floor of 1. The loop stops strictly above the count:
  // with 4 vertices, a capacity of 4 becomes 8. If the capacity is already large enough but an
  // array is short, the loop does nothing and the resizes below bring the arrays up to the claimed
  // size.
  if (vert_array_size < 1) vert_array_size = 1;
  while (vert_array_size <= no_verts) vert_array_size *= 2;
  const std::size_t n = static_cast<std::size_t>(vert_array_size);
  vert_coords.resize(n * 3);
  vert_tex_coords0.resize(n * 2);
  vert_tex_coords1.resize(n * 2);
  vert_norm.resize(n * 3);
  vert_col.resize(n * 4);
}

void TSurface::GrowTriangles() {
  if (tri_array_size < 1) tri_array_size = 1;
  while (tri_array_size <= no_tris) tri_array_size *= 2;
  tris.resize(static_cast<std::size_t>(tri_array_size) * 3);
}

// The count goes up first, so the growth test sees the new total. Only position, first coordinate
// set and colour are written; the normal and second set rely on the zeros from GrowVertices.
int TSurface::AddVertex(float x, float y, float z, float u, float v, float) {
  ++no_verts;
  // Also catches arrays replaced from outside with less room than claimed.
  if (no_verts >= vert_array_size || vert_coords.size() < static_cast<std::size_t>(no_verts) * 3)
    GrowVertices();
  const std::size_t i = static_cast<std::size_t>(no_verts - 1);
  // Pointers into the arrays are taken only after the growth above, because a resize may move the
  // storage.
  float* p = &vert_coords[i * 3];
  p[0] = x;
  p[1] = y;
  p[2] = -z;
  float* t = &vert_tex_coords0[i * 2];
  t[0] = u;
  t[1] = v;
  float* c = &vert_col[i * 4];
  c[0] = c[1] = c[2] = c[3] = 1.0f;
  return static_cast<int>(i);
}

int TSurface::AddTriangle(int v0, int v1, int v2) {
  // A triangle naming a vertex that does not exist (or that 16 bits cannot
  // hold) would make the renderer and the collision code read past the arrays.
  const int top = std::min(no_verts - 1, kMaxIndex);
  // With 4 vertices `top` is 3; with 70,000 it is 65535, so later vertices cannot be used by a
  // triangle. On an empty surface `top` is -1 and every triangle is refused.
  if (v0 < 0 || v1 < 0 || v2 < 0 || v0 > top || v1 > top || v2 > top) return 0;
  ++no_tris;
  if (no_tris >= tri_array_size || tris.size() < static_cast<std::size_t>(no_tris) * 3) GrowTriangles();
  std::uint16_t* t = &tris[static_cast<std::size_t>(no_tris - 1) * 3];
  // Corners 0, 1, 2 are stored as 2, 1, 0. A triangle given clockwise is thus stored
  // counter-clockwise, OpenGL's default front winding.
  t[0] = static_cast<std::uint16_t>(v2);
  t[1] = static_cast<std::uint16_t>(v1);
  t[2] = static_cast<std::uint16_t>(v0);
  reset_vbo |= kResetCoords | kResetTexCoords | kResetTris;
  ShapeChanged();
  return no_tris;
}

// Moving a vertex alters the triangles using it, so this setter takes a new shape serial; the
// colour, normal and texture setters do not.
int TSurface::VertexCoords(int vid, float x, float y, float z) {
  if (!ValidVertex(vid)) return 0;
  float* p = &vert_coords[static_cast<std::size_t>(vid) * 3];
  p[0] = x;
  p[1] = y;
  p[2] = -z;
  reset_vbo |= kResetCoords;
  ShapeChanged();
  return 0;
}

// Nothing is clamped: a red of 255 is stored as 1.0, and 510 as 2.0, which VertexRed returns as
// 510.
int TSurface::VertexColor(int vid, float red, float green, float blue, float alpha) {
  if (!ValidVertex(vid)) return 0;
  float* c = &vert_col[static_cast<std::size_t>(vid) * 4];
  c[0] = red / 255.0f;
  c[1] = green / 255.0f;
  c[2] = blue / 255.0f;
  c[3] = alpha;
  reset_vbo |= kResetColors;
  return 0;
}

// The length is kept as given; nothing is normalised here.
int TSurface::VertexNormal(int vid, float nx, float ny, float nz) {
  if (!ValidVertex(vid)) return 0;
  float* n = &vert_norm[static_cast<std::size_t>(vid) * 3];
  n[0] = nx;
  n[1] = ny;
  n[2] = -nz;
  reset_vbo |= kResetNormals;
  return 0;
}

int TSurface::VertexTexCoords(int vid, float u, float v, float, int coord_set) {
  reset_vbo |= kResetTexCoords;
  if (!ValidVertex(vid)) return 0;
  std::vector<float>* set = coord_set == 0 ? &vert_tex_coords0 : coord_set == 1 ? &vert_tex_coords1 : nullptr;
  if (!set) return 0;
  float* t = &(*set)[static_cast<std::size_t>(vid) * 2];
  t[0] = u;
  t[1] = v;
  return 0;
}

float TSurface::VertexX(int vid) const { return ValidVertex(vid) ? vert_coords[vid * 3 + 0] : 0.0f; }
float TSurface::VertexY(int vid) const { return ValidVertex(vid) ? vert_coords[vid * 3 + 1] : 0.0f; }
float TSurface::VertexZ(int vid) const { return ValidVertex(vid) ? -vert_coords[vid * 3 + 2] : 0.0f; }
float TSurface::VertexRed(int vid) const { return ValidVertex(vid) ? vert_col[vid * 4 + 0] * 255.0f : 0.0f; }
float TSurface::VertexGreen(int vid) const { return ValidVertex(vid) ? vert_col[vid * 4 + 1] * 255.0f : 0.0f; }
float TSurface::VertexBlue(int vid) const { return ValidVertex(vid) ? vert_col[vid * 4 + 2] * 255.0f : 0.0f; }
float TSurface::VertexAlpha(int vid) const { return ValidVertex(vid) ? vert_col[vid * 4 + 3] : 0.0f; }
float TSurface::VertexNX(int vid) const { return ValidVertex(vid) ? vert_norm[vid * 3 + 0] : 0.0f; }
float TSurface::VertexNY(int vid) const { return ValidVertex(vid) ? vert_norm[vid * 3 + 1] : 0.0f; }
float TSurface::VertexNZ(int vid) const { return ValidVertex(vid) ? -vert_norm[vid * 3 + 2] : 0.0f; }

float TSurface::VertexU(int vid, int coord_set) const {
  if (!ValidVertex(vid)) return 0.0f;
  if (coord_set == 0) return vert_tex_coords0[vid * 2];
  if (coord_set == 1) return vert_tex_coords1[vid * 2];
  return 0.0f;
}

float TSurface::VertexV(int vid, int coord_set) const {
  if (!ValidVertex(vid)) return 0.0f;
  if (coord_set == 0) return vert_tex_coords0[vid * 2 + 1];
  if (coord_set == 1) return vert_tex_coords1[vid * 2 + 1];
  return 0.0f;
}

float TSurface::VertexW(int, int) const { return 0.0f; }

// Undoes the reversal of AddTriangle: corner 0 reads slot 2, corner 2 reads slot 0. The 0 returned
// for a bad index is also a valid vertex number, so a caller that must tell them apart checks the
// range first.
int TSurface::TriangleVertex(int tri, int corner) const {
  if (!ValidTriangle(tri) || corner < 0 || corner > 2) return 0;
  return tris[static_cast<std::size_t>(tri) * 3 + (2 - corner)];
}

// Goes through the accessors, so the corners come out in the callers' left-handed frame. It does
// not check `tri`; the callers do so first.
void TSurface::TriangleCorners(int tri, float p[3][3]) const {
  for (int k = 0; k < 3; ++k) {
    const int v = TriangleVertex(tri, k);
    p[k][0] = VertexX(v);
    p[k][1] = VertexY(v);
    p[k][2] = VertexZ(v);
  }
}

// The three functions each return one component of the cross product of edge a (corner 0 to 1) and
// edge b (corner 1 to 2). A triangle with no area gives 0 in all three.
float TSurface::TriangleNX(int tri) const {
  if (!ValidTriangle(tri)) return 0.0f;
  float p[3][3];
  TriangleCorners(tri, p);
  const float ay = p[1][1] - p[0][1], az = p[1][2] - p[0][2];
  const float by = p[2][1] - p[1][1], bz = p[2][2] - p[1][2];
  return ay * bz - az * by;
}

float TSurface::TriangleNY(int tri) const {
  if (!ValidTriangle(tri)) return 0.0f;
  float p[3][3];
  TriangleCorners(tri, p);
  const float ax = p[1][0] - p[0][0], az = p[1][2] - p[0][2];
  const float bx = p[2][0] - p[1][0], bz = p[2][2] - p[1][2];
  return az * bx - ax * bz;
}

// For corners (-1,-1,0), (-1,1,0), (1,1,0), a is (0,2,0) and b is (2,0,0), so z is 0*0 - 2*2 = -4:
// towards -z, and twice the area of 2.
float TSurface::TriangleNZ(int tri) const {
  if (!ValidTriangle(tri)) return 0.0f;
  float p[3][3];
  TriangleCorners(tri, p);
  const float ax = p[1][0] - p[0][0], ay = p[1][1] - p[0][1];
  const float bx = p[2][0] - p[1][0], by = p[2][1] - p[1][1];
  return ax * by - ay * bx;
}

// --- Buffer objects -----------------------------------------------------------

int TSurface::UpdateVBO() {
  if (!surface_buffers::ContextAvailable()) return 0;
  if (vbo_id[0] == 0) {
    surface_buffers::Generate(vbo_id, 6);
    // New names hold nothing yet, whatever the flags said.
    reset_vbo = kResetAll;
    // No real count equals -1, so both length tests below fail and each upload is told that the
    // size is new.
    vbo_verts_ = vbo_tris_ = -1;
  }
  // `kResetAll` is -1, and setters that OR a bit into it leave it at -1. 31 is the sum of the five
  // single flags.
  int flags = reset_vbo == kResetAll ? 31 : reset_vbo;
  // AddVertex marks nothing and AddTriangle marks neither normals nor colours,
  // so a surface that grew since its last upload would leave buffers shorter
  // than the arrays drawn from them. Any array whose length changed goes again.
  const bool same_verts = no_verts == vbo_verts_, same_tris = no_tris == vbo_tris_;
  if (!same_verts) flags |= kResetCoords | kResetTexCoords | kResetNormals | kResetColors;
  if (!same_tris) flags |= kResetTris;
  const std::size_t nv = static_cast<std::size_t>(std::max(no_verts, 0));
  const std::size_t nt = static_cast<std::size_t>(std::max(no_tris, 0));
  using surface_buffers::Upload;
  if (flags & kResetCoords) Upload(vbo_id[kVboCoords], false, nv * 3 * sizeof(float), vert_coords.data(), same_verts);
  if (flags & kResetTexCoords) {
    Upload(vbo_id[kVboTexCoords0], false, nv * 2 * sizeof(float), vert_tex_coords0.data(), same_verts);
    Upload(vbo_id[kVboTexCoords1], false, nv * 2 * sizeof(float), vert_tex_coords1.data(), same_verts);
  }
  if (flags & kResetNormals) Upload(vbo_id[kVboNormals], false, nv * 3 * sizeof(float), vert_norm.data(), same_verts);
  if (flags & kResetColors) UploadColours(nv, same_verts);
  if (flags & kResetTris) Upload(vbo_id[kVboTris], true, nt * 3 * sizeof(std::uint16_t), tris.data(), same_tris);
  surface_buffers::Unbind();
  vbo_verts_ = no_verts;
  vbo_tris_ = no_tris;
  // Cleared only after the uploads, and not on the early return, so edits made without a context
  // are still sent later.
  reset_vbo = 0;
  return 0;
}

// Sends 4 bytes per vertex if every colour converts, otherwise 16 bytes of floats. The loop stops
// at the first colour that does not convert, and the half-filled scratch array is then not used.
void TSurface::UploadColours(std::size_t nv, bool same_verts) {
  // One scratch array for every surface: refilled only when colours change,
  // and kept, so a surface recoloured every frame allocates nothing.
  static std::vector<std::uint8_t> bytes;
  if (bytes.size() < nv * 4) bytes.resize(nv * 4);
  bool exact = vert_col.size() >= nv * 4;
  for (std::size_t v = 0; exact && v < nv; ++v) exact = colour_bytes::ToBytes4(&vert_col[v * 4], &bytes[v * 4]);
  // The store keeps its size only while the component type does.
  const bool same_size = same_verts && exact == vbo_colour_bytes_;
  vbo_colour_bytes_ = exact;
  if (exact) {
    surface_buffers::Upload(vbo_id[kVboColors], false, nv * 4, bytes.data(), same_size);
  } else {
    surface_buffers::Upload(vbo_id[kVboColors], false, nv * 4 * sizeof(float), vert_col.data(), same_size);
  }
}

int TSurface::FreeVBO() {
  if (vbo_id[0] == 0) return 0;
  // Without a display there is no context: its buffers went with it, and an
  // OpenGL call now would have nothing to act on.
  if (surface_buffers::ContextAvailable()) surface_buffers::Delete(vbo_id, 6);
  // Forgetting the names makes the next UpdateVBO start over with fresh
  // buffers and a complete upload, instead of filling deleted names.
  for (unsigned& id : vbo_id) id = 0;
  vbo_verts_ = vbo_tris_ = -1;
  return 0;
}

// --- Rebuilding -----------------------------------------------------------------

int TSurface::RemoveTri(TSurface* surf, int tri) {
  if (!surf) return 0;
  const int n = surf->no_tris;
  // The corners are saved first because ClearSurface empties `tris`. Triangles after the removed
  // one move down by one index. A `tri` outside the range matches nothing, so the list is rebuilt
  // without a removal.
  std::vector<int> corners(static_cast<std::size_t>(n) * 3);
  for (int t = 0; t < n; ++t)
    for (int k = 0; k < 3; ++k) corners[t * 3 + k] = surf->TriangleVertex(t, k);
  surf->ClearSurface(0, 1);
  for (int t = 0; t < n; ++t)
    if (t != tri) surf->AddTriangle(corners[t * 3], corners[t * 3 + 1], corners[t * 3 + 2]);
  return 0;
}

// Saves corners and used vertices, clears the surface, then appends both again under new numbers.
// With 5 vertices and the single triangle (0, 2, 4), `new_index` is 0, -1, 1, -1, 2 and the
// triangle becomes (0, 1, 2).
int TSurface::RemoveVerts(TSurface* surf) {
  if (!surf) return 0;
  struct Kept {
    float x, y, z, nx, ny, nz, r, g, b, u0, v0, u1, v1;
  };
  const int nv = surf->no_verts;
  const int nt = surf->no_tris;
  std::vector<int> corners(static_cast<std::size_t>(nt) * 3);
  std::vector<char> used(static_cast<std::size_t>(nv), 0);
  for (int t = 0; t < nt; ++t) {
    for (int k = 0; k < 3; ++k) {
      const int v = surf->TriangleVertex(t, k);
      corners[t * 3 + k] = v;
      // A stored index may lie beyond the vertex count, so it is tested before it is used to index
      // `used`.
      if (v < nv) used[v] = 1;
    }
  }
  std::vector<Kept> kept;
  std::vector<int> new_index(static_cast<std::size_t>(nv), -1);
  for (int v = 0; v < nv; ++v) {
    if (!used[v]) continue;
    new_index[v] = static_cast<int>(kept.size());
    kept.push_back({surf->VertexX(v), surf->VertexY(v), surf->VertexZ(v), surf->VertexNX(v),
                    surf->VertexNY(v), surf->VertexNZ(v), surf->VertexRed(v), surf->VertexGreen(v),
                    surf->VertexBlue(v), surf->VertexU(v, 0), surf->VertexV(v, 0), surf->VertexU(v, 1),
                    surf->VertexV(v, 1)});
  }
  surf->ClearSurface(1, 1);
  for (const Kept& k : kept) {
    // The surface is empty at this point, so AddVertex returns the position in `kept`, the same
    // number `new_index` holds.
    const int v = surf->AddVertex(k.x, k.y, k.z, 0, 0, 0);
    surf->VertexNormal(v, k.nx, k.ny, k.nz);
    surf->VertexColor(v, k.r, k.g, k.b, 1.0f);
    surf->VertexTexCoords(v, k.u0, k.v0, 0, 0);
    surf->VertexTexCoords(v, k.u1, k.v1, 0, 1);
  }
  // An index that was out of range maps to -1, which AddTriangle refuses, so such a triangle is
  // dropped.
  auto mapped = [&](int old) { return old < nv ? new_index[old] : -1; };
  for (int t = 0; t < nt; ++t)
    surf->AddTriangle(mapped(corners[t * 3]), mapped(corners[t * 3 + 1]), mapped(corners[t * 3 + 2]));
  return 0;
}

}  // namespace kestrel
