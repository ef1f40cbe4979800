/*
 * Turns a B3D model into glTF JSON with one binary buffer, and packs that as .glb or as .gltf with
 * the buffer embedded or named by file. Document collects finished JSON objects in a list per
 * kind, and objects refer to each other by list index; number arrays go through AddFloats or
 * AddUints into AddView, which appends them to the buffer. Converter numbers the nodes first, then
 * emits them recursively, children before their parent's mesh, because bones below a mesh node
 * fill the skin that the mesh reads. Geometry is mirrored in z on the way, and triangle corners
 * are reversed to match.
 */
#include "gltf_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

namespace kestrel::gltf {

namespace {

// Nine significant digits let a float read back exactly, so the min and max that AddFloats prints
// equal the stored values.
std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
      out += buf;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The result starts with a comma, so Json can chain the lists after the asset object. An empty
// list gives no text, as glTF does not allow empty arrays there.
std::string Array(const char* name, const std::vector<std::string>& items) {
  if (items.empty()) return "";
  std::string out = ",\"" + std::string(name) + "\":[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

// Any other name throws, so callers can divide by the result without a zero check.
int Components(const std::string& type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  if (type == "MAT4") return 16;
  throw std::runtime_error("gltf_writer: unknown type " + type);
}

// Column-vector 4x4 matrices, m[column][row], doubles.
using Mat = std::array<std::array<double, 4>, 4>;

Mat Identity() {
  Mat m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1;
  return m;
}

// In a * b, b acts on a point first, so a parent's matrix goes on the left.
Mat Mul(const Mat& a, const Mat& b) {
  Mat r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k][row] * b[c][k];
      r[c][row] = s;
    }
  return r;
}

// Rotation (glTF quaternion x, y, z, w) then translation.
Mat RigidOf(const std::array<double, 3>& t, double x, double y, double z, double w) {
  // The formula below holds only for unit quaternions. An all-zero one is left as it is and gives
  // no rotation.
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n > 0) x /= n, y /= n, z /= n, w /= n;
  Mat m = Identity();
  m[0][0] = 1 - 2 * (y * y + z * z), m[1][0] = 2 * (x * y - w * z), m[2][0] = 2 * (x * z + w * y);
  m[0][1] = 2 * (x * y + w * z), m[1][1] = 1 - 2 * (x * x + z * z), m[2][1] = 2 * (y * z - w * x);
  m[0][2] = 2 * (x * z - w * y), m[1][2] = 2 * (y * z + w * x), m[2][2] = 1 - 2 * (x * x + y * y);
  m[3][0] = t[0], m[3][1] = t[1], m[3][2] = t[2];
  return m;
}

// Holds only for a rotation with a translation: the 3x3 part is transposed and the translation
// becomes minus that transpose times the old one. Scale in m would make the result wrong.
Mat RigidInverse(const Mat& m) {
  Mat r = Identity();
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) r[c][row] = m[row][c];
  for (int row = 0; row < 3; ++row) r[3][row] = -(r[0][row] * m[3][0] + r[1][row] * m[3][1] + r[2][row] * m[3][2]);
  return r;
}

// B3D values in glTF's frame.
std::array<double, 3> Pos(const std::array<float, 3>& p) { return {p[0], p[1], -p[2]}; }
// B3D (w, x, y, z) as glTF (x, y, z, w).
std::array<double, 4> Rot(const std::array<float, 4>& q) { return {q[1], q[2], -q[3], q[0]}; }

// Serves a single Run, as the counters and lists are not reset. It keeps references to the
// document and the model, and its maps use node addresses as keys, so the model must stay alive
// and unchanged until Run returns.
class Converter {
 public:
  Converter(Document& d, const b3d::Model& m, float fps) : d_(d), m_(m), fps_(fps) {}

