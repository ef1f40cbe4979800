/*
 * Generates a skinned test character from formulas, so the same inputs describe the same model. A
 * flat table of bones drives everything: MediumModel sums its offsets into rest positions, builds
 * rings of vertices there, makes one node per bone and folds the nodes into a tree. Vertex
 * numbering by bone index is the shared rule that ties mesh, triangles and influences together.
 * WriteMediumModel first writes the PNG textures, then serialises the model that names them.
 */
#include "b3d_writer/medium_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace kestrel::b3d {

namespace {

constexpr int kRingVerts = 10;
constexpr int kRings = 3;
constexpr int kVertsPerBone = kRingVerts * kRings;

struct BoneShape {
  int parent;                   // -1 for the root bone
  std::array<float, 3> offset;  // from the parent, rest pose (no rotation)
  int axis;                     // 0: the limb runs along x, 1: along y
  int surface;
};

// Bones 0 to 7 are the spine, 8 to 12 and 13 to 17 the legs, 18 to 22 and 23 to 27 the arms. A
// parent's index is lower than its child's, and MediumModel relies on that both for summing
// positions and for building the tree.
std::array<BoneShape, kMediumBones> Skeleton() {
  std::array<BoneShape, kMediumBones> s{};
  s[0] = {-1, {0, 1.0f, 0}, 1, 0};
  for (int i = 1; i < 8; ++i) s[i] = {i - 1, {0, 0.3f, 0}, 1, 0};
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? -0.2f : 0.2f;
    const int leg = 8 + side * 5, arm = 18 + side * 5;
    s[leg] = {0, {x, -0.1f, 0}, 1, 1 + side};
    for (int i = 1; i < 5; ++i) s[leg + i] = {leg + i - 1, {0, -0.4f, 0}, 1, 1 + side};
    s[arm] = {6, {x * 1.5f, 0, 0}, 0, 3 + side};
    for (int i = 1; i < 5; ++i) s[arm + i] = {arm + i - 1, {x * 1.5f, 0, 0}, 0, 3 + side};
  }
  return s;
}

Node BoneNode(int index, const BoneShape& shape) {
  Node n;
  n.name = "bone" + std::to_string(index);
  n.bone = true;
  n.position = shape.offset;
  // Must match the order in which MediumModel appends vertices: bone 2 owns 60 to 89.
  for (int v = 0; v < kVertsPerBone; ++v) n.influences.push_back({index * kVertsPerBone + v, 1.0f});
  // Flags 5 select position and rotation. The position is the constant rest offset, repeated in
  // each key.
  KeyChunk k{5, {}};
  k.keys.reserve(kMediumFrames + 1);
  // The end frame is included, which makes 301 keys.
  for (int f = 0; f <= kMediumFrames; ++f) {
    Key key;
    key.frame = f;
    key.position = shape.offset;
    // A swing of up to about 0.3 rad about an axis that differs per bone.
    const float a = 0.15f * std::sin(0.05f * static_cast<float>(f) + 0.7f * static_cast<float>(index));
    const float ax = std::sin(static_cast<float>(index)), az = std::cos(static_cast<float>(index));
    // The axis is (sin, 0.5, cos), whose length is the square root of 1.25; dividing by it keeps
    // the quaternion at unit length. The angle a is half the rotation, so 0.15 turns the bone by
    // 0.3 rad.
    const float len = std::sqrt(ax * ax + az * az + 0.25f);
    key.rotation = {std::cos(a), std::sin(a) * ax / len, std::sin(a) * 0.5f / len, std::sin(a) * az / len};
    k.keys.push_back(key);
  }
  n.key_chunks.push_back(std::move(k));
  return n;
}

// Bitwise reflected CRC-32 without the final inversion, which the caller applies. The result can
// be passed back as crc to continue over more data.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0xFFFFFFFFu) {
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

void PutU32BE(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void PngChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data) {
  PutU32BE(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because a PNG chunk's CRC covers the type and data but not
  // the length.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  PutU32BE(out, Crc32(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

}  // namespace

std::vector<std::uint8_t> SolidPng(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < w; ++x) raw.insert(raw.end(), {r, g, b, a});
  }
  std::vector<std::uint8_t> z = {0x78, 0x01};
  // Stored blocks of at most 65,535 bytes.
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    // Empty pixel data passes through once and still gives a final block of length zero, which the
    // stream needs to end properly.
    const bool last = at + n >= raw.size();
    z.push_back(last ? 1 : 0);
    // Length, then its complement, both low byte first. A 16 x 16 image has 16 * (1 + 64) = 1040
    // raw bytes, giving 10 04 EF FB in hex.
    z.push_back(static_cast<std::uint8_t>(n)), z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n)), z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    if (last) break;
  }
  // Adler-32 over the raw bytes, not the block headers; zlib stores it high byte first, unlike the
  // block lengths.
  std::uint32_t s1 = 1, s2 = 0;
  for (std::uint8_t c : raw) s1 = (s1 + c) % 65521, s2 = (s2 + s1) % 65521;
  PutU32BE(z, s2 << 16 | s1);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  PutU32BE(ihdr, static_cast<std::uint32_t>(w));
  PutU32BE(ihdr, static_cast<std::uint32_t>(h));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  PngChunk(out, "IHDR", ihdr);
  PngChunk(out, "IDAT", z);
  PngChunk(out, "IEND", {});
  return out;
}

