/*
 * Serialises into one growing byte vector in a single forward pass and fills in lengths once they
 * are known. Opening a chunk pushes the offset of its length field on a stack; closing pops it and
 * patches the field, so nested chunks close innermost first. Write emits header, textures, brushes
 * and then nodes, with WriteNode recursing on the same writer for children. WriteFile separately
 * puts a finished buffer on disk.
 */
#include "b3d_writer.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kestrel::b3d {

namespace {
void PutU32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v >> 16));
  b.push_back(static_cast<std::uint8_t>(v >> 24));
}
// Overwrites four bytes that must already exist. The size stays the same, so offsets saved for
// other open chunks remain valid.
void PatchU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  b[at + 2] = static_cast<std::uint8_t>(v >> 16);
  b[at + 3] = static_cast<std::uint8_t>(v >> 24);
}
}  // namespace

ChunkWriter& ChunkWriter::Int(std::int32_t v) {
  PutU32(bytes, static_cast<std::uint32_t>(v));
  return *this;
}

ChunkWriter& ChunkWriter::Float(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutU32(bytes, bits);
  return *this;
}

ChunkWriter& ChunkWriter::Floats(std::initializer_list<float> vs) {
  for (float v : vs) Float(v);
  return *this;
}

ChunkWriter& ChunkWriter::String(std::string_view s) {
  Raw(s);
  bytes.push_back(0);
  return *this;
}

ChunkWriter& ChunkWriter::Raw(std::string_view s) {
  // Copied by hand: GCC 12 at -O3 takes vector::insert of a char range for an
  // overflow of its fresh buffer (-Wstringop-overflow), which it is not.
  const std::size_t at = bytes.size();
  bytes.resize(at + s.size());
  // An empty view may hold a null pointer, which memcpy must not receive even for zero bytes. The
  // view must not point into bytes itself, since the resize above may have moved the buffer.
  if (!s.empty()) std::memcpy(bytes.data() + at, s.data(), s.size());
  return *this;
}

ChunkWriter& ChunkWriter::Raw(const std::vector<std::uint8_t>& b) {
  bytes.insert(bytes.end(), b.begin(), b.end());
  return *this;
}

ChunkWriter& ChunkWriter::Header(std::int32_t version, std::string_view tag) {
  Raw(tag);
  header_length_ = bytes.size();
  Int(0);
  Int(version);
  return *this;
}

ChunkWriter& ChunkWriter::Begin(std::string_view tag) {
  Raw(tag);
  // An offset is kept, not a pointer, because later appends can reallocate the vector.
  open_.push_back(bytes.size());
  Int(0);
  return *this;
}

ChunkWriter& ChunkWriter::End() {
  if (open_.empty()) throw std::logic_error("ChunkWriter::End without an open chunk");
  const std::size_t at = open_.back();
  open_.pop_back();
  // The length excludes the tag and the field itself. A lone TRIS chunk with one triangle is 24
  // bytes with its length field at 4, so 24 - 4 - 4 = 16: the brush id and three indices.
  PatchU32(bytes, at, static_cast<std::uint32_t>(bytes.size() - at - 4));
  return *this;
}

std::vector<std::uint8_t> ChunkWriter::Finish() {
  while (!open_.empty()) End();
  if (header_length_) PatchU32(bytes, *header_length_, static_cast<std::uint32_t>(bytes.size() - *header_length_ - 4));
  return bytes;
}

void WriteNode(ChunkWriter& w, const Node& n) {
  w.Begin("NODE").String(n.name);
  for (float v : n.position) w.Float(v);
  for (float v : n.scale) w.Float(v);
  for (float v : n.rotation) w.Float(v);

  if (n.mesh) {
    const Mesh& m = *n.mesh;
    w.Begin("MESH").Int(m.brush_id);
    w.Begin("VRTS").Int(m.vertex_flags).Int(m.tex_coord_sets).Int(m.tex_coord_set_size);
    // The counts are written as given, but a zero or negative one yields no coordinates; cast to
    // size_t, a negative count would become a huge loop bound.
    const std::size_t per_vertex =
        m.tex_coord_sets > 0 && m.tex_coord_set_size > 0
            ? static_cast<std::size_t>(m.tex_coord_sets) * static_cast<std::size_t>(m.tex_coord_set_size)
            : 0;
    for (const Vertex& v : m.vertices) {
      w.Floats({v.x, v.y, v.z});
      if (m.vertex_flags & 1) w.Floats({v.nx, v.ny, v.nz});
      if (m.vertex_flags & 2) w.Floats({v.red, v.green, v.blue, v.alpha});
      for (std::size_t i = 0; i < per_vertex; ++i) w.Float(i < v.tex_coords.size() ? v.tex_coords[i] : 0.0f);
    }
    w.End();
    for (const TriangleChunk& t : m.triangle_chunks) {
      w.Begin("TRIS").Int(t.brush_id);
      for (const auto& tri : t.triangles) w.Int(tri[0]).Int(tri[1]).Int(tri[2]);
      w.End();
    }
    w.End();
  }
  if (n.bone) {
    w.Begin("BONE");
    for (const Influence& i : n.influences) w.Int(i.vertex_id).Float(i.weight);
    w.End();
  }
  for (const KeyChunk& k : n.key_chunks) {
    w.Begin("KEYS").Int(k.flags);
    for (const Key& key : k.keys) {
      w.Int(key.frame);
      if (k.flags & 1) for (float v : key.position) w.Float(v);
      if (k.flags & 2) for (float v : key.scale) w.Float(v);
      if (k.flags & 4) for (float v : key.rotation) w.Float(v);
    }
    w.End();
  }
  if (n.animation) w.Begin("ANIM").Int(n.animation->flags).Int(n.animation->frames).Float(n.animation->fps).End();
  // Children go in before this node's End, so its length covers the whole subtree.
  for (const Node& c : n.children) WriteNode(w, c);
  w.End();
}

std::vector<std::uint8_t> Write(const Model& model) {
  ChunkWriter w;
  w.Header(model.version);
  if (!model.textures.empty()) {
    w.Begin("TEXS");
    for (const Texture& t : model.textures)
      w.String(t.file).Int(t.flags).Int(t.blend).Floats({t.x_pos, t.y_pos, t.x_scale, t.y_scale, t.rotation});
    w.End();
  }
  if (!model.brushes.empty()) {
    w.Begin("BRUS").Int(model.brush_texture_count);
    for (const Brush& b : model.brushes) {
      w.String(b.name).Floats({b.red, b.green, b.blue, b.alpha, b.shine}).Int(b.blend).Int(b.fx);
      // With a count of 3 and ids {7} this writes 7, -1, -1; surplus ids are dropped, and a count
      // of zero or less writes none.
      for (std::int32_t i = 0; i < model.brush_texture_count; ++i)
        w.Int(static_cast<std::size_t>(i) < b.texture_ids.size() ? b.texture_ids[i] : -1);
    }
    w.End();
  }
  for (const Node& n : model.roots) WriteNode(w, n);
  return w.Finish();
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("Cannot create '" + path + "'");
  const std::size_t done = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  // fclose flushes buffered data and can fail after a full fwrite, so both results count. It runs
  // before the throw so that the handle is released; a failed write can leave a partial file.
  const bool closed = std::fclose(f) == 0;
  if (done != bytes.size() || !closed) throw std::runtime_error("Cannot write '" + path + "'");
}

}  // namespace kestrel::b3d
