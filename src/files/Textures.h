#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "tree/TreePictures.h"

// The pictures an export puts on the tree, a bark texture that tiles and a
// leaf with transparency round it (Dendrix's own, TreePictures, or the
// user's PNG files), as PNG bytes; and the billboard's picture.

// The billboard impostor's picture: the tree drawn with orthographic views
// of the box low..high round it, transparent round the tree, in two square
// halves kSide pixels a side, the top row first. The left half is the front
// (seen from +Z: x from low.x at the left to high.x at the right), the right
// half the side (seen from +X: z from high.z at the left to low.z at the
// right); in both, y from low.y at the bottom to high.y at the top.
struct BillboardPicture {
  static constexpr int kSide = 512;
  RgbaPicture image;  // 2 kSide x kSide
  std::array<float, 3> low{}, high{};
};

// image as PNG bytes. False with the reason in error.
bool EncodePng(const RgbaPicture& image, std::vector<unsigned char>& png, std::string& error);
// The picture in the PNG bytes png, as 8-bit RGBA. False with the reason in
// error.
bool DecodePng(const std::vector<unsigned char>& png, RgbaPicture& image, std::string& error);

// A user's texture: at most this large on a side and in bytes.
constexpr int kMaxTextureSide = 4096;
constexpr std::size_t kMaxTextureBytes = 64u << 20;

// Reads the PNG file at path whole, checking that it is a PNG that decodes,
// of at most kMaxTextureSide pixels a side and kMaxTextureBytes bytes. False
// with the reason (which does not name the file) in error.
bool ReadTextureFile(const std::string& path, std::vector<unsigned char>& png, std::string& error);
