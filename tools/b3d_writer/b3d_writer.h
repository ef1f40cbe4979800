// B3D writer: builds model files byte for byte, for tests, benchmarks and fuzz seeds.
//
// Two levels. ChunkWriter appends raw values and chunks (length fields are
// patched when a chunk ends), for files that must be malformed on purpose.
// Model describes a whole file (textures, brushes, a node tree with meshes,
// bones, key tracks and animation) and Write() lays it out in the order the
// engine's loader reads: inside a node, its record, then its mesh or bone,
// then its key chunks, then its animation chunk, then its child nodes.
//
// Values are written as given: nothing is mirrored, normalised or checked, so
// a Model can describe out-of-range indices, odd vertex flags or coordinate
// sets of any size. Integers and floats are 32-bit little-endian, strings are
// zero-terminated bytes. Not part of the engine; never linked into it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::b3d {

class ChunkWriter {
 public:
  std::vector<std::uint8_t> bytes;

  ChunkWriter& Int(std::int32_t v);
  ChunkWriter& Float(float v);
  ChunkWriter& Floats(std::initializer_list<float> vs);
  // The characters of s and a terminating 0 byte.
  ChunkWriter& String(std::string_view s);
  // Raw bytes, no terminator (a tag, stray data).
  ChunkWriter& Raw(std::string_view s);
  ChunkWriter& Raw(const std::vector<std::uint8_t>& b);

  // "BB3D", a length patched by Finish(), and the version.
  ChunkWriter& Header(std::int32_t version = 1, std::string_view tag = "BB3D");
  // Writes the tag and a placeholder length; End() patches the innermost open chunk.
  ChunkWriter& Begin(std::string_view tag);
  ChunkWriter& End();
  // Closes every open chunk and patches the header length (when Header wrote one).
  std::vector<std::uint8_t> Finish();

 private:
  std::vector<std::size_t> open_;  // offsets of open chunks' length fields
  std::optional<std::size_t> header_length_;
};

struct Texture {
  std::string file;
  std::int32_t flags = 1;  // bit 16: use coordinate set 1
  std::int32_t blend = 2;
  float x_pos = 0, y_pos = 0;
  float x_scale = 1, y_scale = 1;
  float rotation = 0;  // radians
};

struct Brush {
  std::string name;
  float red = 1, green = 1, blue = 1, alpha = 1;
  float shine = 0;
  std::int32_t blend = 1;
  std::int32_t fx = 0;
  // Exactly Model::brush_texture_count entries are written; missing ones are -1.
  std::vector<std::int32_t> texture_ids = {};
};

struct Vertex {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;           // written when vertex_flags has bit 0
  float red = 1, green = 1, blue = 1, alpha = 1;  // bit 1; 0 to 1
  // tex_coord_sets x tex_coord_set_size values; missing ones are written as 0.
  std::vector<float> tex_coords;
};

struct TriangleChunk {
  std::int32_t brush_id = -1;
  std::vector<std::array<std::int32_t, 3>> triangles;
};

struct Mesh {
  std::int32_t brush_id = -1;
  std::int32_t vertex_flags = 0;  // 1 normals, 2 colours
  std::int32_t tex_coord_sets = 1;
  std::int32_t tex_coord_set_size = 2;
  std::vector<Vertex> vertices;
  std::vector<TriangleChunk> triangle_chunks;  // one "TRIS" chunk each
};

struct Influence {
  std::int32_t vertex_id = 0;
  float weight = 0;
};

struct Key {
  std::int32_t frame = 0;
  std::array<float, 3> position{0, 0, 0};
  std::array<float, 3> scale{1, 1, 1};
  std::array<float, 4> rotation{1, 0, 0, 0};  // w, x, y, z
};

struct KeyChunk {
  std::int32_t flags = 0;  // 1 position, 2 scale, 4 rotation
  std::vector<Key> keys;
};

struct Animation {
  std::int32_t flags = 0;
  std::int32_t frames = 0;
  float fps = 60;
};

struct Node {
  std::string name;
  std::array<float, 3> position{0, 0, 0};
  std::array<float, 3> scale{1, 1, 1};
  std::array<float, 4> rotation{1, 0, 0, 0};  // w, x, y, z
  std::optional<Mesh> mesh;
  // A bone node writes a "BONE" chunk with these influences (possibly none).
  bool bone = false;
  std::vector<Influence> influences;
  std::vector<KeyChunk> key_chunks;
  std::optional<Animation> animation;
  std::vector<Node> children;
};

struct Model {
  std::int32_t version = 1;
  std::vector<Texture> textures;     // a "TEXS" chunk when not empty
  std::int32_t brush_texture_count = 1;
  std::vector<Brush> brushes;        // a "BRUS" chunk when not empty
  std::vector<Node> roots;           // usually one
};

// The file's bytes.
std::vector<std::uint8_t> Write(const Model& model);
// Appends one node chunk (and its subtree) to an open writer.
void WriteNode(ChunkWriter& w, const Node& node);
// Writes the bytes to a file; throws std::runtime_error when that fails.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kestrel::b3d
