#include "files/Picture.h"

#include <GL/gl.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "gl/SceneWindows.h"
#include "tree/TreePane.h"

bool RenderTreePicture(Picture& picture, std::string& error) {
  const CGLWindow& window = GetSceneWindows()->treeWindow;
  if (!window.window) {
    error = "the tree pane has no OpenGL context";
    return false;
  }
  const auto readBack = [&picture] {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    picture.width = viewport[2];
    picture.height = viewport[3];
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, picture.width, picture.height, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
  };
  if (!PaintTreePane(readBack)) {
    error = "the scene could not be finished";
    return false;
  }
  if (picture.rgb.empty()) {
    error = "the tree pane has no area to draw on";
    return false;
  }
  return true;
}

namespace {

// libpng reports errors by a long jump; the message is kept for the caller.
void OnPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The encoding itself; libpng's errors land back here through setjmp.
bool EncodePng(png_structp png, png_infop info, std::FILE* file, const Picture& picture) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = picture.height - 1; y >= 0; --y) {
    png_write_row(png, picture.rgb.data() + static_cast<std::size_t>(y) * picture.width * 3);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Picture& picture, std::string& error) {
  if (picture.width < 1 || picture.height < 1 ||
      picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) {
    error = "the picture has the wrong size";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  std::string pngError = "out of memory";
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool encoded = info && EncodePng(png, info, file, picture);
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Closing flushes the last bytes, so its failure is a failed write too.
  const int closeErrno = std::fclose(file) == 0 ? 0 : errno;
  if (!encoded || closeErrno) {
    error = encoded ? std::strerror(closeErrno) : pngError;
    return false;
  }
  return true;
}
