// Mesh collision trees: how triangles are gathered from surfaces, how the tree
// splits, lazy rebuilding, and that the pruned query reports exactly what a
// plain walk over every triangle reports.
#include "collision/kernel/col_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/debug_log.h"

namespace kestrel {
namespace {

// Triangles in command-level coordinates, grouped into surfaces and stored the
// way a surface stores them: z negated, corners reversed.
struct Soup {
  struct Tri {
    Float3 p[3];
  };
  std::vector<std::vector<Tri>> surfaces;  // an empty vector is an empty surface
  std::vector<std::vector<float>> verts;
  std::vector<std::vector<std::uint16_t>> idx;
  std::vector<ColTreeSurface> input;

  std::vector<Tri>& Surface() {
    surfaces.emplace_back();
    return surfaces.back();
  }
  void Store() {
    verts.assign(surfaces.size(), {});
    idx.assign(surfaces.size(), {});
    input.clear();
    for (std::size_t s = 0; s < surfaces.size(); ++s) {
      for (const Tri& t : surfaces[s]) {
        const auto base = static_cast<std::uint16_t>(verts[s].size() / 3);
        for (const Float3& p : t.p) verts[s].insert(verts[s].end(), {p.x, p.y, -p.z});
        idx[s].insert(idx[s].end(), {static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 1), base});
      }
    }
    for (std::size_t s = 0; s < surfaces.size(); ++s) input.push_back({verts[s], idx[s]});
  }
  std::unique_ptr<ColTreeData> Build() {
    Store();
    return ColTreeData::Build(input);
  }
};

// A small triangle facing +y with its corner at p.
Soup::Tri Flat(Float3 p, float size = 1) { return {{p, {p.x, p.y, p.z + size}, {p.x + size, p.y, p.z}}}; }

Float3 Centroid(const ColTreeTri& t) { return (t.p0 + t.p1 + t.p2) * 0.33333334f; }

std::vector<int> LeafIndices(const ColTreeData& d, const ColTreeNode& n) {
  std::vector<int> out;
  for (std::uint32_t k = n.first; k < n.first + n.count; ++k) out.push_back(d.tris()[k].triangle_index);
  return out;
}

TEST(ColTreeBuild, SixteenTrianglesMakeOneLeaf) {
  Soup soup;
  auto& s = soup.Surface();
  for (int i = 0; i < 16; ++i) s.push_back(Flat({float(i * 3), 0, 0}));
  const auto tree = soup.Build();
  ASSERT_EQ(tree->nodes().size(), 1u);
  const ColTreeNode& root = tree->nodes()[0];
  EXPECT_TRUE(root.Leaf());
  EXPECT_EQ(root.count, 16u);
  EXPECT_EQ(LeafIndices(*tree, root), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(root.min, (Float3{0, 0, 0}));
  EXPECT_EQ(root.max, (Float3{46, 0, 1}));
}

TEST(ColTreeBuild, SeventeenSplitEightAndNineAlongTheLongestAxis) {
  // Spread along x in a scrambled order: child 0 takes the 8 smallest
  // centroids, both halves sorted.
  Soup soup;
  auto& s = soup.Surface();
  std::vector<int> xs(17);
  std::iota(xs.begin(), xs.end(), 0);
  std::shuffle(xs.begin(), xs.end(), std::mt19937(7));
  for (int x : xs) s.push_back(Flat({float(x * 2), 0, 0}));
  const auto tree = soup.Build();
  const ColTreeNode& root = tree->nodes()[0];
  ASSERT_FALSE(root.Leaf());
  const ColTreeNode& c0 = tree->nodes()[root.child0];
  const ColTreeNode& c1 = tree->nodes()[root.child1];
  ASSERT_TRUE(c0.Leaf());
  ASSERT_TRUE(c1.Leaf());
  EXPECT_EQ(c0.count, 8u);
  EXPECT_EQ(c1.count, 9u);
  for (std::uint32_t k = 0; k < 17; ++k) {
    EXPECT_EQ(Centroid(tree->tris()[k]).x, (0.33333334f * (3 * k * 2.0f + 1)));
  }
  EXPECT_EQ(c0.max.x, 15.0f);  // the 8th triangle spans x 14..15
  EXPECT_EQ(c1.min.x, 16.0f);
}

TEST(ColTreeBuild, AxisTiesPreferYThenZ) {
  // Triangle i has its corner at (i, yi, zi); every axis spans the same length
  // in the first case (y wins), y is shorter in the second (z beats x).
  for (int variant = 0; variant < 2; ++variant) {
    Soup soup;
    auto& s = soup.Surface();
    for (int i = 0; i < 17; ++i) {
      const Float3 b{float(i), variant == 0 ? float(16 - i) : float(16 - i) / 2, float((i * 7) % 17)};
      s.push_back({{b, {b.x + 1, b.y, b.z}, {b.x, b.y + 1, b.z + 1}}});
    }
    const auto tree = soup.Build();
    const ColTreeNode& root = tree->nodes()[0];
    ASSERT_FALSE(root.Leaf());
    std::vector<int> want;
    if (variant == 0) {
      want = {16, 15, 14, 13, 12, 11, 10, 9};  // smallest y first
    } else {
      // z corners (i*7) % 17: 0 for i=0, 1 for i=5, 2 for i=10, 3 for i=15,
      // 4 for i=3, 5 for i=8, 6 for i=13, 7 for i=1.
      want = {0, 5, 10, 15, 3, 8, 13, 1};
    }
    EXPECT_EQ(LeafIndices(*tree, tree->nodes()[root.child0]), want) << "variant " << variant;
  }
}

TEST(ColTreeBuild, EqualCentroidsKeepTheirOrder) {
  Soup soup;
  auto& s = soup.Surface();
  for (int i = 0; i < 17; ++i) s.push_back(Flat({0, 0, 0}));
  const auto tree = soup.Build();
  const ColTreeNode& root = tree->nodes()[0];
  EXPECT_EQ(LeafIndices(*tree, tree->nodes()[root.child0]), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(LeafIndices(*tree, tree->nodes()[root.child1]), (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(ColTreeBuild, NoTrianglesGiveOneEmptyLeafThatNothingHits) {
  Soup soup;
  soup.Surface();
  const auto tree = soup.Build();
  ASSERT_EQ(tree->nodes().size(), 1u);
  EXPECT_EQ(tree->nodes()[0].count, 0u);
  EXPECT_GT(tree->nodes()[0].min.x, tree->nodes()[0].max.x);
  SweepHit hit;
  EXPECT_FALSE(HitTree(tree.get(), {{0, 5, 0}, {0, -10, 0}}, 1, RowTransform{}, hit));
}

TEST(ColTreeBuild, StoredTrianglesComeBackInCreationOrderAndFrame) {
  Soup soup;
  soup.Surface().push_back({{{1, 2, 3}, {4, 5, 6}, {7, 8, -9}}});
  const auto tree = soup.Build();
  // Stored: vertices (x, y, -z), corners reversed; the tree undoes both.
  EXPECT_EQ(soup.verts[0][2], -3.0f);
  EXPECT_EQ(soup.idx[0][0], 2);
  const ColTreeTri& t = tree->tris()[0];
  EXPECT_EQ(t.p0, (Float3{1, 2, 3}));
  EXPECT_EQ(t.p1, (Float3{4, 5, 6}));
  EXPECT_EQ(t.p2, (Float3{7, 8, -9}));
}

TEST(HitTree, EmptySurfacesCountInTheNumbering) {
  Soup soup;
  soup.Surface();                                       // 1: nothing
  soup.Surface();                                       // 2: filled below with vertices only
  soup.Surface().push_back(Flat({-50, 0, -50}, 10));    // 3: far away
  soup.Surface();                                       // 4: nothing
  auto& s5 = soup.Surface();                            // 5: the one under the drop
  s5.push_back(Flat({50, 0, 50}, 10));
  s5.push_back(Flat({-5, 0, -5}, 10));
  soup.Store();
  soup.verts[1] = {0, 0, 0, 1, 1, 1};  // vertices but no triangles
  soup.input[1] = {soup.verts[1], soup.idx[1]};
  const auto tree = ColTreeData::Build(soup.input);

  SweepHit hit;
  ASSERT_TRUE(HitTree(tree.get(), {{-1, 5, -1}, {0, -10, 0}}, 1, RowTransform{}, hit));
  EXPECT_EQ(hit.surface_number, 5);
  EXPECT_EQ(hit.triangle_index, 1);
  EXPECT_NEAR(hit.time, 0.4f, 1e-6f);
}

TEST(HitTree, MoreThan32768VerticesStillAddressTheRightTriangles) {
  // 16-bit vertex numbers would wrap the second surface's triangle onto the
  // first surface's vertices; 32-bit numbers keep it where it is.
  Soup soup;
  auto& big = soup.Surface();
  for (int i = 0; i < 13400; ++i) big.push_back(Flat({1000, float(i), 1000}));  // 40,200 vertices
  soup.Surface().push_back(Flat({-5, 0, -5}, 10));
  const auto tree = soup.Build();
  SweepHit hit;
  ASSERT_TRUE(HitTree(tree.get(), {{-1, 5, -1}, {0, -10, 0}}, 1, RowTransform{}, hit));
  EXPECT_EQ(hit.surface_number, 2);
  EXPECT_EQ(hit.triangle_index, 0);
  EXPECT_NEAR(hit.time, 0.4f, 1e-6f);
}

TEST(HitTree, TrianglesNamingMissingVerticesAreLeftOut) {
  Soup soup;
  soup.Surface().push_back(Flat({-5, 0, -5}, 10));
  soup.Store();
  soup.idx[0].insert(soup.idx[0].end(), {0, 1, 7});
  soup.input[0] = {soup.verts[0], soup.idx[0]};
  const auto tree = ColTreeData::Build(soup.input);
  ASSERT_EQ(tree->tris().size(), 1u);
  EXPECT_EQ(tree->tris()[0].triangle_index, 0);
}

TEST(HitTree, FollowsTheTransformAndStaysSingleSided) {
  Soup soup;
  soup.Surface().push_back(Flat({-5, 0, -5}, 10));
  const auto tree = soup.Build();
  // Scaled by 2 in x and z, raised to y = 3: a drop from 10 to -10 at
  // (-4, ., -4) meets it with the centre at y = 4: t = 6/20.
  RowTransform tf;
  tf.i = {2, 0, 0};
  tf.k = {0, 0, 2};
  tf.v = {0, 3, 0};
  SweepHit hit;
  ASSERT_TRUE(HitTree(tree.get(), {{-4, 10, -4}, {0, -20, 0}}, 1, tf, hit));
  EXPECT_NEAR(hit.time, 0.3f, 1e-6f);
  EXPECT_NEAR(hit.normal.y, 1, 1e-6f);
  // Outside the scaled extent (beyond x = -10 - radius) nothing is touched.
  SweepHit miss;
  EXPECT_FALSE(HitTree(tree.get(), {{-11.5f, 10, -4}, {0, -20, 0}}, 1, tf, miss));

  // Turned upside down (180 degrees about x): solid from below only.
  RowTransform flip;
  flip.j = {0, -1, 0};
  flip.k = {0, 0, -1};
  SweepHit from_above, from_below;
  EXPECT_FALSE(HitTree(tree.get(), {{-1, 5, 1}, {0, -10, 0}}, 1, flip, from_above));
  ASSERT_TRUE(HitTree(tree.get(), {{-1, -5, 1}, {0, 10, 0}}, 1, flip, from_below));
  EXPECT_NEAR(from_below.normal.y, -1, 1e-6f);
  EXPECT_NEAR(from_below.time, 0.4f, 1e-6f);
}

std::vector<std::string>* g_log = nullptr;
void Collect(LogLevel, std::string_view line, void*) {
  if (g_log) g_log->emplace_back(line);
}

TEST(TColTree, BuildsLazilyRebuildsOnResetAndIsShared) {
  std::vector<std::string> log;
  g_log = &log;
  SetDebugLogHandler(Collect);
  SetDebugLogLevel(LogLevel::kDebug);

  Soup near_floor, far_floor;
  near_floor.Surface().push_back(Flat({-5, 0, -5}, 10));
  far_floor.Surface().push_back(Flat({95, 0, 95}, 10));
  near_floor.Store();
  far_floor.Store();
  const Segment drop{{-1, 5, -1}, {0, -10, 0}};
  {
    Ref<TColTree> tree = MakeRef<TColTree>();
    Ref<TColTree> copy = tree;  // a mesh copy shares the tree
    EXPECT_TRUE(tree->NeedsBuild());
    EXPECT_EQ(tree->Tree(), nullptr);

    EXPECT_EQ(tree->TreeCheck(near_floor.input), 0);
    const ColTreeData* built = tree->Tree();
    ASSERT_NE(built, nullptr);
    EXPECT_FALSE(copy->NeedsBuild());

    // Unchanged flag: the old shape stays, whatever the surfaces now hold.
    copy->TreeCheck(far_floor.input);
    EXPECT_EQ(copy->Tree(), built);
    SweepHit hit;
    EXPECT_TRUE(HitTree(tree->Tree(), drop, 1, RowTransform{}, hit));

    copy->reset_col_tree = 1;
    EXPECT_TRUE(tree->NeedsBuild());
    tree->TreeCheck(far_floor.input);
    EXPECT_EQ(tree->reset_col_tree, 0);
    SweepHit after;
    EXPECT_FALSE(HitTree(copy->Tree(), drop, 1, RowTransform{}, after));

    tree = nullptr;
    EXPECT_EQ(std::count(log.begin(), log.end(), "Del TColTree"), 0);
  }
  SetDebugLogHandler(&StderrLogHandler);
  SetDebugLogLevel(LogLevel::kInfo);
  g_log = nullptr;
  EXPECT_EQ(std::count(log.begin(), log.end(), "New TColTree"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Del TColTree"), 1);
}

// ---------------------------------------------------------------------------
// The pruned query against the plain walk.
//
// The reference builds its own visiting order with std::stable_sort from the
// command-level triangles, then tests every triangle in that order (each
// behind the same query-box filter the plain walk applies) against one
// shared hit.

struct RefTri {
  Float3 p[3];
  int surface, index;
};

void ReferenceOrder(std::vector<RefTri>& list, std::size_t begin, std::size_t end) {
  if (end - begin <= 16) return;
  Float3 mn{INFINITY, INFINITY, INFINITY}, mx{-INFINITY, -INFINITY, -INFINITY};
  for (std::size_t i = begin; i < end; ++i)
    for (const Float3& p : list[i].p) {
      mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
      mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
    }
  const Float3 e = mx - mn;
  const int axis = (e.y >= e.x && e.y >= e.z) ? 1 : (e.z >= e.x ? 2 : 0);
  auto key = [axis](const RefTri& t) {
    const Float3 c = (t.p[0] + t.p[1] + t.p[2]) * 0.33333334f;
    return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
  };
  std::stable_sort(list.begin() + begin, list.begin() + end,
                   [&](const RefTri& a, const RefTri& b) { return key(a) < key(b); });
  const std::size_t mid = begin + (end - begin) / 2;
  ReferenceOrder(list, begin, mid);
  ReferenceOrder(list, mid, end);
}

bool ReferenceHit(const std::vector<RefTri>& order, const Segment& seg, float radius, const RowTransform& tf,
                  SweepHit& hit) {
  const Float3 a = seg.o, b = seg.o + seg.d;
  const Float3 wmin{std::min(a.x, b.x) - radius, std::min(a.y, b.y) - radius, std::min(a.z, b.z) - radius};
  const Float3 wmax{std::max(a.x, b.x) + radius, std::max(a.y, b.y) + radius, std::max(a.z, b.z) + radius};
  const RowTransform inv = tf.Inverse();
  Float3 qmin{INFINITY, INFINITY, INFINITY}, qmax{-INFINITY, -INFINITY, -INFINITY};
  for (int c = 0; c < 8; ++c) {
    const Float3 p = inv.Apply({(c & 1) ? wmax.x : wmin.x, (c & 2) ? wmax.y : wmin.y, (c & 4) ? wmax.z : wmin.z});
    qmin = {std::min(qmin.x, p.x), std::min(qmin.y, p.y), std::min(qmin.z, p.z)};
    qmax = {std::max(qmax.x, p.x), std::max(qmax.y, p.y), std::max(qmax.z, p.z)};
  }
  bool improved = false;
  for (const RefTri& t : order) {
    Float3 tmin = t.p[0], tmax = t.p[0];
    for (const Float3& p : t.p) {
      tmin = {std::min(tmin.x, p.x), std::min(tmin.y, p.y), std::min(tmin.z, p.z)};
      tmax = {std::max(tmax.x, p.x), std::max(tmax.y, p.y), std::max(tmax.z, p.z)};
    }
    if (std::max(tmin.x, qmin.x) > std::min(tmax.x, qmax.x) || std::max(tmin.y, qmin.y) > std::min(tmax.y, qmax.y) ||
        std::max(tmin.z, qmin.z) > std::min(tmax.z, qmax.z))
      continue;
    if (HitTriangle(hit, seg, radius, tf.Apply(t.p[0]), tf.Apply(t.p[1]), tf.Apply(t.p[2]))) {
      hit.surface_number = t.surface;
      hit.triangle_index = t.index;
      improved = true;
    }
  }
  return improved;
}

TEST(ColTreeBuild, LargeSoupsSplitLikeAStableSort) {
  // Big enough for every sorting path of the build; coordinates on a coarse
  // lattice so many centroids tie, and some centroids at -0 and +0, which a
  // float comparison treats as equal.
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> cell(-40, 40);
  // 100,000 triangles take the path for large trees (a second array, huge-page
  // blocks); six surfaces keep each under 65,536 vertices.
  for (int size : {5000, 30000, 100000}) {
    Soup soup;
    std::vector<RefTri> ref;
    const int surfaces = size > 60000 ? 6 : 3;
    for (int s = 0; s < surfaces; ++s) {
      auto& tris = soup.Surface();
      for (int i = 0; i < size / surfaces; ++i) {
        Soup::Tri t;
        if (i % 50 == 0) {
          const float z = (i % 100 == 0) ? -0.0f : 0.0f;
          t = {{{z, float(cell(rng)), z}, {z, float(cell(rng)), z}, {z, float(cell(rng)), z}}};
        } else {
          const Float3 c{float(cell(rng)), float(cell(rng) / 4), float(cell(rng))};
          t = {{c, c + Float3{1, 0, 0}, c + Float3{0, 0, float(1 + i % 3)}}};
        }
        ref.push_back({{t.p[0], t.p[1], t.p[2]}, s + 1, static_cast<int>(tris.size())});
        tris.push_back(t);
      }
    }
    const auto tree = soup.Build();
    ReferenceOrder(ref, 0, ref.size());
    ASSERT_EQ(tree->tris().size(), ref.size());
    for (std::size_t k = 0; k < ref.size(); ++k) {
      ASSERT_EQ(tree->tris()[k].surface_number, ref[k].surface) << "size " << size << " at " << k;
      ASSERT_EQ(tree->tris()[k].triangle_index, ref[k].index) << "size " << size << " at " << k;
    }
    // Every leaf holds at most 16 triangles and the leaves cover the array once.
    std::uint32_t covered = 0;
    for (const ColTreeNode& n : tree->nodes()) {
      if (!n.Leaf()) continue;
      EXPECT_LE(n.count, 16u);
      EXPECT_EQ(n.first, covered);
      covered += n.count;
    }
    EXPECT_EQ(covered, ref.size());
    // A leaf's box is its triangles' box; an inner node's, its children's.
    const auto nodes = tree->nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const ColTreeNode& n = nodes[i];
      Float3 mn{INFINITY, INFINITY, INFINITY}, mx{-INFINITY, -INFINITY, -INFINITY};
      auto grow = [&](Float3 lo, Float3 hi) {
        mn = {std::min(mn.x, lo.x), std::min(mn.y, lo.y), std::min(mn.z, lo.z)};
        mx = {std::max(mx.x, hi.x), std::max(mx.y, hi.y), std::max(mx.z, hi.z)};
      };
      if (n.Leaf()) {
        for (std::uint32_t k = n.first; k < n.first + n.count; ++k)
          for (const Float3& p : {tree->tris()[k].p0, tree->tris()[k].p1, tree->tris()[k].p2}) grow(p, p);
      } else {
        grow(nodes[n.child0].min, nodes[n.child0].max);
        grow(nodes[n.child1].min, nodes[n.child1].max);
      }
      ASSERT_EQ(n.min, mn) << "size " << size << " node " << i;
      ASSERT_EQ(n.max, mx) << "size " << size << " node " << i;
    }
  }
}


Float3 RandomIn(std::mt19937& rng, float lo, float hi) {
  std::uniform_real_distribution<float> u(lo, hi);
  return {u(rng), u(rng), u(rng)};
}

RowTransform RandomTransform(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 3);
  RowTransform tf;
  switch (kind(rng)) {
    case 0:
      return tf;  // identity: exact ties on grids survive
    case 1:
      tf.v = RandomIn(rng, -5, 5);
      return tf;
    default: {
      // Orthonormal rows from random vectors, scaled per axis.
      const Float3 a = Normalize(RandomIn(rng, -1, 1));
      const Float3 b = Normalize(Cross(a, RandomIn(rng, -1, 1)));
      const Float3 c = Cross(a, b);
      std::uniform_real_distribution<float> scale(0.5f, 2.0f);
      tf.i = a * scale(rng);
      tf.j = b * scale(rng);
      tf.k = c * scale(rng);
      tf.v = RandomIn(rng, -5, 5);
      return tf;
    }
  }
}

// Key patterns the build's selection treats specially, checked against the
// stable-sort reference: every centroid the same (nothing to tell apart but
// the input order), a few distinct centroids (tie groups across the middle
// of every node), centroids a few float steps apart (the first digit of a
// selection is also its last), and a smaller build after a larger one, which
// gets the larger one's blocks back.
TEST(ColTreeBuild, TiedCentroidsAndReusedBlocksSplitLikeAStableSort) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> size(1, 9), pick(0, 2);
  auto same_centre = [&](int i) {
    // Triangles of different sizes around the origin: the box has an extent,
    // the centroids on every axis are one value.
    const float s = float(size(rng));
    const Float3 a{-s, -s, 0}, b{s, 0, -s}, c{0, s, s};
    return i % 2 ? Soup::Tri{{a, b, c}} : Soup::Tri{{c, b, a}};
  };
  auto three_values = [&](int) {
    const Float3 c{float(pick(rng)), float(pick(rng)), float(pick(rng))};
    return Soup::Tri{{c, c + Float3{3, 0, 0}, c + Float3{0, 0, 3}}};
  };
  std::uniform_int_distribution<int> steps(0, 15);
  auto few_steps_apart = [&](int) {
    // Every coordinate within 16 float steps of 1000 (a step there is
    // 2^-14): a node's keys differ only in their last bits.
    constexpr float kStep = 1.0f / 16384;
    const Float3 c{1000 + kStep * steps(rng), 1000 + kStep * steps(rng), 1000 + kStep * steps(rng)};
    return Soup::Tri{{c, c + Float3{2 * kStep, 0, 0}, c + Float3{0, kStep, 2 * kStep}}};
  };
  auto scattered = [&](int) {
    const Float3 c = RandomIn(rng, -50, 50);
    return Soup::Tri{{c, c + Float3{1, 0, 0}, c + Float3{0, 1, 1}}};
  };
  struct Case {
    const char* name;
    std::function<Soup::Tri(int)> make;
    std::vector<int> sizes;  // built one after another
  };
  const Case cases[] = {
      {"same centroid", same_centre, {40, 3000}},
      {"three values per axis", three_values, {129, 5000}},
      {"keys a few steps apart", few_steps_apart, {3000}},
      {"larger build first", scattered, {12000, 7000, 17}},
  };
  for (const Case& c : cases) {
    for (int n : c.sizes) {
      Soup soup;
      std::vector<RefTri> ref;
      auto& tris = soup.Surface();
      for (int i = 0; i < n; ++i) {
        const Soup::Tri t = c.make(i);
        ref.push_back({{t.p[0], t.p[1], t.p[2]}, 1, i});
        tris.push_back(t);
      }
      const auto tree = soup.Build();
      ReferenceOrder(ref, 0, ref.size());
      ASSERT_EQ(tree->tris().size(), ref.size()) << c.name << " " << n;
      for (std::size_t k = 0; k < ref.size(); ++k)
        ASSERT_EQ(tree->tris()[k].triangle_index, ref[k].index) << c.name << " " << n << " at " << k;
    }
  }
}

TEST(HitTree, MatchesThePlainWalkOnRandomSoups) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> unit(0, 1);
  int hits_seen = 0, ties_seen = 0, queries = 0;
  for (int soup_no = 0; soup_no < 120; ++soup_no) {
    Soup soup;
    std::vector<RefTri> ref;
    const int surfaces = 1 + soup_no % 4;
    const int per_surface = std::vector<int>{1, 9, 40, 150}[soup_no % 4];
    const bool grid = soup_no % 3 == 0;
    for (int s = 0; s < surfaces; ++s) {
      if (unit(rng) < 0.2f) soup.Surface();  // an empty surface in between
      auto& tris = soup.Surface();
      const int surface_number = static_cast<int>(soup.surfaces.size());
      for (int i = 0; i < per_surface; ++i) {
        Soup::Tri t;
        if (grid) {
          // Unit squares of a flat or tilted grid: shared edges, exact ties.
          const int gx = i % 12 - 6, gz = (i / 2) % 12 - 6 + s;
          const float y = (soup_no % 2) ? 0.0f : 0.5f * gx;
          const float y1 = (soup_no % 2) ? 0.0f : 0.5f * (gx + 1);
          const Float3 p00{float(gx), y, float(gz)}, p10{float(gx + 1), y1, float(gz)};
          const Float3 p01{float(gx), y, float(gz + 1)}, p11{float(gx + 1), y1, float(gz + 1)};
          t = (i % 2) ? Soup::Tri{{p00, p01, p10}} : Soup::Tri{{p10, p01, p11}};
        } else if (!tris.empty() && unit(rng) < 0.15f) {
          t = tris[std::uniform_int_distribution<std::size_t>(0, tris.size() - 1)(rng)];  // duplicate
        } else {
          const Float3 c = RandomIn(rng, -10, 10);
          const float size = 0.3f + 4 * unit(rng);
          t = {{c + RandomIn(rng, -size, size), c + RandomIn(rng, -size, size), c + RandomIn(rng, -size, size)}};
        }
        ref.push_back({{t.p[0], t.p[1], t.p[2]}, surface_number, static_cast<int>(tris.size())});
        tris.push_back(t);
      }
    }
    const auto tree = soup.Build();
    ReferenceOrder(ref, 0, ref.size());
    ASSERT_EQ(tree->tris().size(), ref.size());
    for (std::size_t k = 0; k < ref.size(); ++k) {
      ASSERT_EQ(tree->tris()[k].surface_number, ref[k].surface) << "order at " << k;
      ASSERT_EQ(tree->tris()[k].triangle_index, ref[k].index) << "order at " << k;
    }

    const RowTransform tf = grid && soup_no % 2 ? RowTransform{} : RandomTransform(rng);
    for (int q = 0; q < 150; ++q, ++queries) {
      Segment seg;
      if (grid && q % 3 == 0) {
        // Straight down onto a grid line or corner: shared-edge ties.
        const float gx = float(int(unit(rng) * 12) - 6), gz = float(int(unit(rng) * 12) - 6);
        seg = {{gx + (q % 2 ? 0.5f : 0.0f), 8, gz}, {0, -16, 0}};
      } else {
        seg.o = RandomIn(rng, -15, 15);
        const float len = unit(rng) < 0.5f ? 0.25f + 2 * unit(rng) : 30 * unit(rng);
        seg.d = Normalize(RandomIn(rng, -1, 1)) * len;
      }
      const float radius = unit(rng) < 0.25f ? 0.0f : 0.01f + 3 * unit(rng) * unit(rng);
      SweepHit start;
      const float pick = unit(rng);
      if (pick < 0.15f) start.time = unit(rng);  // an earlier candidate already touched
      if (pick >= 0.15f && pick < 0.3f) {
        // An earlier candidate touched at exactly the time the tree will find.
        SweepHit probe;
        if (ReferenceHit(ref, seg, radius, tf, probe)) start.time = probe.time;
      }
      start.surface_number = -1;
      SweepHit want = start, got = start;
      const bool want_hit = ReferenceHit(ref, seg, radius, tf, want);
      const bool got_hit = HitTree(tree.get(), seg, radius, tf, got);
      ASSERT_EQ(got_hit, want_hit) << "soup " << soup_no << " query " << q;
      ASSERT_EQ(got.time, want.time) << "soup " << soup_no << " query " << q;
      ASSERT_EQ(got.normal, want.normal) << "soup " << soup_no << " query " << q;
      ASSERT_EQ(got.surface_number, want.surface_number) << "soup " << soup_no << " query " << q;
      ASSERT_EQ(got.triangle_index, want.triangle_index) << "soup " << soup_no << " query " << q;
      if (want_hit) {
        ++hits_seen;
        if (want.time == start.time) ++ties_seen;
      }
    }
  }
  // The seeds must exercise contacts and ties, or the comparison proves little.
  EXPECT_GT(hits_seen, queries / 20);
  EXPECT_GT(ties_seen, 20);
}

}  // namespace
}  // namespace kestrel
