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

// What a build keeps per triangle while it splits: the triangle's box, its
// centroid's sort key on each axis and its place in the gathered array. A
// node's records lie together and are partitioned in place, so deep in the
// tree a node's work stays in the cache, and the 44-byte triangles are read
// once, when their leaf takes them.
struct BuildRec {
  Float3 mn, mx;
  std::uint32_t key[3];
  std::uint32_t id;  // gathered order, which is surface order then triangle order
};

// The order of a node's triangles: by centroid on the node's axis, ties by
// the axes its ancestors split on, the nearest first (each axis once), then
// by gathered order. It is the order a stable sort on each level's axis, one
// level after another, would leave: a child's first half is its first n / 2
// triangles in this order, and a leaf keeps its parent's order.
struct Chain {
  int axes[3] = {0, 0, 0};
  int count = 0;

  Chain Then(int axis) const {
    Chain c;
    c.axes[c.count++] = axis;
    for (int k = 0; k < count; ++k)
      if (axes[k] != axis) c.axes[c.count++] = axes[k];
    return c;
  }
  bool Less(const BuildRec& a, const BuildRec& b) const {
    for (int k = 0; k < count; ++k) {
      const int ax = axes[k];
      if (a.key[ax] != b.key[ax]) return a.key[ax] < b.key[ax];
    }
    return a.id < b.id;
  }
};

}  // namespace

// All build arrays are LargeArrays: freed at the end of a build, they wait
// for the next one, which then finds its pages already faulted in.
class ColTreeBuilder {
 public:
  explicit ColTreeBuilder(ColTreeData& out) : d_(out) {}

  void Gather(std::span<const ColTreeSurface> surfaces) {
    std::size_t total = 0;
    for (const auto& s : surfaces) total += s.tris.size() / 3;
    // Room for every triangle; those naming missing vertices leave it unused.
    gathered_ = LargeArray<ColTreeTri>(total);
    recs_[0] = LargeArray<BuildRec>(total);
    ColTreeTri* out = gathered_.data();
    BuildRec* rec = recs_[0].data();
    side_[0] = rec;
    std::size_t count = 0;
    for (std::size_t n = 0; n < surfaces.size(); ++n) {
      const ColTreeSurface& s = surfaces[n];
      const std::size_t nv = s.vert_coords.size() / 3, nt = s.tris.size() / 3;
      if (nv == 0 || nt == 0) continue;  // still counts in the numbering
      // Stored positions have z negated. Lane 3 is zero; each store of a
      // corner or box side runs into the next field, which is written after.
      const float* xyz = s.vert_coords.data();
      auto corner = [xyz](std::uint32_t v) { return F4(xyz[3 * v], xyz[3 * v + 1], -xyz[3 * v + 2], 0.0f); };
      for (std::size_t j = 0; j < nt; ++j) {
        const std::uint32_t a = s.tris[3 * j], b = s.tris[3 * j + 1], c = s.tris[3 * j + 2];
        if (a >= nv || b >= nv || c >= nv) continue;  // names a vertex the surface lacks
        // Stored order is reversed: give the triangle back its creation order.
        const F4 p0 = corner(c), p1 = corner(b), p2 = corner(a);
        ColTreeTri& t = out[count];
        p0.Store(&t.p0.x);
        p1.Store(&t.p1.x);
        p2.Store(&t.p2.x);
        t.surface_number = static_cast<std::int32_t>(n + 1);
        t.triangle_index = static_cast<std::int32_t>(j);
        // Grown from an empty box corner by corner, as min and max of the
        // three would not be where a corner is NaN.
        BuildRec& r = rec[count];
        Min(Min(Min(F4(kInf), p0), p1), p2).Store(&r.mn.x);
        Max(Max(Max(F4(-kInf), p0), p1), p2).Store(&r.mx.x);
        float cen[4];
        ((p0 + p1 + p2) * F4(0.33333334f)).Store(cen);
        r.key[0] = SortKey(cen[0]);
        r.key[1] = SortKey(cen[1]);
        r.key[2] = SortKey(cen[2]);
        r.id = static_cast<std::uint32_t>(count);
        ++count;
      }
    }
    d_.tri_count_ = count;
  }

