// Writes the seed corpus of the glTF fuzz target: the B3D seeds' kinds of
// model as .glb and .gltf, and hand-written files with the parts a converted
// B3D file never has (STEP and CUBICSPLINE keys, two animations, embedded
// images, matrices, several scene roots).
#include <cstdint>
#include <string>

#include "gltf_writer/gltf_writer.h"

using namespace kestrel;

namespace {

// The texture coordinates repeat x and y, so they run past 1 for quads beyond the first. The
// normal is -z for every vertex.
b3d::Vertex V(float x, float y, float z) {
  b3d::Vertex v;
  v.x = x, v.y = y, v.z = z;
  v.nz = -1;
  v.tex_coords = {x, y};
  return v;
}

// Builds a row of n unit quads along x in one triangle chunk. Neighbours share no vertices: quad q
// owns vertices 4q to 4q + 3, so Quads(3, 0) has 12 vertices and 6 triangles. The influences given
// to Bone() in main are indices into this numbering.
b3d::Mesh Quads(int n, int brush) {
  b3d::Mesh m;
  m.vertex_flags = 3;
  b3d::TriangleChunk t{brush, {}};
  for (int q = 0; q < n; ++q) {
    const float x = static_cast<float>(q);
    // Taken before the four vertices are added, so it is the index of the quad's first corner.
    const int b = static_cast<int>(m.vertices.size());
    for (const b3d::Vertex& v : {V(x, 0, 0), V(x, 1, 0), V(x + 1, 1, 0), V(x + 1, 0, 0)}) m.vertices.push_back(v);
    // With this winding the cross product of the edges from the first corner points to -z, like
    // the normals.
    t.triangles.push_back({b, b + 1, b + 2});
    t.triangles.push_back({b, b + 2, b + 3});
  }
  m.triangle_chunks.push_back(t);
  return m;
}

// Makes a bone with a key on every second frame from 0 up to and including an even last frame:
// frames = 6 gives keys at 0, 2, 4 and 6. The influences are pairs of vertex index and weight.
b3d::Node Bone(const std::string& name, std::vector<b3d::Influence> in, int frames) {
  b3d::Node n;
  n.name = name;
  n.bone = true;
  n.influences = std::move(in);
  b3d::KeyChunk k{7, {}};
  for (int f = 0; f <= frames; f += 2) {
    b3d::Key key;
    key.frame = f;
    key.position = {static_cast<float>(f), 1, 2};
    // Only the second component changes with the frame, from 0 to 0.6 at frame 6, so these
    // quaternions are not of unit length.
    key.rotation = {0.9f, 0.1f * static_cast<float>(f), 0.2f, 0.3f};
    k.keys.push_back(key);
  }
  n.key_chunks.push_back(k);
  n.position = {0, 1, 0};
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];

  b3d::Model skinned;
  skinned.textures = {b3d::Texture{"tex.png"}};
  skinned.brushes = {b3d::Brush{"a", 1, 0.5f, 0, 1, 0, 1, 0, {0}}};
  b3d::Node body;
  body.name = "body";
  body.mesh = Quads(3, 0);
  body.animation = b3d::Animation{0, 6, 30};
  // The weights cover several cases: vertex 0 is split evenly between arm and hand, vertex 4 is
  // shared by all three bones with a sum of only 0.75, and vertices such as 2 and 3 have no bone
  // at all.
  b3d::Node arm = Bone("arm", {{0, 0.5f}, {1, 1}, {4, 0.25f}}, 6);
  // The hand has to be attached before the arm is put into the body's children, because that takes
  // a copy of the arm as it is then.
  arm.children = {Bone("hand", {{0, 0.5f}, {5, 1}, {4, 0.25f}}, 6)};
  body.children = {arm, Bone("leg", {{8, 1}, {9, 0.3f}, {4, 0.25f}}, 6)};
  skinned.roots = {body};
  const gltf::Document d = gltf::FromB3d(skinned);
  gltf::WriteFile(dir + "/skinned.glb", gltf::Glb(d));
  gltf::WriteFile(dir + "/skinned.gltf", gltf::GltfEmbedded(d));

