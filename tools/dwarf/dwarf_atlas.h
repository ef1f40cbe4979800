// The dwarf's texture atlas: a 256 x 256 image cut into a 4 x 4 grid of
// 64-pixel cells, one material per cell. Shapes map their texture
// coordinates into the inner 56 pixels of a cell, so mipmaps down to 32 x 32
// never blend a neighbour's colour in.
//
// Inside a cell, s runs left to right and t top to bottom, both 0 to 1. Tubes
// map their length onto t with the bottom end (or the far end of a limb) at
// t = 1, so bands painted near t = 1 land on a hem, a cuff or a sole.
#pragma once

namespace kestrel::dwarf {

enum class Material : int {
  Skin, Nose, Beard, Eye,
  Tunic, TunicInside, Belt, Buckle,
  Trousers, Boots, Bracer, Steel,
  Bronze, Horn, Lip, Spare,
};

constexpr int kAtlasSize = 256;
constexpr int kCell = 64;
constexpr int kCellsPerRow = 4;
constexpr int kInset = 4;  // pixels left free around the used part of a cell

inline int CellX(Material m) { return (static_cast<int>(m) % kCellsPerRow) * kCell; }
inline int CellY(Material m) { return (static_cast<int>(m) / kCellsPerRow) * kCell; }

// Texture coordinates (0 to 1 over the atlas) of cell point (s, t).
inline float AtlasU(Material m, float s) {
  return (static_cast<float>(CellX(m) + kInset) + s * static_cast<float>(kCell - 2 * kInset)) /
         static_cast<float>(kAtlasSize);
}
inline float AtlasV(Material m, float t) {
  return (static_cast<float>(CellY(m) + kInset) + t * static_cast<float>(kCell - 2 * kInset)) /
         static_cast<float>(kAtlasSize);
}

}  // namespace kestrel::dwarf