  void Build() {
    const std::size_t n = d_.tri_count_;
    d_.tris_ = LargeArray<ColTreeTri>(n);
    d_.node_count_ = NodeCount(n);
    d_.nodes_ = LargeArray<ColTreeNode>(d_.node_count_);
    if (n > static_cast<std::size_t>(ColTreeData::kLeafSize)) {
      // The second side starts half a 4 KiB page later than the first: both
      // blocks start on page boundaries, and a split reading a record and
      // writing one at the same offset of the other side would have each
      // read wait for the write (the processor matches loads to earlier
      // stores on the low 12 address bits first).
      recs_[1] = LargeArray<BuildRec>(n + kSkew);
      side_[1] = recs_[1].data() + kSkew;
      keys_ = LargeArray<std::uint32_t>(n);
    }
    BuildNode(0, static_cast<std::uint32_t>(n), 1, 0, Chain{});
  }

 private:
  // Below this many keys a node finds its median key by std::nth_element;
  // above, by radix passes, which do not branch on the keys, until fewer
  // are left.
  static constexpr std::uint32_t kRadixFrom = 128;
  // 2,080 bytes: records between the two sides' starts.
  static constexpr std::size_t kSkew = 52;

  // Nodes a list of n triangles makes: every split halves the list.
  static std::size_t NodeCount(std::size_t n) {
    if (n <= static_cast<std::size_t>(ColTreeData::kLeafSize)) return 1;
    return 1 + NodeCount(n / 2) + NodeCount(n - n / 2);
  }

