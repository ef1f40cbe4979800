#include "col_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "../../core/debug_log.h"
#include "../../math/float4.h"
#include "../../platform/large_array.h"
#include "triangle_sweep.h"

namespace kestrel {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Float order as unsigned order, so a stable radix sort gives the same order
// as a stable sort on the float values. -0 and +0 compare equal as floats, so
// they must share a key.
std::uint32_t SortKey(float f) {
  f += 0.0f;  // -0 becomes +0
  const std::uint32_t b = std::bit_cast<std::uint32_t>(f);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

// The longest extent, compared exactly; ties prefer y, then z, then x.
int SplitAxis(Float3 mn, Float3 mx) {
  const float ex = mx.x - mn.x, ey = mx.y - mn.y, ez = mx.z - mn.z;
  if (ey >= ex && ey >= ez) return 1;
  if (ez >= ex) return 2;
  return 0;
}

void Grow(Float3& mn, Float3& mx, Float3 p) {
  mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
  mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
}

}  // namespace

// Sort scratch kept from one build to the next: a mesh rebuilt, or many
// meshes built in a row, reuse pages already faulted in instead of faulting
// fresh ones every time. One block, the largest so far up to a cap; builds run
// on the engine's one thread.
LargeArray<std::uint32_t>& KeptScratch() {
  static LargeArray<std::uint32_t> kept;
  return kept;
}
constexpr std::size_t kKeepScratchUpTo = std::size_t{16} << 20;  // 64 MiB of 4-byte entries

LargeArray<std::uint32_t> TakeScratch(std::size_t n) {
  LargeArray<std::uint32_t>& kept = KeptScratch();
  if (kept.size() >= n) return std::move(kept);
  return LargeArray<std::uint32_t>(n);
}

void GiveBackScratch(LargeArray<std::uint32_t> block) {
  LargeArray<std::uint32_t>& kept = KeptScratch();
  if (block.size() > kept.size() && block.size() <= kKeepScratchUpTo) kept = std::move(block);
}

class ColTreeBuilder {
 public:
  explicit ColTreeBuilder(ColTreeData& out) : d_(out) {}

  void Gather(std::span<const ColTreeSurface> surfaces) {
    std::size_t total = 0;
    for (const auto& s : surfaces) total += s.tris.size() / 3;
    // Room for every triangle; those naming missing vertices leave it unused.
    gathered_ = LargeArray<ColTreeTri>(total);
    ColTreeTri* out = gathered_.data();
    std::size_t count = 0;
    for (std::size_t n = 0; n < surfaces.size(); ++n) {
      const ColTreeSurface& s = surfaces[n];
      const std::size_t nv = s.vert_coords.size() / 3, nt = s.tris.size() / 3;
      if (nv == 0 || nt == 0) continue;  // still counts in the numbering
      // Stored positions have z negated.
      auto corner = [&](std::uint32_t v) {
        return Float3{s.vert_coords[3 * v], s.vert_coords[3 * v + 1], -s.vert_coords[3 * v + 2]};
      };
      for (std::size_t j = 0; j < nt; ++j) {
        const std::uint32_t a = s.tris[3 * j], b = s.tris[3 * j + 1], c = s.tris[3 * j + 2];
        if (a >= nv || b >= nv || c >= nv) continue;  // names a vertex the surface lacks
        // Stored order is reversed: give the triangle back its creation order.
        out[count++] = {corner(c), corner(b), corner(a), static_cast<std::int32_t>(n + 1),
                        static_cast<std::int32_t>(j)};
      }
    }
    d_.tri_count_ = count;
  }

