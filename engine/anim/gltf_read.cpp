// The glTF loader's reading and validating: the parser, the entry points,
// the asset version, the scene and every node's parent, accessors and
// buffer views checked against their buffers, and primitives read into
// surfaces.

#include "gltf_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>
#include <fstream>
#include <new>
#include <span>

#include "../core/debug_log.h"
#include "../entity/entity.h"
#include "../geometry/mesh.h"
#include "../geometry/surface.h"
#include "../material/brush.h"
#include "../material/texture.h"
#include "../math/matrix.h"
#include "../math/quaternion.h"
#include "animation_keys.h"
#include "bone.h"
#include "../platform/files.h"
#include "../platform/pixmap.h"

// The parser's one compiled copy (its settings are in gltf_loader.h).
#define TINYGLTF_IMPLEMENTATION
#include "gltf_loader.h"

namespace kestrel {

namespace {

// Embedded images (data URIs) arrive here decoded from base64; they are kept
// as bytes for the engine's decoder. Images in buffer views are not read
// here: the parser hands their bytes over before checking the view against
// its buffer, so the loader reads them itself, with the checks.
bool KeepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
  // Each path returns true, so an image never makes the parser refuse the file. What is stored in
  // image->image is the encoded file (PNG, JPEG), not pixels.
  if (image->bufferView >= 0) return true;
  if (bytes && size > 0) image->image.assign(bytes, bytes + size);
  return true;
}

// True when brackets nest deeper than the limit anywhere outside strings.
bool NestsDeeper(std::span<const std::uint8_t> json, int limit) {
  // One pass with a counter and no recursion, so the check itself costs no stack however deep the
  // text nests. It does not pair up bracket kinds; malformed JSON is left to the parser.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const std::uint8_t c = json[i];
    if (in_string) {
      // Skips the escaped character, so the quote in "a\"{" does not end the string and the brace
      // after it is not counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      // With a limit of 2, "[[" passes and the third bracket of "[[[" returns true at once.
      if (++depth > limit) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

// Buffer files go through these instead of the parser's own reader, which
// opened a directory ("." or "/") and asked for 2^63 bytes: only regular
// files are read, up to kMaxExternalBytes. The message names the URI as the
// parser resolved it.
bool OnNetwork(const std::string& path) { return path.find("://") != std::string::npos; }

// Network paths pass here so that the reader below names them.
bool AnyFileExists(const std::string& path, void*) {
  // A directory counts as existing too, so that the request reaches ReadRegularFile and fails
  // there with a message that says why.
  return OnNetwork(path) || kestrel::FileType(path) != FILETYPE_NONE;
}

// The parser's path-expansion hook. Returning the path as it is means that "~" or a variable in a
// URI is taken literally.
std::string SamePath(const std::string& path, void*) { return path; }

// Appends its message to err, which may be null, and returns false. The kind of file is checked
// before it is opened and the size before memory is taken, so a refused file costs no allocation.
bool ReadRegularFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void*) {
  if (OnNetwork(path)) {
    if (err) *err += "buffer URI '" + path + "' is on the network; only local files are read\n";
    return false;
  }
  if (kestrel::FileType(path) != FILETYPE_FILE) {
    if (err) *err += "buffer URI '" + path + "' does not name a regular file\n";
    return false;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // The stream is opened at its end, so tellg gives the size. A failed open becomes -1 and shares
  // the message with files that are too large.
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0 || static_cast<std::uint64_t>(size) > gltf_detail::kMaxExternalBytes) {
    if (err)
      *err += "buffer URI '" + path + "' cannot be read or is larger than " +
              std::to_string(gltf_detail::kMaxExternalBytes >> 20) + " MB\n";
    return false;
  }
  out->resize(static_cast<std::size_t>(size));
  in.seekg(0);
  // An empty file succeeds with an empty vector; the read is left out because there is nothing to
  // ask for.
  if (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), size)) {
    if (err) *err += "buffer URI '" + path + "' could not be read\n";
    return false;
  }
  return true;
}

// What the parser refuses though the format allows it, mended in the JSON
// text: buffers without a "uri" outside a .glb (their data may come from an
// extension) get a one-byte data URI, accessors of a type the format does not
// know get "SCALAR". Their indices are kept so that the loader refuses any
// use of them. "" when the text does not parse.
struct Mended {
  std::vector<int> buffers, accessors;
};

