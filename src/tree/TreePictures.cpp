#include "tree/TreePictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

// A number in [0, 1) from a pixel's place, for grain that repeats with the
// picture.
double Grain(int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return (h & 0xFFFF) / 65536.0;
}

std::uint8_t Byte(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

void Put(RgbaPicture& image, int x, int y, double r, double g, double b, double a) {
  std::uint8_t* p = &image.rgba[4 * (static_cast<std::size_t>(y) * image.width + x)];
  p[0] = Byte(r);
  p[1] = Byte(g);
  p[2] = Byte(b);
  p[3] = Byte(a);
}

// The light of the bark's furrows and ridges at (u, v) of its picture, 0 to
// 0.34: whole numbers of waves across and along, so that the picture tiles.
// The furrows wander as they run along the branch.
double BarkRelief(double u, double v) {
  const double wander = 0.02 * std::sin(kTau * 2.0 * v) + 0.012 * std::sin(kTau * (5.0 * v + u));
  const double furrow = 0.5 + 0.5 * std::sin(kTau * (6.0 * (u + wander)));
  const double ridges = 0.5 + 0.5 * std::sin(kTau * (13.0 * u + 3.0 * v));
  return 0.28 * std::pow(furrow, 0.6) + 0.06 * ridges;
}

// The height of the relief's light over its dark, in widths of the picture.
constexpr double kBarkDepth = 0.04;

}  // namespace

RgbaPicture DefaultBarkTexture(int side) {
  RgbaPicture image{side, side, std::vector<std::uint8_t>(4 * static_cast<std::size_t>(side) * side)};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double u = (x + 0.5) / side, v = (y + 0.5) / side;
      const double light = 0.58 + BarkRelief(u, v) + 0.08 * Grain(x, y);
      Put(image, x, y, light, 0.96 * light, 0.9 * light, 1.0);
    }
  }
  return image;
}

RgbaPicture DefaultBarkNormalMap(int side) {
  RgbaPicture map{side, side, std::vector<std::uint8_t>(4 * static_cast<std::size_t>(side) * side)};
  const double step = 1.0 / side;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double u = (x + 0.5) / side, v = (y + 0.5) / side;
      // The relief's slopes over the picture's width, up the picture being
      // towards the top row (v down).
      const double along = kBarkDepth * (BarkRelief(u + step, v) - BarkRelief(u - step, v)) / (2.0 * step);
      const double up = kBarkDepth * (BarkRelief(u, v - step) - BarkRelief(u, v + step)) / (2.0 * step);
      const double length = std::sqrt(along * along + up * up + 1.0);
      Put(map, x, y, 0.5 - 0.5 * along / length, 0.5 - 0.5 * up / length, 0.5 + 0.5 / length, 1.0);
    }
  }
  return map;
}

RgbaPicture DefaultLeafTexture() {
  constexpr int kSide = 128;
  RgbaPicture image{kSide, kSide, std::vector<std::uint8_t>(4 * kSide * kSide)};
  for (int row = 0; row < kSide; ++row) {
    for (int x = 0; x < kSide; ++x) {
      // t from the stalk (0, bottom row) to the tip (1, top row); s across.
      const double t = 1.0 - (row + 0.5) / kSide;
      const double s = (x + 0.5) / kSide - 0.5;
      // The blade: widest below the middle, pointed at the tip.
      const double blade = t < 0.08 || t > 0.97
                               ? 0.0
                               : 0.44 * std::pow(std::sin(std::numbers::pi * (t - 0.08) / 0.89), 0.75) *
                                     (1.0 - 0.35 * t);
      const bool stalk = t <= 0.1 && std::abs(s) < 0.02;
      const bool inside = std::abs(s) < blade || stalk;
      const double across = blade > 0.0 ? std::abs(s) / blade : 1.0;
      // Veins leave the midrib slanting towards the tip.
      const double vein = 0.5 + 0.5 * std::cos(kTau * (9.0 * (t - 0.6 * std::abs(s))));
      double light = 0.82 + 0.08 * (1.0 - across) - 0.12 * std::pow(vein, 12.0) + 0.04 * Grain(x, row);
      if (std::abs(s) < 0.012 || stalk) light = 0.97;  // the midrib
      // Round the leaf the colour of its edge, fully transparent, so that
      // filtering brings no dark fringe.
      Put(image, x, row, 0.9 * light, light, 0.8 * light, inside ? 1.0 : 0.0);
    }
  }
  return image;
}