  void Build() {
    const std::size_t n = d_.tri_count_;
    in_ = gathered_.data();
    // A large tree gets a second array that leaves fill in visiting order; a
    // small one is put in order in place at the end, where the scattered
    // moves stay in the cache and a second block would only cost faults. So
    // does a large one where fresh memory comes in 4 KiB pages: the second
    // array's faults would cost more than the scattered moves save.
    separate_ = n * sizeof(ColTreeTri) >= kSeparateFrom && LargeBlocksAreHuge();
    if (separate_) {
      d_.tris_ = LargeArray<ColTreeTri>(n);
      out_ = d_.tris_.data();
    }
    // All scratch in one block, written before it is read: the order and the
    // sort keys on each axis. A node sorts on one axis; the other two key
    // arrays are its sort's spare room.
    scratch_ = TakeScratch(4 * n);
    std::uint32_t* block = scratch_.data();
    order_ = block;
    for (int a = 0; a < 3; ++a) keys_[a] = block + (1 + a) * n;
    for (std::size_t t = 0; t < n; ++t) order_[t] = static_cast<std::uint32_t>(t);
    d_.node_count_ = NodeCount(n);
    d_.nodes_ = LargeArray<ColTreeNode>(d_.node_count_);
    BuildNode(0, static_cast<std::uint32_t>(n), 1);
    if (separate_) return;

    // Slot i takes in_[order_[i]], cycle by cycle.
    std::uint32_t* ord = order_;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (ord[i] == i) continue;
      const ColTreeTri first = in_[i];
      std::uint32_t j = i;
      for (;;) {
        const std::uint32_t k = ord[j];
        ord[j] = j;
        if (k == i) {
          in_[j] = first;
          break;
        }
        in_[j] = in_[k];
        j = k;
      }
    }
    d_.tris_ = std::move(gathered_);
  }

  ~ColTreeBuilder() { GiveBackScratch(std::move(scratch_)); }

 private:
  static constexpr std::uint32_t kPairSortMax = 1024;
  // Trees whose triangles take at least this many bytes get a second array.
  static constexpr std::size_t kSeparateFrom = std::size_t{2} << 20;

  // Nodes a list of n triangles makes: every split halves the list.
  static std::size_t NodeCount(std::size_t n) {
    if (n <= static_cast<std::size_t>(ColTreeData::kLeafSize)) return 1;
    return 1 + NodeCount(n / 2) + NodeCount(n - n / 2);
  }

  int BuildNode(std::uint32_t begin, std::uint32_t end, int depth) {
    d_.depth_ = std::max(d_.depth_, depth);
    const int index = next_node_++;
    const std::uint32_t n = end - begin;
    const bool split = n > static_cast<std::uint32_t>(ColTreeData::kLeafSize);
    // One pass over the (scattered) records: bounds and, for a node that
    // splits, the sort keys on every axis, since the axis is known only after.
    Float3 mn{kInf, kInf, kInf}, mx{-kInf, -kInf, -kInf};
    if (split) {
      for (std::uint32_t i = begin; i < end; ++i) {
        const ColTreeTri& t = in_[order_[i]];
        Grow(mn, mx, t.p0);
        Grow(mn, mx, t.p1);
        Grow(mn, mx, t.p2);
        const Float3 c = (t.p0 + t.p1 + t.p2) * 0.33333334f;
        keys_[0][i] = SortKey(c.x);
        keys_[1][i] = SortKey(c.y);
        keys_[2][i] = SortKey(c.z);
      }
    } else {
      // A leaf's order is final: its triangles go to their places in the
      // tree's array while they are still in the cache.
      for (std::uint32_t i = begin; i < end; ++i) {
        const ColTreeTri& t = in_[order_[i]];
        Grow(mn, mx, t.p0);
        Grow(mn, mx, t.p1);
        Grow(mn, mx, t.p2);
        if (separate_) out_[i] = t;
      }
    }
    int child0 = -1, child1 = -1;
    if (split) {
      StableSort(begin, end, SplitAxis(mn, mx));
      const std::uint32_t mid = begin + n / 2;
      child0 = BuildNode(begin, mid, depth + 1);
      child1 = BuildNode(mid, end, depth + 1);
    }
    ColTreeNode& node = d_.nodes_[index];
    node.min = mn;
    node.max = mx;
    node.child0 = child0;
    node.child1 = child1;
    node.first = child0 < 0 ? begin : 0;
    node.count = child0 < 0 ? n : 0;
    return index;
  }