  void Run() {
    // Each model texture gets its own image and texture entry in order, so in a document that
    // starts empty a brush's texture id is also the glTF texture index.
    for (const b3d::Texture& t : m_.textures) {
      d_.images.push_back("{\"uri\":" + Quote(t.file) + "}");
      d_.textures.push_back("{\"source\":" + std::to_string(d_.images.size() - 1) + "}");
    }
    for (const b3d::Brush& b : m_.brushes) {
      std::string pbr = "{\"baseColorFactor\":[" + Num(b.red) + "," + Num(b.green) + "," + Num(b.blue) + "," +
                        Num(b.alpha) + "]";
      // Only the first texture slot is carried over; -1 or an id beyond the texture list leaves
      // the material with its plain colour.
      if (!b.texture_ids.empty() && b.texture_ids[0] >= 0 &&
          static_cast<std::size_t>(b.texture_ids[0]) < m_.textures.size())
        pbr += ",\"baseColorTexture\":{\"index\":" + std::to_string(b.texture_ids[0]) + "}";
      // glTF takes a missing metallicFactor as 1, which would render the surface as metal.
      pbr += ",\"metallicFactor\":0}";
      // A translucent brush is a blended material: glTF's default mode
      // ignores alpha.
      const std::string mode = b.alpha < 1 ? ",\"alphaMode\":\"BLEND\"" : "";
      // Materials keep the order of the brushes, because AddMesh writes a brush id as the material
      // index.
      d_.materials.push_back("{\"name\":" + Quote(b.name) + mode + ",\"pbrMetallicRoughness\":" + pbr + "}");
    }
    // Node numbers in depth-first order, so the joints come in file order.
    std::vector<int> roots;
    for (const b3d::Node& n : m_.roots) roots.push_back(Number(n));
    // Emit finishes a node after its children, so it stores each text by node number rather than
    // appending it; the slots must exist first.
    nodes_json_.resize(static_cast<std::size_t>(count_));
    for (std::size_t i = 0; i < m_.roots.size(); ++i) Emit(m_.roots[i], roots[i], nullptr, nullptr);
    d_.nodes = nodes_json_;
    std::string scene = "{\"nodes\":[";
    for (std::size_t i = 0; i < roots.size(); ++i) scene += (i ? "," : "") + std::to_string(roots[i]);
    d_.scenes.push_back(scene + "]}");
    // All keys of the model share one animation. Without channels none is written, since glTF
    // requires at least one channel and sampler.
    if (!channels_.empty()) {
      std::string a = "{\"name\":\"animation\",\"samplers\":[";
      for (std::size_t i = 0; i < samplers_.size(); ++i) a += (i ? "," : "") + samplers_[i];
      a += "],\"channels\":[";
      for (std::size_t i = 0; i < channels_.size(); ++i) a += (i ? "," : "") + channels_[i];
      d_.animations.push_back(a + "]}");
    }
  }

 private:
  // A node takes its number before its children do: a root with children a and c, where a has a
  // child b, gives root 0, a 1, b 2, c 3.
  int Number(const b3d::Node& n) {
    const int mine = count_++;
    number_[&n] = mine;
    for (const b3d::Node& c : n.children) Number(c);
    return mine;
  }

