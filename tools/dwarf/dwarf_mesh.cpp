// The dwarf's geometry, shape by shape: lofted tubes (limbs, torso, beard,
// boots, horns) and ellipsoids (head, nose, eyes, hands, helmet), each
// painted from one cell of the texture atlas and bound to one or more bones.
//
// Triangles are wound so that the cross product of their edges points out of
// the shape, which is the clockwise-from-the-front order of the file.
#include "dwarf_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "dwarf_atlas.h"
#include "dwarf_math.h"
#include "dwarf_model.h"
#include "dwarf_skeleton.h"

namespace kestrel::dwarf {

namespace {

// Up to four bone influences, heaviest first once normalised.
struct Weights {
  std::array<int, 4> bone{0, 0, 0, 0};
  std::array<float, 4> weight{0, 0, 0, 0};
  int count = 0;

  void Add(int b, float w) {
    if (w <= 0.001f) return;
    for (int i = 0; i < count; ++i) {
      if (bone[i] == b) {
        weight[i] += w;
        return;
      }
    }
    if (count < 4) {
      bone[count] = b;
      weight[count] = w;
      ++count;
    }
  }
};

using WeightFn = std::function<Weights(Vec3)>;

WeightFn Rigid(int bone) {
  return [bone](Vec3) {
    Weights w;
    w.Add(bone, 1);
    return w;
  };
}

float SmoothStep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// A chain of bones joined at joints: bones[i] and bones[i + 1] meet at
// joints[i]. A point's place along the chain (its projection on the line
// through the joints) picks the bone, with a soft blend of +-half_width
// around each joint so that bends stretch the surface instead of tearing it.
WeightFn Chain(std::vector<int> bones, std::vector<Vec3> joints, float half_width) {
  return [bones = std::move(bones), joints = std::move(joints), half_width](Vec3 p) {
    Weights w;
    float carry = 1;  // weight not yet taken by earlier bones
    for (std::size_t i = 0; i < joints.size(); ++i) {
      const Vec3 dir = i + 1 < joints.size() ? Normalize(joints[i + 1] - joints[i])
                                             : (i > 0 ? Normalize(joints[i] - joints[i - 1])
                                                      : Vec3{0, -1, 0});
      const float along = Dot(p - joints[i], dir);
      const float past = SmoothStep(-half_width, half_width, along);
      w.Add(bones[i], carry * (1 - past));
      carry *= past;
    }
    w.Add(bones.back(), carry);
    return w;
  };
}

// A chain whose joints lie one above the other: blends by height alone.
WeightFn VerticalChain(std::vector<int> bones_top_down, std::vector<float> joint_heights,
                       float half_width) {
  return [bones = std::move(bones_top_down), heights = std::move(joint_heights), half_width](Vec3 p) {
    Weights w;
    float carry = 1;
    for (std::size_t i = 0; i < heights.size(); ++i) {
      const float below = SmoothStep(-half_width, half_width, heights[i] - p.y);
      w.Add(bones[i], carry * (1 - below));
      carry *= below;
    }
    w.Add(bones.back(), carry);
    return w;
  };
}

struct Vertex {
  Vec3 p, n;
  float u = 0, v = 0;
  Weights w;
};

class MeshBuilder {
 public:
  std::vector<Vertex> vertices;
  std::vector<std::array<int, 3>> triangles;

  int Add(Vec3 p, Vec3 n, Material m, float s, float t, const WeightFn& weights) {
    Vertex v;
    v.p = p;
    v.n = Normalize(n);
    v.u = AtlasU(m, std::clamp(s, 0.0f, 1.0f));
    v.v = AtlasV(m, std::clamp(t, 0.0f, 1.0f));
    v.w = weights(p);
    vertices.push_back(v);
    return static_cast<int>(vertices.size()) - 1;
  }

  // Adds the triangle wound so that its edge cross product points along
  // outward (a direction away from the shape's inside).
  void Triangle(int a, int b, int c, Vec3 outward) {
    const Vec3 pa = vertices[a].p, pb = vertices[b].p, pc = vertices[c].p;
    const Vec3 n = Cross(pb - pa, pc - pa);
    if (Length(n) < 1e-9f) return;  // degenerate: nothing to draw
    if (Dot(n, outward) < 0) std::swap(b, c);
    triangles.push_back({a, b, c});
  }