  // Stable sort of order_[begin, end) by centroid on one axis: equal values
  // keep their order, which later splits and leaf order depend on.
  void StableSort(std::uint32_t begin, std::uint32_t end, int axis) {
    const std::uint32_t n = end - begin;
    std::uint32_t* ord = order_ + begin;
    std::uint32_t* key = keys_[axis] + begin;
    // This node's keys on the other axes are spent once its axis is chosen.
    std::uint32_t* spare_k = keys_[(axis + 1) % 3] + begin;
    std::uint32_t* spare_o = keys_[(axis + 2) % 3] + begin;

    if (n <= 32) {
      for (std::uint32_t i = 1; i < n; ++i) {
        const std::uint32_t k = key[i], o = ord[i];
        std::uint32_t j = i;
        for (; j > 0 && key[j - 1] > k; --j) {
          key[j] = key[j - 1];
          ord[j] = ord[j - 1];
        }
        key[j] = k;
        ord[j] = o;
      }
      return;
    }
    if (n <= kPairSortMax) {
      // Key above position: every pair is distinct, so an unstable sort gives
      // the stable order.
      std::uint64_t* pairs = pairs_;
      for (std::uint32_t i = 0; i < n; ++i) pairs[i] = (std::uint64_t{key[i]} << 32) | i;
      std::sort(pairs, pairs + n);
      std::uint32_t* tmp = spare_o;
      for (std::uint32_t i = 0; i < n; ++i) tmp[i] = ord[static_cast<std::uint32_t>(pairs[i])];
      std::copy(tmp, tmp + n, ord);
      return;
    }

    // Least significant digit first, 11 bits a pass: each pass is stable, so
    // the result is ordered by key and then by the incoming order.
    constexpr int kBits = 11, kBuckets = 1 << kBits;
    std::array<std::array<std::uint32_t, kBuckets>, 3> hist{};
    for (std::uint32_t i = 0; i < n; ++i) {
      for (int p = 0; p < 3; ++p) ++hist[p][(key[i] >> (p * kBits)) & (kBuckets - 1)];
    }
    std::uint32_t* src_k = key;
    std::uint32_t* src_o = ord;
    std::uint32_t* dst_k = spare_k;
    std::uint32_t* dst_o = spare_o;
    for (int p = 0; p < 3; ++p) {
      auto& h = hist[p];
      const int shift = p * kBits;
      if (h[(src_k[0] >> shift) & (kBuckets - 1)] == n) continue;  // one digit value: no change
      std::uint32_t sum = 0;
      for (auto& c : h) {
        const std::uint32_t count = c;
        c = sum;
        sum += count;
      }
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t at = h[(src_k[i] >> shift) & (kBuckets - 1)]++;
        dst_k[at] = src_k[i];
        dst_o[at] = src_o[i];
      }
      std::swap(src_k, dst_k);
      std::swap(src_o, dst_o);
    }
    if (src_o != ord) std::copy(src_o, src_o + n, ord);
  }

  ColTreeData& d_;
  LargeArray<ColTreeTri> gathered_;  // in surface order
  ColTreeTri* in_ = nullptr;         // gathered_
  ColTreeTri* out_ = nullptr;        // the tree's array, in visiting order
  bool separate_ = false;            // out_ is not in_
  int next_node_ = 0;
  LargeArray<std::uint32_t> scratch_;
  std::uint32_t* order_ = nullptr;
  std::uint32_t* keys_[3] = {};  // per axis, for the node being split
  std::uint64_t pairs_[kPairSortMax];
};

std::unique_ptr<ColTreeData> ColTreeData::Build(std::span<const ColTreeSurface> surfaces) {
  auto data = std::make_unique<ColTreeData>();
  ColTreeBuilder builder(*data);
  builder.Gather(surfaces);
  builder.Build();
  return data;
}

