// TSurface: one vertex and triangle buffer of a mesh, drawn with one brush.
//
// Does: keeps the vertices as parallel float arrays in the exact layout of
// OpenGL client arrays (tightly packed; 3 floats of position, 2 + 2 of texture
// coordinates, 3 of normal, 4 of colour per vertex) and the triangles as
// unsigned 16-bit index triples, so the renderer hands them to OpenGL without
// conversion. Mirrors them into six buffer objects on request (UpdateVBO),
// the colours as bytes when every one can go as a byte (colour_bytes.h).
// Does not: draw (the mesh renderer does), compute smooth normals (the mesh
// does, over all of a surface's vertices), or grow the skinning arrays (the
// model loader sizes and fills them).
//
// Conventions: every position and normal is stored with z negated and every
// triangle with its corners reversed; the accessors convert, so callers see
// the command set's left-handed frame and clockwise front faces. Colours are
// stored 0 to 1 and pass through the accessors as 0 to 255 (alpha as 0 to 1).
// 16-bit indices: a surface can address at most 65,536 vertices.
//
// Ownership: a surface owns its arrays and its brush (never shared with
// another surface; painting copies into it). Meshes hold surfaces by Ref and
// copies of a mesh share them. The skinning arrays (`vert_bone1_no` ..
// `vert_weight4`) are shared between a skinning surface and the skinning
// surfaces of the mesh's copies. Buffer objects are deleted when the surface
// is destroyed, only while a display is open (no OpenGL call is ever made
// without one).
//
// Failure: nothing is reported. Vertex and triangle indices outside the
// current counts are refused: setters change nothing, queries return 0, and
// AddTriangle returns 0 without adding a triangle that names a vertex that
// does not exist.
//
// Cost: AddVertex and AddTriangle are amortised constant time (capacities
// double); nothing else allocates except ClearSurface's shrink, Copy and the
// two class functions that rebuild a surface, and the colour scratch of
// UpdateVBO, shared by all surfaces, when it meets a surface larger than any
// before. UpdateVBO uploads only the arrays whose flags are set in
// `reset_vbo`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../core/object.h"
#include "../material/brush.h"

namespace kestrel {

// A per-vertex array shared by reference: the skinning data of a surface,
// which every copy of an animated mesh reads and nobody changes after load.
template <class T>
class TSharedArray : public TObject {
 public:
  std::vector<T> data;

  TSharedArray() = default;
  explicit TSharedArray(std::size_t n) : data(n) {}
  T& operator[](std::size_t i) { return data[i]; }
  const T& operator[](std::size_t i) const { return data[i]; }
  std::size_t size() const { return data.size(); }
};

class TSurface : public TObject {
 public:
  // Flags of `reset_vbo`: which arrays must go to their buffers again.
  enum : int {
    kResetCoords = 1,
    kResetTexCoords = 2,  // both coordinate sets
    kResetNormals = 4,
    kResetColors = 8,
    kResetTris = 16,
    kResetAll = -1,
  };
  // Slots of `vbo_id`; slot 6 exists and is never used.
  enum : int { kVboCoords, kVboTexCoords0, kVboTexCoords1, kVboNormals, kVboColors, kVboTris, kVboSlots = 7 };

  int no_verts = 0;
  int no_tris = 0;
  std::vector<std::uint16_t> tris;       // 3 per triangle, corners reversed
  std::vector<float> vert_coords;        // 3 per vertex: x, y, -z
  std::vector<float> vert_tex_coords0;   // 2 per vertex
  std::vector<float> vert_tex_coords1;   // 2 per vertex
  std::vector<float> vert_norm;          // 3 per vertex: nx, ny, -nz
  std::vector<float> vert_col;           // 4 per vertex, 0 to 1
  // Skinning data (up to four bones per vertex, bone numbers from 1, 0 = empty
  // slot). Null on every surface but the skinning surfaces the loader makes.
  Ref<TSharedArray<int>> vert_bone1_no, vert_bone2_no, vert_bone3_no, vert_bone4_no;
  Ref<TSharedArray<float>> vert_weight1, vert_weight2, vert_weight3, vert_weight4;
  Ref<TBrush> brush;
  unsigned vbo_id[kVboSlots] = {};  // OpenGL buffer names; vbo_id[0] == 0: no buffers
  int vert_array_size = 1;          // vertex capacity of the arrays, > no_verts after AddVertex
  int tri_array_size = 1;           // triangle capacity of `tris`
  int vmin = 1000000;               // vertex range used by the triangles, kept by the loader
  int vmax = 0;
  int reset_vbo = kResetAll;
  int alpha_enable = 0;  // drawn blended this frame (set by the mesh renderer)
  // When the triangles' shape last changed (AddTriangle, VertexCoords,
  // ClearSurface and what is built on them; a new vertex alone changes no
  // triangle), read from one
  // engine-wide clock. A surface does not know its mesh, so a mesh's collision
  // tree compares these with the clock value it last looked at instead of
  // being told (collision/mesh_col_tree.cpp).
  std::uint64_t shape_serial = 0;
  static std::uint64_t shape_clock;