  // Smooth normals for the vertices from first on: face normals summed over
  // every vertex at the same position, so texture seams do not show.
  void SmoothNormals(int first, int first_triangle) {
    std::map<std::tuple<long, long, long>, Vec3> sums;
    auto key = [](Vec3 p) {
      return std::make_tuple(std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(p.z * 1000));
    };
    for (std::size_t t = static_cast<std::size_t>(first_triangle); t < triangles.size(); ++t) {
      const auto& tri = triangles[t];
      const Vec3 n = Cross(vertices[tri[1]].p - vertices[tri[0]].p, vertices[tri[2]].p - vertices[tri[0]].p);
      for (int i : tri) sums[key(vertices[i].p)] = sums[key(vertices[i].p)] + n;
    }
    for (std::size_t i = static_cast<std::size_t>(first); i < vertices.size(); ++i) {
      const auto it = sums.find(key(vertices[i].p));
      if (it != sums.end() && Length(it->second) > 1e-9f) vertices[i].n = Normalize(it->second);
    }
  }

  int VertexCount() const { return static_cast<int>(vertices.size()); }
  int TriangleCount() const { return static_cast<int>(triangles.size()); }
};

// Superellipse coordinate: exponent 2 gives an ellipse, larger ones a
// rounded rectangle.
float Super(float c, float exponent) {
  return std::copysign(std::pow(std::fabs(c), 2.0f / exponent), c);
}

struct Ring {
  Vec3 c;
  float ra, rb;        // half-widths along the ring's side axis and its hint axis
  float exponent = 2;  // cross-section shape, see Super
};

struct TubeStyle {
  Material material;
  Vec3 hint{0, 0, 1};  // the ring axis rb lies along (projected off the path)
  int segments = 16;
  bool cap_start = false, cap_end = false;
  Material cap_material = Material::Spare;  // Spare: same as the sides
  // Texture t: by default 0 at the far end of the path and 1 at its start;
  // with by_height, 0 at top_y and 1 at bottom_y.
  bool by_height = false;
  float top_y = 0, bottom_y = 0;
};

// A lofted tube through the rings, each ring perpendicular to the path.
void Tube(MeshBuilder& mb, const std::vector<Ring>& rings, const TubeStyle& style, const WeightFn& weights) {
  const int n = static_cast<int>(rings.size());
  const int segs = style.segments;
  std::vector<Vec3> tangent(n), side(n), up(n);
  std::vector<float> length(n, 0);
  for (int i = 0; i < n; ++i) {
    const Vec3 prev = rings[std::max(i - 1, 0)].c, next = rings[std::min(i + 1, n - 1)].c;
    tangent[i] = Normalize(next - prev);
    up[i] = Normalize(style.hint - tangent[i] * Dot(style.hint, tangent[i]));
    side[i] = Cross(tangent[i], up[i]);
    if (i > 0) length[i] = length[i - 1] + Length(rings[i].c - rings[i - 1].c);
  }
  const float total = std::max(length[n - 1], 1e-6f);

  auto point = [&](int i, int j) {
    // The seam (j = 0) sits on the -hint side: the back of a body part.
    const float theta = -kPi / 2 + 2 * kPi * static_cast<float>(j) / static_cast<float>(segs);
    const Ring& r = rings[i];
    return r.c + side[i] * (r.ra * Super(std::cos(theta), r.exponent)) +
           up[i] * (r.rb * Super(std::sin(theta), r.exponent));
  };
  auto tex_t = [&](int i, Vec3 p) {
    if (style.by_height) return (style.top_y - p.y) / (style.top_y - style.bottom_y);
    return 1.0f - length[i] / total;
  };

  const int first_vertex = mb.VertexCount();
  const int first_triangle = mb.TriangleCount();
  std::vector<int> index(static_cast<std::size_t>(n * (segs + 1)));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= segs; ++j) {
      const Vec3 p = point(i, j);
      const float s = static_cast<float>(j) / static_cast<float>(segs);
      index[i * (segs + 1) + j] = mb.Add(p, p - rings[i].c, style.material, s, tex_t(i, p), weights);
    }
  }
  for (int i = 0; i + 1 < n; ++i) {
    const Vec3 inside = (rings[i].c + rings[i + 1].c) * 0.5f;
    for (int j = 0; j < segs; ++j) {
      const int a = index[i * (segs + 1) + j], b = index[i * (segs + 1) + j + 1];
      const int c = index[(i + 1) * (segs + 1) + j + 1], d = index[(i + 1) * (segs + 1) + j];
      const Vec3 mid = (mb.vertices[a].p + mb.vertices[c].p) * 0.5f;
      mb.Triangle(a, b, c, mid - inside);
      mb.Triangle(a, c, d, mid - inside);
    }
  }
  mb.SmoothNormals(first_vertex, first_triangle);