TColTree::TColTree() { LogDebug("New TColTree"); }
TColTree::~TColTree() { LogDebug("Del TColTree"); }

int TColTree::TreeCheck(std::span<const ColTreeSurface> surfaces) {
  if (reset_col_tree != 0) {
    c_col_tree_.reset();
    reset_col_tree = 0;
  }
  if (c_col_tree_) return 0;
  c_col_tree_ = ColTreeData::Build(surfaces);
  return 0;
}

// ---------------------------------------------------------------------------
// Query.
//
// The plain walk visits every node whose bounds overlap the query box, child 0
// first, and tests the triangles of each leaf in order. Steps up to about four
// radii long take exactly that walk (PlainWalk). For longer ones, whose box is
// mostly empty of the swept sphere, the walk below (Visit) prunes on top of
// it, without changing what the plain walk would report:
//
// - The swept sphere, carried into the tree's space, lies inside the segment
//   widened per axis by the radius through the inverse transform. A node (or
//   triangle) the widened segment enters only after the best contact so far
//   holds nothing that can be accepted: every candidate time is at least that
//   entry. HitTriangle rejects at a best time iff it rejects at every smaller
//   one, so skipping it leaves the plain walk's sequence of accepted contacts,
//   and hence every later decision, as it was.
// - Child 1 is visited first when the segment reaches it first. That reorder
//   is kept only when it cannot matter: when child 1 accepted nothing (its
//   triangles would reject after child 0 too), or when child 0 starts clearly
//   after child 1's contact (beyond a slack far wider than the rounding of the
//   primitive tests). Otherwise the hit is restored and both children are
//   walked in the plain order, so ties and near-ties resolve exactly as the
//   plain walk resolves them.
// ---------------------------------------------------------------------------

namespace {

// Every contact time is at least the entry of the widened segment into a box
// that holds the touched geometry; the widening adds this much to the radius
// per unit of coordinate size, far above float rounding of the exact tests.
constexpr float kMarginRel = 1e-4f;
// Near-ties closer than this (in segment time) are resolved by the plain order.
constexpr float kReorderSlack = 1e-3f;
// Every split halves its list, so a tree over fewer than 2^32 triangles is at
// most 29 levels deep; the walk keeps one pending node per level.
constexpr int kMaxDepth = 64;

struct TreeQuery {
  TreeQuery(const ColTreeData* tree_, const Segment& seg_, float radius_, const RowTransform& tf_, SweepHit& hit_)
      : tree(tree_), seg(&seg_), radius(radius_), tf(&tf_), hit(&hit_), sweep(seg_, radius_) {}

  const ColTreeData* tree;
  const Segment* seg;
  float radius;
  const RowTransform* tf;
  SweepHit* hit;
  TriangleSweep sweep;
  bool improved = false;
  int accepts = 0;

  // The plain walk's query box in the tree's space.
  F4 qmin, qmax;
  // The transform's rows and translation, lane 3 zero.
  F4 ti, tj, tk, tv;

  // The widened segment in the tree's space: origin, direction, 1 / direction
  // (0 on a still axis), widening; lane 3 is a still axis at 0 with no width.
  bool slab = false;
  F4 lo, ld, inv_ld, margin;
  M4 still{};
  float slack = kReorderSlack;

  // Boxes that only touch overlap; compared exactly as std::max / std::min of
  // the two boxes' sides would be.
  bool Overlap(F4 bmin, F4 bmax) const { return ((Max(bmin, qmin) > Min(bmax, qmax)).Bits() & 7) == 0; }