  // mesh_node: the nearest mesh node above (bones skin it); bind: the bone
  // chain's bind matrix above this node (null outside a skeleton).
  void Emit(const b3d::Node& n, int index, const b3d::Node* mesh_node, const Mat* bind) {
    const auto p = Pos(n.position);
    const auto q = Rot(n.rotation);
    std::string j = "{\"name\":" + Quote(n.name) + ",\"translation\":[" + Num(p[0]) + "," + Num(p[1]) + "," +
                    Num(p[2]) + "],\"rotation\":[" + Num(q[0]) + "," + Num(q[1]) + "," + Num(q[2]) + "," +
                    Num(q[3]) + "],\"scale\":[" + Num(n.scale[0]) + "," + Num(n.scale[1]) + "," + Num(n.scale[2]) + "]";
    if (!n.children.empty()) {
      j += ",\"children\":[";
      for (std::size_t i = 0; i < n.children.size(); ++i)
        j += (i ? "," : "") + std::to_string(number_.at(&n.children[i]));
      j += "]";
    }
    // Declared outside the bone branch because the recursion below passes its address to the
    // children. For a node that is not a bone it stays zero and is not used.
    Mat my_bind{};
    if (n.bone) {
      // B3D bones ignore scale; their bind pose is the chain of rest poses.
      my_bind = RigidOf(p, q[0], q[1], q[2], q[3]);
      // For example, a bone at (0, 1, 0) below another at (0, 1, 0), both unrotated, binds at (0,
      // 2, 0), and its inverse moves by (0, -2, 0).
      if (bind) my_bind = Mul(*bind, my_bind);
      if (mesh_node) {
        // The first bone found creates the skin entry, so a mesh node without bones has none, and
        // the lookups further on use that to tell skinned meshes apart.
        Skin& s = skins_[mesh_node];
        s.joints.push_back(index);
        s.inverse_binds.push_back(RigidInverse(my_bind));
        s.bone_nodes.push_back(&n);
      }
      AddKeys(n, index);
    }
    // A mesh node takes over from an outer one, so bones belong to the nearest mesh above them.
    const b3d::Node* under = mesh_node;
    if (n.mesh) under = &n;
    // Must run before the mesh is written: these calls collect the bones in skins_[&n], which
    // AddMesh and AddSkin read next. A node that is not a bone passes null, so a bone below it
    // starts a new bind chain.
    for (const b3d::Node& c : n.children) Emit(c, number_.at(&c), under, n.bone ? &my_bind : nullptr);
    if (n.mesh) {
      j += ",\"mesh\":" + std::to_string(AddMesh(n));
      if (skins_.count(&n)) j += ",\"skin\":" + std::to_string(AddSkin(skins_[&n]));
    }
    nodes_json_[static_cast<std::size_t>(index)] = j + "}";
  }

  // The three lists grow together: entry i of each describes the same bone, and i is the joint
  // number that the vertices refer to.
  struct Skin {
    std::vector<int> joints;
    std::vector<Mat> inverse_binds;
    std::vector<const b3d::Node*> bone_nodes;
  };

  // glTF stores matrices column by column, which is the layout of Mat, so they are copied without
  // transposing. The joints keep the order of the inverse binds.
  int AddSkin(const Skin& s) {
    std::vector<float> m;
    for (const Mat& ib : s.inverse_binds)
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m.push_back(static_cast<float>(ib[c][r]));
    const int acc = d_.AddFloats(m, "MAT4");
    std::string j = "{\"inverseBindMatrices\":" + std::to_string(acc) + ",\"joints\":[";
    for (std::size_t i = 0; i < s.joints.size(); ++i) {
      if (i) j += ',';
      j += std::to_string(s.joints[i]);
    }
    d_.skins.push_back(j + "]}");
    return static_cast<int>(d_.skins.size()) - 1;
  }

