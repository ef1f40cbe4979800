// glTF posing against the format's rule, written out here on its own: node
// world matrices from the hierarchy (T x R x S, or the node's matrix), a
// skinned vertex at the sum of weight x joint world x inverse bind x
// position, channels sampled at their own key times (LINEAR lerp and
// shortest-path slerp, STEP, CUBICSPLINE Hermite). Each case is a small file
// that one of the engine's old shortcuts posed wrong; each is checked at
// rest and at fractional times within 1e-5 of the model's size.
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

#include "anim/animation.h"
#include "gltf_fixtures.h"
#include "support/log_capture.h"

namespace kestrel::test {
namespace {

using M4 = std::array<double, 16>;  // column-major, column vectors, as glTF stores it

M4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

M4 Mul(const M4& a, const M4& b) {
  M4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 4; ++k) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
  return r;
}

// T x R x S from translation, rotation (x, y, z, w) and scale.
M4 Trs(const std::array<double, 3>& t, std::array<double, 4> q, const std::array<double, 3>& s) {
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& v : q) v /= n;
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  M4 m = Identity();
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) m[c * 4 + row] = r[row][c] * s[c];
  m[12] = t[0], m[13] = t[1], m[14] = t[2];
  return m;
}

// The inverse of an affine matrix (cofactors; a test-sized solver).
M4 Inverse(const M4& m) {
  const auto a = [&](int row, int col) { return m[col * 4 + row]; };
  double c[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[i][j] = a(i1, j1) * a(i2, j2) - a(i1, j2) * a(i2, j1);
    }
  const double det = a(0, 0) * c[0][0] + a(0, 1) * c[0][1] + a(0, 2) * c[0][2];
  M4 r = Identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[j * 4 + i] = c[j][i] / det;  // inverse(row i, col j) = cofactor(j, i) / det
  for (int i = 0; i < 3; ++i) r[12 + i] = -(r[i] * m[12] + r[4 + i] * m[13] + r[8 + i] * m[14]);
  return r;
}

std::array<double, 3> Apply(const M4& m, const std::array<double, 3>& p) {
  std::array<double, 3> r{};
  for (int row = 0; row < 3; ++row) r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  return r;
}

struct Node {
  Node(std::string n, int p, std::array<double, 3> t0 = {0, 0, 0}, std::array<double, 4> r0 = {0, 0, 0, 1},
       std::array<double, 3> s0 = {1, 1, 1})
      : name(std::move(n)), parent(p), t(t0), r(r0), s(s0) {}
  std::string name;
  int parent = -1;
  std::array<double, 3> t{0, 0, 0};
  std::array<double, 4> r{0, 0, 0, 1};
  std::array<double, 3> s{1, 1, 1};
  std::optional<M4> matrix;
};

struct Chan {
  int node;
  std::string path;  // translation, rotation, scale
  std::string interpolation = "LINEAR";
  std::vector<float> times, values;
};

struct Vertex {
  std::array<double, 3> p;
  std::array<std::uint32_t, 4> j{0, 0, 0, 0};
  std::array<float, 4> w{1, 0, 0, 0};
};

// A scene: nodes (parents before children), one skin over `joints` with
// inverse bind matrices from the world matrices of `bind` (the rest pose
// when empty), a skinned mesh node of its own (its transform must not count)
// and channels of one animation.
struct Scene {
  std::vector<Node> nodes;
  std::vector<int> joints;
  std::vector<Node> bind;
  std::vector<Vertex> verts;
  std::vector<Chan> channels;

  std::vector<M4> Worlds(const std::vector<Node>& ns) const {
    std::vector<M4> w(ns.size());
    for (std::size_t i = 0; i < ns.size(); ++i) {
      const M4 local = ns[i].matrix ? *ns[i].matrix : Trs(ns[i].t, ns[i].r, ns[i].s);
      w[i] = ns[i].parent < 0 ? local : Mul(w[static_cast<std::size_t>(ns[i].parent)], local);
    }
    return w;
  }