  // Time at which the widened segment enters the box; +inf when it never
  // does. Only with pruning on.
  float Entry(F4 bmin, F4 bmax) const {
    const F4 lo_a = bmin.Xyz() - margin, hi_a = bmax.Xyz() + margin;
    // A still axis decides by position alone.
    if ((still & ((lo < lo_a) | (lo > hi_a))).Bits() & 7) return kInf;
    const F4 t0 = (lo_a - lo) * inv_ld, t1 = (hi_a - lo) * inv_ld;
    const float t_in = Select(still, F4(-kInf), Min(t0, t1)).HMax();
    const float t_out = Select(still, F4(kInf), Max(t1, t0)).HMin();
    return t_in > t_out ? kInf : t_in;
  }

  bool NodeOverlap(int ni) const {
    const ColTreeNode& nd = tree->nodes()[ni];
    return Overlap(F4::Load(&nd.min.x), F4::Load(&nd.max.x));
  }

  // Entry into a node the plain walk would visit, +inf when it would not.
  float NodeEntry(int ni) const {
    const ColTreeNode& nd = tree->nodes()[ni];
    const F4 bmin = F4::Load(&nd.min.x), bmax = F4::Load(&nd.max.x);
    if (!Overlap(bmin, bmax)) return kInf;
    return slab ? Entry(bmin, bmax) : -kInf;
  }

  // p.x*i + p.y*j + p.z*k + v, summed in RowTransform::Apply's order.
  F4 Place(F4 p) const { return ti * p.Splat<0>() + tj * p.Splat<1>() + tk * p.Splat<2>() + tv; }

  // Lane 3 of each corner holds whatever follows it in the record; only
  // lanes 0 to 2 take part in any decision.
  template <bool kSlab>
  void Leaf(const ColTreeNode& node) {
    const ColTreeTri* const tris = tree->tris().data() + node.first;
    // First which triangles' boxes overlap the query box, as bits and without
    // a branch per triangle (whether one overlaps is a coin toss the branch
    // predictor loses), then the tests in order.
    static_assert(ColTreeData::kLeafSize <= 32);
    std::uint32_t todo = 0;
    for (std::uint32_t k = 0; k < node.count; ++k) {
      const ColTreeTri* tri = tris + k;
      const F4 p0 = F4::Load(&tri->p0.x), p1 = F4::Load(&tri->p1.x), p2 = F4::Load(&tri->p2.x);
      // The triangle's own box, grown from p0 as the plain walk grows it.
      const F4 bmin = Min(Min(p0, p1), p2), bmax = Max(Max(p0, p1), p2);
      todo |= std::uint32_t{Overlap(bmin, bmax)} << k;
    }
    // Then the faces of all of them, which read nothing of the hit, so their
    // long divide and root chains overlap; then each test's rest, in order.
    struct Candidate {
      const ColTreeTri* tri;
      F4 w0, w1, w2;
      TriangleSweep::FaceResult face;
    };
    Candidate cand[ColTreeData::kLeafSize];
    int count = 0;
    for (; todo != 0; todo &= todo - 1) {
      const ColTreeTri* tri = tris + std::countr_zero(todo);
      const F4 p0 = F4::Load(&tri->p0.x), p1 = F4::Load(&tri->p1.x), p2 = F4::Load(&tri->p2.x);
      // The hit's time can only fall: a triangle entered later than it now
      // stays out.
      if (kSlab && Entry(Min(Min(p0, p1), p2), Max(Max(p0, p1), p2)) > hit->time) continue;
      Candidate& c = cand[count++];
      c.tri = tri;
      c.w0 = Place(p0);
      c.w1 = Place(p1);
      c.w2 = Place(p2);
      c.face = sweep.Face(c.w0, c.w1, c.w2);
    }
    for (int k = 0; k < count; ++k) {
      const Candidate& c = cand[k];
      if (sweep.Rest(*hit, c.w0, c.w1, c.w2, c.face)) {
        hit->surface_number = c.tri->surface_number;
        hit->triangle_index = c.tri->triangle_index;
        improved = true;
        ++accepts;
      }
    }
  }

  // Asks for a leaf's triangles, every cache line of them.
  void Prefetch(const ColTreeNode& leaf) const {
    const char* at = reinterpret_cast<const char*>(tree->tris().data() + leaf.first);
    const char* const end = at + leaf.count * sizeof(ColTreeTri);
    for (; at < end; at += 64) __builtin_prefetch(at);
  }

