// Writes the seed corpus of the loader fuzz target: small models that use
// every chunk kind and the odd layouts the loader must walk through.
#include <string>

#include "b3d_writer/b3d_writer.h"

using namespace kestrel::b3d;

namespace {

Vertex V(float x, float y, float z) {
  Vertex v;
  v.x = x, v.y = y, v.z = z;
  v.tex_coords = {x, y};
  return v;
}

// Quad q spans x from q to q + 1 and owns vertices 4q to 4q + 3; b is the vertex count before they
// are added, so the indices hold for any n.
Mesh Quads(int n, int brush, int flags) {
  Mesh m;
  m.vertex_flags = flags;
  TriangleChunk t{brush, {}};
  for (int q = 0; q < n; ++q) {
    const float x = static_cast<float>(q);
    const int b = static_cast<int>(m.vertices.size());
    for (Vertex v : {V(x, 0, 0), V(x, 1, 0), V(x + 1, 1, 0), V(x + 1, 0, 0)}) {
      v.nx = 0, v.ny = 0, v.nz = -1;
      v.red = 0.5f;
      m.vertices.push_back(v);
    }
    t.triangles.push_back({b, b + 1, b + 2});
    t.triangles.push_back({b, b + 2, b + 3});
  }
  m.triangle_chunks.push_back(t);
  return m;
}

// Keys run from frame 0 to frames inclusive, so frames = 0 still gives one key. Their rotations
// are not of unit length: the squared length is 0.94 at frame 0 and 1.30 at frame 6.
Node Bone(const std::string& name, std::vector<Influence> in, int frames) {
  Node n;
  n.name = name;
  n.bone = true;
  n.influences = std::move(in);
  KeyChunk k{7, {}};
  for (int f = 0; f <= frames; ++f) {
    Key key;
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

  Model still;
  Node root;
  root.name = "root";
  root.mesh = Quads(2, 0, 3);
  root.mesh->triangle_chunks.push_back({1, {{4, 5, 6}, {4, 6, 7}}});
  still.textures = {Texture{"tex.png", 0x10001}};
  still.brush_texture_count = 2;
  still.brushes = {Brush{"a", 1, 0, 0, 1, 0, 1, 0, {0, -1}}, Brush{"b", 0, 1, 0, 1, 0, 3, 2, {-1, 0}}};
  Node child;
  child.name = "child";
  child.position = {0, 0, 3};
  child.rotation = {0, 0, 1, 0};
  child.mesh = Quads(1, -1, 0);
  // Declares three sets of three coordinates, nine values a vertex, where V stored two.
  child.mesh->tex_coord_sets = 3;
  child.mesh->tex_coord_set_size = 3;
  // The lists take copies, so child must be complete before it goes into root, and root before it
  // goes into still.
  root.children = {child, Node{"empty"}};
  still.roots = {root};
  WriteFile(dir + "/static.b3d", Write(still));

  Model skinned;
  Node body;
  body.name = "body";
  body.mesh = Quads(3, -1, 1);
  body.animation = Animation{0, 6, 30};
  Node arm = Bone("arm", {{0, 0.5f}, {1, 1}, {4, 0.25f}}, 6);
  arm.children = {Bone("hand", {{0, 0.5f}, {5, 1}, {4, 0.25f}}, 6), Bone("empty bone", {}, 0)};
  // Vertex 4 ends up with four equal influences of 0.25: one from arm, one from hand and two from
  // this bone.
  body.children = {arm, Bone("leg", {{8, 1}, {9, 0.3f}, {4, 0.25f}, {4, 0.25f}}, 3)};
  skinned.roots = {body};
  WriteFile(dir + "/skinned.b3d", Write(skinned));

  ChunkWriter odd;
  odd.Header(7);
  odd.Begin("XTRA").Int(1).Int(2).End();
  odd.Begin("NODE").String("n").Floats({0, 0, 0, 1, 1, 1, 1, 0, 0, 0});
  odd.Begin("NODE").String("m").Floats({0, 0, 0, 1, 1, 1, 1, 0, 0, 0});
  // Flags 0 and one set of two coordinates mean five floats a vertex, so these 15 floats are three
  // vertices.
  odd.Begin("MESH").Int(-1).Begin("VRTS").Int(0).Int(1).Int(2).Floats({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1}).End();
  // Brush 5 is named although this stream has no brush chunk. The second End closes the MESH.
  odd.Begin("TRIS").Int(5).Int(0).Int(1).Int(2).End().End();
  // Both NODE chunks are still open here, so the ANIM lands in node m, after its mesh.
  odd.Begin("ANIM").Int(0).Int(2).Float(30).End();
  WriteFile(dir + "/odd.b3d", odd.Finish());
  return 0;
}