  // Flat caps: a fan from the ring's centre, mapped flat onto the cell.
  auto cap = [&](int i, Vec3 outward) {
    const Material m = style.cap_material == Material::Spare ? style.material : style.cap_material;
    const int centre = mb.Add(rings[i].c, outward, m, 0.5f, 0.5f, weights);
    std::vector<int> rim;
    for (int j = 0; j <= segs; ++j) {
      const float theta = -kPi / 2 + 2 * kPi * static_cast<float>(j) / static_cast<float>(segs);
      rim.push_back(mb.Add(point(i, j), outward, m, 0.5f + 0.5f * std::cos(theta),
                           0.5f - 0.5f * std::sin(theta), weights));
    }
    for (int j = 0; j < segs; ++j) mb.Triangle(centre, rim[j], rim[j + 1], outward);
  };
  if (style.cap_start) cap(0, -tangent[0]);
  if (style.cap_end) cap(n - 1, tangent[n - 1]);
}

struct EllipsoidStyle {
  Material material;
  Quat turn{};              // applied to the shape about its centre
  int segments = 16;
  int rings = 10;
  float lat_from = -90, lat_to = 90;  // degrees; 0 to 90 makes an upper dome
};

void Ellipsoid(MeshBuilder& mb, Vec3 centre, Vec3 radii, const EllipsoidStyle& style,
               const WeightFn& weights) {
  const int segs = style.segments, rings = style.rings;
  std::vector<int> index(static_cast<std::size_t>((rings + 1) * (segs + 1)));
  for (int i = 0; i <= rings; ++i) {
    // i = 0 is the top.
    const float lat = Radians(style.lat_to + (style.lat_from - style.lat_to) * static_cast<float>(i) /
                                                 static_cast<float>(rings));
    for (int j = 0; j <= segs; ++j) {
      const float lon = -kPi / 2 + 2 * kPi * static_cast<float>(j) / static_cast<float>(segs);
      const Vec3 unit{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
      const Vec3 local{unit.x * radii.x, unit.y * radii.y, unit.z * radii.z};
      const Vec3 normal{unit.x / radii.x, unit.y / radii.y, unit.z / radii.z};
      const Vec3 p = centre + Rotate(style.turn, local);
      const float s = static_cast<float>(j) / static_cast<float>(segs);
      const float t = static_cast<float>(i) / static_cast<float>(rings);
      index[i * (segs + 1) + j] = mb.Add(p, Rotate(style.turn, normal), style.material, s, t, weights);
    }
  }
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segs; ++j) {
      const int a = index[i * (segs + 1) + j], b = index[i * (segs + 1) + j + 1];
      const int c = index[(i + 1) * (segs + 1) + j + 1], d = index[(i + 1) * (segs + 1) + j];
      const Vec3 out = (mb.vertices[a].p + mb.vertices[c].p) * 0.5f - centre;
      mb.Triangle(a, b, c, out);
      mb.Triangle(a, c, d, out);
    }
  }
}

Vec3 Joint(int bone) { return Skeleton()[bone].joint; }

