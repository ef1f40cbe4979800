// Writes the seed corpus of the glTF fuzz target: the B3D seeds' kinds of
// model as .glb and .gltf, and hand-written files with the parts a converted
// B3D file never has (STEP and CUBICSPLINE keys, two animations, embedded
// images, matrices, several scene roots).
#include <string>

#include "gltf_writer/gltf_writer.h"

using namespace kestrel;

namespace {

b3d::Vertex V(float x, float y, float z) {
  b3d::Vertex v;
  v.x = x, v.y = y, v.z = z;
  v.nz = -1;
  v.tex_coords = {x, y};
  return v;
}

b3d::Mesh Quads(int n, int brush) {
  b3d::Mesh m;
  m.vertex_flags = 3;
  b3d::TriangleChunk t{brush, {}};
  for (int q = 0; q < n; ++q) {
    const float x = static_cast<float>(q);
    const int b = static_cast<int>(m.vertices.size());
    for (const b3d::Vertex& v : {V(x, 0, 0), V(x, 1, 0), V(x + 1, 1, 0), V(x + 1, 0, 0)}) m.vertices.push_back(v);
    t.triangles.push_back({b, b + 1, b + 2});
    t.triangles.push_back({b, b + 2, b + 3});
  }
  m.triangle_chunks.push_back(t);
  return m;
}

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
  b3d::Node arm = Bone("arm", {{0, 0.5f}, {1, 1}, {4, 0.25f}}, 6);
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
  const int j = h.AddUints({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, gltf::kUnsignedByte, "VEC4");
  const int w = h.AddFloats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  const int t = h.AddFloats({0, 0.5f}, "SCALAR", true);
  const int step = h.AddFloats({0, 0, 0, 0, 3, 0}, "VEC3");
  const int cubic = h.AddFloats({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}, "VEC3");
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  h.images.push_back("{\"uri\":\"data:image/png;base64," + gltf::Base64(png) + "\"}");
  h.textures.push_back("{\"source\":0}");
  h.materials.push_back("{\"doubleSided\":true,\"alphaMode\":\"BLEND\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"texCoord\":1}}}");
  h.meshes.push_back("{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"JOINTS_0\":" +
                     std::to_string(j) + ",\"WEIGHTS_0\":" + std::to_string(w) + "},\"material\":0}]}");
  h.nodes.push_back("{\"name\":\"m\",\"mesh\":0,\"skin\":0,\"children\":[1]}");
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
  return 0;
}