std::string Mend(std::span<const std::uint8_t> json, bool binary, Mended* mended) {
  // The last argument turns exceptions off; text that does not parse comes back as a discarded
  // value, tested on the next line.
  nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return "";
  if (doc.contains("buffers") && doc["buffers"].is_array()) {
    nlohmann::json& list = doc["buffers"];
    // In a .glb the first buffer without a URI is the binary chunk.
    for (std::size_t i = binary ? 1 : 0; i < list.size(); ++i) {
      // An entry that is not an object is left alone, for the parser to refuse in its own words.
      if (!list[i].is_object() || list[i].contains("uri")) continue;
      list[i]["uri"] = "data:application/octet-stream;base64,AA==";
      // The length must agree with the one-byte URI above, or the parser would refuse the buffer
      // again.
      list[i]["byteLength"] = 1;
      mended->buffers.push_back(static_cast<int>(i));
    }
  }
  if (doc.contains("accessors") && doc["accessors"].is_array()) {
    static const char* const kTypes[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"};
    nlohmann::json& list = doc["accessors"];
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_object() || !list[i].contains("type") || !list[i]["type"].is_string()) continue;
      const std::string type = list[i]["type"];
      // MAT2 and MAT3 count as known here and pass unchanged; ComponentCount gives 0 for them, so
      // Accessor refuses them if they are used.
      if (std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes)) continue;
      list[i]["type"] = "SCALAR";
      mended->accessors.push_back(static_cast<int>(i));
    }
  }
  // "" also means that nothing needed mending. The caller then keeps the parser's first error and
  // does not parse again.
  if (mended->buffers.empty() && mended->accessors.empty()) return "";
  return doc.dump();
}

// The .glb container with its JSON chunk replaced by `text`.
std::vector<std::uint8_t> WithJson(std::span<const std::uint8_t> glb, std::span<const std::uint8_t> old_json,
                                   std::string text) {
  while (text.size() % 4) text += ' ';
  // old_json must be a view into glb, since its end is turned into an offset by pointer
  // subtraction. Everything from there on, the binary chunk included, is copied unchanged.
  const std::size_t rest = static_cast<std::size_t>(old_json.data() + old_json.size() - glb.data());
  std::vector<std::uint8_t> out(glb.begin(), glb.begin() + 12);
  // Writes the low byte first, as the container requires: 0x0102 goes out as 02 01 00 00.
  const auto put32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  // The length counts the padding spaces, because chunks must end on a multiple of four bytes: a
  // text of 10 bytes is padded to 12 and 12 is written.
  put32(static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), {'J', 'S', 'O', 'N'});
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), glb.begin() + static_cast<std::ptrdiff_t>(rest), glb.end());
  const auto total = static_cast<std::uint32_t>(out.size());
  // The 12 header bytes were copied from the old container, so the total length at byte 8 is
  // replaced once the new size is known.
  std::memcpy(out.data() + 8, &total, 4);
  return out;
}

// Fills the parser's write hook and reports failure, so a load cannot write a file through it.
bool NoWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

}  // namespace

namespace gltf_detail {

int ComponentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT4: return 16;
    // 0 stands for a type the loader does not read; Accessor turns it into an error before any
    // size is used.
    default: return 0;
  }
}

