// The peer's side of tree_peer: the same triangles in an Irrlicht 1.8 mesh,
// and the octree triangle selector built over it.
//
// Irrlicht's headers do not compile as C++20, so they stay in
// irrlicht_tree.cpp, built as C++17; this interface carries only plain
// numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel::bench {

class IrrlichtTreeScene {
 public:
  // One mesh buffer per part: part p has part_vertices[p] vertices (3 floats
  // each, in xyz, part after part) and part_triangles[p] triangles (3 vertex
  // numbers of that part each, in tris, part after part). Every part has
  // fewer than 65,536 vertices. Exits the process when Irrlicht cannot make
  // its null device.
  IrrlichtTreeScene(const float* xyz, const std::uint16_t* tris, const std::size_t* part_vertices,
                    const std::size_t* part_triangles, std::size_t parts);
  ~IrrlichtTreeScene();
  IrrlichtTreeScene(const IrrlichtTreeScene&) = delete;
  IrrlichtTreeScene& operator=(const IrrlichtTreeScene&) = delete;

  // Builds the octree selector over the mesh and drops it again; returns the
  // number of triangles the selector held, so the work cannot be skipped.
  std::size_t BuildOnce();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace kestrel::bench
