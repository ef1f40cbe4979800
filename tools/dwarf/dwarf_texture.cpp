// Paints the dwarf's texture atlas: flat base colours with hand-made detail
// (beard strands, woven cloth with a gold hem, stitched leather, brushed steel
// with rivets, horn rings), all from deterministic value noise.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dwarf_atlas.h"
#include "dwarf_model.h"

namespace kestrel::dwarf {

namespace {

struct Rgb {
  float r, g, b;
};

Rgb operator*(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb Mix(Rgb a, Rgb b, float t) { return a * (1 - t) + b * t; }

std::uint32_t Hash(int x, int y, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Value noise in 0..1 on a lattice of the given cell size (in pixels),
// smoothly interpolated.
float Noise(float x, float y, float cell, int seed) {
  const float fx = x / cell, fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
  auto at = [&](int dx, int dy) {
    return static_cast<float>(Hash(ix + dx, iy + dy, seed) & 0xffff) / 65535.0f;
  };
  const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const float a = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
  const float b = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
  return a + (b - a) * sy;
}

float Grain(int x, int y, int seed) {
  return static_cast<float>(Hash(x, y, seed) & 0xff) / 255.0f - 0.5f;
}

float SmoothStep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// One material at pixel (x, y) of its cell; s and t are 0..1 over the used
// inner part (they run a little past it at the border).
Rgb Paint(Material m, int x, int y, float s, float t) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  switch (m) {
    case Material::Skin: {
      const Rgb base{226, 168, 134};
      const float blotch = Noise(fx, fy, 9, 1) - 0.5f;
      return base * (1.0f + 0.06f * blotch + 0.03f * Grain(x, y, 2)) + Rgb{8, -4, -4} * blotch;
    }
    case Material::Nose: {
      const Rgb base{222, 140, 118};
      return base * (1.0f + 0.05f * (Noise(fx, fy, 6, 3) - 0.5f) + 0.02f * Grain(x, y, 4));
    }
    case Material::Lip:
      return Rgb{170, 86, 78} * (1.0f + 0.04f * Grain(x, y, 5));
    case Material::Beard: {
      // Strands run along t: noise stretched 12 times along them.
      const Rgb base{178, 84, 34};
      const float strands = Noise(fx * 1.0f, fy / 12.0f, 1.5f, 6);
      const float locks = Noise(fx, fy / 6.0f, 7, 7);
      float shade = 0.62f + 0.45f * strands + 0.18f * (locks - 0.5f);
      shade += 0.05f * Grain(x, y, 8);
      Rgb c = base * shade;
      // Sun-bleached tips on the brightest strands.
      if (strands > 0.78f) c = Mix(c, Rgb{232, 150, 80}, (strands - 0.78f) * 2.5f);
      return c;
    }
    case Material::Eye:
      return Rgb{28, 20, 16} * (1.0f + 0.2f * Grain(x, y, 9));
    case Material::Tunic:
    case Material::TunicInside: {
      const bool inside = m == Material::TunicInside;
      const Rgb base = inside ? Rgb{70, 22, 20} : Rgb{156, 36, 30};
      // A 2-pixel weave, and a little unevenness of the dye.
      const float weave = ((x / 2 + y / 2) % 2 == 0) ? 0.04f : -0.04f;
      Rgb c = base * (1.0f + weave + 0.08f * (Noise(fx, fy, 11, 10) - 0.5f) + 0.03f * Grain(x, y, 11));
      if (!inside && t > 0.84f) {
        // The gold hem with a dark zigzag through it.
        const Rgb gold{214, 166, 58};
        const float zig = std::fabs(std::fmod(s * 16.0f, 2.0f) - 1.0f);  // 0..1 triangle wave
        const float line = std::fabs((t - 0.84f) / 0.16f - (0.25f + 0.5f * zig));
        c = gold * (1.0f + 0.05f * Grain(x, y, 12));
        if (line < 0.1f) c = Rgb{90, 30, 20};
        if (t < 0.86f) c = Rgb{110, 70, 24};  // a thin seam above the hem
      }
      return c;
    }
    case Material::Belt: {
      const Rgb base{78, 46, 24};
      Rgb c = base * (1.0f + 0.12f * (Noise(fx, fy, 5, 13) - 0.5f) + 0.04f * Grain(x, y, 14));
      // Stitching along both edges: short light dashes.
      const bool stitch_row = std::fabs(t - 0.12f) < 0.03f || std::fabs(t - 0.88f) < 0.03f;
      if (stitch_row && (x % 4) < 2) c = Rgb{170, 136, 92};
      return c;
    }
    case Material::Buckle: {
      const Rgb gold{222, 178, 64};
      const float edge = std::min(std::min(s, 1 - s), std::min(t, 1 - t));
      Rgb c = gold * (0.9f + 0.25f * edge + 0.05f * Grain(x, y, 15));
      if (edge < 0.08f) c = Rgb{120, 84, 26};                  // rim
      if (std::fabs(s - 0.5f) < 0.06f && edge > 0.08f) c = Rgb{150, 110, 36};  // tongue
      return c;
    }
    case Material::Trousers: {
      const Rgb base{92, 74, 56};
      Rgb c = base * (1.0f + 0.08f * (Noise(fx, fy, 8, 16) - 0.5f) + 0.04f * Grain(x, y, 17));
      if (x % 14 == 0) c = c * 0.85f;  // seams down the legs
      return c;
    }
    case Material::Boots: {
      const Rgb base{66, 40, 22};
      Rgb c = base * (1.0f + 0.16f * (Noise(fx, fy, 4, 18) - 0.5f) + 0.05f * Grain(x, y, 19));
      if (t > 0.86f) c = Rgb{34, 24, 18} * (1.0f + 0.1f * Grain(x, y, 20));  // sole
      if (t < 0.1f) c = c * 1.25f;                                              // worn cuff edge
      return c;
    }
    case Material::Bracer: {
      const Rgb base{118, 76, 38};
      Rgb c = base * (1.0f + 0.12f * (Noise(fx, fy, 5, 21) - 0.5f) + 0.04f * Grain(x, y, 22));
      // Criss-cross lacing.
      const float a = std::fmod(s * 6.0f + t * 3.0f, 1.0f);
      const float b = std::fmod(s * 6.0f - t * 3.0f + 10.0f, 1.0f);
      if (a < 0.08f || b < 0.08f) c = Rgb{60, 38, 20};
      if (t > 0.9f || t < 0.1f) c = c * 0.8f;
      return c;
    }
    case Material::Steel: {
      // Brushed steel: streaks along s, darker towards the rim (t = 1).
      const Rgb base{176, 180, 190};
      const float streak = Noise(fx / 10.0f, fy, 1.0f, 23);
      Rgb c = base * (0.86f + 0.18f * streak + 0.03f * Grain(x, y, 24));
      c = c * (1.0f - 0.18f * SmoothStep(0.4f, 1.0f, t));
      // A raised ridge from front to back.
      if (std::fabs(s - 0.25f) < 0.025f || std::fabs(s - 0.75f) < 0.025f) c = c * 1.2f;
      return c;
    }
    case Material::Bronze: {
      const Rgb base{184, 124, 52};
      Rgb c = base * (0.9f + 0.2f * Noise(fx, fy, 6, 25) + 0.04f * Grain(x, y, 26));
      // Rivets: bright dots with a dark edge every eighth of the way round.
      const float cs = std::fmod(s * 12.0f, 1.0f) - 0.5f, ct = t - 0.5f;
      const float r = std::sqrt(cs * cs * 0.25f + ct * ct);
      if (r < 0.16f) c = Rgb{240, 206, 130} * (1.0f - r * 2.0f);
      else if (r < 0.2f) c = Rgb{90, 56, 22};
      return c;
    }
    case Material::Horn: {
      const Rgb base{234, 222, 194};
      // Growth rings across the horn, darker towards the base (t = 0 at the tip).
      const float rings = 0.5f + 0.5f * std::sin(t * 38.0f + 2.0f * Noise(fx, fy, 8, 27));
      Rgb c = base * (0.9f + 0.08f * rings + 0.03f * Grain(x, y, 28));
      c = Mix(c, Rgb{150, 128, 96}, 0.45f * SmoothStep(0.5f, 1.0f, t));
      return c;
    }
    case Material::Spare:
      break;
  }
  return Rgb{255, 0, 255};
}

std::uint8_t Channel(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

Image PaintTexture() {
  Image img;
  img.width = kAtlasSize;
  img.height = kAtlasSize;
  img.rgba.resize(static_cast<std::size_t>(kAtlasSize) * kAtlasSize * 4);
  const float used = static_cast<float>(kCell - 2 * kInset);
  for (int y = 0; y < kAtlasSize; ++y) {
    for (int x = 0; x < kAtlasSize; ++x) {
      const auto m = static_cast<Material>((y / kCell) * kCellsPerRow + x / kCell);
      const int cx = x % kCell, cy = y % kCell;
      const float s = (static_cast<float>(cx - kInset) + 0.5f) / used;
      const float t = (static_cast<float>(cy - kInset) + 0.5f) / used;
      const Rgb c = Paint(m, x, y, std::clamp(s, 0.0f, 1.0f), std::clamp(t, 0.0f, 1.0f));
      std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * kAtlasSize + x) * 4];
      p[0] = Channel(c.r);
      p[1] = Channel(c.g);
      p[2] = Channel(c.b);
      p[3] = 255;
    }
  }
  return img;
}

}  // namespace kestrel::dwarf
