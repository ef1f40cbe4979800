// The collision scenes the benchmarks and the peer comparison drive, as plain
// data: a height-field level, where the movers start, and how they walk. Each
// engine builds its own objects from the same numbers, so their figures stand
// side by side.
//
// Coordinates are the command set's: x right, y up, z forward. The level's
// triangles are listed with their corners in creation order, front (solid)
// side up: clockwise seen from above.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kestrel::bench {

inline float LevelHeight(float x, float z) {
  return 2.0f * std::sin(x * 0.11f) * std::cos(z * 0.07f) + 0.5f * std::sin(x * 0.9f + z * 0.4f);
}

// An n by n grid of unit cells, two triangles per cell.
struct LevelGrid {
  int n = 0;
  std::vector<float> xyz;            // 3 per vertex, (n + 1) * (n + 1) vertices
  std::vector<std::uint32_t> tris;   // 3 per triangle, creation order
  std::size_t Triangles() const { return tris.size() / 3; }

  explicit LevelGrid(std::size_t target_triangles) {
    n = static_cast<int>(std::lround(std::sqrt(target_triangles / 2.0)));
    for (int r = 0; r <= n; ++r)
      for (int c = 0; c <= n; ++c) {
        const float x = float(c), z = float(r);
        xyz.insert(xyz.end(), {x, LevelHeight(x, z), z});
      }
    auto at = [this](int r, int c) { return static_cast<std::uint32_t>(r * (n + 1) + c); };
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        tris.insert(tris.end(), {at(r, c), at(r + 1, c), at(r + 1, c + 1)});
        tris.insert(tris.end(), {at(r, c), at(r + 1, c + 1), at(r, c + 1)});
      }
  }
};

// A character walking the level: a heading that wanders, turned back from
// the edges. Deterministic from its seed.
struct Walker {
  float x = 0, z = 0, heading = 0;
  std::uint32_t seed = 0;

  // The horizontal step of the next frame (length `speed`).
  void Step(int level_size, float speed, float& dx, float& dz) {
    seed = seed * 1664525u + 1013904223u;
    heading += (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.2f;
    dx = speed * std::cos(heading);
    dz = speed * std::sin(heading);
    const float margin = 4;
    if ((x + dx < margin && dx < 0) || (x + dx > level_size - margin && dx > 0)) dx = -dx, heading = 3.14159265f - heading;
    if ((z + dz < margin && dz < 0) || (z + dz > level_size - margin && dz > 0)) dz = -dz, heading = -heading;
    x += dx;
    z += dz;
  }
};

// `count` walkers spread over a square of the given size, from one seed.
inline std::vector<Walker> MakeWalkers(int count, float size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(4, size - 4), turn(0, 6.2831853f);
  std::vector<Walker> w(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = {pos(rng), pos(rng), turn(rng), static_cast<std::uint32_t>(i * 7919 + 1)};
  return w;
}

// The first scene: characters (ellipsoids 0.5 wide, 1 high) walking with
// gravity over a 100,000-triangle level.
struct LevelWalkScene {
  static constexpr int kCharacters = 100;
  static constexpr float kRadiusX = 0.5f, kRadiusY = 1.0f;
  static constexpr float kSpeed = 0.1f, kGravity = 0.1f;
  static constexpr std::size_t kTriangles = 100000;
};

}  // namespace kestrel::bench