  // STEP, CUBICSPLINE, two animations, an embedded image, a matrix node and
  // two scene roots.
  gltf::Document h;
  const int pos = h.AddFloats({0, 0, 0, 1, 0, 0, 1, 1, 0}, "VEC3", true);
  // Four joint numbers for each of the three vertices, all 0, which means the first entry of the
  // skin's joint list, node 1. The weights below put each vertex fully on its first joint.
  const int j = h.AddUints({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, gltf::kUnsignedByte, "VEC4");
  const int w = h.AddFloats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  // Both animations share these two key times, so each output needs data for two keys: two vectors
  // for STEP, six for CUBICSPLINE.
  const int t = h.AddFloats({0, 0.5f}, "SCALAR", true);
  const int step = h.AddFloats({0, 0, 0, 0, 3, 0}, "VEC3");
  // A cubic key is three vectors: in-tangent, value, out-tangent. Here the value goes from (0, 0,
  // 0) to (1, 1, 1), and only the first key's out-tangent, (1, 0, 0), is not zero.
  const int cubic = h.AddFloats({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}, "VEC3");
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  h.images.push_back("{\"uri\":\"data:image/png;base64," + gltf::Base64(png) + "\"}");
  h.textures.push_back("{\"source\":0}");
  h.materials.push_back("{\"doubleSided\":true,\"alphaMode\":\"BLEND\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"texCoord\":1}}}");
  h.meshes.push_back("{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"JOINTS_0\":" +
                     std::to_string(j) + ",\"WEIGHTS_0\":" + std::to_string(w) + "},\"material\":0}]}");
  // Nodes are referred to by their position in this list, so the order of the next three calls
  // matters: this one has node 1 as its child, the skin and both animations name node 1, and the
  // scene's roots are 0 and 2.
  h.nodes.push_back("{\"name\":\"m\",\"mesh\":0,\"skin\":0,\"children\":[1]}");
  // glTF matrices are stored column by column, so the last four numbers hold the translation (1,
  // 2, 3).
  h.nodes.push_back("{\"name\":\"j\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1]}");
  h.nodes.push_back("{\"name\":\"other\",\"scale\":[2,2,2]}");
  h.skins.push_back("{\"joints\":[1]}");
  h.animations.push_back("{\"samplers\":[{\"input\":" + std::to_string(t) + ",\"output\":" + std::to_string(step) +
                         ",\"interpolation\":\"STEP\"}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}]}");
  h.animations.push_back("{\"samplers\":[{\"input\":" + std::to_string(t) + ",\"output\":" + std::to_string(cubic) +
                         ",\"interpolation\":\"CUBICSPLINE\"}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"scale\"}}]}");
  h.scenes.push_back("{\"nodes\":[0,2]}");
  gltf::WriteFile(dir + "/handmade.glb", gltf::Glb(h));
  gltf::WriteFile(dir + "/handmade.gltf", gltf::GltfEmbedded(h));

  // The forms optimised files use: integer positions and normals, sparse
  // values over a view and over zeros (no buffer view), a texture
  // transform, an unlit masked material and a data URI of the buffer's own
  // media type.
  gltf::Document q;
  // Each vertex takes four 16-bit values, three for the position and one of padding, which gives
  // the stride of 8 bytes. As normalized values, 32767 stands for 1.
  const std::int16_t qpos[] = {0, 0, 0, 0, 32767, 0, 0, 0, 0, -32768, 100, 0};
  const int qp = q.AddView(qpos, sizeof qpos, 8);
  const std::int8_t qnrm[] = {0, 0, 127, 0, 0, 0, 127, 0, 0, 0, -128, 0};
  const int qn = q.AddView(qnrm, sizeof qnrm, 4);
  // One index, element 2; the other three bytes only fill the view up to four, since the sparse
  // count is 1.
  const std::uint8_t sparse_idx[] = {2, 0, 0, 0};
  const int qi = q.AddView(sparse_idx, sizeof sparse_idx);
  const float sparse_val[] = {0.5f, 0.5f, 0.5f};
  const int qv = q.AddView(sparse_val, sizeof sparse_val);
  const std::uint16_t quv[] = {0, 0, 65535, 0, 0, 65535};
  const int qt = q.AddView(quv, sizeof quv);
  const auto n = [](int i) { return std::to_string(i); };
  const std::string sparse = "\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":" + n(qi) +
                             ",\"componentType\":5121},\"values\":{\"bufferView\":" + n(qv) + "}}";
  // The mesh below names its accessors by the literal numbers 0 to 3, so these four must stay in
  // this order.
  q.accessors.push_back("{\"bufferView\":" + n(qp) + ",\"componentType\":5122,\"normalized\":true,\"count\":3,\"type\":\"VEC3\"," + sparse + "}");
  q.accessors.push_back("{\"bufferView\":" + n(qn) + ",\"componentType\":5120,\"normalized\":true,\"count\":3,\"type\":\"VEC3\"}");
  q.accessors.push_back("{\"bufferView\":" + n(qt) + ",\"componentType\":5123,\"normalized\":true,\"count\":3,\"type\":\"VEC2\"}");
  // Without a buffer view the accessor starts out as all zeros, and the sparse part is laid over
  // them.
  q.accessors.push_back("{\"componentType\":5126,\"count\":3,\"type\":\"VEC4\"," + sparse + "}");
  q.images.push_back("{\"uri\":\"data:image/png;base64," + gltf::Base64(png) + "\"}");
  q.samplers.push_back("{\"wrapS\":33071,\"minFilter\":9729}");
  q.textures.push_back("{\"source\":0,\"sampler\":0}");
  q.materials.push_back(
      "{\"alphaMode\":\"MASK\",\"alphaCutoff\":0.3,\"extensions\":{\"KHR_materials_unlit\":{}},\"pbrMetallicRoughness\":{"
      "\"baseColorTexture\":{\"index\":0,\"extensions\":{\"KHR_texture_transform\":{\"offset\":[0.5,0],\"rotation\":0.3,"
      "\"scale\":[2,2],\"texCoord\":0}}}}}");
  q.meshes.push_back("{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2,\"COLOR_0\":3},\"material\":0}]}");
  q.nodes.push_back("{\"name\":\"q\",\"mesh\":0}");
  q.scenes.push_back("{\"nodes\":[0]}");
  // Core glTF allows only float positions, so the 16-bit ones make the quantization extension
  // required and not merely used.
  q.extra_top_level =
      "\"extensionsUsed\":[\"KHR_mesh_quantization\",\"KHR_texture_transform\",\"KHR_materials_unlit\"],"
      "\"extensionsRequired\":[\"KHR_mesh_quantization\"]";
  gltf::WriteFile(dir + "/optimised.glb", gltf::Glb(q));
  std::string typed = gltf::GltfEmbedded(q);
  const std::string octet = "data:application/octet-stream";
  // Only the first match is replaced. The image's URI has the type image/png, so it cannot be the
  // one found.
  if (const std::size_t at = typed.find(octet); at != std::string::npos)
    typed.replace(at, octet.size(), "data:application/gltf-buffer");
  gltf::WriteFile(dir + "/optimised.gltf", typed);
  return 0;
}