  TSurface();
  ~TSurface() override;

  // Orders by `alpha_enable`: 1 when this one's is greater, -1 when smaller,
  // 0 when equal or when `other` is not a surface.
  int Compare(const TObject* other) const;
  // Deep copy: arrays, skinning arrays and a copy of the brush. The copy has no
  // buffers yet and uploads everything on its first UpdateVBO.
  Ref<TSurface> Copy() const;
  // Copies the brush's values (not its tex_frame) into this surface's own brush.
  int PaintSurface(TBrush* paint_brush);
  // Empties the vertex arrays and/or the triangles (non-zero flags) and marks
  // every buffer for upload. The skinning arrays are left alone.
  int ClearSurface(int clear_verts = 1, int clear_tris = 1);

  // Appends an opaque white vertex and returns its index; w is ignored.
  int AddVertex(float x, float y, float z, float u = 0, float v = 0, float w = 0);
  // Appends a triangle whose front is seen clockwise; returns the new triangle
  // count (the triangle's index plus one), or 0 when a vertex does not exist.
  int AddTriangle(int v0, int v1, int v2);
  int CountVertices() const { return no_verts; }
  int CountTriangles() const { return no_tris; }

  int VertexCoords(int vid, float x, float y, float z);
  // red, green, blue 0 to 255; alpha 0 to 1.
  int VertexColor(int vid, float red, float green, float blue, float alpha = 1.0f);
  int VertexNormal(int vid, float nx, float ny, float nz);
  // coord_set 0 or 1; any other set writes nothing but still marks the
  // coordinates for upload. w is ignored.
  int VertexTexCoords(int vid, float u, float v, float w = 0, int coord_set = 0);

  float VertexX(int vid) const;
  float VertexY(int vid) const;
  float VertexZ(int vid) const;
  float VertexRed(int vid) const;
  float VertexGreen(int vid) const;
  float VertexBlue(int vid) const;
  float VertexAlpha(int vid) const;
  float VertexNX(int vid) const;
  float VertexNY(int vid) const;
  float VertexNZ(int vid) const;
  float VertexU(int vid, int coord_set = 0) const;
  float VertexV(int vid, int coord_set = 0) const;
  float VertexW(int vid, int coord_set = 0) const;
  // Vertex index at corner 0..2 of a triangle, in the order given to AddTriangle.
  int TriangleVertex(int tri, int corner) const;
  // Does nothing: normals are smoothed per mesh (TMesh::UpdateNormals).
  int UpdateNormals() { return 0; }
  // Unnormalised face normal (twice the area long), pointing to the side the
  // triangle is seen clockwise from.
  float TriangleNX(int tri) const;
  float TriangleNY(int tri) const;
  float TriangleNZ(int tri) const;

  // Uploads the arrays flagged in `reset_vbo` (all of them the first time, and
  // any whose length changed since the last upload) to this surface's buffer
  // objects, creating them on first use; then clears `reset_vbo`. Needs the
  // current OpenGL context with buffer-object support; without an open display
  // it does nothing and keeps the flags.
  int UpdateVBO();
  // Deletes the six buffers if the surface has them and clears `vbo_id`, so a
  // later UpdateVBO makes new ones and uploads everything. Needs the context
  // that created them; without an open display it only forgets the names.
  int FreeVBO();
  // Whether the colour buffer holds bytes (every colour could go as a byte
  // at the last upload) rather than floats.
  bool ColourBufferBytes() const { return vbo_colour_bytes_; }

  // Removes triangle `tri`; the vertices stay.
  static int RemoveTri(TSurface* surf, int tri);
  // Drops every vertex no triangle uses; kept vertices keep their order, their
  // position, normal, colour (alpha becomes 1) and both coordinate sets.
  static int RemoveVerts(TSurface* surf);

 private:
  void ShapeChanged() { shape_serial = ++shape_clock; }
  bool ValidVertex(int vid) const { return vid >= 0 && vid < no_verts; }
  bool ValidTriangle(int tri) const { return tri >= 0 && tri < no_tris; }
  void GrowVertices();
  void GrowTriangles();
  void TriangleCorners(int tri, float p[3][3]) const;
  void UploadColours(std::size_t nv, bool same_verts);

  // Counts the buffers were last filled with; -1 before the first upload.
  int vbo_verts_ = -1;
  int vbo_tris_ = -1;
  bool vbo_colour_bytes_ = false;
};

}  // namespace kestrel
