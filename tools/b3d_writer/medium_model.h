// A mid-sized skinned character for benchmarks and tests, written with the
// B3D writer: 840 vertices in rings around 28 bones, 1,008 triangles, one
// influence (weight 1) per vertex, 300 frames of position and rotation keys
// on every bone, and five textures named by absolute paths.
//
// The skeleton is a chain and its branches: an 8-bone spine from the root
// bone, two 5-bone legs hanging from the root bone and two 5-bone arms from
// the seventh spine bone. Each bone carries three rings of ten vertices
// (two bands of nine quads, open at the seam), and the bones' triangles go
// into five surfaces (spine, each leg, each arm), one brush and texture each.
//
// WriteMediumModel writes the five textures as small PNG files (solid
// colours, 16 x 16, stored without compression) and the model into `dir`,
// and returns the model's path. The texture names in the model are the PNGs'
// absolute paths, so the model loads from any working directory. Throws
// std::runtime_error when a file cannot be written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "b3d_writer/b3d_writer.h"

namespace kestrel::b3d {

inline constexpr int kMediumBones = 28;
inline constexpr int kMediumVertices = 840;
inline constexpr int kMediumTriangles = 1008;
inline constexpr int kMediumFrames = 300;
inline constexpr int kMediumTextures = 5;

// The model with the given texture file names (kMediumTextures of them).
Model MediumModel(const std::vector<std::string>& texture_files);
// A PNG of w x h pixels of one RGBA colour (zlib stored blocks, no compression).
std::vector<std::uint8_t> SolidPng(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// dir must exist and be absolute; returns dir + "/medium.b3d".
std::string WriteMediumModel(const std::string& dir);

}  // namespace kestrel::b3d
