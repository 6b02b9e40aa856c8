#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The pictures an export puts on the tree: a bark texture that tiles, and a
// leaf with transparency round it, either Dendrix's own (made here, by
// code) or the user's PNG files.

// An 8-bit RGBA picture, the top row first.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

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

// Dendrix's own bark: light grey furrows running along the branch, with
// fine grain, that tile seamlessly in both directions (the bark's texture
// coordinates run round and along each branch), side x side pixels (the
// furrows the same at any size, the grain a pixel fine). Light, so that the
// bark colour tinting it shows.
constexpr int kMinOwnTextureSide = 256, kMaxOwnTextureSide = 2048;
RgbaPicture DefaultBarkTexture(int side = kMinOwnTextureSide);
// The normal map of Dendrix's own bark at the same size: the relief of its
// furrows and ridges (the light of DefaultBarkTexture, its grain left out),
// as tangent-space normals as glTF reads them (red along u, green up the
// picture, blue out of the bark), tiling as the bark does.
RgbaPicture DefaultBarkNormalMap(int side = kMinOwnTextureSide);
// Dendrix's own leaf: a pale leaf standing upright, its stalk at the
// bottom edge's middle and its tip at the top edge's, with a midrib and
// veins, opaque inside and fully transparent round it, 128 x 128.
RgbaPicture DefaultLeafTexture();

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