int ComponentSize(int comp_type) {
  switch (comp_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// Returns the exception and does not throw it, so that callers write the throw themselves and the
// compiler sees the path end there.
std::runtime_error Invalid(const std::string& name, const std::string& what) {
  return std::runtime_error("Invalid glTF file '" + name + "': " + what);
}

void Loader::CheckAsset() {
  const std::string& v = m_.asset.version;
  // The dot is required, so "2.0" and "2.1" pass while "2" and "20" are refused.
  if (v.size() < 2 || v[0] != '2' || v[1] != '.') Fail("version \"" + v + "\" is not 2.x");
  // Stricter than the version test: a file may be marked 2.1, but one that needs at least 2.1 is
  // refused. An empty minVersion sets no demand.
  if (!m_.asset.minVersion.empty() && (m_.asset.minVersion.size() < 2 || m_.asset.minVersion[0] != '2' ||
                                       m_.asset.minVersion.substr(0, 3) != "2.0"))
    Fail("minimum version \"" + m_.asset.minVersion + "\" is not supported");
  // Only the required list is checked; an extension that is merely used does not stop a load.
  for (const std::string& e : m_.extensionsRequired)
    if (e != "KHR_mesh_quantization" && e != "KHR_texture_transform" && e != "KHR_materials_unlit")
      Fail("required extension " + e + " is not supported");
}

void Loader::ChooseScene() {
  const std::size_t nodes = m_.nodes.size();
  int scene = m_.defaultScene;
  // A file without a default scene uses its first. With no scenes at all, scene stays -1 and
  // FindParents collects the roots.
  if (scene < 0 && !m_.scenes.empty()) scene = 0;
  if (scene >= static_cast<int>(m_.scenes.size())) Fail("default scene " + std::to_string(scene) + " does not exist");
  if (scene >= 0) {
    scene_name_ = m_.scenes[static_cast<std::size_t>(scene)].name;
    for (int n : m_.scenes[static_cast<std::size_t>(scene)].nodes) {
      if (n < 0 || static_cast<std::size_t>(n) >= nodes) Fail("scene names node " + std::to_string(n) + ", which does not exist");
      // The index is checked here, but a node listed twice is only caught in BuildTree.
      roots_.push_back(n);
    }
  }
  scene_given_ = scene >= 0;
}

void Loader::FindParents() {
  const std::size_t n = m_.nodes.size();
  parent_.assign(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    for (int c : m_.nodes[i].children) {
      if (c < 0 || static_cast<std::size_t>(c) >= n) Fail("node " + std::to_string(i) + " names child " + std::to_string(c) + ", which does not exist");
      // Naming the same child twice under one parent also ends here, as does a node that lists
      // itself; both would have the node built more than once.
      if (parent_[static_cast<std::size_t>(c)] != -1 || static_cast<std::size_t>(c) == i)
        Fail("node " + std::to_string(c) + " has more than one parent");
      parent_[static_cast<std::size_t>(c)] = static_cast<int>(i);
    }
  }
  // Each node's depth, found once: a walk upwards stops at the first node
  // whose depth is known, so the whole pass is linear in the nodes, and it
  // never goes past the depth limit (a walk from every node of a 100,000-node
  // chain to its top took 10 s). A walk that meets itself is a loop.
  std::vector<int> depth(n, -1);  // -1 unknown, -2 on the walk in progress
  std::vector<int> walk;
  for (std::size_t i = 0; i < n; ++i) {
    walk.clear();
    int at = static_cast<int>(i);
    int base = -1;  // depth of the node above the walk (-1: none, top reached)
    while (at != -1) {
      const int d = depth[static_cast<std::size_t>(at)];
      if (d == -2) Fail("node " + std::to_string(at) + " is inside a loop of nodes");
      if (d >= 0) {
        base = d;
        break;
      }
      // A walk may hold kMaxDepth + 1 nodes, for depths 0 to kMaxDepth. The test stops it early
      // and does not follow a long chain to its top.
      if (walk.size() > static_cast<std::size_t>(kMaxDepth))
        Fail("node " + std::to_string(i) + ": nodes nested deeper than " + std::to_string(kMaxDepth) + " levels");
      depth[static_cast<std::size_t>(at)] = -2;
      walk.push_back(at);
      at = parent_[static_cast<std::size_t>(at)];
    }
    // The walk was recorded from the bottom up, so depths are given out from its far end. For a
    // chain a, b, c walked from c, base starts at -1 and a gets 0, b gets 1, c gets 2.
    for (std::size_t k = walk.size(); k-- > 0;) {
      ++base;
      // A short walk can still be too deep when it joins a node whose depth is already known, so
      // the sum is checked as well as the walk's length.
      if (base > kMaxDepth)
        Fail("node " + std::to_string(walk[k]) + ": nodes nested deeper than " + std::to_string(kMaxDepth) + " levels");
      depth[static_cast<std::size_t>(walk[k])] = base;
    }
  }
  // Taken after the loop check on purpose: the nodes of a loop all have parents, so none would
  // become a root and the loop would be left out without an error.
  if (!scene_given_) {
    for (std::size_t i = 0; i < n; ++i)
      if (parent_[i] == -1) roots_.push_back(static_cast<int>(i));
  }
  for (int r : roots_)
    if (parent_[static_cast<std::size_t>(r)] != -1) Fail("scene root node " + std::to_string(r) + " has a parent");
}

namespace {
// The component types accepted for positions and texture coordinates; unsigned int is not among
// them.
constexpr std::initializer_list<int> kVertexTypes = {
    TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
    TINYGLTF_COMPONENT_TYPE_SHORT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
}  // namespace

// Adds one surface to target and fills it from the primitive, vertices first, then triangles, then
// brush. A Fail halfway leaves the surface on target, which Rollback frees with the other
// entities.
TSurface* Loader::BuildSurface(TMesh* target, const tinygltf::Primitive& prim, const std::string& where) {
  // The parser leaves a negative mode when the file gives none, and glTF's default is a triangle
  // list.
  const int mode = prim.mode < 0 ? TINYGLTF_MODE_TRIANGLES : prim.mode;
  if (mode != TINYGLTF_MODE_TRIANGLES) Fail(where + ": mode " + std::to_string(mode) + " is not a triangle list");
  const auto attr = [&](const char* key) {
    const auto it = prim.attributes.find(key);
    return it == prim.attributes.end() ? -1 : it->second;
  };
  const int pos_acc = attr("POSITION");
  if (pos_acc < 0) Fail(where + " has no POSITION");
  // Integer positions, normals and coordinates (normalised or not) come
  // from optimised files: View decodes them.
  const View pos = Accessor(pos_acc, where + " POSITION", kVertexTypes, TINYGLTF_TYPE_VEC3);
  const std::size_t nv = pos.count;
  // Triangles store 16-bit indices, so 65,536 vertices, with the last index 65535, is the most a
  // surface can address.
  if (nv > kMaxSurfaceVerts) Fail(where + " has " + std::to_string(nv) + " vertices, more than 65536");

  TSurface* s = target->CreateSurface(nullptr);
  s->no_verts = static_cast<int>(nv);
  s->vert_array_size = static_cast<int>(nv);
  s->vert_coords.resize(nv * 3);
  s->vert_norm.assign(nv * 3, 0.0f);
  // White and opaque is the starting value, so a primitive without COLOR_0 leaves the brush colour
  // as it is, and three-component colours keep an alpha of 1.
  s->vert_col.assign(nv * 4, 1.0f);
  s->vert_tex_coords0.assign(nv * 2, 0.0f);
  s->vert_tex_coords1.assign(nv * 2, 0.0f);
  for (std::size_t i = 0; i < nv; ++i)
    for (int c = 0; c < 3; ++c) s->vert_coords[i * 3 + static_cast<std::size_t>(c)] = pos.Float(i, c);

  // Every attribute must have as many entries as POSITION, because the copy loops run to nv.
  const auto same_count = [&](const View& v, const char* what) {
    if (v.count != nv) Fail(where + " " + what + " has " + std::to_string(v.count) + " entries for " + std::to_string(nv) + " vertices");
  };
  const int norm_acc = attr("NORMAL");
  if (norm_acc >= 0) {
    const View v = Accessor(norm_acc, where + " NORMAL",
                            {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT},
                            TINYGLTF_TYPE_VEC3);
    // Raw integers would give normals far longer than one, so integer normals need the normalised
    // flag; floats are taken as they are.
    if (v.comp_type != TINYGLTF_COMPONENT_TYPE_FLOAT && !v.normalized)
      Fail("accessor " + std::to_string(norm_acc) + " (" + where + " NORMAL) holds integers that are not normalised");
    same_count(v, "NORMAL");
    for (std::size_t i = 0; i < nv; ++i)
      for (int c = 0; c < 3; ++c) s->vert_norm[i * 3 + static_cast<std::size_t>(c)] = v.Float(i, c);
  }
  const char* uv_names[2] = {"TEXCOORD_0", "TEXCOORD_1"};
  for (int set = 0; set < 2; ++set) {
    const int acc = attr(uv_names[set]);
    if (acc < 0) continue;
    const View v = Accessor(acc, where + " " + uv_names[set], kVertexTypes, TINYGLTF_TYPE_VEC2);
    same_count(v, uv_names[set]);
    std::vector<float>& uv = set == 0 ? s->vert_tex_coords0 : s->vert_tex_coords1;
    for (std::size_t i = 0; i < nv; ++i) uv[i * 2] = v.Float(i, 0), uv[i * 2 + 1] = v.Float(i, 1);
  }
  const int col_acc = attr("COLOR_0");
  if (col_acc >= 0) {
    // An element type of -1 lets Accessor pass any shape; the next check then narrows it to VEC3
    // or VEC4. The view is not const because its normalised flag is set below.
    View v = Accessor(col_acc, where + " COLOR_0",
                            {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                            -1);
    if (v.comps != 3 && v.comps != 4) Fail(where + " COLOR_0 is neither VEC3 nor VEC4");
    // Integer colours are always normalised; a file that forgets the flag
    // still means 255 as full.
    v.normalized = true;
    same_count(v, "COLOR_0");
    for (std::size_t i = 0; i < nv; ++i)
      for (int c = 0; c < v.comps; ++c) s->vert_col[i * 4 + static_cast<std::size_t>(c)] = v.Float(i, c);
  }

  // Triangles keep glTF's order: its counter-clockwise front faces in the
  // right-handed frame are what the surface stores (see TSurface).
  std::size_t ni = nv;
  View idx;
  const bool indexed = prim.indices >= 0;
  if (indexed) {
    idx = Accessor(prim.indices, where + " indices",
                   {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                    TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                   TINYGLTF_TYPE_SCALAR);
    ni = idx.count;
  }
  // Without indices ni is still the vertex count, so the same test covers both forms: 7 vertices
  // without indices are refused.
  if (ni % 3 != 0) Fail(where + " has " + std::to_string(ni) + " indices, not a whole number of triangles");
  s->no_tris = static_cast<int>(ni / 3);
  // The arrays keep room for one more triangle than is used: 36 indices give 12 triangles, a
  // tri_array_size of 13 and 39 entries in tris.
  s->tri_array_size = s->no_tris + 1;
  s->tris.assign(ni + 3, 0);
  for (std::size_t i = 0; i < ni; ++i) {
    // Without indices, vertex i is simply used in turn. The value is compared with nv at 32 bits
    // before it is narrowed; narrowed first, 65536 would turn into 0 and pass.
    const std::uint32_t v = indexed ? idx.Uint(i, 0) : static_cast<std::uint32_t>(i);
    if (v >= nv) Fail(where + ": index " + std::to_string(v) + " past the " + std::to_string(nv) + " vertices");
    s->tris[i] = static_cast<std::uint16_t>(v);
  }
  // An empty primitive keeps the surface's own vmin and vmax, as nv - 1 would give -1.
  if (nv > 0) {
    s->vmin = 0;
    s->vmax = static_cast<int>(nv) - 1;
  }
  s->reset_vbo = TSurface::kResetAll;

  Ref<TBrush> brush = BrushFor(prim.material, col_acc >= 0, where);
  if (brush) s->PaintSurface(brush);
  // Comes after the coordinates are read, since the transform is applied to the stored values.
  ApplyTextureTransform(s, prim.material);

  if (norm_acc < 0) {
    // The B3D loader smooths a vertex chunk without normals the same way.
    if (!smoother_) smoother_ = MakeRef<TMesh>();
    // The surface visits a scratch mesh on its own, so UpdateNormals works on it alone and leaves
    // the file's normals on target's other surfaces untouched. It needs the triangles, so it runs
    // last, and the list is cleared for the next primitive.
    smoother_->surf_list->AddLast(Ref<TSurface>(s));
    smoother_->UpdateNormals();
    smoother_->surf_list->Clear();
  }
  return s;
}

// Checks the view's index, its buffer and its range, in that order, and returns a span into the
// model's own data without copying; it is valid as long as the parsed model is.
std::span<const std::uint8_t> Loader::ViewBytes(int index, const std::string& what) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_.bufferViews.size())
    Fail(what + " names buffer view " + std::to_string(index) + ", which does not exist");
  const tinygltf::BufferView& bv = m_.bufferViews[static_cast<std::size_t>(index)];
  if (bv.buffer < 0 || static_cast<std::size_t>(bv.buffer) >= m_.buffers.size())
    Fail("buffer view " + std::to_string(index) + " names buffer " + std::to_string(bv.buffer) + ", which does not exist");
  // Such a buffer holds only the byte put in by Mend, so reading it would give made-up data.
  if (std::find(no_data_.begin(), no_data_.end(), bv.buffer) != no_data_.end())
    Fail("buffer view " + std::to_string(index) + " names buffer " + std::to_string(bv.buffer) +
         ", which has no URI and no data");
  const std::vector<unsigned char>& data = m_.buffers[static_cast<std::size_t>(bv.buffer)].data;
  // The offset is tested first and then subtracted. Adding offset and length could wrap around: an
  // offset of 8 with a length of 2^64 - 4 would come out as 4 and pass.
  if (bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset)
    Fail("buffer view " + std::to_string(index) + " runs past the end of buffer " + std::to_string(bv.buffer) +
         " (" + std::to_string(data.size()) + " bytes)");
  return {data.data() + bv.byteOffset, bv.byteLength};
}

// Checks the accessor against what the caller can take and against its buffer view, then returns a
// View on the bytes. The range of all elements is checked here once, so callers may read any index
// below count. `what` only names the user in errors.
View Loader::Accessor(int index, const std::string& what, std::initializer_list<int> comp_types, int type) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_.accessors.size())
    Fail(what + " names accessor " + std::to_string(index) + ", which does not exist");
  const tinygltf::Accessor& a = m_.accessors[static_cast<std::size_t>(index)];
  const std::string self = "accessor " + std::to_string(index) + " (" + what + ")";
  // Mend changed this accessor's type to SCALAR to get it past the parser, so its type cannot be
  // believed even where a scalar is wanted.
  if (std::find(unknown_type_.begin(), unknown_type_.end(), index) != unknown_type_.end())
    Fail(self + " has an unknown element type");
  if (std::find(comp_types.begin(), comp_types.end(), a.componentType) == comp_types.end())
    Fail(self + " has component type " + std::to_string(a.componentType) + ", not one this attribute takes");
  if (type != -1 && a.type != type) Fail(self + " has the wrong element type");
  View v;
  v.comp_type = a.componentType;
  v.comps = ComponentCount(a.type);
  v.normalized = a.normalized;
  v.count = a.count;
  if (v.comps == 0) Fail(self + " has an unknown element type");
  // The size of one element without gaps: a VEC3 of floats takes 3 * 4 = 12 bytes.
  const std::size_t elem = static_cast<std::size_t>(v.comps) * static_cast<std::size_t>(ComponentSize(a.componentType));
  // Accessors without a view or with sparse values have no single run of bytes to point at, so the
  // View points into the dense copy that Expand keeps.
  if (a.bufferView < 0 || a.sparse.isSparse) {
    const std::vector<std::uint8_t>& dense = Expand(index, self, elem);
    v.stride = elem;
    v.base = dense.empty() ? nullptr : dense.data();
    return v;
  }
  const std::span<const std::uint8_t> bytes = ViewBytes(a.bufferView, self);
  const std::size_t stride = m_.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride;
  // A byteStride of 0 means that the elements are packed tightly.
  v.stride = stride ? stride : elem;
  if (v.stride < elem) Fail(self + ": byte stride " + std::to_string(v.stride) + " is shorter than an element");
  // With no elements, count - 1 would wrap round, so the range check is skipped and base stays as
  // View sets it.
  if (a.count > 0) {
    // In 64 bits: count and stride come from the file.
    const unsigned __int128 end = static_cast<unsigned __int128>(a.byteOffset) +
                                  static_cast<unsigned __int128>(a.count - 1) * v.stride + elem;
    // The last element needs only its own bytes, not a full stride: 3 elements of 12 bytes at
    // stride 16 need 2 * 16 + 12 = 44 bytes, not 48.
    if (end > bytes.size()) Fail(self + " runs past the end of its buffer view");
    v.base = bytes.data() + a.byteOffset;
  }
  return v;
}

const std::vector<std::uint8_t>& Loader::Expand(int index, const std::string& self, std::size_t elem) const {
  // An accessor shared by several primitives is expanded once and counted once against the limit.
  if (const auto it = expanded_.find(index); it != expanded_.end()) return it->second;
  const tinygltf::Accessor& a = m_.accessors[static_cast<std::size_t>(index)];
  // The count comes from the file and need not be backed by any data, so the size is worked out in
  // 128 bits and compared with what is left of the limit before anything is allocated.
  const unsigned __int128 want = static_cast<unsigned __int128>(a.count) * elem;
  if (want > kMaxExpandedBytes - expanded_bytes_)
    Fail(self + " expands to more than the " + std::to_string(kMaxExpandedBytes >> 20) +
         " MB a load may hold in accessors without a buffer view or with sparse values");
  // Starts as zeros, which is the result for an accessor without a buffer view; sparse values are
  // then laid over it.
  std::vector<std::uint8_t> dense(static_cast<std::size_t>(want), 0);
  if (a.bufferView >= 0 && a.count > 0) {
    const std::span<const std::uint8_t> bytes = ViewBytes(a.bufferView, self);
    const std::size_t given = m_.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride;
    const std::size_t stride = given ? given : elem;
    if (stride < elem) Fail(self + ": byte stride " + std::to_string(stride) + " is shorter than an element");
    const unsigned __int128 end = static_cast<unsigned __int128>(a.byteOffset) +
                                  static_cast<unsigned __int128>(a.count - 1) * stride + elem;
    if (end > bytes.size()) Fail(self + " runs past the end of its buffer view");
    // Copies without the gaps of the source stride, so the dense copy is read with a stride of
    // elem.
    for (std::size_t i = 0; i < a.count; ++i) std::memcpy(&dense[i * elem], bytes.data() + a.byteOffset + i * stride, elem);
  }
  if (a.sparse.isSparse) {
    const auto& sp = a.sparse;
    if (sp.count < 1 || static_cast<std::size_t>(sp.count) > a.count)
      Fail(self + " has " + std::to_string(sp.count) + " sparse values for " + std::to_string(a.count) + " elements");
    const std::size_t n = static_cast<std::size_t>(sp.count);
    const int isize = ComponentSize(sp.indices.componentType);
    // ComponentSize gives 0 for types it does not know. This test must stay ahead of the range
    // check below, which divides by isize.
    if (sp.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        sp.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        sp.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
      Fail(self + ": sparse indices have component type " + std::to_string(sp.indices.componentType) +
           ", not an unsigned integer type");
    const std::span<const std::uint8_t> ib = ViewBytes(sp.indices.bufferView, self + " sparse indices");
    const std::span<const std::uint8_t> vb = ViewBytes(sp.values.bufferView, self + " sparse values");
    // The room is divided by the element size, not the count multiplied, so nothing can overflow.
    // A view of 100 bytes with offset 40 and 2-byte indices has room for 60 / 2 = 30.
    if (sp.indices.byteOffset < 0 || sp.values.byteOffset < 0 ||
        static_cast<std::size_t>(sp.indices.byteOffset) > ib.size() ||
        n > (ib.size() - static_cast<std::size_t>(sp.indices.byteOffset)) / static_cast<std::size_t>(isize))
      Fail(self + ": sparse indices run past the end of their buffer view");
    if (static_cast<std::size_t>(sp.values.byteOffset) > vb.size() ||
        n > (vb.size() - static_cast<std::size_t>(sp.values.byteOffset)) / elem)
      Fail(self + ": sparse values run past the end of their buffer view");
    View idx;
    idx.base = ib.data() + sp.indices.byteOffset;
    idx.stride = static_cast<std::size_t>(isize);
    idx.count = n;
    idx.comp_type = sp.indices.componentType;
    idx.comps = 1;
    const std::uint8_t* values = vb.data() + sp.values.byteOffset;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t at = idx.Uint(k, 0);
      // Keeps the copy below inside dense. The indices need not be in rising order, and if one is
      // repeated the last value stands.
      if (at >= a.count)
        Fail(self + ": sparse index " + std::to_string(at) + " past the " + std::to_string(a.count) + " elements");
      std::memcpy(&dense[at * elem], values + k * elem, elem);
    }
  }
  // Counted only after everything has succeeded, so expanded_bytes_ stays within the limit and the
  // subtraction above cannot wrap.
  expanded_bytes_ += dense.size();
  return expanded_[index] = std::move(dense);
}

}  // namespace gltf_detail