  // One channel at time t, from the format's formulas.
  static std::vector<double> Sample(const Chan& c, double t) {
    const std::size_t comps = c.path == "rotation" ? 4 : 3;
    const bool cubic = c.interpolation == "CUBICSPLINE";
    const std::size_t stride = cubic ? 3 * comps : comps, mid = cubic ? comps : 0;
    const auto at = [&](std::size_t k, std::size_t part) {
      std::vector<double> v(comps);
      for (std::size_t i = 0; i < comps; ++i) v[i] = c.values[k * stride + part + i];
      return v;
    };
    const std::size_t n = c.times.size();
    std::vector<double> out;
    if (t <= c.times[0]) {
      out = at(0, mid);
    } else if (t >= c.times[n - 1]) {
      out = at(n - 1, mid);
    } else {
      std::size_t k = 0;
      while (!(t >= c.times[k] && t < c.times[k + 1])) ++k;
      const double td = c.times[k + 1] - c.times[k], s = (t - c.times[k]) / td;
      const std::vector<double> a = at(k, mid), b = at(k + 1, mid);
      out.resize(comps);
      if (c.interpolation == "STEP") {
        out = a;
      } else if (cubic) {
        const std::vector<double> bo = at(k, 2 * comps), ai = at(k + 1, 0);
        for (std::size_t i = 0; i < comps; ++i)
          out[i] = (2 * s * s * s - 3 * s * s + 1) * a[i] + td * (s * s * s - 2 * s * s + s) * bo[i] +
                   (-2 * s * s * s + 3 * s * s) * b[i] + td * (s * s * s - s * s) * ai[i];
      } else if (comps == 4) {
        double dot = 0;
        for (std::size_t i = 0; i < 4; ++i) dot += a[i] * b[i];
        std::vector<double> bb = b;
        if (dot < 0) {
          for (double& v : bb) v = -v;
          dot = -dot;
        }
        const double theta = std::acos(std::min(dot, 1.0));
        for (std::size_t i = 0; i < 4; ++i)
          out[i] = theta < 1e-9 ? a[i] * (1 - s) + bb[i] * s
                                : (std::sin((1 - s) * theta) * a[i] + std::sin(s * theta) * bb[i]) / std::sin(theta);
      } else {
        for (std::size_t i = 0; i < comps; ++i) out[i] = a[i] + s * (b[i] - a[i]);
      }
    }
    return out;
  }

  std::vector<Node> PoseAt(std::optional<double> t) const {
    std::vector<Node> ns = nodes;
    if (!t) return ns;
    for (const Chan& c : channels) {
      const std::vector<double> v = Sample(c, *t);
      Node& n = ns[static_cast<std::size_t>(c.node)];
      n.matrix.reset();
      if (c.path == "translation") n.t = {v[0], v[1], v[2]};
      if (c.path == "scale") n.s = {v[0], v[1], v[2]};
      if (c.path == "rotation") n.r = {v[0], v[1], v[2], v[3]};
    }
    return ns;
  }

  std::vector<std::array<double, 3>> Expected(std::optional<double> t) const {
    const std::vector<M4> world = Worlds(PoseAt(t));
    const std::vector<M4> bound = Worlds(bind.empty() ? nodes : bind);
    std::vector<std::array<double, 3>> out;
    for (const Vertex& v : verts) {
      std::array<double, 3> sum{0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        if (v.w[static_cast<std::size_t>(k)] == 0) continue;
        const int joint = joints[v.j[static_cast<std::size_t>(k)]];
        const M4 skin = Mul(world[static_cast<std::size_t>(joint)], Inverse(bound[static_cast<std::size_t>(joint)]));
        const std::array<double, 3> p = Apply(skin, v.p);
        for (int i = 0; i < 3; ++i) sum[static_cast<std::size_t>(i)] += v.w[static_cast<std::size_t>(k)] * p[static_cast<std::size_t>(i)];
      }
      out.push_back(sum);
    }
    return out;
  }

  std::string NodeJson(std::size_t i, const std::vector<int>& children) const {
    const Node& n = nodes[i];
    std::string j = "{\"name\":\"" + n.name + "\"";
    const auto list = [](const auto& v) {
      std::string s = "[";
      for (std::size_t k = 0; k < v.size(); ++k) s += (k ? "," : "") + std::to_string(v[k]);
      return s + "]";
    };
    if (n.matrix) {
      j += ",\"matrix\":" + list(*n.matrix);
    } else {
      j += ",\"translation\":" + list(n.t) + ",\"rotation\":" + list(n.r) + ",\"scale\":" + list(n.s);
    }
    if (!children.empty()) j += ",\"children\":" + list(children);
    return j + "}";
  }

