// Writes the models the model viewer's framing tests show, and a red texture
// to paint them with, into the folder given:
//
//   make_framing_models FOLDER
//
// child_meshes.b3d: a root node with no geometry of its own and two boxes in
//   child nodes, far from the origin (the root's MeshWidth is -2000000000).
// scaled_root.b3d: one box 100 x 50 x 80 with a corner at the origin, under a
//   root node scaled by 0.02 (2 x 1 x 1.6 in the world, centred off the origin).
// red.bmp: 2 x 2 pixels of pure red, a colour the viewer's text never has, so
//   the test can tell the model's pixels from everything else.
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "b3d_writer/b3d_writer.h"

namespace {

using kestrel::b3d::Mesh;
using kestrel::b3d::Node;

// An axis-aligned box from lo to hi, each face drawn in both windings so it
// shows whichever way the renderer takes as the front.
Mesh Box(std::array<float, 3> lo, std::array<float, 3> hi) {
  Mesh mesh;
  mesh.vertex_flags = 1;
  kestrel::b3d::TriangleChunk tris;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const int first = static_cast<int>(mesh.vertices.size());
      for (int corner = 0; corner < 4; ++corner) {
        std::array<float, 3> p{};
        p[axis] = side ? hi[axis] : lo[axis];
        p[u] = (corner == 1 || corner == 2) ? hi[u] : lo[u];
        p[v] = (corner >= 2) ? hi[v] : lo[v];
        kestrel::b3d::Vertex vertex;
        vertex.x = p[0], vertex.y = p[1], vertex.z = p[2];
        std::array<float, 3> n{};
        n[axis] = side ? 1.0f : -1.0f;
        vertex.nx = n[0], vertex.ny = n[1], vertex.nz = n[2];
        vertex.tex_coords = {corner == 1 || corner == 2 ? 1.0f : 0.0f, corner >= 2 ? 1.0f : 0.0f};
        mesh.vertices.push_back(vertex);
      }
      tris.triangles.push_back({first, first + 1, first + 2});
      tris.triangles.push_back({first, first + 2, first + 3});
      tris.triangles.push_back({first, first + 2, first + 1});
      tris.triangles.push_back({first, first + 3, first + 2});
    }
  }
  mesh.triangle_chunks.push_back(tris);
  return mesh;
}

// A 24-bit BMP of 2 x 2 red pixels: the 54-byte header, then rows of 8 bytes
// (6 of colour, blue first, padded to a multiple of 4).
std::vector<std::uint8_t> RedBmp() {
  std::vector<std::uint8_t> b;
  auto u16 = [&b](std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&u16](std::uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  b.push_back('B');
  b.push_back('M');
  u32(54 + 16);  // file size
  u32(0);
  u32(54);  // pixel data offset
  u32(40);  // info header size
  u32(2);   // width
  u32(2);   // height, bottom-up
  u16(1);   // planes
  u16(24);  // bits per pixel
  u32(0);   // no compression
  u32(16);  // pixel data size
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 2; ++x) {
      b.push_back(0);
      b.push_back(0);
      b.push_back(255);
    }
    b.push_back(0);
    b.push_back(0);
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_framing_models FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    kestrel::b3d::Model child_meshes;
    Node root;
    root.name = "no geometry here";
    Node body;
    body.name = "body";
    body.position = {10, 5, 3};
    body.mesh = Box({-2, -1, -0.75f}, {2, 1, 0.75f});
    Node head;
    head.name = "head";
    head.position = {12.5f, 6.5f, 3};
    head.mesh = Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    root.children = {body, head};
    child_meshes.roots = {root};
    kestrel::b3d::WriteFile(dir + "/child_meshes.b3d", kestrel::b3d::Write(child_meshes));

    kestrel::b3d::Model scaled_root;
    Node door;
    door.name = "scaled by 0.02";
    door.scale = {0.02f, 0.02f, 0.02f};
    door.mesh = Box({0, 0, 0}, {100, 50, 80});
    scaled_root.roots = {door};
    kestrel::b3d::WriteFile(dir + "/scaled_root.b3d", kestrel::b3d::Write(scaled_root));

    kestrel::b3d::WriteFile(dir + "/red.bmp", RedBmp());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_framing_models: %s\n", e.what());
    return 1;
  }
  return 0;
}
