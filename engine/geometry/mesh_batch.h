// TMeshBatch: the geometry of many small surfaces gathered into one draw.
//
// Why: on a driver that does its vertex work on the CPU, each draw call costs
// several microseconds whatever its size, so a world of ten thousand small
// meshes is paid for in draw calls, not in triangles. The render pass hands
// the surfaces it would draw one by one, in drawing order; runs of surfaces
// that are drawn alike (same material, blending, effects and texture layers:
// the renderer decides that and owns the look) are gathered here with their
// vertices already in world space, and go to the driver as one draw with the
// camera's view as the modelview.
//
// Does: keeps the gathered arrays (positions and normals always; colours and
// either texture-coordinate set only when asked) and 16-bit triangle indices.
// Colours are kept as bytes while every colour gathered can go as bytes
// (colour_bytes.h), and turned into floats, exactly, at the first that
// cannot.
// Positions go through the surface's model matrix; normals through the inverse
// transpose of its 3 x 3 part, unnormalised, because the driver normalises
// after the view, as it does for a surface drawn with its own matrix. The
// triangles keep their order, so blending and equal depths come out as they
// would surface by surface.
// Does not: draw, or decide which surfaces belong together.
//
// Failure: SetModel refuses a matrix that is not finite or whose 3 x 3 part
// cannot be inverted (a mesh scaled to 0 on an axis); such a mesh must be
// drawn with its own matrix. Append refuses a surface whose arrays are
// shorter than its vertex count.
//
// Cost: Append is linear in the surface's vertices and triangles. The arrays
// keep their storage between draws and frames and never exceed kMaxVertices
// vertices, so once grown nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

class TMatrix;
class TSurface;

class TMeshBatch {
 public:
  // 16-bit indices: a batch holds at most this many vertices.
  static constexpr int kMaxVertices = 65536;
  // Sine of the smallest angle past edge-on at which a triangle facing away
  // is left out.
  static constexpr float kBackMargin = 0.01f;

  // What each vertex carries besides position and normal.
  struct Arrays {
    bool colours = false;
    bool coords0 = false;
    bool coords1 = false;
  };

  // The matrix the following Appends transform by (TMatrix layout). False,
  // and no matrix set, when it cannot be folded into the vertices.
  bool SetModel(const TMatrix& m);
  // Whether a surface of n vertices still fits.
  bool Fits(int n) const { return vertex_count_ + n <= kMaxVertices; }
  // Appends the surface's triangles; positions from `pos`, normals from
  // `norm` (a skinned pose, or `s` itself), colours and coordinates from `s`.
  // False, with nothing appended, when an array is too short or the batch
  // is full.
  // With an eye (world space, and the sign TRenderState::BackFaceEye gives),
  // triangles clearly facing away from it are left out, and so are the
  // vertices only they use: the driver would cull them after doing the work
  // of their vertices.
  bool Append(const TSurface* s, const TSurface* pos, const TSurface* norm, Arrays arrays,
              const float* eye = nullptr, float eye_sign = 1.0f);
  void Clear();
  bool IsEmpty() const { return index_count_ == 0; }

  const float* Coords() const { return coords_.data(); }
  const float* Normals() const { return normals_.data(); }
  // The colours: bytes when ColoursAreBytes(), floats otherwise.
  bool ColoursAreBytes() const { return colour_bytes_; }
  const void* Colours() const {
    return colour_bytes_ ? static_cast<const void*>(colour_b_.data()) : static_cast<const void*>(colours_.data());
  }
  const float* TexCoords(int set) const { return set == 0 ? tex0_.data() : tex1_.data(); }
  const std::uint16_t* Tris() const { return tris_.data(); }
  int IndexCount() const { return static_cast<int>(index_count_); }

 private:
  // Appends the colours of the used vertices of a surface, after `base`
  // vertices already gathered.
  void GatherColours(const float* src, const std::uint16_t* used, std::size_t nu, std::size_t base);

  float model_[16] = {};   // column-major, as the driver takes it
  float normal_[9] = {};   // inverse transpose of the 3 x 3 part, row-major
  int vertex_count_ = 0;
  std::size_t index_count_ = 0;
  // Sized to the most a batch has held; the counts above say how much is in use.
  std::vector<float> coords_, normals_, colours_, tex0_, tex1_;
  std::vector<std::uint8_t> colour_b_;
  bool colour_bytes_ = true;
  std::vector<std::uint16_t> tris_;
  // Per Append: the surface's positions in world space, the batch number of
  // each of its vertices (-1: not used yet) and the vertices used, in order.
  std::vector<float> world_;
  std::vector<int> remap_;
  std::vector<std::uint16_t> used_;
};

}  // namespace kestrel