// One side's limbs; side is +1 for the right (+x), -1 for the left.
void Arm(MeshBuilder& mb, float side, int upper, int lower, int hand) {
  auto x = [side](float v) { return v * side; };
  const Vec3 shoulder = Joint(upper), elbow = Joint(lower), wrist = Joint(hand);
  const WeightFn arm = Chain({upper, lower, hand}, {elbow, wrist}, 0.9f);

  // The shoulder: a round pad that turns with the arm and hides the joint.
  Ellipsoid(mb, {x(6.2f), 19.9f, 0}, {2.55f, 2.45f, 2.45f}, {Material::Tunic, {}, 16, 10}, Rigid(upper));

  // Sleeve to just past the elbow, with the hem at its end.
  const Vec3 dir = Normalize(elbow - shoulder);
  Tube(mb,
       {{shoulder, 2.05f, 2.05f},
        {Lerp(shoulder, elbow, 0.5f), 1.95f, 1.95f},
        {elbow, 1.75f, 1.75f},
        {elbow + dir * 0.8f, 1.75f, 1.75f}},
       {Material::Tunic, {0, 0, 1}, 16}, arm);

  // Leather bracer from elbow to wrist.
  const Vec3 fdir = Normalize(wrist - elbow);
  Tube(mb,
       {{elbow - fdir * 0.2f, 1.6f, 1.6f},
        {Lerp(elbow, wrist, 0.45f), 1.72f, 1.72f},
        {wrist, 1.5f, 1.5f},
        {wrist + fdir * 0.4f, 1.2f, 1.2f}},
       {Material::Bracer, {0, 0, 1}, 16, false, true}, arm);

  // A fist and its thumb.
  Ellipsoid(mb, {x(9.5f), 9.45f, 1.15f}, {1.4f, 1.75f, 1.6f}, {Material::Skin, {}, 14, 10}, Rigid(hand));
  Ellipsoid(mb, {x(8.75f), 9.9f, 2.45f}, {0.58f, 0.95f, 0.58f},
            {Material::Skin, AxisAngle({1, 0, 0}, -25), 10, 6}, Rigid(hand));
}

void Leg(MeshBuilder& mb, float side, int upper, int lower, int foot) {
  auto x = [side](float v) { return v * side; };
  const WeightFn leg = VerticalChain({kHips, upper, lower, foot},
                                     {Joint(upper).y + 0.5f, Joint(lower).y, Joint(foot).y + 0.6f}, 0.9f);

  // Trousers from inside the tunic to inside the boot.
  Tube(mb,
       {{{x(3.0f), 11.4f, 0}, 2.35f, 2.35f},
        {{x(3.15f), 8.6f, 0.15f}, 2.15f, 2.2f},
        {{x(3.3f), 6.4f, 0.3f}, 1.8f, 1.85f},
        {{x(3.35f), 5.0f, 0.2f}, 1.75f, 1.75f}},
       {Material::Trousers, {0, 0, 1}, 16}, leg);

  // Boot shaft with a turned-down cuff; the sole band is painted at the bottom.
  TubeStyle shaft{Material::Boots, {0, 0, 1}, 16};
  shaft.by_height = true;
  shaft.top_y = 6.3f;
  shaft.bottom_y = 1.6f;
  Tube(mb,
       {{{x(3.4f), 1.6f, 0.2f}, 2.15f, 2.2f},
        {{x(3.4f), 3.4f, 0.2f}, 2.0f, 2.05f},
        {{x(3.4f), 5.2f, 0.1f}, 2.05f, 2.1f},
        {{x(3.4f), 5.9f, 0.1f}, 2.4f, 2.45f},
        {{x(3.4f), 6.3f, 0.1f}, 2.35f, 2.4f},
        {{x(3.4f), 6.4f, 0.1f}, 1.7f, 1.7f}},
       shaft, leg);

  // The foot: a rounded box along z, sole at y = 1.6, toe well forward.
  TubeStyle boot{Material::Boots, {0, 1, 0}, 16, true, true};
  boot.by_height = true;
  boot.top_y = 3.9f;
  boot.bottom_y = 1.6f;
  const float cy = 2.75f;
  Tube(mb,
       {{{x(3.45f), cy, -1.8f}, 1.55f, 0.95f, 3},
        {{x(3.45f), cy, -1.3f}, 1.95f, 1.15f, 3},
        {{x(3.5f), cy, 1.5f}, 2.1f, 1.15f, 3},
        {{x(3.55f), cy - 0.05f, 3.6f}, 1.95f, 1.1f, 3},
        {{x(3.6f), cy - 0.25f, 4.6f}, 1.35f, 0.85f, 3}},
       boot, Rigid(foot));
}

}  // namespace