  gltf::Document Document() const {
    gltf::Document d;
    std::vector<float> pos;
    std::vector<std::uint32_t> jn, idx;
    std::vector<float> wt;
    for (const Vertex& v : verts) {
      for (double c : v.p) pos.push_back(static_cast<float>(c));
      jn.insert(jn.end(), v.j.begin(), v.j.end());
      wt.insert(wt.end(), v.w.begin(), v.w.end());
    }
    for (std::uint32_t i = 0; i + 2 < verts.size(); i += 3) idx.insert(idx.end(), {i, i + 1, i + 2});
    const int p = d.AddFloats(pos, "VEC3", true);
    const int j = d.AddUints(jn, gltf::kUnsignedByte, "VEC4");
    const int w = d.AddFloats(wt, "VEC4");
    const int ix = d.AddUints(idx, gltf::kUnsignedShort, "SCALAR");
    d.meshes.push_back("{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"JOINTS_0\":" +
                       std::to_string(j) + ",\"WEIGHTS_0\":" + std::to_string(w) + "},\"indices\":" +
                       std::to_string(ix) + "}]}");
    const std::vector<M4> bound = Worlds(bind.empty() ? nodes : bind);
    std::vector<float> ibm;
    std::string joint_list;
    for (std::size_t k = 0; k < joints.size(); ++k) {
      for (double v : Inverse(bound[static_cast<std::size_t>(joints[k])])) ibm.push_back(static_cast<float>(v));
      joint_list += (k ? "," : "") + std::to_string(joints[k]);
    }
    const int ib = d.AddFloats(ibm, "MAT4");
    std::string roots;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      std::vector<int> children;
      for (std::size_t c = 0; c < nodes.size(); ++c)
        if (nodes[c].parent == static_cast<int>(i)) children.push_back(static_cast<int>(c));
      d.nodes.push_back(NodeJson(i, children));
      if (nodes[i].parent < 0) roots += std::to_string(i) + ",";
    }
    // The skinned mesh node, moved away: glTF ignores its transform.
    d.nodes.push_back("{\"name\":\"skinned\",\"mesh\":0,\"skin\":0,\"translation\":[5,-7,2],\"scale\":[3,3,3]}");
    roots += std::to_string(nodes.size());
    d.skins.push_back("{\"inverseBindMatrices\":" + std::to_string(ib) + ",\"joints\":[" + joint_list + "]}");
    d.scenes.push_back("{\"nodes\":[" + roots + "]}");
    if (!channels.empty()) {
      std::vector<Channel> cs;
      for (std::size_t i = 0; i < channels.size(); ++i) {
        const Chan& c = channels[i];
        const int in = d.AddFloats(c.times, "SCALAR", true);
        const int out = d.AddFloats(c.values, c.path == "rotation" ? "VEC4" : "VEC3");
        cs.push_back({"{\"input\":" + std::to_string(in) + ",\"output\":" + std::to_string(out) +
                          ",\"interpolation\":\"" + c.interpolation + "\"}",
                      "{\"sampler\":" + std::to_string(i) + ",\"target\":{\"node\":" + std::to_string(c.node) +
                          ",\"path\":\"" + c.path + "\"}}"});
      }
      d.animations.push_back(Animation(cs, "act"));
    }
    return d;
  }
};

// A quaternion (x, y, z, w) for `degrees` about a unit axis.
std::array<double, 4> Turn(double degrees, double ax, double ay, double az) {
  const double h = degrees * 3.14159265358979323846 / 360.0;
  return {ax * std::sin(h), ay * std::sin(h), az * std::sin(h), std::cos(h)};
}

std::vector<float> F(std::initializer_list<double> v) { return std::vector<float>(v.begin(), v.end()); }

