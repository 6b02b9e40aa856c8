#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/Textures.h"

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

// The billboard picture of the tree the tree pane shows now, drawn as the
// pane draws it (its rendering, lighting and colours, without the axes) in
// the pane's OpenGL context, into a framebuffer of the picture's own, so that
// the pane's own picture and size do not matter. Call it on the thread that
// draws the pane, outside a paint. False with the reason when there is no
// tree, no context, or the context cannot draw off-screen (OpenGL before 3.0).
bool RenderBillboardPicture(BillboardPicture& picture, std::string& error);

// Writes picture as an 8-bit RGB PNG (top row first, as PNG stores them).
// False with the reason in error.
bool WritePng(const std::string& path, const Picture& picture, std::string& error);