  // Ranks the bone influences of each vertex, then writes one primitive per run of triangle
  // chunks, each with its own vertex arrays. Returns the index of the new mesh.
  int AddMesh(const b3d::Node& node) {
    const b3d::Mesh& mesh = *node.mesh;
    const std::size_t nv = mesh.vertices.size();
    // Influences the B3D way: per vertex the four heaviest, in falling order;
    // an equal weight does not displace an earlier bone.
    std::vector<std::array<int, 4>> bone(nv, {0, 0, 0, 0});
    std::vector<std::array<float, 4>> weight(nv, {0, 0, 0, 0});
    const auto it = skins_.find(&node);
    if (it != skins_.end()) {
      for (std::size_t b = 0; b < it->second.bone_nodes.size(); ++b) {
        for (const b3d::Influence& inf : it->second.bone_nodes[b]->influences) {
          if (inf.vertex_id < 0 || static_cast<std::size_t>(inf.vertex_id) >= nv) continue;
          auto& bn = bone[static_cast<std::size_t>(inf.vertex_id)];
          auto& wt = weight[static_cast<std::size_t>(inf.vertex_id)];
          for (int k = 0; k < 4; ++k) {
            // Inserts in falling order: with 0.25 and 0.25 held, a 0.5 takes slot 0 and the others
            // move to slots 1 and 2; what leaves slot 3 is dropped. Slots start at 0, so a weight
            // of zero or less is not taken.
            if (wt[static_cast<std::size_t>(k)] < inf.weight) {
              for (int m = 3; m > k; --m) bn[static_cast<std::size_t>(m)] = bn[static_cast<std::size_t>(m - 1)], wt[static_cast<std::size_t>(m)] = wt[static_cast<std::size_t>(m - 1)];
              // Bones are stored from 1 up so that 0 can mark an empty slot; the joint number is
              // this minus one.
              bn[static_cast<std::size_t>(k)] = static_cast<int>(b) + 1;
              wt[static_cast<std::size_t>(k)] = inf.weight;
              break;
            }
          }
        }
      }
    }

    std::string prims;
    // Consecutive triangle chunks with one brush make one surface.
    for (std::size_t c = 0; c < mesh.triangle_chunks.size();) {
      // Only neighbours are joined: brushes 0, 0, 1, 0 give three surfaces, which keeps the
      // drawing order of the file.
      std::size_t end = c + 1;
      while (end < mesh.triangle_chunks.size() && mesh.triangle_chunks[end].brush_id == mesh.triangle_chunks[c].brush_id) ++end;
      std::vector<std::array<std::int32_t, 3>> tris;
      for (std::size_t k = c; k < end; ++k)
        tris.insert(tris.end(), mesh.triangle_chunks[k].triangles.begin(), mesh.triangle_chunks[k].triangles.end());
      // A chunk brush of -1 falls back to the brush of the whole mesh.
      const int brush = mesh.triangle_chunks[c].brush_id != -1 ? mesh.triangle_chunks[c].brush_id : mesh.brush_id;
      c = end;
      // A run without triangles has no vertex range, and vmin would stay above vmax.
      if (tris.empty()) continue;
      int vmin = 1 << 30, vmax = -1;
      for (const auto& t : tris)
        for (int v : t) vmin = std::min(vmin, v), vmax = std::max(vmax, v);
      std::vector<float> pos, norm, col, uv0, uv1, wts;
      std::vector<std::uint32_t> joints, idx;
      // Copies the whole range from vmin to vmax, including vertices in it that no triangle uses.
      // Triangles on vertices 4 to 7 give four vertices, and index 4 is written as 0. Indices must
      // lie within mesh.vertices.
      for (int v = vmin; v <= vmax; ++v) {
        const b3d::Vertex& x = mesh.vertices[static_cast<std::size_t>(v)];
        pos.insert(pos.end(), {x.x, x.y, -x.z});
        norm.insert(norm.end(), {x.nx, x.ny, -x.nz});
        col.insert(col.end(), {x.red, x.green, x.blue, x.alpha});
        // Sets lie one after another, tex_coord_set_size values apart: with size 3, set 1 starts
        // at value 3. Values the vertex does not hold read as 0.
        const auto tc = [&](int set, int k) {
          const std::size_t i = static_cast<std::size_t>(set * mesh.tex_coord_set_size + k);
          return i < x.tex_coords.size() ? x.tex_coords[i] : 0.0f;
        };
        uv0.insert(uv0.end(), {tc(0, 0), tc(0, 1)});
        uv1.insert(uv1.end(), {tc(1, 0), tc(1, 1)});
        for (int k = 0; k < 4; ++k) {
          const int b = bone[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)];
          // An empty slot is written as joint 0 with weight 0, so it has no effect.
          joints.push_back(b > 0 ? static_cast<std::uint32_t>(b - 1) : 0u);
          wts.push_back(weight[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)]);
        }
      }
      // Negating z turns each triangle inside out, so its corners are written backwards: (0, 1, 2)
      // becomes (2, 1, 0) and the front side stays in front.
      for (const auto& t : tris)
        for (int k = 2; k >= 0; --k) idx.push_back(static_cast<std::uint32_t>(t[static_cast<std::size_t>(k)] - vmin));
      // glTF requires min and max on positions. The other arrays were filled for every vertex, but
      // each is stored only if the mesh has that data.
      std::string attrs = "\"POSITION\":" + std::to_string(d_.AddFloats(pos, "VEC3", true));
      if (mesh.vertex_flags & 1) attrs += ",\"NORMAL\":" + std::to_string(d_.AddFloats(norm, "VEC3"));
      if (mesh.vertex_flags & 2) attrs += ",\"COLOR_0\":" + std::to_string(d_.AddFloats(col, "VEC4"));
      if (mesh.tex_coord_sets >= 1) attrs += ",\"TEXCOORD_0\":" + std::to_string(d_.AddFloats(uv0, "VEC2"));
      if (mesh.tex_coord_sets >= 2) attrs += ",\"TEXCOORD_1\":" + std::to_string(d_.AddFloats(uv1, "VEC2"));
      if (it != skins_.end()) {
        attrs += ",\"JOINTS_0\":" + std::to_string(d_.AddUints(joints, kUnsignedShort, "VEC4"));
        attrs += ",\"WEIGHTS_0\":" + std::to_string(d_.AddFloats(wts, "VEC4"));
      }
      // The indices stay below nv, so up to 65535 vertices the highest is 65534. That fits 16 bits
      // and avoids 65535, which glTF reserves as the restart value.
      std::string prim = "{\"attributes\":{" + attrs + "},\"indices\":" +
                         std::to_string(d_.AddUints(idx, nv > 65535 ? kUnsignedInt : kUnsignedShort, "SCALAR"));
      // A brush id outside the list is left out, which gives the surface glTF's default material.
      if (brush >= 0 && static_cast<std::size_t>(brush) < m_.brushes.size()) prim += ",\"material\":" + std::to_string(brush);
      prims += (prims.empty() ? "" : ",") + prim + "}";
    }
    d_.meshes.push_back("{\"name\":" + Quote(node.name) + ",\"primitives\":[" + prims + "]}");
    return static_cast<int>(d_.meshes.size()) - 1;
  }

  // Flag bits 1, 2 and 4 of a key chunk say which of position, scale and rotation its keys hold.
  // The maps sort by frame and keep one value per frame, which gives the strictly rising times
  // glTF demands, whatever the order in the file.
  void AddKeys(const b3d::Node& n, int index) {
    // frame -> value, per kind; a later key chunk overrides an earlier one.
    std::map<int, std::array<float, 4>> pos, rot, scale;
    const int last = LastFrame();
    for (const b3d::KeyChunk& kc : n.key_chunks)
      for (const b3d::Key& k : kc.keys) {
        if (k.frame < 0 || k.frame > last) continue;  // the B3D loader drops them too
        if (kc.flags & 1) pos[k.frame] = {k.position[0], k.position[1], -k.position[2], 0};
        if (kc.flags & 2) scale[k.frame] = {k.scale[0], k.scale[1], k.scale[2], 0};
        if (kc.flags & 4) {
          const auto q = Rot(k.rotation);
          rot[k.frame] = {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
                          static_cast<float>(q[3])};
        }
      }
    AddChannel(index, "translation", pos, 3);
    AddChannel(index, "rotation", rot, 4);
    AddChannel(index, "scale", scale, 3);
  }

  // Writes one sampler and the channel that uses it; a kind without keys gets neither, so the
  // node's rest value holds. fps_ must be above zero: frame 15 at 30 gives 0.5 seconds.
  void AddChannel(int node, const char* path, const std::map<int, std::array<float, 4>>& keys, int comps) {
    if (keys.empty()) return;
    std::vector<float> times, values;
    for (const auto& [frame, v] : keys) {
      times.push_back(static_cast<float>(frame) / fps_);
      // Values are kept as four floats; translation and scale take the first three.
      values.insert(values.end(), v.begin(), v.begin() + comps);
    }
    // glTF requires min and max on the key times.
    const int in = d_.AddFloats(times, "SCALAR", true);
    const int out = d_.AddFloats(values, comps == 4 ? "VEC4" : "VEC3");
    samplers_.push_back("{\"input\":" + std::to_string(in) + ",\"output\":" + std::to_string(out) +
                        ",\"interpolation\":\"LINEAR\"}");
    channels_.push_back("{\"sampler\":" + std::to_string(samplers_.size() - 1) + ",\"target\":{\"node\":" +
                        std::to_string(node) + ",\"path\":\"" + path + "\"}}");
  }

  // The highest frame count of any node in the model, which AddKeys applies to all bones: with 6,
  // keys at frames 0 to 6 are kept. Without an animation it is 0, and only keys at frame 0 remain.
  int LastFrame() const {
    int last = 0;
    std::vector<const b3d::Node*> todo;
    for (const b3d::Node& r : m_.roots) todo.push_back(&r);
    while (!todo.empty()) {
      const b3d::Node* n = todo.back();
      todo.pop_back();
      if (n->animation) last = std::max(last, n->animation->frames);
      for (const b3d::Node& c : n->children) todo.push_back(&c);
    }
    return last;
  }

  Document& d_;
  const b3d::Model& m_;
  float fps_;
  int count_ = 0;
  std::map<const b3d::Node*, int> number_;
  std::vector<std::string> nodes_json_;
  std::map<const b3d::Node*, Skin> skins_;
  std::vector<std::string> samplers_, channels_;
};

}  // namespace