  // Without pruning the walk is the plain one: every overlapping node, child 0
  // first, depth first. It runs ahead to find the next few leaves and asks
  // for their triangles before testing the first, so those reads overlap
  // instead of each stalling the tests in turn.
  void PlainWalk() {
    constexpr int kAhead = 8;
    const ColTreeNode* nodes = tree->nodes().data();
    int stack[kMaxDepth + 1];
    int top = 0;
    int ni = tree->root();
    const ColTreeNode* leaves[kAhead];
    bool done = false;
    while (!done) {
      int found = 0;
      while (found < kAhead) {
        const ColTreeNode& node = nodes[ni];
        if (node.Leaf()) {
          Prefetch(node);
          leaves[found++] = &node;
        } else {
          const bool v0 = node.child0 >= 0 && NodeOverlap(node.child0);
          const bool v1 = node.child1 >= 0 && NodeOverlap(node.child1);
          if (v0) {
            if (v1) stack[top++] = node.child1;
            ni = node.child0;
            continue;
          }
          if (v1) {
            ni = node.child1;
            continue;
          }
        }
        if (top == 0) {
          done = true;
          break;
        }
        ni = stack[--top];
      }
      for (int k = 0; k < found; ++k) Leaf<false>(*leaves[k]);
    }
  }

  void Visit(int ni, bool reorder) {
    const ColTreeNode& node = tree->nodes()[ni];
    if (node.Leaf()) {
      Leaf<true>(node);
      return;
    }
    const float e0 = node.child0 >= 0 ? NodeEntry(node.child0) : kInf;
    const float e1 = node.child1 >= 0 ? NodeEntry(node.child1) : kInf;
    if (!reorder || !(e1 < e0)) {
      if (e0 <= hit->time) Visit(node.child0, reorder);
      if (e1 <= hit->time) Visit(node.child1, reorder);
      return;
    }
    // Child 1 is nearer.
    const SweepHit before = *hit;
    const bool improved_before = improved;
    const int accepts_before = accepts;
    if (e1 <= hit->time) Visit(node.child1, true);
    if (accepts == accepts_before) {
      if (e0 <= hit->time) Visit(node.child0, true);
      return;
    }
    if (!(e0 <= hit->time + slack)) return;
    *hit = before;
    improved = improved_before;
    if (e0 <= hit->time) Visit(node.child0, false);
    if (e1 <= hit->time) Visit(node.child1, false);
  }

