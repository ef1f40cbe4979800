// The peer's side of pick_peer: a level loaded into Irrlicht 1.8 with an
// octree triangle selector, and one ray cast through its collision manager.
//
// Irrlicht's headers do not compile as C++20 (a constructor written with its
// template arguments), so they stay in irrlicht_pick.cpp, built as C++17;
// this interface carries only plain numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel::bench {

class IrrlichtPickLevel {
 public:
  // xyz: 3 floats per vertex; tris: 3 vertex numbers per triangle. Exits the
  // process when Irrlicht cannot make its null device.
  IrrlichtPickLevel(const float* xyz, std::size_t vertices, const std::uint32_t* tris, std::size_t triangles);
  ~IrrlichtPickLevel();
  IrrlichtPickLevel(const IrrlichtPickLevel&) = delete;
  IrrlichtPickLevel& operator=(const IrrlichtPickLevel&) = delete;

  // The nearest point of the level on the segment from (x0, y0, z0) to
  // (x1, y1, z1) into out[3]; false when the segment misses the level.
  bool Pick(float x0, float y0, float z0, float x1, float y1, float z1, float out[3]) const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace kestrel::bench