// Pads the buffer to a multiple of 4 after the data, so the next view starts aligned for floats: 6
// bytes at offset 0 put the next view at 8. byteLength leaves the padding out, and a stride of 0
// is not written.
int Document::AddView(const void* data, std::size_t size, int byte_stride) {
  const std::size_t offset = bin.size();
  const auto* p = static_cast<const std::uint8_t*>(data);
  bin.insert(bin.end(), p, p + size);
  while (bin.size() % 4) bin.push_back(0);
  std::string v = "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(size);
  if (byte_stride) v += ",\"byteStride\":" + std::to_string(byte_stride);
  buffer_views.push_back(v + "}");
  return static_cast<int>(buffer_views.size()) - 1;
}

// The floats are copied as they lie in memory, and glTF buffers are little-endian, so this relies
// on a little-endian host. values should hold whole elements, as count rounds down.
int Document::AddFloats(const std::vector<float>& values, const char* type, bool min_max) {
  const int comps = Components(type);
  const std::size_t count = values.size() / static_cast<std::size_t>(comps);
  const int view = AddView(values.data(), values.size() * sizeof(float));
  std::string a = "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" + std::to_string(kFloat) +
                  ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"";
  if (min_max && count > 0) {
    std::string lo = "[", hi = "[";
    for (int c = 0; c < comps; ++c) {
      float mn = values[static_cast<std::size_t>(c)], mx = mn;
      for (std::size_t i = 0; i < count; ++i) {
        mn = std::min(mn, values[i * static_cast<std::size_t>(comps) + static_cast<std::size_t>(c)]);
        mx = std::max(mx, values[i * static_cast<std::size_t>(comps) + static_cast<std::size_t>(c)]);
      }
      lo += (c ? "," : "") + Num(mn);
      hi += (c ? "," : "") + Num(mx);
    }
    a += ",\"min\":" + lo + "],\"max\":" + hi + "]";
  }
  accessors.push_back(a + "}");
  return static_cast<int>(accessors.size()) - 1;
}

