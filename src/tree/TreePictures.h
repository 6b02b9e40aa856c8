#pragma once

#include <cstdint>
#include <vector>

// Dendrix's own pictures of bark and leaf, made by code, which the tree
// pane's Smooth view and the exports put on the tree.

// An 8-bit RGBA picture, the top row first.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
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
