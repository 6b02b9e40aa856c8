#include "files/Picture.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "gl/HeadlessSurface.h"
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

// An RGBA colour buffer and a depth buffer of their own to draw into, bound
// while the object lives; the window's framebuffer is bound again after.
class OffscreenTarget {
 public:
  OffscreenTarget(int width, int height) {
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(2, renderbuffers_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[1]);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  ~OffscreenTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(2, renderbuffers_);
    glDeleteFramebuffers(1, &framebuffer_);
  }
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  bool Complete() const { return complete_; }

 private:
  GLuint framebuffer_ = 0;
  GLuint renderbuffers_[2] = {};
  bool complete_ = false;
};

// Whether the current context has framebuffer objects (OpenGL 3.0).
bool CanDrawOffscreen() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0;
  return version && std::sscanf(version, "%d", &major) == 1 && major >= 3;
}

// The textures of a billboard's scene in the current context, one for each
// part, deleted with the object.
class SceneTextures {
 public:
  explicit SceneTextures(const BillboardScene& scene) : names_(scene.parts.size()) {
    glGenTextures(static_cast<GLsizei>(names_.size()), names_.data());
    for (std::size_t p = 0; p < names_.size(); ++p) {
      const BillboardScene::Part& part = scene.parts[p];
      const RgbaPicture& picture = *part.texture;
      glBindTexture(GL_TEXTURE_2D, names_[p]);
      // OpenGL's first row is the bottom one: the rows go in from the last.
      std::vector<std::uint8_t> rows(picture.rgba.size());
      const std::size_t row = 4 * static_cast<std::size_t>(picture.width);
      for (int y = 0; y < picture.height; ++y) {
        std::copy_n(&picture.rgba[row * y], row, &rows[row * (picture.height - 1 - y)]);
      }
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   rows.data());
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      const GLint wrap = part.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
  }
  ~SceneTextures() { glDeleteTextures(static_cast<GLsizei>(names_.size()), names_.data()); }
  SceneTextures(const SceneTextures&) = delete;
  SceneTextures& operator=(const SceneTextures&) = delete;

  GLuint operator[](std::size_t part) const { return names_[part]; }

 private:
  std::vector<GLuint> names_;
};

// The scene drawn into the square kSide pixels a side at column left of the
// current framebuffer, the world turned by turnDegrees about Y and seen
// orthographically along -Z: the square spans across[0] to across[1] in the
// eye's x and low to high in y, and the view holds what lies from depth[0]
// to depth[1] in the eye's z.
void DrawBillboardView(const BillboardScene& scene, const SceneTextures& textures, int left,
                       const double (&across)[2], const double (&depth)[2], double low, double high,
                       double turnDegrees) {
  constexpr int kSide = BillboardPicture::kSide;
  glViewport(left, 0, kSide, kSide);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A margin round the depth, so that no face at the box's ends is clipped.
  const double margin = 0.01 * (depth[1] - depth[0]) + 1e-3;
  glOrtho(across[0], across[1], low, high, -depth[1] - margin, -depth[0] + margin);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotated(turnDegrees, 0.0, 1.0, 0.0);
  for (std::size_t p = 0; p < scene.parts.size(); ++p) {
    const BillboardScene::Part& part = scene.parts[p];
    glBindTexture(GL_TEXTURE_2D, textures[p]);
    glColor3f(part.colour[0], part.colour[1], part.colour[2]);
    // glTF's MASK: opaque where alpha is at least the cutoff, one half.
    if (part.cutOut) {
      glEnable(GL_ALPHA_TEST);
    } else {
      glDisable(GL_ALPHA_TEST);
    }
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(part.indices.size()), GL_UNSIGNED_INT, part.indices.data());
  }
}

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

bool RenderBillboardPicture(const BillboardScene& scene, BillboardPicture& picture, std::string& error) {
  Vec3 low(scene.low[0], scene.low[1], scene.low[2]), high(scene.high[0], scene.high[1], scene.high[2]);
  // A box flat along an axis would leave a view nothing to span: it is
  // widened a little.
  for (double Vec3::*axis : {&Vec3::x, &Vec3::y, &Vec3::z}) {
    if (high.*axis - low.*axis < 1e-3) {
      low.*axis -= 5e-4;
      high.*axis += 5e-4;
    }
  }
  HeadlessSurface surface(1, 1);
  if (!surface.Open()) {
    error = "no OpenGL context: " + surface.Error();
    return false;
  }
  if (!CanDrawOffscreen()) {
    error = "the OpenGL context cannot draw off-screen (it needs OpenGL 3.0)";
    return false;
  }
  constexpr int kSide = BillboardPicture::kSide;
  const int width = 2 * kSide;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * kSide * 4);
  std::vector<float> depth(static_cast<std::size_t>(width) * kSide);
  bool drawn = false;
  {
    OffscreenTarget target(width, kSide);
    if (target.Complete()) {
      const SceneTextures textures(scene);
      glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
      glClearDepth(1.0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glEnable(GL_DEPTH_TEST);
      glEnable(GL_TEXTURE_2D);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      glAlphaFunc(GL_GEQUAL, 0.5f);
      glEnableClientState(GL_VERTEX_ARRAY);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glVertexPointer(3, GL_FLOAT, 0, scene.mesh->positions.data());
      glTexCoordPointer(2, GL_FLOAT, 0, scene.mesh->texcoords.data());
      // Front: seen from +Z, eye coordinates the world's. Side: seen from
      // +X, the world turned a quarter about Y so that eye x is -z and eye
      // z is x.
      DrawBillboardView(scene, textures, 0, {low.x, high.x}, {low.z, high.z}, low.y, high.y, 0.0);
      DrawBillboardView(scene, textures, kSide, {-high.z, -low.z}, {low.x, high.x}, low.y, high.y, -90.0);
      glFinish();
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, width, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      glReadPixels(0, 0, width, kSide, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
      drawn = glGetError() == GL_NO_ERROR;
    }
  }
  if (!drawn) {
    error = "the OpenGL context could not draw the billboard off-screen";
    return false;
  }

  // What the tree covers is what has depth; the rest is transparent, in the
  // tree's average colour, so that filtering at its outline blends towards
  // the tree, not towards black.
  double sum[3] = {};
  std::size_t covered = 0;
  for (std::size_t i = 0; i < depth.size(); ++i) {
    if (depth[i] >= 1.0f) continue;
    for (int c = 0; c < 3; ++c) sum[c] += rgba[4 * i + c];
    ++covered;
  }
  picture.image.width = width;
  picture.image.height = kSide;
  picture.image.rgba.resize(rgba.size());
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t from = static_cast<std::size_t>(y) * width + x;
      std::uint8_t* to = &picture.image.rgba[4 * (static_cast<std::size_t>(kSide - 1 - y) * width + x)];
      const bool tree = depth[from] < 1.0f;
      for (int c = 0; c < 3; ++c) {
        to[c] = tree ? rgba[4 * from + c] : static_cast<std::uint8_t>(covered ? sum[c] / covered : 0.0);
      }
      to[3] = tree ? 255 : 0;
    }
  }
  picture.low = {static_cast<float>(low.x), static_cast<float>(low.y), static_cast<float>(low.z)};
  picture.high = {static_cast<float>(high.x), static_cast<float>(high.y), static_cast<float>(high.z)};
  return true;
}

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