// Three vertices a joint (one triangle each), one of them shared half and half
// with the next joint.
std::vector<Vertex> VertsOn(const std::vector<std::pair<int, std::array<double, 3>>>& at) {
  std::vector<Vertex> v;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const auto [j, p] = at[i];
    const auto u = static_cast<std::uint32_t>(j);
    v.push_back({p, {u, 0, 0, 0}, {1, 0, 0, 0}});
    v.push_back({{p[0] + 0.5, p[1], p[2] + 0.25}, {u, 0, 0, 0}, {1, 0, 0, 0}});
    const std::uint32_t next = i + 1 < at.size() ? static_cast<std::uint32_t>(at[i + 1].first) : u;
    v.push_back({{p[0], p[1] + 0.5, p[2] - 0.3}, {u, next, 0, 0}, {0.5f, 0.5f, 0, 0}});
  }
  return v;
}

struct PoseCase {
  const char* name;
  Scene scene;
};

std::vector<PoseCase> Cases() {
  std::vector<PoseCase> cases;
  // 1: a static pivot between two joints.
  {
    Scene s;
    s.nodes = {{"arm", -1, {0, 1, 0}, Turn(30, 0, 0, 1)},
               {"pivot", 0, {0, 2, 0}, Turn(45, 1, 0, 0), {1, 1, 1}},
               {"hand", 1, {0, 1.5, 0}, Turn(-20, 0, 1, 0)}};
    s.joints = {0, 2};
    s.verts = VertsOn({{0, {0.2, 1.5, 0}}, {1, {0.1, 4.5, 0.2}}});
    s.channels = {{0, "rotation", "LINEAR", F({0, 1}), F({0, 0, 0, 1, 0, 0, 0.3826834, 0.9238795})}};
    cases.push_back({"pivot between joints", s});
  }
  // 2: channels on nodes that are not joints (the root above the joints and
  // a node whose child is a joint).
  {
    Scene s;
    s.nodes = {{"root", -1}, {"bone", 0, {1, 0, 0}}, {"swing", 1, {0, 1, 0}}, {"tip", 2, {0, 1, 0}}};
    s.joints = {1, 3};
    s.verts = VertsOn({{0, {1, 0.5, 0}}, {1, {1, 2.2, 0}}});
    s.channels = {{0, "rotation", "LINEAR", F({0, 2}), F({0, 0, 0, 1, 0, 0.7071068, 0, 0.7071068})},
                  {2, "translation", "LINEAR", F({0, 1}), F({0, 1, 0, 0.5, 1.5, -0.25})}};
    cases.push_back({"channels on non-joints", s});
  }
  // 3: a bind pose that is not the rest pose: the file's inverse bind
  // matrices must be used, not the rest chain's inverse.
  {
    Scene s;
    s.nodes = {{"upper", -1, {0, 0, 0}, Turn(10, 0, 0, 1)}, {"lower", 0, {0, 2, 0}, Turn(35, 0, 0, 1)}};
    s.bind = {{"upper", -1, {0, 0, 0}}, {"lower", 0, {0, 2, 0}}};
    s.bind[1].s = {1, 1.5, 1};
    s.joints = {0, 1};
    s.verts = VertsOn({{0, {0.1, 1, 0}}, {1, {0.1, 3, 0}}});
    cases.push_back({"bind pose differs from rest", s});
  }
  // 4: joints' own non-uniform scale, in TRS and in a matrix.
  {
    Scene s;
    s.nodes = {{"base", -1, {0, 0, 0}, Turn(20, 0, 1, 0), {2, 1, 0.5}}, {"top", 0, {0, 1, 0}}};
    s.nodes[1].matrix = Mul(Trs({0.5, 1, 0}, Turn(40, 1, 0, 0), {1, 3, 1}), Identity());
    s.bind = {{"base", -1}, {"top", 0, {0, 1, 0}}};
    s.joints = {0, 1};
    s.verts = VertsOn({{0, {0.3, 0.5, 0.2}}, {1, {0.3, 1.5, 0.1}}});
    cases.push_back({"joint scale and matrix", s});
  }
  // 5: joints listed child first, the top joint below a non-joint node.
  {
    Scene s;
    s.nodes = {{"holder", -1, {1, 2, 3}, Turn(90, 0, 0, 1)}, {"a", 0, {0, 1, 0}}, {"b", 1, {0, 1, 0}}};
    s.joints = {2, 1};
    s.verts = VertsOn({{0, {0, 2, 0}}, {1, {0, 1, 0}}});
    s.channels = {{2, "rotation", "LINEAR", F({0, 1}), F({0, 0, 0, 1, 0.5, 0, 0, 0.8660254})}};
    cases.push_back({"any joint order and placement", s});
  }
  // 6: rotation keys less than 0.001 apart still turn between them; STEP
  // and CUBICSPLINE as the format defines them.
  {
    Scene s;
    s.nodes = {{"a", -1}, {"b", 0, {0, 10, 0}}, {"c", 1, {0, 10, 0}}};
    s.joints = {0, 1, 2};
    s.verts = VertsOn({{0, {0, 5, 0}}, {1, {0, 15, 0}}, {2, {0, 25, 0}}});
    const double e = 0.0008;
    s.channels = {{0, "rotation", "LINEAR", F({0, 1}), F({0, 0, 0, 1, e, 0, 0, std::sqrt(1 - e * e)})},
                  {1, "translation", "STEP", F({0, 0.5, 1}), F({0, 10, 0, 1, 10, 0, 2, 10, 0})},
                  {2, "rotation", "CUBICSPLINE", F({0, 1}),
                   F({0, 0, 0, 0, 0, 0, 0, 1, 0.5, 0, 0, 0,  // in-tangent, value, out-tangent
                      0.3, 0, 0, 0, 0, 0.3826834, 0, 0.9238795, 0, 0, 0, 0})},
                  {2, "translation", "CUBICSPLINE", F({0, 1}),
                   F({0, 0, 0, 0, 10, 0, 2, 0, 1, 0, 0, -1, 1, 12, 0, 0, 0, 0})}};
    cases.push_back({"slerp of close keys, STEP, CUBICSPLINE", s});
  }
  // 7 and 8: keys at 60 per second (every other one between two frames at
  // the default 30) and scale channels.
  {
    Scene s;
    s.nodes = {{"lid", -1}, {"hinge", 0, {0, 1, 0}}};
    s.joints = {0, 1};
    s.verts = VertsOn({{0, {0, 0.5, 0}}, {1, {0.5, 1.2, 0}}});
    s.channels = {{1, "scale", "LINEAR", F({0, 1.0 / 60, 2.0 / 60, 3.0 / 60}),
                   F({1, 1, 1, 2, 0.5, 1, 1, 1, 1, 3, 3, 1})},
                  {1, "translation", "LINEAR", F({0, 1.0 / 60, 2.0 / 60}), F({0, 1, 0, 0, 2, 0, 0, 1, 0})}};
    cases.push_back({"60 keys a second and scale channels", s});
  }
  return cases;
}

