// The forms of data a glTF file may use (sparse accessors, accessors without
// a buffer view, integer vertex attributes, embedded and trimmed buffers,
// material modes and texture transforms) load with the values the format's
// rules give, written out by hand here; files the format forbids or the
// loader cannot read safely are refused with a message naming the fault.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <functional>

#include "gltf_fixtures.h"
#include "material/brush.h"
#include "material/texture.h"
#include "platform/pixmap.h"
#include "support/image_files.h"

namespace kestrel::test {
namespace {

// Bytes of any trivially copyable values, for hand-made buffer views.
template <typename T>
std::vector<std::uint8_t> Bytes(std::initializer_list<T> values) {
  // The size is counted in bytes, so Bytes<std::uint16_t>({0, 2}) gives four. memcpy keeps the
  // byte order of the machine, while glTF buffers are little-endian, so the expected values hold
  // on a little-endian machine.
  std::vector<std::uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// The returned index goes into the JSON of a hand-written accessor. Cases whose elements are
// padded pass the distance between element starts, such as 4 or 8; packed data leaves the stride
// at 0.
int View(gltf::Document& d, const std::vector<std::uint8_t>& bytes, int stride = 0) {
  return d.AddView(bytes.data(), bytes.size(), stride);
}

// The JSON is taken as it stands, so a test can write forms the format forbids. The returned index
// is the entry's position in the list, so entries may be appended or edited later, but not removed
// or reordered.
int Acc(gltf::Document& d, const std::string& json) {
  d.accessors.push_back(json);
  return static_cast<int>(d.accessors.size()) - 1;
}

// One node holding one triangle-list primitive with the given attributes
// (JSON members) and no indices, and the given material.
gltf::Document OneMesh(gltf::Document d, const std::string& attributes, int material = -1) {
  // The document is taken by value: the copy receives the mesh, node and scene, and the caller's
  // own stays as it was. The node and scene name index 0, so the document passed in must not hold
  // meshes or nodes yet.
  std::string prim = "{\"attributes\":{" + attributes + "}";
  // A negative index leaves the member out altogether, which is how glTF says that a primitive has
  // no material.
  if (material >= 0) prim += ",\"material\":" + std::to_string(material);
  d.meshes.push_back("{\"primitives\":[" + prim + "}]}");
  d.nodes.push_back("{\"name\":\"m\",\"mesh\":0}");
  d.scenes.push_back("{\"nodes\":[0]}");
  return d;
}

// Gives one member without a comma; callers join several with "," before OneMesh puts the braces
// round them.
std::string Attr(const char* name, int accessor) { return "\"" + std::string(name) + "\":" + std::to_string(accessor); }

// Each helper writes its input into the fixture's temporary folder and loads it from there, so a
// test covers the whole path from file to mesh.
class GltfFormsTest : public AnimTest {
 protected:
  Ref<TMesh> LoadFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return TModel::LoadAnimMesh(dir_.Write(name, bytes));
  }
  // Takes a string because the tests edit JSON as text. It serves for .glb bytes too, since a
  // std::string can hold zero bytes.
  Ref<TMesh> LoadText(const std::string& name, const std::string& text) {
    return TModel::LoadAnimMesh(dir_.Write(name, text));
  }
  // The error text of a load that must fail ("" when it loads).
  std::string Error(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // Only std::runtime_error becomes text. An exception of another type leaves this function and
    // fails the test, so a refusal must also be of the right kind.
    try {
      LoadFile(name, bytes);
      return "";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }
};

// Only the first want.size() values are compared; a longer array passes. The size check must be an
// ASSERT because the loop indexes got, but it returns from this helper alone and the calling test
// goes on.
void ExpectCoords(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
  ASSERT_GE(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << what << " [" << i << "]";
}

TEST_F(GltfFormsTest, AccessorFormsDecodeByTheFormatsRules) {
  // A case pairs a function that builds the accessors with the values worked out by hand. The
  // function takes the document by reference because its accessors must end up in the one that is
  // written.
  struct Case {
    const char* name;
    // Adds accessors to d and returns the primitive's attributes JSON.
    std::function<std::string(gltf::Document&)> attributes;
    // These equal the numbers in the file after decoding, with no axis swapped or negated, so the
    // test also pins that vert_coords keeps glTF's own coordinates.
    std::vector<float> positions;  // expected vertex coordinates, 3 vertices
    std::vector<float> normals;    // expected normals (empty: not checked)
    std::vector<float> uv0;        // expected set-0 coordinates (empty: not checked)
  };
  // Plain float positions for cases whose point lies in another attribute.
  const auto triangle = [](gltf::Document& d) {
    return d.AddFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true);
  };
  const Case cases[] = {
      {"sparse values over a view (indices 0 and 2, unsigned short)",
       [&](gltf::Document& d) {
         // 36 is nine floats of 4 bytes. The temporary vector lives to the end of this statement,
         // long enough for AddView to read it.
         const int base = d.AddView(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}.data(), 36);
         // The element type here has to match the componentType given for the indices below.
         // Vertices 0 and 2 are replaced and vertex 1 keeps (1, 0, 0) from the base view, so a
         // loader that drops either source fails.
         const int idx = View(d, Bytes<std::uint16_t>({0, 2}));
         const int val = View(d, Bytes<float>({5, 6, 7, -1, -2, -3}));
         return Attr("POSITION", Acc(d, "{\"bufferView\":" + std::to_string(base) +
                                          ",\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"sparse\":{\"count\":2,"
                                          "\"indices\":{\"bufferView\":" + std::to_string(idx) +
                                          ",\"componentType\":5123},\"values\":{\"bufferView\":" + std::to_string(val) + "}}}"));
       },
       {5, 6, 7, 1, 0, 0, -1, -2, -3}, {}, {}},
      {"sparse values over zeros (no buffer view, byte indices with offsets)",
       [&](gltf::Document& d) {
         // The accessor starts at byte 1, so the index read is 1. The leading 9 is a decoy: it
         // lies past the three elements, and a loader that ignored the offset would pick it up.
         const int idx = View(d, Bytes<std::uint8_t>({9, 1}));
         // byteOffset 12 skips the first three floats, which leaves (2, 4, 8) for vertex 1. With
         // the offset ignored, vertex 1 would stay at zero and the comparison would fail.
         const int val = View(d, Bytes<float>({0, 0, 0, 2, 4, 8}));
         return Attr("POSITION", Acc(d, "{\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"sparse\":{\"count\":1,"
                                          "\"indices\":{\"bufferView\":" + std::to_string(idx) +
                                          ",\"byteOffset\":1,\"componentType\":5121},\"values\":{\"bufferView\":" +
                                          std::to_string(val) + ",\"byteOffset\":12}}}"));
       },
       {0, 0, 0, 2, 4, 8, 0, 0, 0}, {}, {}},
      {"normals without a buffer view are zeros, not smoothed",
       [&](gltf::Document& d) {
         // The accessor has no data source, which the format reads as zeros. The case lists nine
         // zeros instead of an empty list so that normals are compared at all; a normal computed
         // from this triangle would have length 1.
         return Attr("POSITION", triangle(d)) + "," +
                Attr("NORMAL", Acc(d, "{\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}"));
       },
       {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"normalised short positions: max(s / 32767, -1)",
       [&](gltf::Document& d) {
         // Stride 8: each element padded to 4-byte alignment.
         const int v = View(d, Bytes<std::int16_t>({32767, -32768, 0, 0, 16384, -16384, 0, 0, 0, 0, 3, 0}), 8);
         // -32768 / 32767 is just below -1 and must be clamped. 16384 / 32767 is 0.500015, far
         // enough from 0.5 for the 1e-6 tolerance to catch a division by 32768. The fourth short
         // of each element is padding that the stride steps over.
         return Attr("POSITION", Acc(d, "{\"bufferView\":" + std::to_string(v) +
                                          ",\"componentType\":5122,\"normalized\":true,\"count\":3,\"type\":\"VEC3\"}"));
       },
       {1, -1, 0, 16384.0f / 32767, -16384.0f / 32767, 0, 0, 0, 3.0f / 32767}, {}, {}},
      {"unsigned byte positions as integers, byte normals and short coordinates normalised",
       [&](gltf::Document& d) {
         // Without "normalized" the bytes are plain integers, so 255 loads as 255.0 and not as 1.
         // The fourth byte of each element is padding.
         const int p = View(d, Bytes<std::uint8_t>({0, 255, 7, 0, 1, 2, 3, 0, 200, 0, 100, 0}), 4);
         // Signed bytes divide by 127: 127 gives 1, -127 gives -1, and -128 gives -1.008, which is
         // clamped to -1.
         const int n = View(d, Bytes<std::int8_t>({127, 0, -127, 0, -128, 64, 0, 0, 0, 0, 127, 0}), 4);
         // Two shorts fill 4 bytes, so these elements need no padding and no stride. 13107 / 65535
         // is exactly 0.2.
         const int t = View(d, Bytes<std::uint16_t>({65535, 0, 32768, 65535, 0, 13107}));
         return Attr("POSITION", Acc(d, "{\"bufferView\":" + std::to_string(p) +
                                          ",\"componentType\":5121,\"count\":3,\"type\":\"VEC3\"}")) + "," +
                Attr("NORMAL", Acc(d, "{\"bufferView\":" + std::to_string(n) +
                                        ",\"componentType\":5120,\"normalized\":true,\"count\":3,\"type\":\"VEC3\"}")) + "," +
                Attr("TEXCOORD_0", Acc(d, "{\"bufferView\":" + std::to_string(t) +
                                            ",\"componentType\":5123,\"normalized\":true,\"count\":3,\"type\":\"VEC2\"}"));
       },
       {0, 255, 7, 1, 2, 3, 200, 0, 100},
       {1, 0, -1, -1, 64.0f / 127, 0, 0, 0, 1},
       {1, 0, 32768.0f / 65535, 1, 0, 0.2f}},
  };
  for (const Case& c : cases) {
    gltf::Document d;
    // This has to finish before OneMesh takes its copy of d, or the copy would lack the accessors
    // that attrs names. Hence the separate statement.
    const std::string attrs = c.attributes(d);
    const gltf::Document doc = OneMesh(d, attrs);
    Ref<TMesh> m;
    // m is declared outside because the macro wraps the statement in a block of its own. A refused
    // file then fails with the name of the case.
    ASSERT_NO_THROW(m = LoadFile("forms.glb", gltf::Glb(doc))) << c.name;
    ASSERT_TRUE(m) << c.name;
    // Surfaces are counted from 1, and the document's single primitive becomes the first.
    const TSurface* s = m->GetSurface(1);
    ASSERT_TRUE(s) << c.name;
    ExpectCoords(s->vert_coords, c.positions, std::string(c.name) + " positions");
    // An empty list means that the case says nothing about this attribute, so it is skipped and
    // not compared with an empty array.
    if (!c.normals.empty()) ExpectCoords(s->vert_norm, c.normals, std::string(c.name) + " normals");
    if (!c.uv0.empty()) ExpectCoords(s->vert_tex_coords0, c.uv0, std::string(c.name) + " coordinates");
    m->FreeEntity();
  }
}

// Each variant changes how the file is packed and leaves the triangle alone, so one list of
// positions serves for them all.
TEST_F(GltfFormsTest, BufferFormsTheFormatAllowsLoad) {
  gltf::Document d;
  const gltf::Document doc = OneMesh(d, Attr("POSITION", d.AddFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)));
  const std::vector<float> want = {0, 0, 0, 1, 0, 0, 0, 1, 0};

  // A second buffer without a URI that nothing uses, in a .gltf.
  std::string spare = gltf::GltfEmbedded(doc);
  const std::size_t buffers = spare.find("\"buffers\":[");
  ASSERT_NE(buffers, std::string::npos);
  // The first ']' after the opening of the array is taken as its end, which holds while nothing
  // inside the array contains that character. The new entry goes just before it, after the
  // existing buffer.
  spare.insert(spare.find(']', buffers), ",{\"byteLength\":16}");
  // The buffer as a data URI of the type application/gltf-buffer.
  std::string typed = gltf::GltfEmbedded(doc);
  const std::size_t data = typed.find("data:application/octet-stream");
  // Stops here if the writer's prefix changes; replace would otherwise throw std::out_of_range on
  // npos.
  ASSERT_NE(data, std::string::npos);
  typed.replace(data, std::strlen("data:application/octet-stream"), "data:application/gltf-buffer");
  // An accessor of an unknown type that nothing uses.
  gltf::Document odd = doc;
  // No attribute names this entry, so the loader must not check the type of accessors it does not
  // use. The refusal test below covers the opposite case, where a primitive uses such an accessor.
  odd.accessors.push_back("{\"componentType\":5126,\"count\":1,\"type\":\"VEC7\"}");

  // Kept in a variable because the string below is built from begin() and end(), which must belong
  // to the same vector.
  const std::vector<std::uint8_t> odd_glb = gltf::Glb(odd);
  // Only the first element spells out its type; the others are bare braces and are converted to
  // it. The unused accessor is tried in both containers, text and binary.
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"spare.gltf", spare}, {"typed.gltf", typed},
                                   {"odd.gltf", gltf::GltfEmbedded(odd)},
                                   {"odd.glb", std::string(odd_glb.begin(), odd_glb.end())}}) {
    Ref<TMesh> m;
    ASSERT_NO_THROW(m = LoadText(name, text)) << name;
    ASSERT_TRUE(m && m->GetSurface(1)) << name;
    ExpectCoords(m->GetSurface(1)->vert_coords, want, name);
    m->FreeEntity();
  }

  // A .glb whose buffer byteLength is 3 bytes short of its padded BIN
  // chunk: a last view of one byte leaves 3 bytes of padding.
  gltf::Document trimmed = doc;
  const std::uint8_t one = 1;
  // Nothing refers to this view; it is there only for its length. The positions take 36 bytes, so
  // with this byte and 3 of padding the buffer has 40, and the shortened length below is 37.
  trimmed.AddView(&one, 1);
  const std::vector<std::uint8_t> glb = gltf::Glb(trimmed);
  std::string bytes(glb.begin(), glb.end());
  // The closing "}]" is part of the search so that it matches the last object of an array, and not
  // some other byteLength with the same digits.
  const std::string full = "\"byteLength\":" + std::to_string(trimmed.bin.size()) + "}]";
  const std::size_t at = bytes.find(full);
  ASSERT_NE(at, std::string::npos);
  std::string shorter = "\"byteLength\":" + std::to_string(trimmed.bin.size() - 3);
  // The 2 stands for the "}]" added back at the end. Spaces make up for lost digits: 40 to 37
  // needs none, 100 to 97 needs one. JSON allows blanks before a brace.
  shorter += std::string(full.size() - 2 - shorter.size(), ' ') + "}]";  // the JSON chunk keeps its length
  // Old and new text have equal length, so the chunk lengths in the .glb header stay true and the
  // BIN chunk does not move.
  bytes.replace(at, full.size(), shorter);
  Ref<TMesh> m;
  ASSERT_NO_THROW(m = LoadFile("trimmed.glb", std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  ASSERT_TRUE(m && m->GetSurface(1));
  ExpectCoords(m->GetSurface(1)->vert_coords, want, "trimmed");
}

// Each case starts from a triangle or a small document and breaks one thing, so that the message
// can be tied to that one cause.
TEST_F(GltfFormsTest, RefusalsNameTheFault) {
  struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>(TempDir&)> file;
    // Every part must occur, in any order. Short parts leave the wording between them free to
    // change, while still tying the message to the right object.
    std::vector<std::string> message;  // parts of the error text
  };
  const auto triangle = []() {
    gltf::Document d;
    return OneMesh(d, Attr("POSITION", d.AddFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)));
  };
  const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // Only the URI differs between the cases that use this; the rest of the document is the plain
  // triangle.
  const auto with_buffer_uri = [&](const std::string& uri) {
    return text(gltf::GltfExternal(triangle(), uri));
  };
  const Case cases[] = {
      {"extras nested 100,000 levels in a 200 KB .glb",
       [&](TempDir&) {
         gltf::Document d = triangle();
         // The brackets balance, so the text is well-formed JSON and depth is the only ground for
         // refusing it. A parser that recursed without a limit would need 100,000 levels of stack.
         d.extra_top_level = "\"extras\":" + std::string(100000, '[') + std::string(100000, ']');
         return gltf::Glb(d);
       },
       {"JSON nested deeper than 128 levels"}},
      {"buffer URI naming the model's folder", [&](TempDir&) { return with_buffer_uri("."); },
       {"buffer URI", "'.'", "not name a regular file"}},
      {"buffer URI naming the root folder", [&](TempDir&) { return with_buffer_uri("/"); },
       {"buffer URI '/'", "not name a regular file"}},
      {"buffer on the network", [&](TempDir&) { return with_buffer_uri("http://example.com/a.bin"); },
       {"http://example.com/a.bin", "on the network"}},
      {"image URI naming a folder",
       [&](TempDir&) {
         gltf::Document d = triangle();
         // The mesh is rewritten to use material 0, which leads through texture 0 to image 0. The
         // image is thus really needed by the model.
         d.meshes[0] = "{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"material\":0}]}";
         d.images.push_back("{\"uri\":\".\"}");
         d.textures.push_back("{\"source\":0}");
         d.materials.push_back("{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}");
         return gltf::Glb(d);
       },
       {"image 0", "URI '.'", "not name a regular file"}},
      {"minVersion above 2.0",
       [&](TempDir&) {
         std::string json = gltf::GltfEmbedded(triangle());
         // 15 is the length of "version":"2.0" with its quotes. The version stays at 2.0, so the
         // refusal can come only from minVersion.
         json.replace(json.find("\"version\":\"2.0\""), 15, "\"version\":\"2.0\",\"minVersion\":\"2.1\"");
         return text(json);
       },
       {"minimum version \"2.1\""}},
      {"sparse index past the elements",
       [&](TempDir&) {
         gltf::Document d = triangle();
         // Three elements have indices 0 to 2, so 3 is the first one out of range and catches a
         // check that is off by one.
         const int idx = View(d, Bytes<std::uint32_t>({3}));
         const int val = View(d, Bytes<float>({1, 1, 1}));
         // Inserting before the last character puts the member inside the accessor's object,
         // because its JSON ends with the closing brace.
         d.accessors[0].insert(d.accessors[0].size() - 1, ",\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":" +
                                                              std::to_string(idx) + ",\"componentType\":5125},\"values\":{\"bufferView\":" +
                                                              std::to_string(val) + "}}");
         return gltf::Glb(d);
       },
       {"accessor 0", "sparse index 3 past the 3 elements"}},
      {"sparse values past their view",
       [&](TempDir&) {
         gltf::Document d = triangle();
         const int idx = View(d, Bytes<std::uint8_t>({0, 1}));
         // Two indices call for two VEC3 values, 24 bytes, and this view has 12. Both indices are
         // in range, so the values alone are at fault.
         const int val = View(d, Bytes<float>({1, 1, 1}));
         d.accessors[0].insert(d.accessors[0].size() - 1, ",\"sparse\":{\"count\":2,\"indices\":{\"bufferView\":" +
                                                              std::to_string(idx) + ",\"componentType\":5121},\"values\":{\"bufferView\":" +
                                                              std::to_string(val) + "}}");
         return gltf::Glb(d);
       },
       {"accessor 0", "sparse values run past the end"}},
      {"a billion elements without a buffer view",
       [&](TempDir&) {
         gltf::Document d = triangle();
         // A billion elements of 12 bytes would be 12 GB, asked for by a file of a few hundred
         // bytes. With no view there is no data length to check the count against, so a limit of
         // its own is needed.
         d.accessors[0] = "{\"componentType\":5126,\"count\":1000000000,\"type\":\"VEC3\"}";
         return gltf::Glb(d);
       },
       {"accessor 0", "expands to more than the 256 MB"}},
      {"integer normals that are not normalised",
       [&](TempDir&) {
         gltf::Document d;
         const int p = d.AddFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true);
         // The values look like sensible normals; what is wrong is that the accessor below lacks
         // "normalized", which glTF requires for integer normals. It is added after the positions
         // and so is accessor 1, as the message must say.
         const int n = View(d, Bytes<std::int8_t>({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}), 4);
         const int a = Acc(d, "{\"bufferView\":" + std::to_string(n) + ",\"componentType\":5120,\"count\":3,\"type\":\"VEC3\"}");
         return gltf::Glb(OneMesh(d, Attr("POSITION", p) + "," + Attr("NORMAL", a)));
       },
       {"accessor 1", "NORMAL", "not normalised"}},
      {"a buffer without a URI that a view uses",
       [&](TempDir&) {
         std::string json = gltf::GltfEmbedded(triangle());
         const std::size_t uri = json.find(",\"uri\":\"data:");
         // ,"uri":" is 8 characters long, so the search for a quote starts inside the value and
         // finds its closing one. The +1 takes that quote too, leaving a buffer with only its
         // byteLength, which view 0 still names.
         json.erase(uri, json.find('"', uri + 8) + 1 - uri);
         return text(json);
       },
       {"buffer view 0 names buffer 0, which has no URI and no data"}},
      {"a used accessor of an unknown type",
       [&](TempDir&) {
         gltf::Document d = triangle();
         // 6 counts the quotes round VEC3. Accessor 0 holds the positions, so the loader cannot
         // pass over it as it does an unused one.
         d.accessors[0].replace(d.accessors[0].find("\"VEC3\""), 6, "\"VEC7\"");
         return gltf::Glb(d);
       },
       {"accessor 0", "unknown element type"}},
      {"a loop of nodes below the scene",
       [&](TempDir&) {
         gltf::Document d = triangle();
         // Nodes 1 and 2 name each other as children. Node 0, the scene's only root, has no
         // children, so a walk down from the scene alone would never meet this loop.
         d.nodes.push_back("{\"children\":[2]}");
         d.nodes.push_back("{\"children\":[1]}");
         return gltf::Glb(d);
       },
       {"loop of nodes"}},
  };
  for (const Case& c : cases) {
    // Every case is written as case.gltf, though many return .glb bytes, so the loader has to tell
    // the two apart by content. If a file loads after all, error is empty and the checks below
    // fail.
    const std::string error = Error("case.gltf", c.file(dir_));
    EXPECT_NE(error.find("Invalid glTF file"), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find("case.gltf"), std::string::npos) << c.name << ": " << error;
    for (const std::string& part : c.message) EXPECT_NE(error.find(part), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(GltfFormsTest, ALongChainIsRefusedInTimeProportionalToItsSize) {
  // 100,000 nodes each the child of the one before: refused at the depth
  // limit. Walking up from every node took 29 s under the sanitizers.
  gltf::Document d;
  for (int i = 0; i < 100000; ++i)
    d.nodes.push_back(i + 1 < 100000 ? "{\"children\":[" + std::to_string(i + 1) + "]}" : "{}");
  d.scenes.push_back("{\"nodes\":[0]}");
  // Processor time, so that a loaded machine does not fail it: about 7 s
  // under the sanitizers, nearly all of it parsing 2 MB of JSON.
  const std::vector<std::uint8_t> glb = gltf::Glb(d);
  // The clock starts once the document is built, so only writing the file and loading it are
  // counted.
  const std::clock_t start = std::clock();
  const std::string error = Error("chain.glb", glb);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_NE(error.find("nested deeper than 256 levels"), std::string::npos) << error;
  // About twice the time noted above, which leaves room for slower machines and still fails at the
  // 29 s of the walk from every node.
  EXPECT_LT(seconds, 15.0);
  std::printf("100,000-node chain refused in %.2f s of processor time\n", seconds);
}

TEST_F(GltfFormsTest, ChainsAtTheDepthLimitLoadAndOneMoreIsRefused) {
  // The root has depth 0, so 257 nodes end at depth 256, the last one allowed, and 258 end at 257.
  // Testing both sides pins the limit exactly.
  for (const int levels : {257, 258}) {
    gltf::Document d;
    for (int i = 0; i < levels; ++i)
      d.nodes.push_back(i + 1 < levels ? "{\"children\":[" + std::to_string(i + 1) + "]}" : "{}");
    d.scenes.push_back("{\"nodes\":[0]}");
    // An empty string stands for a load that succeeded, which is what the shorter chain must give.
    const std::string error = Error("chain.glb", gltf::Glb(d));
    if (levels == 257) {
      EXPECT_EQ(error, "");  // depths 0..256
    } else {
      EXPECT_NE(error.find("nested deeper than 256 levels"), std::string::npos) << error;
    }
  }
}

// --- Materials ---------------------------------------------------------------

// A triangle with coordinates on set 0 and 1 and the given material JSON;
// image 0 is `png`, texture 0 uses it with sampler 0 when one is given.
gltf::Document Textured(const std::string& material, const std::vector<std::uint8_t>& png,
                        const std::string& sampler = "") {
  gltf::Document d;
  const int p = d.AddFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true);
  // Both sets hold the same numbers in separate accessors, so if one of them changes in the loaded
  // mesh, it is clear which.
  const int t0 = d.AddFloats({0, 0, 1, 0, 0, 1}, "VEC2");
  const int t1 = d.AddFloats({0, 0, 1, 0, 0, 1}, "VEC2");
  // The PNG is stored in the document's own buffer, so the tests need no image file beside the
  // model.
  const int img = d.AddView(png.data(), png.size());
  d.images.push_back("{\"bufferView\":" + std::to_string(img) + ",\"mimeType\":\"image/png\"}");
  if (!sampler.empty()) {
    d.samplers.push_back(sampler);
    d.textures.push_back("{\"source\":0,\"sampler\":0}");
  } else {
    d.textures.push_back("{\"source\":0}");
  }
  d.materials.push_back(material);
  // The last argument ties the primitive to material 0, the one just added; without it the
  // material would go unused.
  return OneMesh(d, Attr("POSITION", p) + "," + Attr("TEXCOORD_0", t0) + "," + Attr("TEXCOORD_1", t1), 0);
}

std::vector<std::uint8_t> Png(std::initializer_list<std::array<int, 4>> pixels) {
  // One row with a pixel per list entry, so texel x of a loaded picture can be compared with entry
  // x. Four channels give the file a real alpha channel.
  Image im(static_cast<int>(pixels.size()), 1, 4);
  int x = 0;
  for (const auto& p : pixels) im.Set(x++, 0, p[0], p[1], p[2], p[3]);
  return EncodePng(im);
}

TEST_F(GltfFormsTest, AlphaModesGiveTheBrushAndTextureTheFormatAsks) {
  struct Case {
    const char* name;
    std::string material;
    // For masked textures this is 1 even when the factor is 0.5: the factor is already accounted
    // for in the texels, and applying it again would make the surface translucent.
    float brush_alpha;
    bool masked;                   // texture alpha-tested
    // A case with an empty list skips the masked check as well, since both need a texture.
    std::vector<int> texel_alpha;  // of the texture's pixmap (empty: no texture)
  };
  const std::string tex = "\"baseColorTexture\":{\"index\":0}";
  const Case cases[] = {
      // Opaque ignores alpha: the factor's 0.5 does not make it translucent.
      {"opaque", "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,0.5]}}", 1.0f, false, {}},
      {"blend", "{\"alphaMode\":\"BLEND\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,0.5]}}", 0.5f, false, {}},
      {"mask, factor below the cutoff", "{\"alphaMode\":\"MASK\",\"alphaCutoff\":0.6,\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,0.5]}}",
       0.0f, false, {}},
      {"mask, factor at least the cutoff", "{\"alphaMode\":\"MASK\",\"alphaCutoff\":0.4,\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,0.5]}}",
       1.0f, false, {}},
      // Texels 100, 128, 200, 255 of 255 under the default cutoff 0.5: 128 /
      // 255 = 0.502 passes. A black texel stays opaque (no colour key).
      {"mask, default cutoff", "{\"alphaMode\":\"MASK\",\"pbrMetallicRoughness\":{" + tex + "}}", 1.0f, true,
       {0, 255, 255, 255}},
      // factor 0.5 x texel >= 0.3 needs texel >= 0.6, i.e. 153 of 255.
      {"mask, cutoff 0.3 over factor 0.5",
       "{\"alphaMode\":\"MASK\",\"alphaCutoff\":0.3,\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,0.5]," + tex + "}}",
       1.0f, true, {0, 0, 255, 255}},
  };
  // Every case gets the same picture, but only those whose material contains tex use it. With
  // factor 0.5 and cutoff 0.3, texel 128 gives 0.251 and fails, and 200 gives 0.392 and passes.
  const std::vector<std::uint8_t> png = Png({{{9, 9, 9, 100}}, {{9, 9, 9, 128}}, {{9, 9, 9, 200}}, {{0, 0, 0, 255}}});
  for (const Case& c : cases) {
    Ref<TMesh> m = LoadFile("alpha.glb", gltf::Glb(Textured(c.material, png)));
    ASSERT_TRUE(m && m->GetSurface(1) && m->GetSurface(1)->brush) << c.name;
    const TBrush& b = *m->GetSurface(1)->brush;
    EXPECT_FLOAT_EQ(b.alpha, c.brush_alpha) << c.name;
    if (!c.texel_alpha.empty()) {
      ASSERT_TRUE(b.tex[0] && b.tex[0]->pixmap) << c.name;
      EXPECT_EQ((b.tex[0]->flags & TTexture::kMasked) != 0, c.masked) << c.name;
      const TPixmap& p = *b.tex[0]->pixmap;
      // The loop reads byte x * 4 + 3 as alpha, which is right only for four bytes per pixel with
      // alpha last, so the format is checked first.
      ASSERT_EQ(p.Format(), PF_RGBA8888) << c.name;
      for (int x = 0; x < static_cast<int>(c.texel_alpha.size()); ++x)
        EXPECT_EQ(p.Row(0)[x * 4 + 3], c.texel_alpha[static_cast<std::size_t>(x)]) << c.name << " texel " << x;
    }
    m->FreeEntity();
  }
}

TEST_F(GltfFormsTest, BlendedTexturesTakeAlphaOnlyFromAnAlphaChannel) {
  const std::string material = "{\"alphaMode\":\"BLEND\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}";
  // Three channels make a PNG without alpha. The colours match those of the version with alpha, so
  // the channel is the only difference between the two runs.
  Image rgb(2, 1, 3);
  rgb.Set(0, 0, 10, 10, 10), rgb.Set(1, 0, 250, 250, 250);
  for (const bool with_alpha : {false, true}) {
    const std::vector<std::uint8_t> png = with_alpha ? Png({{{10, 10, 10, 40}}, {{250, 250, 250, 255}}}) : EncodePng(rgb);
    Ref<TMesh> m = LoadFile("blend.glb", gltf::Glb(Textured(material, png)));
    ASSERT_TRUE(m && m->GetSurface(1) && m->GetSurface(1)->brush && m->GetSurface(1)->brush->tex[0]);
    const TTexture& t = *m->GetSurface(1)->brush->tex[0];
    EXPECT_EQ((t.flags & TTexture::kAlpha) != 0, with_alpha);
    ASSERT_TRUE(t.pixmap);
    // Without an alpha channel the dark texel stays opaque (brightness
    // would have made it nearly transparent).
    EXPECT_EQ(t.pixmap->Row(0)[3], with_alpha ? 40 : 255);
    m->FreeEntity();
  }
}

TEST_F(GltfFormsTest, MaterialFlagsAndSamplers) {
  const std::vector<std::uint8_t> png = Png({{{255, 255, 255, 255}}});
  // The outer brace is left open on purpose, so that a case can add further members before it
  // closes the object.
  const std::string tex = "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}";
  struct Case {
    const char* name;
    std::string material, sampler;
    // The check demands that these bits are set and lets others be set too, except for bit 1,
    // which is compared in both directions below.
    int fx;             // brush fx bits expected set
    int flags_set;      // texture flag bits expected set
    int flags_clear;    // texture flag bits expected clear
  };
  const Case cases[] = {
      {"unlit", tex + ",\"extensions\":{\"KHR_materials_unlit\":{}}}", "", 1, TTexture::kMipmapped,
       TTexture::kClampU | TTexture::kClampV},
      {"double sided", tex + ",\"doubleSided\":true}", "", 16, 0, 0},
      {"clamp s only, linear minification", tex + "}", "{\"wrapS\":33071,\"minFilter\":9729}", 0, TTexture::kClampU,
       TTexture::kClampV | TTexture::kMipmapped},
      {"clamp t, mipmapped minification", tex + "}", "{\"wrapT\":33071,\"minFilter\":9987}", 0,
       TTexture::kClampV | TTexture::kMipmapped, TTexture::kClampU},
  };
  for (const Case& c : cases) {
    Ref<TMesh> m = LoadFile("flags.glb", gltf::Glb(Textured(c.material, png, c.sampler)));
    ASSERT_TRUE(m && m->GetSurface(1) && m->GetSurface(1)->brush) << c.name;
    const TBrush& b = *m->GetSurface(1)->brush;
    EXPECT_EQ(b.fx & c.fx, c.fx) << c.name;
    // Bit 1 must also be clear where a case does not expect it; the line above would let a stray
    // one pass, as anything & 0 is 0.
    EXPECT_EQ(b.fx & 1, c.fx & 1) << c.name;
    ASSERT_TRUE(b.tex[0]) << c.name;
    // A case with 0 here, such as the double-sided one, makes this check hold for any flags.
    EXPECT_EQ(b.tex[0]->flags & c.flags_set, c.flags_set) << c.name;
    EXPECT_EQ(b.tex[0]->flags & c.flags_clear, 0) << c.name;
    m->FreeEntity();
  }
}

TEST_F(GltfFormsTest, TextureTransformMovesTheCoordinatesItNames) {
  // offset (0.5, 0.25), rotation pi/2, scale (2, 3): u' = cos r * 2u + sin r
  // * 3v + 0.5, v' = -sin r * 2u + cos r * 3v + 0.25, so (0, 0) -> (0.5,
  // 0.25), (1, 0) -> (0.5, -1.75), (0, 1) -> (3.5, 0.25).
  const std::string transform = "\"KHR_texture_transform\":{\"offset\":[0.5,0.25],\"rotation\":1.5707963267948966,\"scale\":[2,3]";
  const std::vector<float> moved = {0.5f, 0.25f, 0.5f, -1.75f, 3.5f, 0.25f};
  // The coordinates that Textured writes to both sets, expected back unchanged in the set the
  // transform does not name.
  const std::vector<float> kept = {0, 0, 1, 0, 0, 1};
  const std::vector<std::uint8_t> png = Png({{{255, 255, 255, 255}}});
  for (const bool set1 : {false, true}) {
    // The transform string is left open so that texCoord can go inside the extension, where it
    // overrides the texture's own set, here the default 0. The five braces then close the
    // transform, extensions, texture, pbrMetallicRoughness and material.
    const std::string material = "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"extensions\":{" +
                                 transform + (set1 ? ",\"texCoord\":1" : "") + "}}}}}";
    Ref<TMesh> m = LoadFile("transform.glb", gltf::Glb(Textured(material, png)));
    ASSERT_TRUE(m && m->GetSurface(1));
    const TSurface& s = *m->GetSurface(1);
    // Both sets are checked in each run, so a transform applied to the wrong set, or to both, is
    // caught.
    ExpectCoords(s.vert_tex_coords0, set1 ? kept : moved, set1 ? "set 0 (untouched)" : "set 0");
    ExpectCoords(s.vert_tex_coords1, set1 ? moved : kept, set1 ? "set 1" : "set 1 (untouched)");
    ASSERT_TRUE(s.brush && s.brush->tex[0]);
    EXPECT_EQ(s.brush->tex[0]->coords, set1 ? 1 : 0);
    m->FreeEntity();
  }
}

TEST_F(GltfFormsTest, VertexColoursDecodeEachAllowedForm) {
  struct Case {
    const char* name;
    std::function<int(gltf::Document&)> colours;
    // Four values per vertex in every case: a VEC3 colour has no alpha in the file and must load
    // with alpha 1.
    std::vector<float> want;  // RGBA of the three vertices
  };
  const Case cases[] = {
      {"float vec3", [](gltf::Document& d) { return d.AddFloats({1, 0.5f, 0, 0, 1, 0.25f, 0.2f, 0.4f, 0.6f}, "VEC3"); },
       {1, 0.5f, 0, 1, 0, 1, 0.25f, 1, 0.2f, 0.4f, 0.6f, 1}},
      {"normalised unsigned byte vec4 (x / 255)",
       [](gltf::Document& d) {
         // Four bytes per colour are aligned already, so no stride is given. 51 / 255 is 0.2, 102
         // / 255 is 0.4 and 153 / 255 is 0.6.
         const int v = View(d, Bytes<std::uint8_t>({255, 51, 0, 102, 0, 255, 153, 255, 1, 2, 3, 4}));
         return Acc(d, "{\"bufferView\":" + std::to_string(v) + ",\"componentType\":5121,\"normalized\":true,\"count\":3,\"type\":\"VEC4\"}");
       },
       {1, 0.2f, 0, 0.4f, 0, 1, 0.6f, 1, 1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f}},
      {"normalised unsigned short vec3 (x / 65535), stride 8",
       [](gltf::Document& d) {
         // The fourth short of each element is padding. Read as alpha it would give 0, where 1 is
         // expected. The last colour, 1 / 65535 or about 0.000015, still stands clear of the 1e-6
         // tolerance.
         const int v = View(d, Bytes<std::uint16_t>({65535, 13107, 0, 0, 0, 65535, 26214, 0, 1, 2, 3, 0}), 8);
         return Acc(d, "{\"bufferView\":" + std::to_string(v) + ",\"componentType\":5123,\"normalized\":true,\"count\":3,\"type\":\"VEC3\"}");
       },
       {1, 0.2f, 0, 1, 0, 1, 0.4f, 1, 1 / 65535.0f, 2 / 65535.0f, 3 / 65535.0f, 1}},
  };
  for (const Case& c : cases) {
    gltf::Document d;
    const int p = d.AddFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true);
    const int col = c.colours(d);
    Ref<TMesh> m = LoadFile("colours.glb", gltf::Glb(OneMesh(d, Attr("POSITION", p) + "," + Attr("COLOR_0", col))));
    ASSERT_TRUE(m && m->GetSurface(1)) << c.name;
    ExpectCoords(m->GetSurface(1)->vert_col, c.want, c.name);
    // The file has no material, so the loader must supply a brush itself; the fx bit for vertex
    // colours, checked next, has to be on it.
    ASSERT_TRUE(m->GetSurface(1)->brush) << c.name;
    EXPECT_EQ(m->GetSurface(1)->brush->fx & 2, 2) << c.name;
    m->FreeEntity();
  }
}

}  // namespace
}  // namespace kestrel::test