// Writes the low byte first, whatever the host: 0x0102 as a short becomes 02 01. Bits that do not
// fit the component type are cut off, and a type other than byte or short takes 32 bits.
int Document::AddUints(const std::vector<std::uint32_t>& values, int component_type, const char* type) {
  const int comps = Components(type);
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t v : values) {
    if (component_type == kUnsignedByte) {
      bytes.push_back(static_cast<std::uint8_t>(v));
    } else if (component_type == kUnsignedShort) {
      bytes.push_back(static_cast<std::uint8_t>(v)), bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    } else {
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
  }
  const int view = AddView(bytes.data(), bytes.size());
  accessors.push_back("{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" +
                      std::to_string(component_type) + ",\"count\":" +
                      std::to_string(values.size() / static_cast<std::size_t>(comps)) + ",\"type\":\"" + type + "\"}");
  return static_cast<int>(accessors.size()) - 1;
}

// An empty buffer_uri leaves the uri out, which in a .glb means the buffer is the binary chunk.
// extra_top_level is put in as it is, so it must be finished JSON members without a leading comma.
std::string Document::Json(const std::string& buffer_uri) const {
  std::string j = "{\"asset\":{\"version\":" + Quote(version) + ",\"generator\":\"kestrel gltf_writer\"}";
  if (scene >= 0 && !scenes.empty()) j += ",\"scene\":" + std::to_string(scene);
  j += Array("scenes", scenes);
  j += Array("nodes", nodes);
  j += Array("meshes", meshes);
  j += Array("materials", materials);
  j += Array("textures", textures);
  j += Array("images", images);
  j += Array("samplers", samplers);
  j += Array("skins", skins);
  j += Array("animations", animations);
  j += Array("accessors", accessors);
  j += Array("bufferViews", buffer_views);
  if (!bin.empty()) {
    j += ",\"buffers\":[{\"byteLength\":" + std::to_string(bin.size());
    if (!buffer_uri.empty()) j += ",\"uri\":" + Quote(buffer_uri);
    j += "}]";
  }
  if (!extra_top_level.empty()) j += "," + extra_top_level;
  return j + "}";
}