  // The node's records are side_[side][begin, end); chain is the order its
  // parent's split kept.
  int BuildNode(std::uint32_t begin, std::uint32_t end, int depth, int side, const Chain& chain) {
    d_.depth_ = std::max(d_.depth_, depth);
    const int index = next_node_++;
    const std::uint32_t n = end - begin;
    const BuildRec* r = side_[side] + begin;
    int child0 = -1, child1 = -1;
    Float3 mn, mx;
    Box([r](std::uint32_t i) -> const BuildRec& { return r[i]; }, n, mn, mx);
    if (n == 0) {
      // Only an empty mesh's root: nothing to place.
    } else if (n <= static_cast<std::uint32_t>(ColTreeData::kLeafSize)) {
      // Only the root: every other leaf is made with its sibling.
      WriteSorted(r, n, begin, chain, nullptr);
    } else if (n <= 2 * static_cast<std::uint32_t>(ColTreeData::kLeafSize)) {
      // One sort in the split's order writes both leaves' triangles: each
      // leaf keeps its parent's order, and the first n / 2 in it are the
      // first leaf. Each leaf's box is then taken over its records in their
      // incoming order, as a split would have left them.
      constexpr std::uint32_t kMax = 2 * ColTreeData::kLeafSize;
      std::uint8_t rank[kMax], at0[kMax + 1], at1[kMax + 1];
      WriteSorted(r, n, begin, chain.Then(SplitAxis(mn, mx)), rank);
      const std::uint32_t half = n / 2;
      std::uint32_t n0 = 0, n1 = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        // Written to both lists; only the one whose count moves keeps it.
        const bool first = rank[i] < half;
        at0[n0] = at1[n1] = static_cast<std::uint8_t>(i);
        n0 += first;
        n1 += !first;
      }
      d_.depth_ = std::max(d_.depth_, depth + 1);
      child0 = LeafNode(r, at0, begin, n0);
      child1 = LeafNode(r, at1, begin + half, n1);
    } else {
      const Chain order = chain.Then(SplitAxis(mn, mx));
      Split(begin, end, side, order);
      const std::uint32_t mid = begin + n / 2;
      child0 = BuildNode(begin, mid, depth + 1, side ^ 1, order);
      child1 = BuildNode(mid, end, depth + 1, side ^ 1, order);
    }
    SetNode(index, mn, mx, child0, child1, begin, n);
    return index;
  }

  // A leaf whose triangles are already written, made of records
  // r[at[0]], r[at[1]], ... (n of them).
  int LeafNode(const BuildRec* r, const std::uint8_t* at, std::uint32_t first, std::uint32_t n) {
    const int index = next_node_++;
    Float3 mn, mx;
    Box([r, at](std::uint32_t i) -> const BuildRec& { return r[at[i]]; }, n, mn, mx);
    SetNode(index, mn, mx, -1, -1, first, n);
    return index;
  }

  void SetNode(int index, Float3 mn, Float3 mx, int child0, int child1, std::uint32_t first, std::uint32_t n) {
    ColTreeNode& node = d_.nodes_[index];
    node.min = mn;
    node.max = mx;
    node.child0 = child0;
    node.child1 = child1;
    node.first = child0 < 0 ? first : 0;
    node.count = child0 < 0 ? n : 0;
  }

  // The box of records at(0) .. at(n - 1); empty (min +inf, max -inf) when
  // n is 0. Lane 3 of each load is the next field and is never stored. Two
  // running boxes, so each min and max need not wait for the one before.
  // Joined in another order the box could differ in the sign of a zero side
  // (which no comparison sees), so records are always taken in their order.
  template <class At>
  static void Box(At at, std::uint32_t n, Float3& mn, Float3& mx) {
    F4 lo(kInf), hi(-kInf), lo2 = lo, hi2 = hi;
    std::uint32_t i = 0;
    for (; i + 1 < n; i += 2) {
      lo = Min(lo, F4::Load(&at(i).mn.x));
      hi = Max(hi, F4::Load(&at(i).mx.x));
      lo2 = Min(lo2, F4::Load(&at(i + 1).mn.x));
      hi2 = Max(hi2, F4::Load(&at(i + 1).mx.x));
    }
    if (i < n) {
      lo = Min(lo, F4::Load(&at(i).mn.x));
      hi = Max(hi, F4::Load(&at(i).mx.x));
    }
    lo = Min(lo, lo2);
    hi = Max(hi, hi2);
    float l4[4], h4[4];
    lo.Store(l4);
    hi.Store(h4);
    mn = {l4[0], l4[1], l4[2]};
    mx = {h4[0], h4[1], h4[2]};
  }

  // Writes the triangles of records r[0, n) (at most two leaves' worth) to
  // the tree from place `at` on, sorted by `order`; rank, when given, gets
  // each record's place in that order. The records are in gathered order
  // (every split keeps its halves in their incoming order), so their places
  // settle ties on the chain's axes as the chain's last key does.
  void WriteSorted(const BuildRec* r, std::uint32_t n, std::uint32_t at, const Chain& order, std::uint8_t* rank) {
    // Two words per record: the first two axes' keys, then the third's and
    // the record's place (shorter chains repeat an axis: equal there).
    struct Item {
      std::uint64_t hi, lo;
      bool operator<(const Item& o) const { return hi < o.hi || (hi == o.hi && lo < o.lo); }
    };
    static_assert(2 * ColTreeData::kLeafSize <= 256);
    Item items[2 * ColTreeData::kLeafSize];
    // The triangles lie scattered in the gathered copy, most of them beyond
    // the nearer caches: ask for them first, so their reads overlap the sort.
    const ColTreeTri* in = gathered_.data();
    for (std::uint32_t i = 0; i < n; ++i) __builtin_prefetch(in + r[i].id);
    const int a0 = order.count > 0 ? order.axes[0] : 0, a1 = order.count > 1 ? order.axes[1] : a0,
              a2 = order.count > 2 ? order.axes[2] : a1;
    const std::uint64_t used = order.count > 0 ? ~std::uint64_t{0} : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const BuildRec& e = r[i];
      items[i] = {(std::uint64_t{e.key[a0]} << 32 | e.key[a1]) & used, (std::uint64_t{e.key[a2]} << 32 & used) | i};
    }
    for (std::uint32_t i = 1; i < n; ++i) {
      const Item x = items[i];
      std::uint32_t j = i;
      for (; j > 0 && x < items[j - 1]; --j) items[j] = items[j - 1];
      items[j] = x;
    }
    ColTreeTri* out = d_.tris_.data() + at;
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint32_t i = static_cast<std::uint32_t>(items[j].lo);
      out[j] = in[r[i].id];
      if (rank) rank[i] = static_cast<std::uint8_t>(j);
    }
  }

  // The rank-th smallest of k[0, n) (0-based). within: its rank among the
  // keys equal to it; equal: how many those are. Scrambles k.
  // diff: some key of them xor-ed with each, or-ed together.
  static std::uint32_t SelectKey(std::uint32_t* k, std::uint32_t n, std::uint32_t diff, std::uint32_t rank,
                                 std::uint32_t& within, std::uint32_t& equal) {
    // Most significant digit first, only over the bits that differ; each
    // pass keeps the keys whose digit holds the rank, and the rank among them.
    // Once few keys are left, a pass's fixed cost (clearing and summing its
    // counts) is more than nth_element on them costs.
    int top = std::bit_width(diff);
    std::uint32_t count = n;
    // The bits above top are the same in every key; the passes settle the
    // rest of the answer's bits digit by digit.
    std::uint32_t key = top < 32 ? k[0] >> top << top : 0;
    // Four counts per digit, for places 4j to 4j + 3: runs of equal keys
    // (common on grids) would otherwise wait on their own last increment.
    std::array<std::array<std::uint32_t, 2048>, 4> counts;
    std::array<std::uint32_t, 2048>& hist = counts[0];
    while (top > 0 && count >= kRadixFrom) {
      const int bits = std::min(top, count < 1024 ? 7 : 11);
      const int shift = top - bits;
      const std::uint32_t mask = (1u << bits) - 1, digits = 1u << bits;
      for (auto& c : counts) std::fill(c.begin(), c.begin() + digits, 0u);
      std::uint32_t i = 0;
      for (; i + 3 < count; i += 4) {
        ++counts[0][(k[i] >> shift) & mask];
        ++counts[1][(k[i + 1] >> shift) & mask];
        ++counts[2][(k[i + 2] >> shift) & mask];
        ++counts[3][(k[i + 3] >> shift) & mask];
      }
      for (; i < count; ++i) ++hist[(k[i] >> shift) & mask];
      for (std::uint32_t d = 0; d < digits; ++d) hist[d] += counts[1][d] + counts[2][d] + counts[3][d];
      std::uint32_t digit = 0;
      while (hist[digit] <= rank) rank -= hist[digit++];
      key |= digit << shift;
      top = shift;
      // Keys outside the digit drop out, unless none do, or the digit was
      // the last: then the keys in it are all the answer, and only how many
      // counts.
      if (hist[digit] == count || shift == 0) {
        count = hist[digit];
        continue;
      }
      // All bits above top are shared, so a key's digit is this one exactly
      // when it lies in [key, key + 2^shift).
      const std::uint32_t width = 1u << shift;
      std::uint32_t kept = 0;
      for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t kj = k[j];
        k[kept] = kj;
        kept += kj - key < width;
      }
      count = kept;
    }
    if (top == 0 || count == 1) {
      // Every key left is the same: all bits were decided, or one is left.
      within = rank;
      equal = count;
      return top == 0 ? key : k[0];
    }
    std::nth_element(k, k + rank, k + count);
    const std::uint32_t m = k[rank];
    // Before rank nothing is above m, after it nothing below.
    std::uint32_t below = 0;
    equal = 1;
    for (std::uint32_t i = 0; i < rank; ++i) {
      below += k[i] < m;
      equal += k[i] == m;
    }
    for (std::uint32_t i = rank + 1; i < count; ++i) equal += k[i] == m;
    within = rank - below;
    return m;
  }

  // Moves the first n / 2 records of side_[side][begin, end) in `order` to
  // the same place in the other side, the rest behind them, each half in its
  // incoming order. A selection, not a sort: the order inside each half is
  // settled by the levels below.
  void Split(std::uint32_t begin, std::uint32_t end, int side, const Chain& order) {
    const int axis = order.axes[0];
    const std::uint32_t n = end - begin, half = n / 2;
    const BuildRec* __restrict r = side_[side] + begin;
    BuildRec* __restrict dst = side_[side ^ 1] + begin;
    std::uint32_t* k = keys_.data() + begin;
    std::uint32_t diff = 0;
    const std::uint32_t k0 = r[0].key[axis];
    for (std::uint32_t i = 0; i < n; ++i) {
      k[i] = r[i].key[axis];
      diff |= k[i] ^ k0;
    }
    // m: the key at the last place of the first half, as a sort would leave
    // it. Everything below m goes first; of the records at m, the first
    // within + 1 in the chain's order.
    std::uint32_t within = 0, equal = 0;
    const std::uint32_t m = SelectKey(k, n, diff, half - 1, within, equal);
    const bool all_equal_first = within + 1 == equal;
    // Otherwise the last of those to go first (the pivot) decides for the
    // others by the rest of the chain.
    BuildRec pivot{};
    if (!all_equal_first) {
      std::uint32_t* tied = k;  // the keys are spent: room for the tied records' places
      std::uint32_t g = 0;
      for (std::uint32_t i = 0; i < n; ++i)
        if (r[i].key[axis] == m) tied[g++] = i;
      std::nth_element(tied, tied + within, tied + g,
                       [&](std::uint32_t a, std::uint32_t b) { return order.Less(r[a], r[b]); });
      pivot = r[tied[within]];
    }
    if (all_equal_first) {
      Place(r, n, dst, half, [axis, m](const BuildRec& e) { return e.key[axis] <= m; });
    } else {
      // Records at m compare with the pivot on the rest of the chain (the
      // first axis again where the chain is shorter: equal there), without
      // a branch either.
      const int a1 = order.count > 1 ? order.axes[1] : axis, a2 = order.count > 2 ? order.axes[2] : a1;
      const std::uint32_t p1 = pivot.key[a1], p2 = pivot.key[a2], pid = pivot.id;
      Place(r, n, dst, half, [=](const BuildRec& e) {
        const std::uint32_t key = e.key[axis], k1 = e.key[a1], k2 = e.key[a2];
        // Not after the pivot: e <= pivot on (k1, k2, id).
        const bool not_after = (k1 < p1) | ((k1 == p1) & ((k2 < p2) | ((k2 == p2) & (e.id <= pid))));
        return (key < m) | ((key == m) & not_after);
      });
    }
  }

  // Copies each record once, to the next place of its half (first(e): the
  // first half), keeping their order. No branch on which half (a coin toss
  // on scattered triangles): the place is picked by a mask.
  template <class First>
  static void Place(const BuildRec* __restrict r, std::uint32_t n, BuildRec* __restrict dst, std::uint32_t half,
                    First first) {
    // Of the first i records, at0 went to the first half, i - at0 to the
    // second.
    std::uint32_t at0 = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t f = first(r[i]);
      const std::uint32_t at1 = half + i - at0;
      const std::uint32_t at = at1 ^ ((at0 ^ at1) & (0u - f));
      dst[at] = r[i];
      at0 += f;
    }
  }

  ColTreeData& d_;
  LargeArray<ColTreeTri> gathered_;
  // A node's records are on one side; its split writes its children's to
  // the other.
  LargeArray<BuildRec> recs_[2];
  BuildRec* side_[2] = {nullptr, nullptr};
  LargeArray<std::uint32_t> keys_;
  int next_node_ = 0;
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