class GltfPoseTest : public AnimTest {
 protected:
  // Skinned positions in world space: the root's matrix on the posed surfaces.
  static std::vector<std::array<double, 3>> Posed(TMesh* m) {
    std::vector<std::array<double, 3>> out;
    const auto& g = m->mat.grid;
    for (TSurface* a : m->anim_surf_list)
      for (int v = 0; v < a->no_verts; ++v) {
        const float* p = &a->vert_coords[static_cast<std::size_t>(v) * 3];
        std::array<double, 3> w{};
        for (int c = 0; c < 3; ++c) w[static_cast<std::size_t>(c)] = p[0] * g[0][c] + p[1] * g[1][c] + p[2] * g[2][c] + g[3][c];
        out.push_back(w);
      }
    return out;
  }

  static void ExpectNear(const std::vector<std::array<double, 3>>& got, const std::vector<std::array<double, 3>>& want,
                         const std::string& when) {
    ASSERT_EQ(got.size(), want.size()) << when;
    double lo = 1e30, hi = -1e30;
    for (const auto& p : want)
      for (double c : p) lo = std::min(lo, c), hi = std::max(hi, c);
    const double tolerance = 1e-5 * std::max(hi - lo, 1.0);
    for (std::size_t i = 0; i < got.size(); ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[i][static_cast<std::size_t>(c)], want[i][static_cast<std::size_t>(c)], tolerance)
            << when << ": vertex " << i << " axis " << c;
  }
};

