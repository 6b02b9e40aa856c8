#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGLWindow;

// A picture read back from OpenGL: 8-bit RGB, width * 3 bytes a row, the
// bottom row first as glReadPixels gives them.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The tree pane's picture as window shows it: the scene drawn afresh (the
// tree through the pane's camera) and read back before it is presented. False
// with the reason when window has nothing to draw on.
bool RenderTreePicture(CGLWindow& window, Picture& picture, std::string& error);

// Writes picture as an 8-bit RGB PNG (top row first, as PNG stores them).
// False with the reason in error.
bool WritePng(const std::string& path, const Picture& picture, std::string& error);
