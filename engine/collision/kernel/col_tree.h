// Mesh collision trees: a bounding-box hierarchy over a mesh's triangles in
// the mesh's own space, so a sweep or a pick tests only the triangles near it.
//
// What it does: TColTree builds its ColTreeData lazily from the mesh's
// surfaces (TreeCheck) and rebuilds it after reset_col_tree is set; HitTree
// carries a query into the tree's space and feeds the triangles it reaches to
// HitTriangle. What it does not: it never looks at the entity's position, so
// moving, turning or scaling the mesh needs no rebuild, and it never watches
// the surfaces itself: a vertex edit shows after the next reset, which the
// mesh side (collision/mesh_col_tree) requests when it sees one.
//
// Ownership: a TColTree is shared through Ref by a mesh and all its copies; it
// owns its built data. The surface arrays handed to TreeCheck are only read
// during the call. ColTreeData pointers handed out stay valid until the next
// TreeCheck that rebuilds, or until the TColTree goes.
//
// Failures: none reported. A triangle whose indices name a vertex its surface
// does not have is left out of the tree (it can never be hit); a mesh without
// triangles gets a single empty leaf that nothing touches.
//
// Cost: building is O(n log n): each level of the tree reads 40-byte records
// of its triangles (box, centroid keys) a few times, finding each node's
// middle by a radix selection on the split axis and moving the two halves
// apart; nothing is sorted but the nodes just above the leaves (at most 32
// triangles, sorted once for both their leaves). The tree keeps 44 bytes
// per triangle and a node per 8 triangles. A build also uses about 130
// bytes per triangle of scratch (a gathered copy of the triangles, two sides
// of records, selection keys); all of it comes from LargeArray, which keeps
// freed blocks for the next build, so a rebuild or a run of builds of
// similar size finds its pages already faulted in. A query allocates
// nothing, visits only nodes whose bounds its box overlaps (on long steps,
// only those the swept sphere can reach before the best contact so far),
// and tests exactly only the triangles whose own bounds it overlaps.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "../../core/object.h"
#include "../../platform/large_array.h"
#include "kernel_math.h"
#include "sweep.h"

namespace kestrel {

// One surface as the mesh stores it: 3 floats per vertex (x, y, -z) and 3
// indices per triangle in stored (reversed) order. Pass exactly the used part
// of each array. Empty surfaces still count in the surface numbering.
struct ColTreeSurface {
  std::span<const float> vert_coords;
  std::span<const std::uint16_t> tris;
};

// A tree triangle: its corners in command-level orientation and creation
// order (z as created, so the solid side is the one (p1 - p0) x (p2 - p0)
// points to), and where it came from. Each triangle keeps its own corners, so
// there are no vertex numbers to run out of and a leaf is one contiguous block.
struct ColTreeTri {
  Float3 p0, p1, p2;
  std::int32_t surface_number;  // 1-based, as GetSurface numbers them
  std::int32_t triangle_index;  // 0-based within its surface
};

struct ColTreeNode {
  Float3 min, max;  // min = +inf, max = -inf when nothing lies below
  std::int32_t child0 = -1, child1 = -1;  // node numbers; -1 in a leaf
  std::uint32_t first = 0, count = 0;     // a leaf's triangles: tris()[first .. first + count)
  bool Leaf() const { return child0 < 0 && child1 < 0; }
};

class ColTreeData {
 public:
  static constexpr int kLeafSize = 16;

  // Builds from surfaces in surface order.
  static std::unique_ptr<ColTreeData> Build(std::span<const ColTreeSurface> surfaces);

  // Triangles in the order the tree visits them: leaf by leaf, child 0 first.
  std::span<const ColTreeTri> tris() const { return {tris_.data(), tri_count_}; }
  // Depth first, each node before its children, child 0's subtree first.
  std::span<const ColTreeNode> nodes() const { return {nodes_.data(), node_count_}; }
  int root() const { return 0; }
  int depth() const { return depth_; }

 private:
  friend class ColTreeBuilder;
  LargeArray<ColTreeTri> tris_;
  std::size_t tri_count_ = 0;
  LargeArray<ColTreeNode> nodes_;
  std::size_t node_count_ = 0;
  int depth_ = 0;
};

// The collision tree handle a mesh (and its copies) hold.
class TColTree : public TObject {
 public:
  TColTree();
  ~TColTree() override;

  // Set to 1 by the mesh operations that change its geometry.
  int reset_col_tree = 0;
  // Bookkeeping for the owner: the value of its geometry clock when it last
  // looked for changes this tree has not seen (the mesh uses its surfaces'
  // shape clock). The kernel never reads it.
  std::uint64_t checked_at = 0;

  // True when TreeCheck would (re)build: lets the mesh skip gathering its
  // surfaces on the common path.
  bool NeedsBuild() const { return reset_col_tree != 0 || !c_col_tree_; }
  // Frees a stale tree, then builds one if there is none. Returns 0.
  int TreeCheck(std::span<const ColTreeSurface> surfaces);
  // The built tree, or null before the first TreeCheck.
  const ColTreeData* Tree() const { return c_col_tree_.get(); }

 private:
  std::unique_ptr<ColTreeData> c_col_tree_;
};

// Sweeps a sphere of the given radius along seg (in the frame transform maps
// the tree's space into) against the tree's triangles. The earliest contact
// replaces hit (with its surface number and triangle index) as HitTriangle
// would in the tree's own visiting order, ties going to the triangle visited
// last. True when a triangle of this tree now holds the hit.
bool HitTree(const ColTreeData* tree, const Segment& seg, float radius,
             const RowTransform& transform, SweepHit& hit);

}  // namespace kestrel