TEST_F(GltfPoseTest, EachCaseFollowsTheFormatsRuleAtRestAndBetweenKeys) {
  for (const PoseCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Ref<TMesh> m = TModel::LoadAnimMesh(dir_.Write("pose.glb", gltf::Glb(c.scene.Document())));
    ASSERT_TRUE(m);
    // Drawn skinned before any animation: the joints' rest transforms.
    ExpectNear(Posed(m), c.scene.Expected(std::nullopt), "after load");
    if (c.scene.channels.empty()) continue;
    // Times inside the animation (SetAnimTime wraps later ones into it).
    float duration = 0;
    for (const Chan& ch : c.scene.channels) duration = std::max(duration, ch.times.back());
    for (double t : {0.0, 1.0 / 60, 0.01, 0.025, 0.04, 0.25, 0.4, 0.5, 0.7321, 1.0}) {
      if (t > duration) continue;
      m->SetAnimTime(static_cast<float>(t * 30));
      ExpectNear(Posed(m), c.scene.Expected(t), "time " + std::to_string(t));
    }
    m->FreeEntity();
  }
}

TEST_F(GltfPoseTest, PosingOptionsMadeForB3dChangeNothing) {
  const Scene s = Cases()[3].scene;  // joint scale and a bind pose apart from rest
  Ref<TMesh> m = TModel::LoadAnimMesh(dir_.Write("pose.glb", gltf::Glb(s.Document())));
  ASSERT_TRUE(m);
  for (int flags : {0, int{TAnimation::kScaleKeys}, int{TAnimation::kNodeScale}, int{TAnimation::kAllOptions}}) {
    TAnimation::AnimFlags(flags);
    m->SetAnimTime(0);
    ExpectNear(Posed(m), s.Expected(std::nullopt), "options " + std::to_string(flags));
  }
  TAnimation::AnimFlags(0);
}

TEST_F(GltfPoseTest, ACopyPosesLikeTheOriginal) {
  const Scene s = Cases()[1].scene;
  Ref<TMesh> m = TModel::LoadAnimMesh(dir_.Write("pose.glb", gltf::Glb(s.Document())));
  ASSERT_TRUE(m);
  Ref<TEntity> copied = m->CopyEntity();
  auto* copy = dynamic_cast<TMesh*>(copied.get());
  ASSERT_TRUE(copy);
  copy->SetAnimTime(0.4f * 30);
  ExpectNear(Posed(copy), s.Expected(0.4), "copy");
  // The original keeps its own pose.
  ExpectNear(Posed(m), s.Expected(std::nullopt), "original");
}

TEST_F(GltfPoseTest, SequencesAreFoundByTheirNames) {
  Scene s = Cases()[1].scene;
  gltf::Document two = s.Document();
  // A second animation, "run", after the first ("act").
  two.animations.push_back(Animation({MakeChannel(two, 0, 0, "translation", {0, 1}, {0, 0, 0, 1, 0, 0})}, "run"));
  Ref<TMesh> m = TModel::LoadAnimMesh(dir_.Write("two.glb", gltf::Glb(two)));
  ASSERT_TRUE(m);
  EXPECT_EQ(TGltfModel::FindAnimSeq(m, "act"), 1);
  EXPECT_EQ(TGltfModel::FindAnimSeq(m, "run"), 2);
  EXPECT_EQ(TGltfModel::FindAnimSeq(m, "fly"), -1);
  // Sequence 2 starts where "run" starts: at its time 0.5 the root is at x 0.5.
  m->SetAnimTime(15, TGltfModel::FindAnimSeq(m, "run"));
  const auto worlds = s.Expected(std::nullopt);
  const std::vector<std::array<double, 3>> posed = Posed(m);
  ASSERT_EQ(posed.size(), worlds.size());
  EXPECT_NEAR(posed[0][0], worlds[0][0] + 0.5, 1e-5);

  Ref<TMesh> one = TModel::LoadAnimMesh(dir_.Write("one.glb", gltf::Glb(s.Document())));
  EXPECT_EQ(TGltfModel::FindAnimSeq(one, "act"), 0);
  EXPECT_EQ(TGltfModel::FindAnimSeq(nullptr, "act"), -1);
}