SkinnedMesh BuildMesh() {
  MeshBuilder mb;
  const WeightFn torso = VerticalChain({kChest, kSpine, kHips}, {16.0f, 12.2f}, 1.2f);
  const WeightFn head = Rigid(kHead);

  // --- Torso: a barrel-chested tunic flaring into a short skirt ------------
  TubeStyle tunic{Material::Tunic, {0, 0, 1}, 20, true, true, Material::TunicInside};
  Tube(mb,
       {{{0, 8.4f, 0.3f}, 6.0f, 5.1f},
        {{0, 10.0f, 0.3f}, 5.65f, 4.75f},
        {{0, 11.6f, 0.4f}, 5.5f, 4.6f},
        {{0, 13.5f, 0.7f}, 6.1f, 5.2f},
        {{0, 15.5f, 0.8f}, 6.4f, 5.3f},
        {{0, 17.5f, 0.5f}, 6.5f, 4.9f},
        {{0, 19.5f, 0.2f}, 6.2f, 4.3f},
        {{0, 20.8f, 0.1f}, 5.2f, 3.7f},
        {{0, 21.6f, 0.2f}, 2.9f, 2.5f}},
       tunic, torso);

  // Belt and buckle.
  Tube(mb,
       {{{0, 11.3f, 0.4f}, 5.4f, 4.5f},
        {{0, 11.45f, 0.4f}, 5.8f, 4.9f},
        {{0, 12.4f, 0.55f}, 6.05f, 5.15f},
        {{0, 13.35f, 0.7f}, 6.45f, 5.55f},
        {{0, 13.5f, 0.7f}, 6.05f, 5.15f}},
       {Material::Belt, {0, 0, 1}, 20}, torso);
  Tube(mb,
       {{{0, 12.45f, 5.45f}, 1.45f, 1.15f, 6},
        {{0, 12.45f, 6.05f}, 1.45f, 1.15f, 6}},
       {Material::Buckle, {0, 1, 0}, 16, false, true}, torso);

  // --- Neck and head ---------------------------------------------------------
  Tube(mb, {{{0, 20.6f, 0.3f}, 2.4f, 2.3f}, {{0, 23.6f, 0.5f}, 2.3f, 2.2f}},
       {Material::Skin, {0, 0, 1}, 12}, VerticalChain({kHead, kNeck, kChest}, {22.6f, 21.2f}, 0.6f));
  Ellipsoid(mb, {0, 26.2f, 0.6f}, {3.9f, 4.2f, 4.0f}, {Material::Skin, {}, 20, 14}, head);
  for (float side : {-1.0f, 1.0f}) {
    Ellipsoid(mb, {3.85f * side, 26.0f, 0.2f}, {0.7f, 1.2f, 0.95f}, {Material::Skin, {}, 10, 6}, head);
    Ellipsoid(mb, {1.45f * side, 26.3f, 4.3f}, {0.55f, 0.6f, 0.5f}, {Material::Eye, {}, 10, 6}, head);
    Ellipsoid(mb, {1.55f * side, 27.15f, 4.1f}, {1.25f, 0.45f, 0.65f},
              {Material::Beard, AxisAngle({0, 0, 1}, -12 * side), 10, 6}, head);
    // Moustache: droops outward from under the nose.
    Ellipsoid(mb, {1.45f * side, 23.75f, 4.95f}, {1.9f, 0.68f, 0.75f},
              {Material::Beard, AxisAngle({0, 0, 1}, -24 * side) * AxisAngle({0, 1, 0}, -18 * side), 12, 8},
              head);
  }
  Ellipsoid(mb, {0, 25.1f, 4.6f}, {1.3f, 1.5f, 1.4f}, {Material::Nose, {}, 14, 10}, head);
  Ellipsoid(mb, {0, 23.05f, 4.0f}, {1.1f, 0.35f, 0.5f}, {Material::Lip, {}, 10, 6}, head);
  // Hair at the back of the head, below the helmet.
  Ellipsoid(mb, {0, 24.9f, -0.7f}, {4.25f, 3.3f, 3.45f}, {Material::Beard, {}, 16, 10}, head);

  // The beard: from the cheeks over the chest to a point above the belt. Its
  // top follows the head, its lower half lies on the chest.
  Tube(mb,
       {{{0, 25.9f, 1.2f}, 4.05f, 3.2f},
        {{0, 24.3f, 1.8f}, 4.35f, 3.4f},
        {{0, 22.2f, 2.4f}, 4.45f, 3.5f},
        {{0, 20.0f, 3.2f}, 4.2f, 3.0f},
        {{0, 17.8f, 4.0f}, 3.6f, 2.45f},
        {{0, 16.0f, 4.75f}, 2.7f, 1.85f},
        {{0, 14.6f, 5.3f}, 1.5f, 1.15f},
        {{0, 13.5f, 5.6f}, 0.3f, 0.3f}},
       {Material::Beard, {0, 0, 1}, 20, true, true},
       VerticalChain({kHead, kChest}, {19.8f}, 1.8f));

  // --- Helmet: a steel dome, a riveted bronze band, and two horns ----------------
  Ellipsoid(mb, {0, 27.95f, 0.5f}, {3.9f, 4.0f, 4.0f}, {Material::Steel, {}, 20, 8, 0, 90}, head);
  Tube(mb,
       {{{0, 27.3f, 0.55f}, 3.65f, 3.75f},
        {{0, 27.45f, 0.55f}, 4.1f, 4.2f},
        {{0, 27.95f, 0.55f}, 4.25f, 4.35f},
        {{0, 28.45f, 0.55f}, 4.1f, 4.2f},
        {{0, 28.6f, 0.55f}, 3.75f, 3.85f}},
       {Material::Bronze, {0, 0, 1}, 24}, head);
  for (float side : {-1.0f, 1.0f}) {
    auto x = [side](float v) { return v * side; };
    Tube(mb,
         {{{x(3.0f), 29.4f, 0.6f}, 1.1f, 1.1f},
          {{x(4.9f), 30.0f, 0.8f}, 0.98f, 0.98f},
          {{x(6.4f), 31.2f, 1.0f}, 0.8f, 0.8f},
          {{x(7.2f), 32.9f, 1.1f}, 0.6f, 0.6f},
          {{x(7.5f), 34.5f, 1.1f}, 0.36f, 0.36f},
          {{x(7.4f), 35.8f, 1.0f}, 0.08f, 0.08f}},
         {Material::Horn, {0, 0, 1}, 12, false, true}, head);
  }

  // --- Limbs -----------------------------------------------------------------
  Arm(mb, -1, kUpperArmL, kLowerArmL, kHandL);
  Arm(mb, 1, kUpperArmR, kLowerArmR, kHandR);
  Leg(mb, -1, kUpperLegL, kLowerLegL, kFootL);
  Leg(mb, 1, kUpperLegR, kLowerLegR, kFootR);

  // --- Into the file's records -----------------------------------------------
  SkinnedMesh out;
  out.mesh.brush_id = -1;
  out.mesh.vertex_flags = 1;  // normals, no colours
  out.mesh.tex_coord_sets = 1;
  out.mesh.tex_coord_set_size = 2;
  out.mesh.vertices.reserve(mb.vertices.size());
  out.influences.resize(kBoneCount);
  for (std::size_t i = 0; i < mb.vertices.size(); ++i) {
    const Vertex& v = mb.vertices[i];
    b3d::Vertex fv;
    fv.x = v.p.x;
    fv.y = v.p.y;
    fv.z = v.p.z;
    fv.nx = v.n.x;
    fv.ny = v.n.y;
    fv.nz = v.n.z;
    fv.tex_coords = {v.u, v.v};
    out.mesh.vertices.push_back(fv);
    float sum = 0;
    for (int k = 0; k < v.w.count; ++k) sum += v.w.weight[k];
    for (int k = 0; k < v.w.count; ++k) {
      out.influences[v.w.bone[k]].push_back({static_cast<std::int32_t>(i), v.w.weight[k] / sum});
    }
  }
  b3d::TriangleChunk tris;
  tris.brush_id = 0;
  tris.triangles.reserve(mb.triangles.size());
  for (const auto& t : mb.triangles) tris.triangles.push_back({t[0], t[1], t[2]});
  out.mesh.triangle_chunks.push_back(std::move(tris));
  return out;
}

}  // namespace kestrel::dwarf