// A quick look at the first bytes, not a validation: any JSON object passes and is left for the
// parser to judge. Empty input or nothing but white space gives false.
bool TGltfModel::LooksLikeGltf(std::span<const std::uint8_t> head) {
  if (head.size() >= 4 && std::memcmp(head.data(), "glTF", 4) == 0) return true;
  std::size_t i = 0;
  if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  return i < head.size() && head[i] == '{';
}

Ref<TMesh> TGltfModel::LoadAnimGltf(const std::string& file, TEntity* parent) {
  // The file is read before the working directory changes, because a relative name refers to the
  // directory the caller was in.
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("File not found: " + file);
    const std::streamoff size = in.tellg();
    if (size < 0) throw gltf_detail::Invalid(file, "cannot tell its size");
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) throw gltf_detail::Invalid(file, "read error");
  }
  // External buffers and images are relative to the model's folder.
  FileDirScope in_model_dir(file);
  // base_dir is empty because the working directory is the model's folder by now; the scope object
  // must live until this call returns.
  return LoadAnimGltf(bytes, file, "", parent);
}

Ref<TMesh> TGltfModel::LoadAnimGltf(std::span<const std::uint8_t> bytes, const std::string& name,
                                    const std::string& base_dir, TEntity* parent) {
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  if (binary && bytes.size() >= 8) {
    std::uint32_t version;
    std::memcpy(&version, bytes.data() + 4, 4);
    // Checked here so that an older container gets a clear message before its bytes are read by
    // the version 2 layout below.
    if (version != 2) throw gltf_detail::Invalid(name, "binary container version " + std::to_string(version) + " is not 2");
  }
  // The parser takes the size as an unsigned int, so a larger input would be cut short by the
  // cast.
  if (bytes.size() > 0xFFFFFFFFu) throw gltf_detail::Invalid(name, "larger than 4 GB");
  std::span<const std::uint8_t> json = bytes;
  // The JSON text starts at byte 20, after the 12-byte header and the chunk's 8-byte length and
  // type. The length comes from the file, so it is cut to the bytes present.
  if (binary && bytes.size() >= 20) {
    std::uint32_t length;
    std::memcpy(&length, bytes.data() + 12, 4);
    json = bytes.subspan(20, std::min<std::size_t>(length, bytes.size() - 20));
  }
  if (NestsDeeper(json, gltf_detail::kMaxJsonDepth))
    throw gltf_detail::Invalid(name, "JSON nested deeper than " + std::to_string(gltf_detail::kMaxJsonDepth) + " levels");

  // Nothing the parser does may leave this function other than as the
  // runtime error that every model load raises.
  tinygltf::Model model;
  bool ok = false;
  std::string err;
  Mended mended;
  try {
    tinygltf::TinyGLTF parser;
    parser.SetImageLoader(&KeepImageBytes, nullptr);
    parser.SetFsCallbacks({&AnyFileExists, &SamePath, &ReadRegularFile, &NoWrite, nullptr});
    std::string warn;
    const auto size = static_cast<unsigned>(bytes.size());
    ok = binary ? parser.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), size, base_dir)
                : parser.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()), size,
                                             base_dir);
    // A second parse is tried only for the two refusals that Mend can cure. They are known by the
    // parser's own wording, so a parser with other messages would need these strings changed.
    if (!ok && (err.find("'uri' is missing") != std::string::npos ||
                err.find("Unsupported `type` for accessor") != std::string::npos)) {
      std::string text = Mend(json, binary, &mended);
      if (!text.empty()) {
        // The first attempt may have left a half-filled model and an error text; both are cleared
        // so that nothing of them mixes with the second parse.
        model = tinygltf::Model();
        err.clear();
        if (binary) {
          const std::vector<std::uint8_t> glb = WithJson(bytes, json, std::move(text));
          ok = parser.LoadBinaryFromMemory(&model, &err, &warn, glb.data(), static_cast<unsigned>(glb.size()), base_dir);
        } else {
          ok = parser.LoadASCIIFromString(&model, &err, &warn, text.data(), static_cast<unsigned>(text.size()), base_dir);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Caught apart from the other exceptions because the text of bad_alloc says nothing useful to
    // a user.
    throw gltf_detail::Invalid(name, "out of memory while parsing");
  } catch (const std::exception& e) {
    throw gltf_detail::Invalid(name, e.what());
  } catch (...) {
    throw gltf_detail::Invalid(name, "the parser failed");
  }
  if (!ok) {
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    // The parser ends its messages with line breaks and may join several; they are put on one line
    // for the exception.
    for (char& c : err)
      if (c == '\n') c = ' ';
    throw gltf_detail::Invalid(name, err.empty() ? "the parser refused it" : err);
  }

  gltf_detail::Loader loader(model, name, parent, FrameRate());
  // Must come before Run, as the accessor and buffer checks look up the mended indices.
  loader.SetMended(std::move(mended.buffers), std::move(mended.accessors));
  try {
    // May be null, when the scene has no node; that is not an error and needs no Rollback.
    return loader.Run();
  } catch (const std::runtime_error&) {
    // Runtime errors, those of Fail included, already carry their message, so after the Rollback
    // they are passed on unchanged; the handlers below wrap the other kinds.
    loader.Rollback();
    throw;
  } catch (const std::bad_alloc&) {
    loader.Rollback();
    throw gltf_detail::Invalid(name, "out of memory while building the model");
  } catch (const std::exception& e) {
    loader.Rollback();
    throw gltf_detail::Invalid(name, e.what());
  }
}


}  // namespace kestrel