TEST_F(GltfPoseTest, PosedVerticesReadBackAsDrawn) {
  const Scene s = Cases()[1].scene;
  Ref<TMesh> m = TModel::LoadAnimMesh(dir_.Write("pose.glb", gltf::Glb(s.Document())));
  ASSERT_TRUE(m);
  m->SetAnimTime(0.4f * 30);
  const std::vector<std::array<double, 3>> want = s.Expected(0.4);
  // The root sits at the origin unrotated, so mesh space is world space.
  for (int v = 0; v < static_cast<int>(want.size()); ++v)
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(TAnimation::PosedVertex(m, 1, v, axis), want[static_cast<std::size_t>(v)][static_cast<std::size_t>(axis)], 1e-5)
          << v << " " << axis;
  // A mesh never posed gives its rest positions; what does not exist, 0.
  Ref<TMesh> quad = TModel::LoadAnimMesh(dir_.Write("quad.glb", gltf::Glb(QuadDocument())));
  ASSERT_TRUE(quad);
  EXPECT_EQ(TAnimation::PosedVertex(quad, 1, 2, 0), 1.0f);
  EXPECT_EQ(TAnimation::PosedVertex(quad, 1, 2, 1), 1.0f);
  EXPECT_EQ(TAnimation::PosedVertex(quad, 2, 0, 0), 0.0f);
  EXPECT_EQ(TAnimation::PosedVertex(quad, 1, 4, 0), 0.0f);
  EXPECT_EQ(TAnimation::PosedVertex(quad, 1, -1, 0), 0.0f);
}

TEST_F(GltfPoseTest, EmptyFilesSaySoInOneLine) {
  // No node: null, as a B3D file without a node gives.
  gltf::Document none;
  none.scenes.push_back("{\"nodes\":[]}");
  LogCapture log;
  EXPECT_FALSE(TModel::LoadAnimMesh(dir_.Write("empty.gltf", gltf::GltfEmbedded(none))));
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("glTF file"), std::string::npos) << log.Errors()[0];
  EXPECT_NE(log.Errors()[0].find("empty.gltf"), std::string::npos) << log.Errors()[0];
  EXPECT_NE(log.Errors()[0].find("no node"), std::string::npos) << log.Errors()[0];
  // Nodes but no mesh: the nodes, and one line.
  log.clear();
  gltf::Document pivots;
  pivots.nodes = {"{\"name\":\"a\",\"children\":[1]}", "{\"name\":\"b\"}"};
  pivots.scenes.push_back("{\"nodes\":[0]}");
  Ref<TMesh> m = TModel::LoadAnimMesh(dir_.Write("pivots.gltf", gltf::GltfEmbedded(pivots)));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "a");
  EXPECT_EQ(log.CountContaining("has no mesh"), 1);
}

TEST_F(GltfPoseTest, MalformedHierarchiesAreRefusedAndLeaveTheWorldAsItWas) {
  struct Bad {
    const char* name;
    std::function<void(gltf::Document&)> edit;
    const char* message;
  };
  const Scene s = Cases()[0].scene;
  const std::vector<Bad> bad = {
      {"node its own ancestor", [](gltf::Document& d) { d.nodes[2] = "{\"name\":\"hand\",\"children\":[0]}"; },
       "loop"},
      {"node used twice", [](gltf::Document& d) { d.nodes[0] = "{\"name\":\"arm\",\"children\":[1,2]}"; },
       "more than one parent"},
      {"joint outside the scene", [](gltf::Document& d) { d.scenes[0] = "{\"nodes\":[3]}"; }, "not in the scene"},
      {"skin with no joints",
       [](gltf::Document& d) { d.skins[0] = "{\"joints\":[]}"; }, "has no joints"},
      {"non-finite key time",
       [](gltf::Document& d) {
         const int t = d.AddFloats({0, std::nanf("")}, "SCALAR");
         const std::string& a = d.animations[0];
         const std::size_t at = a.find("\"input\":");
         d.animations[0] = a.substr(0, at) + "\"input\":" + std::to_string(t) + ",\"x\":" + a.substr(at + 8);
       },
       "animation 0 \"act\" channel 0 (sampler 0, input accessor"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    gltf::Document d = s.Document();
    b.edit(d);
    const int before = TEntity::entity_list.Count();
    std::string error;
    try {
      TModel::LoadAnimMesh(dir_.Write("bad.glb", gltf::Glb(d)));
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_NE(error.find("Invalid glTF file"), std::string::npos) << error;
    EXPECT_NE(error.find("bad.glb"), std::string::npos) << error;
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
    EXPECT_EQ(TEntity::entity_list.Count(), before);
  }
}

}  // namespace
}  // namespace kestrel::test
