// The dwarf's skinned geometry: every shape in one vertex list, with the
// bone influences of every vertex.
#pragma once

#include <vector>

#include "b3d_writer/b3d_writer.h"

namespace kestrel::dwarf {

struct SkinnedMesh {
  b3d::Mesh mesh;                                      // one triangle chunk, brush 0
  std::vector<std::vector<b3d::Influence>> influences;  // per bone, in Skeleton() order
};

SkinnedMesh BuildMesh();

}  // namespace kestrel::dwarf
