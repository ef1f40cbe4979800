// glTF writer: builds .gltf and .glb files for tests, benchmarks, fuzz seeds
// and the dwarf generator.
//
// Two levels. Document collects the JSON arrays as raw text (one element a
// string, written as given) and one binary buffer that accessors are
// appended to, so a test can write any element, well-formed or not, by hand.
// FromB3d turns a B3D model description into the glTF file an exporter would
// write for it, z mirrored (glTF is right-handed, B3D left-handed); the rules
// are at its declaration.
// Not part of the engine; never linked into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "b3d_writer/b3d_writer.h"

namespace kestrel::gltf {

// Component types and a few constants of the format.
enum : int {
  kByte = 5120,
  kUnsignedByte = 5121,
  kShort = 5122,
  kUnsignedShort = 5123,
  kUnsignedInt = 5125,
  kFloat = 5126,
};

struct Document {
  std::vector<std::uint8_t> bin;  // buffer 0
  std::vector<std::string> buffer_views, accessors, images, textures, samplers, materials, meshes, nodes, skins,
      animations, scenes;
  int scene = 0;  // -1 writes no "scene"
  std::string version = "2.0";
  std::string extra_top_level;  // raw members appended to the top object (",\"x\":1" form without the comma)

  // Appends the bytes (padded to 4) as a new buffer view; returns its index.
  int AddView(const void* data, std::size_t size, int byte_stride = 0);
  // A view and an accessor over `count` elements of `comps` floats (type
  // "SCALAR", "VEC2", "VEC3", "VEC4" or "MAT4"). Adds min/max for positions.
  int AddFloats(const std::vector<float>& values, const char* type, bool min_max = false);
  // Unsigned indices or joints (component type kUnsignedByte/Short/Int).
  int AddUints(const std::vector<std::uint32_t>& values, int component_type, const char* type);

  // The JSON text. buffer_uri: the "uri" of buffer 0 ("" for a .glb, where
  // the buffer is the binary chunk; a "data:" URI embeds it).
  std::string Json(const std::string& buffer_uri) const;
};

// The .glb container of the document.
std::vector<std::uint8_t> Glb(const Document& d);
// The .gltf text with the buffer embedded as a base64 data URI.
std::string GltfEmbedded(const Document& d);
// The .gltf text naming an external buffer file (write d.bin there).
std::string GltfExternal(const Document& d, const std::string& bin_file);
std::string Base64(const std::vector<std::uint8_t>& bytes);

// A B3D model description as a glTF document, for the loader to agree with
// the B3D loader on:
// - every node becomes a node with the same name and hierarchy, its position
//   (x, y, -z), rotation quaternion B3D (w, x, y, z) written as (x, y, -z, w)
//   and scale as given;
// - a mesh node's triangle chunks become primitives, each over exactly the
//   vertex range its triangles use (the surface the B3D loader builds), with
//   corners (a, b, c) written as (c, b, a); brushes become materials (colour,
//   alpha, first texture);
// - bone nodes are the joints of one skin on their mesh node, in file order,
//   with inverse bind matrices from their rest pose; each vertex keeps its
//   four heaviest influences (an equal weight keeps the earlier bone);
// - key chunks become one animation sampled at keys frame / fps seconds
//   (LINEAR), positions, rotations and scales converted as for nodes.
Document FromB3d(const b3d::Model& model, float fps = 30.0f);

// Writes bytes or text to a file; throws std::runtime_error when that fails.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);

}  // namespace kestrel::gltf
