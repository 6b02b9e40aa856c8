#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/Textures.h"
#include "tree/TreeMesh.h"

// A picture read back from OpenGL: 8-bit RGB, width * 3 bytes a row, the
// bottom row first as glReadPixels gives them.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The tree pane's picture: the pane painted afresh (the tree through the
// pane's camera) and read back before it is presented. False with the reason
// when the pane has nothing to draw on.
bool RenderTreePicture(Picture& picture, std::string& error);

// What a billboard's picture is drawn from: a mesh's triangles in parts,
// each in a colour (as the tree pane shows it) times a texture, and the box
// the picture spans.
struct BillboardScene {
  struct Part {
    std::vector<std::uint32_t> indices;  // three a triangle, into the mesh's vertices
    std::array<float, 3> colour{};
    const RgbaPicture* texture = nullptr;  // its top row first
    bool repeat = false;   // the texture repeats; else it is clamped at its edges
    bool cutOut = false;   // cut away where the texture's alpha is below one half
  };
  const TreeMeshArrays* mesh = nullptr;  // positions and texture coordinates (v up from the bottom row)
  std::vector<Part> parts;
  std::array<float, 3> low{}, high{};
};

// The billboard's picture of scene (see BillboardPicture): its colours as
// they are, unlit, as an importing program shows the materials' colours
// with their textures, so that a viewer shows the billboard in the colours
// of the mesh it stands for. Drawn with an OpenGL context of its own
// (HeadlessSurface), on the calling thread, into a framebuffer; whatever
// context was current on the thread is not current afterwards. False with
// the reason when there is no context or it cannot draw off-screen (OpenGL
// before 3.0).
bool RenderBillboardPicture(const BillboardScene& scene, BillboardPicture& picture, std::string& error);

// Writes picture as an 8-bit RGB PNG (top row first, as PNG stores them).
// False with the reason in error.
bool WritePng(const std::string& path, const Picture& picture, std::string& error);
