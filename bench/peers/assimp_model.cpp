#include "peers/assimp_model.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

namespace kestrel::bench {

std::size_t AssimpLoad(const std::string& file) {
  // A fresh importer each time, as an application loading one file would make.
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file, 0);
  if (!scene) return 0;
  std::size_t vertices = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) vertices += scene->mMeshes[i]->mNumVertices;
  return vertices;
}

}  // namespace kestrel::bench