  void SetUp() {
    // Query box: the segment's box widened by the radius, carried into the
    // tree's space through the eight corners.
    const Float3 a = seg->o, b = seg->o + seg->d;
    const Float3 wmin{std::min(a.x, b.x) - radius, std::min(a.y, b.y) - radius, std::min(a.z, b.z) - radius};
    const Float3 wmax{std::max(a.x, b.x) + radius, std::max(a.y, b.y) + radius, std::max(a.z, b.z) + radius};
    const RowTransform inv = tf->Inverse();
    // Corner c is (c & 1 ? max : min) on x, (c & 2) on y, (c & 4) on z; each
    // goes through p.x*i + p.y*j + p.z*k + v in RowTransform::Apply's order.
    const F4 ii(inv.i.x, inv.i.y, inv.i.z, 0), ij(inv.j.x, inv.j.y, inv.j.z, 0), ik(inv.k.x, inv.k.y, inv.k.z, 0);
    const F4 iv(inv.v.x, inv.v.y, inv.v.z, 0);
    const F4 px[2] = {ii * F4(wmin.x), ii * F4(wmax.x)};
    const F4 py[2] = {ij * F4(wmin.y), ij * F4(wmax.y)};
    const F4 pz[2] = {ik * F4(wmin.z), ik * F4(wmax.z)};
    F4 bmin(kInf), bmax(-kInf);
    for (int c = 0; c < 8; ++c) {
      const F4 p = px[c & 1] + py[(c >> 1) & 1] + pz[(c >> 2) & 1] + iv;
      bmin = Min(bmin, p);
      bmax = Max(bmax, p);
    }
    qmin = bmin;
    qmax = bmax;
    ti = F4(tf->i.x, tf->i.y, tf->i.z, 0);
    tj = F4(tf->j.x, tf->j.y, tf->j.z, 0);
    tk = F4(tf->k.x, tf->k.y, tf->k.z, 0);
    tv = F4(tf->v.x, tf->v.y, tf->v.z, 0);

    // The widened segment. In the tree's space the sphere is an ellipsoid
    // whose half-extent on axis a is radius times the length of column a of
    // the inverse.
    const Float3 d = inv.ApplyLinear(seg->d);
    const Float3 col[3] = {{inv.i.x, inv.j.x, inv.k.x}, {inv.i.y, inv.j.y, inv.k.y}, {inv.i.z, inv.j.z, inv.k.z}};
    const float ld3[3] = {d.x, d.y, d.z};
    const float half[3] = {radius * Length(col[0]), radius * Length(col[1]), radius * Length(col[2])};
    const float speed = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    // A step not much longer than the sphere is wide nearly fills its own box:
    // the widened segment then cuts away little the box test keeps, and its
    // per-node work costs more than it saves. Measured on a terrain of unit
    // cells with a sphere of radius 1, the plain walk wins up to steps of
    // about four radii along an axis, the pruned one beyond.
    if (!(speed > 4 * std::max({half[0], half[1], half[2]})) || !std::isfinite(speed)) return;
    const Float3 o = inv.Apply(seg->o);
    const float lo3[3] = {o.x, o.y, o.z};
    const ColTreeNode& root = tree->nodes()[0];
    const float rmin[3] = {root.min.x, root.min.y, root.min.z}, rmax[3] = {root.max.x, root.max.y, root.max.z};
    float size = 0;
    for (int ax = 0; ax < 3; ++ax) {
      size = std::max({size, std::fabs(lo3[ax]), std::fabs(lo3[ax] + ld3[ax]), half[ax]});
      if (std::isfinite(rmin[ax])) size = std::max({size, std::fabs(rmin[ax]), std::fabs(rmax[ax])});
    }
    slab = std::isfinite(size);
    if (!slab) return;
    float m3[3], inv3[3];
    for (int ax = 0; ax < 3; ++ax) {
      m3[ax] = half[ax] * (1 + kMarginRel) + kMarginRel * size + std::numeric_limits<float>::min();
      inv3[ax] = ld3[ax] != 0 ? 1 / ld3[ax] : 0;
    }
    lo = F4(lo3[0], lo3[1], lo3[2], 0);
    ld = F4(ld3[0], ld3[1], ld3[2], 0);
    inv_ld = F4(inv3[0], inv3[1], inv3[2], 0);
    margin = F4(m3[0], m3[1], m3[2], 0);
    still = ld == F4(0.0f);
    // Near-ties: a fixed share of the segment plus the widening, measured in
    // segment time.
    slack = kReorderSlack + kMarginRel * size / speed;
  }
};

}  // namespace

bool HitTree(const ColTreeData* tree, const Segment& seg, float radius,
             const RowTransform& transform, SweepHit& hit) {
  if (tree == nullptr || tree->nodes().empty()) return false;
  // A motionless sphere faces no triangle: HitTriangle needs n.d < 0.
  if (seg.d.x == 0 && seg.d.y == 0 && seg.d.z == 0) return false;
  TreeQuery q(tree, seg, radius, transform, hit);
  q.SetUp();
  if (!(q.NodeEntry(tree->root()) <= hit.time)) return false;
  if (q.slab) {
    q.Visit(tree->root(), true);
  } else {
    q.PlainWalk();
  }
  return q.improved;
}

}  // namespace kestrel
