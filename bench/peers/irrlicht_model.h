// The peer's side of model_peer: B3D models loaded through Irrlicht 1.8's
// scene manager and posed through its skinned-mesh interface.
//
// Irrlicht's headers do not compile as C++20, so they stay in
// irrlicht_model.cpp, built as C++17; this interface carries only plain
// numbers and names.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel::bench {

class IrrlichtModels {
 public:
  // A null-driver device. Exits the process when Irrlicht cannot make it.
  IrrlichtModels();
  ~IrrlichtModels();
  IrrlichtModels(const IrrlichtModels&) = delete;
  IrrlichtModels& operator=(const IrrlichtModels&) = delete;

  // One load of the file, as getMesh does it (textures included), then the
  // mesh and its textures are taken out of Irrlicht's caches so that the next
  // load reads the file again. Returns the vertex count (0: failed).
  std::size_t Load(const std::string& file);

  // Keeps one load for posing; false when it fails or is not skinned.
  bool Keep(const std::string& file);
  // Poses the kept mesh at `frame` and skins it (animateMesh + skinMesh).
  void Pose(float frame);
  // The kept mesh's frame count and the x + y sum of its posed vertices (z is mirrored between the engines).
  int Frames() const;
  double PositionSum() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace kestrel::bench