// Three bytes become four characters, and one or two left over are filled up with = signs: the
// single byte 0x4D gives TQ==. The test i + 2 < size cannot wrap around on empty input, as size -
// 2 would.
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += k[v >> 18 & 63], out += k[v >> 12 & 63], out += k[v >> 6 & 63], out += k[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = bytes[i] << 16;
    out += k[v >> 18 & 63], out += k[v >> 12 & 63], out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8;
    out += k[v >> 18 & 63], out += k[v >> 12 & 63], out += k[v >> 6 & 63], out += '=';
  }
  return out;
}

std::vector<std::uint8_t> Glb(const Document& d) {
  // Chunk lengths in a .glb must be multiples of 4. The JSON is filled up with spaces, which a
  // parser ignores; the buffer has its padding from AddView.
  std::string json = d.Json("");
  while (json.size() % 4) json += ' ';
  std::vector<std::uint8_t> out;
  const auto u32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  // Counts the 12-byte file header and 8 bytes of header for each chunk: 104 bytes of JSON without
  // a buffer make 124.
  const std::size_t total = 12 + 8 + json.size() + (d.bin.empty() ? 0 : 8 + d.bin.size());
  out.insert(out.end(), {'g', 'l', 'T', 'F'});
  u32(2);
  u32(static_cast<std::uint32_t>(total));
  u32(static_cast<std::uint32_t>(json.size()));
  u32(0x4E4F534A);  // "JSON"
  out.insert(out.end(), json.begin(), json.end());
  if (!d.bin.empty()) {
    u32(static_cast<std::uint32_t>(d.bin.size()));
    u32(0x004E4942);  // "BIN\0"
    out.insert(out.end(), d.bin.begin(), d.bin.end());
  }
  return out;
}

std::string GltfEmbedded(const Document& d) {
  return d.Json("data:application/octet-stream;base64," + Base64(d.bin));
}

// Only names bin_file; the caller has to store d.bin under that name.
std::string GltfExternal(const Document& d, const std::string& bin_file) { return d.Json(bin_file); }

Document FromB3d(const b3d::Model& model, float fps) {
  Document d;
  Converter(d, model, fps).Run();
  return d;
}

// Replaces an existing file. Binary mode keeps line ends from being translated, and the text
// overload below goes through here for the same result.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  if (!f || !f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    throw std::runtime_error("Cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace kestrel::gltf