Model MediumModel(const std::vector<std::string>& texture_files) {
  const std::array<BoneShape, kMediumBones> skeleton = Skeleton();
  // Rest positions relative to the mesh: no bone is rotated at rest.
  std::array<std::array<float, 3>, kMediumBones> at{};
  // Ascending order means the parent's sum is complete before it is added: bone 2 ends at y = 1.0
  // + 0.3 + 0.3 = 1.6.
  for (int b = 0; b < kMediumBones; ++b) {
    const BoneShape& s = skeleton[static_cast<std::size_t>(b)];
    at[static_cast<std::size_t>(b)] = s.offset;
    if (s.parent >= 0)
      for (int c = 0; c < 3; ++c) at[static_cast<std::size_t>(b)][c] += at[static_cast<std::size_t>(s.parent)][c];
  }

  Mesh mesh;
  mesh.vertex_flags = 1;
  mesh.triangle_chunks.resize(kMediumTextures);
  for (int i = 0; i < kMediumTextures; ++i) mesh.triangle_chunks[static_cast<std::size_t>(i)].brush_id = i;
  for (int b = 0; b < kMediumBones; ++b) {
    const BoneShape& s = skeleton[static_cast<std::size_t>(b)];
    const auto& o = at[static_cast<std::size_t>(b)];
    const float length = s.axis == 0 ? 0.3f : (s.surface == 0 ? 0.3f : -0.4f);
    for (int r = 0; r < kRings; ++r) {
      // Dividing by kRings stops the last ring short of the next bone. Spine rings sit at 0, 0.1
      // and 0.2, and the next bone's first ring is at 0.3.
      const float along = length * static_cast<float>(r) / kRings;
      for (int j = 0; j < kRingVerts; ++j) {
        const float a = 6.2831853f * static_cast<float>(j) / kRingVerts;
        const float c = 0.1f * std::cos(a), sn = 0.1f * std::sin(a);
        Vertex v;
        if (s.axis == 0) {
          v.x = o[0] + along, v.y = o[1] + c, v.z = o[2] + sn;
          v.nx = 0, v.ny = std::cos(a), v.nz = std::sin(a);
        } else {
          v.x = o[0] + c, v.y = o[1] + along, v.z = o[2] + sn;
          v.nx = std::cos(a), v.ny = 0, v.nz = std::sin(a);
        }
        v.tex_coords = {static_cast<float>(j) / kRingVerts, static_cast<float>(r) / (kRings - 1)};
        mesh.vertices.push_back(v);
      }
    }
    auto& tris = mesh.triangle_chunks[static_cast<std::size_t>(s.surface)].triangles;
    const int base = b * kVertsPerBone;
    for (int r = 0; r + 1 < kRings; ++r)
      for (int j = 0; j + 1 < kRingVerts; ++j) {
        // For bone 1, first quad, the corners are 30, 31, 40 and 41, giving triangles (30, 40, 31)
        // and (31, 40, 41). Both share the diagonal and wind the same way.
        const int v0 = base + r * kRingVerts + j, v1 = v0 + 1, v2 = v0 + kRingVerts, v3 = v2 + 1;
        tris.push_back({v0, v2, v1});
        tris.push_back({v1, v2, v3});
      }
  }

  std::vector<Node> bones;
  for (int b = 0; b < kMediumBones; ++b) bones.push_back(BoneNode(b, skeleton[static_cast<std::size_t>(b)]));
  // Children move into their parents, last bone first, so each subtree is whole when it moves.
  for (int b = kMediumBones - 1; b >= 1; --b) {
    Node& parent = bones[static_cast<std::size_t>(skeleton[static_cast<std::size_t>(b)].parent)];
    // Inserting at the front undoes the backward loop, so siblings end in ascending order: bone 0
    // gets 1, 8, 13. The vector of bones is never resized here, so the parent reference stays
    // valid.
    parent.children.insert(parent.children.begin(), std::move(bones[static_cast<std::size_t>(b)]));
  }

  Node root;
  root.name = "medium";
  root.mesh = std::move(mesh);
  root.animation = Animation{0, kMediumFrames, 30};
  root.children.push_back(std::move(bones[0]));

  Model model;
  model.brush_texture_count = 1;
  for (int i = 0; i < kMediumTextures; ++i) {
    Texture t;
    t.file = i < static_cast<int>(texture_files.size()) ? texture_files[static_cast<std::size_t>(i)] : "";
    model.textures.push_back(t);
    // Brush i uses texture i, and triangle chunk i uses brush i, so a bone's surface number
    // selects all three.
    model.brushes.push_back(Brush{"brush" + std::to_string(i), 1, 1, 1, 1, 0, 1, 0, {i}});
  }
  model.roots.push_back(std::move(root));
  return model;
}

std::string WriteMediumModel(const std::string& dir) {
  std::vector<std::string> textures;
  for (int i = 0; i < kMediumTextures; ++i) {
    const std::string file = dir + "/medium_skin" + std::to_string(i) + ".png";
    // Reaches 200 at i = 4, so it fits a byte and each texture gets its own colour.
    const auto c = static_cast<std::uint8_t>(50 * i);
    WriteFile(file, SolidPng(16, 16, c, static_cast<std::uint8_t>(255 - c), 128, 255));
    textures.push_back(file);
  }
  const std::string model = dir + "/medium.b3d";
  WriteFile(model, Write(MediumModel(textures)));
  return model;
}

}  // namespace kestrel::b3d
