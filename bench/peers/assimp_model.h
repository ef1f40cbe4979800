// The second peer's side of model_peer: a model read by Assimp 5's importer
// with no post-processing steps (flags 0). Assimp's headers stay in
// assimp_model.cpp; this interface carries only names and numbers.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel::bench {

// One ReadFile of the file (flags 0), the scene freed before returning.
// Returns the vertex count of the scene's meshes (0: failed).
std::size_t AssimpLoad(const std::string& file);

}  // namespace kestrel::bench
