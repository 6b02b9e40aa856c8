/*
 * Tests CGLWindow on a headless surface. Each fixture creates the window on a HeadlessSurface in
 * SetUp and destroys it in TearDown. The tests run scenes through BeginScene and EndScene and draw
 * into them with scissored clears. They then check GL state read back with glGet, pixels read back
 * from the surface, the pick buffers, kept frames and repaint bookkeeping. A second fixture saves
 * the window to a BMP file and checks its header and its rows byte by byte.
 */
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/HeadlessPane.h"
#include "support/TempFolder.h"

namespace {

using Matrix = std::array<double, 16>;

// OpenGL keeps its matrices in single precision.
constexpr double kGlFloat = 1e-6;

// Reads the current matrix of the given kind in doubles, in GL's column-major order, so index 12
// to 14 hold the translation; a context must be current.
Matrix CurrentMatrix(GLenum which) {
  Matrix m{};
  glGetDoublev(which, m.data());
  return m;
}

// Returns x, y, width and height, in that order.
std::array<int, 4> CurrentViewport() {
  std::array<int, 4> v{};
  glGetIntegerv(GL_VIEWPORT, v.data());
  return v;
}

// Compares one element at a time, so a failure names the index that differs.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, double tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// The projection of a 45 degree vertical field of view from 0.01 to 1000.
Matrix ExpectedProjection(double aspect) {
  // f is the cotangent of half the 45 degree field of view, about 2.414. The indices are
  // column-major: m[11] is row 3, column 2, and m[14] is row 2, column 3.
  const double f = 1.0 / std::tan(22.5 * M_PI / 180.0);
  const double near = 0.01, far = 1000.0;
  Matrix m{};
  m[0] = f / aspect;
  m[5] = f;
  // With near 0.01 and far 1000 this is 1000.01 / -999.99, about -1.00002, and m[14] comes to
  // about -0.02.
  m[10] = (far + near) / (near - far);
  m[11] = -1.0;
  m[14] = 2.0 * far * near / (near - far);
  return m;
}

// Fills a rectangle of window pixels (row 0 at the bottom) with a colour and a
// depth, as a drawing would leave them.
void Fill(int x, int y, int w, int h, RgbaCell colour, double depth) {
  // The scissor limits glClear to the rectangle, so the clear sets its colour and depth as a drawn
  // shape would.
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, w, h);
  glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
  glClearDepth(depth);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Puts the clear depth back to the far plane, so the window's own clears do not reuse the fill's
  // depth.
  glClearDepth(1.0);
  glDisable(GL_SCISSOR_TEST);
}

// Packs a cell with red in the low byte and alpha in the high byte, the layout ReadPickSample
// reports; red {255, 0, 0, 255} gives 0xFF0000FF.
std::uint32_t Word(RgbaCell c) {
  return c.r | static_cast<std::uint32_t>(c.g) << 8 | static_cast<std::uint32_t>(c.b) << 16 |
         static_cast<std::uint32_t>(c.a) << 24;
}

// The fixture uses a 64 by 48 surface; the ASSERT in SetUp ends the test if the window cannot be
// created on it.
class GLWindowTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  void SetUp() override { ASSERT_TRUE(CreateOnSurface(window, surface)); }
  void TearDown() override { window.Destroy(); }

  RgbaCell ScreenPixel(int x, int y) { return ReadBack(window).At(x, y); }

  // Declared before the window, so the surface is built first and destroyed last.
  HeadlessSurface surface{kWidth, kHeight};
  CGLWindow window;
};

TEST_F(GLWindowTest, FreshWindowSceneLoadsTheDefaultCameraAndProjection) {
  EXPECT_FALSE(window.inScene);
  window.BeginScene();
  EXPECT_TRUE(window.inScene);
  // Looking from (0, 0.8, 2.41) at (0, 0.8, 0) with up +Y is a plain
  // translation of the world by -eye.
  Matrix lookAt{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.8, -2.41, 1};
  ExpectMatrixNear(CurrentMatrix(GL_MODELVIEW_MATRIX), lookAt, kGlFloat);
  ExpectMatrixNear(CurrentMatrix(GL_PROJECTION_MATRIX),
                   ExpectedProjection(double(kWidth) / kHeight), kGlFloat);
  EXPECT_EQ(CurrentViewport(), (std::array<int, 4>{0, 0, kWidth, kHeight}));
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  // Fills with a colour that the clear of the next scene must replace.
  Fill(0, 0, kWidth, kHeight, {200, 100, 50, 255}, 1.0);  // overwritten by the next clear
  EXPECT_TRUE(window.EndScene());
  EXPECT_FALSE(window.inScene);
  // EndScene leaves no context current, so later glGet calls need MakeCurrent or BeginScene first.
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);

  // Both panes clear to black.
  window.BeginScene();
  EXPECT_TRUE(window.EndScene());
  // Reads the centre pixel after the second scene, so only its clear shows.
  const RgbaCell pixel = ScreenPixel(kWidth / 2, kHeight / 2);
  EXPECT_EQ(pixel.r, 0);
  EXPECT_EQ(pixel.g, 0);
  EXPECT_EQ(pixel.b, 0);
}

TEST_F(GLWindowTest, FixedFunctionStateAfterCreate) {
  // Makes the context current, since EndScene or create may leave none current and the glGet
  // queries below read the current context.
  ASSERT_TRUE(window.MakeCurrent());
  const struct {
    GLenum capability;
    bool enabled;
  } capabilities[] = {{GL_DEPTH_TEST, true}, {GL_CULL_FACE, true}, {GL_BLEND, false},
                      {GL_LIGHTING, false},  {GL_LIGHT1, false},   {GL_LIGHT2, false}};
  for (const auto& c : capabilities) {
    // glIsEnabled returns a GLboolean; the comparison with GL_TRUE turns it into a bool for the
    // table.
    EXPECT_EQ(glIsEnabled(c.capability) == GL_TRUE, c.enabled) << "capability " << c.capability;
  }
  const struct {
    GLenum name;
    GLint value;
  } integers[] = {{GL_CULL_FACE_MODE, GL_BACK}, {GL_SHADE_MODEL, GL_SMOOTH},
                  {GL_BLEND_SRC, GL_SRC_ALPHA}, {GL_BLEND_DST, GL_ONE_MINUS_SRC_ALPHA},
                  {GL_UNPACK_ALIGNMENT, 4},     {GL_PACK_ALIGNMENT, 4}};
  for (const auto& i : integers) {
    GLint value = -1;
    glGetIntegerv(i.name, &value);
    EXPECT_EQ(value, i.value) << "state " << i.name;
  }
  // GL_POLYGON_MODE returns two values, one per face, so it needs a two-element array; only the
  // first is checked.
  GLint polygonMode[2] = {};
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  EXPECT_EQ(polygonMode[0], GL_FILL);
  GLint texEnv = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &texEnv);
  EXPECT_EQ(texEnv, GL_MODULATE);

  using Rgba = std::array<float, 4>;
  const auto material = [](GLenum name) {
    Rgba v{};
    glGetMaterialfv(GL_FRONT, name, v.data());
    return v;
  };
  const auto light = [](GLenum lightId, GLenum name) {
    Rgba v{};
    glGetLightfv(lightId, name, v.data());
    return v;
  };
  const struct {
    const char* what;
    Rgba actual;
    Rgba expected;
  } colours[] = {
      {"material specular", material(GL_SPECULAR), {0, 0, 0.05f, 1}},
      {"material diffuse", material(GL_DIFFUSE), {0.8f, 0.8f, 0.8f, 1}},
      {"material ambient", material(GL_AMBIENT), {0.3f, 0.3f, 0.3f, 1}},
      {"light 1 ambient", light(GL_LIGHT1, GL_AMBIENT), {0.2f, 0.2f, 0.2f, 1}},
      {"light 1 diffuse", light(GL_LIGHT1, GL_DIFFUSE), {0.8f, 0.8f, 0.8f, 1}},
      {"light 1 specular", light(GL_LIGHT1, GL_SPECULAR), {0.2f, 0.2f, 0.2f, 1}},
      {"light 2 ambient", light(GL_LIGHT2, GL_AMBIENT), {0.2f, 0.2f, 0.2f, 1}},
      {"light 2 diffuse", light(GL_LIGHT2, GL_DIFFUSE), {0.5f, 0.5f, 0.5f, 1}},
      {"light 2 specular", light(GL_LIGHT2, GL_SPECULAR), {0.3f, 0.3f, 0.3f, 1}},
  };
  // Exact comparison: each value is stored as a float and read back unchanged.
  for (const auto& c : colours) EXPECT_EQ(c.actual, c.expected) << c.what;
  GLfloat shininess = 0;
  glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
  EXPECT_EQ(shininess, 1.5f);
}

TEST_F(GLWindowTest, OneByOneClientAreaHasAspectOneAndSingleCellBuffers) {
  // With a 1 by 1 client area the aspect is 1, so the projection has m[0] equal to m[5].
  ResizeSurface(window, surface, 1, 1);
  EXPECT_EQ(window.depthBuffer.width, 1);
  EXPECT_EQ(window.depthBuffer.height, 1);
  EXPECT_EQ(window.colorBuffer.width, 1);
  EXPECT_EQ(window.colorBuffer.height, 1);
  window.BeginScene();
  ExpectMatrixNear(CurrentMatrix(GL_PROJECTION_MATRIX), ExpectedProjection(1.0), kGlFloat);
  EXPECT_EQ(CurrentViewport(), (std::array<int, 4>{0, 0, 1, 1}));
  window.EndScene();
}

TEST_F(GLWindowTest, EmptyClientAreaChangesNothing) {
  ResizeSurface(window, surface, 30, 20);
  ASSERT_TRUE(window.MakeCurrent());
  const Matrix projection = CurrentMatrix(GL_PROJECTION_MATRIX);
  // The buffer pointers are recorded to detect any reallocation by the ignored resizes.
  const float* depthCells = window.depthBuffer.data.get();
  const RgbaCell* colourCells = window.colorBuffer.data.get();

  // Each size has a width or height of zero or below, and none may touch the viewport, the
  // projection or the readback buffers.
  const struct { int width, height; } sizes[] = {{0, 20}, {30, 0}, {0, 0}, {-5, 20}, {30, -1}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    window.Resize(size.width, size.height);
    EXPECT_EQ(CurrentViewport(), (std::array<int, 4>{0, 0, 30, 20}));
    EXPECT_EQ(CurrentMatrix(GL_PROJECTION_MATRIX), projection);
    EXPECT_EQ(window.depthBuffer.data.get(), depthCells);
    EXPECT_EQ(window.colorBuffer.data.get(), colourCells);
    EXPECT_EQ(window.depthBuffer.width, 30);
    EXPECT_EQ(window.colorBuffer.height, 20);
  }
}

TEST_F(GLWindowTest, PickPassReadsBackWithoutSwappingAndDisarms) {
  const RgbaCell red{255, 0, 0, 255};
  // Arms a picking pass: the next EndScene reads depth and colour into the buffers and does not
  // swap.
  window.PreparePickPass();
  EXPECT_TRUE(window.pickPass);
  window.BeginScene();
  Fill(10, 5, 4, 3, red, 0.25);
  EXPECT_TRUE(window.EndScene());
  EXPECT_FALSE(window.pickPass);
  EXPECT_EQ(surface.swapCount, 0);

  float depth = 0;
  std::uint32_t colour = 0;
  // (0, 0) lies outside the filled rectangle, which covers x 10 to 13 and y 5 to 7, and (11, 6)
  // lies inside it.
  ASSERT_TRUE(window.ReadPickSample(0, 0, &depth, &colour));
  EXPECT_EQ(colour, 0xFFFFFFFFu);  // the background, alpha 255 although cleared with 0
  EXPECT_EQ(depth, 1.0f);
  ASSERT_TRUE(window.ReadPickSample(11, 6, &depth, &colour));
  EXPECT_EQ(colour, Word(red));
  EXPECT_NEAR(depth, 0.25f, 1e-4);

  // The next scene is an ordinary one: cleared black and swapped; the
  // picking image stays in memory.
  window.BeginScene();
  EXPECT_TRUE(window.EndScene());
  // The earlier pick pass left the swap count at 0, so this ordinary scene is the only swap.
  EXPECT_EQ(surface.swapCount, 1);
  EXPECT_EQ(ScreenPixel(0, 0).r, 0);
  ASSERT_TRUE(window.ReadPickSample(11, 6, nullptr, &colour));
  EXPECT_EQ(colour, Word(red));
}

TEST_F(GLWindowTest, RepaintsOwedAreMadeOnceAndSettledByAnyPaint) {
  // Each repaint of the surface draws one scene through the window.
  surface.onPaint = [&] {
    window.BeginScene();
    window.EndScene();
  };
  // Owed many times over, repainted once.
  for (int i = 0; i < 3; ++i) RepaintWhenIdle(window);
  // Three requests collapse into one owed repaint, so the first call paints and the second finds
  // nothing owed.
  EXPECT_TRUE(RepaintIfOwed(window));
  EXPECT_FALSE(RepaintIfOwed(window));
  EXPECT_EQ(surface.repaintCount, 1);

  // A paint made for another reason shows the change too; a picking pass
  // does not.
  RepaintWhenIdle(window);
  window.PreparePickPass();
  window.BeginScene();
  window.EndScene();
  // The picking scene is not shown, so it does not settle the owed repaint.
  EXPECT_TRUE(window.repaintOwed);
  // Paints through the surface, which settles the debt and brings repaintCount to 2.
  RepaintPane(window);
  EXPECT_FALSE(RepaintIfOwed(window));
  EXPECT_EQ(surface.repaintCount, 2);

  // A pane without a window is owed nothing.
  CGLWindow unbound;
  // This window was never created on a surface, so the request leaves nothing owed.
  RepaintWhenIdle(unbound);
  EXPECT_FALSE(RepaintIfOwed(unbound));
}

// A pane that keeps its frames puts the last one back for a paint asked for
// while its paints are held, drawing no scene and owing nothing; a repaint
// for a change, or one without a kept frame of the pane's size, is owed
// instead.
TEST_F(GLWindowTest, AHeldPaintPutsTheLastFrameBack) {
  const RgbaCell red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  // A zero threshold makes every frame slow enough to be kept.
  window.keepFramesFrom = std::chrono::steady_clock::duration::zero();
  window.BeginScene();
  Fill(10, 5, 4, 3, red, 0.25);
  ASSERT_TRUE(window.EndScene());
  EXPECT_FALSE(PaintHeld(window));

  // Paints are held while this object is in scope, to the end of the test.
  const CPaintHold hold(window);
  // What a closing dialog leaves where it covered the pane.
  ASSERT_TRUE(window.MakeCurrent());
  // The blue fill goes straight into the surface, and the context is released as EndScene would
  // leave it.
  Fill(0, 0, kWidth, kHeight, blue, 1.0);
  window.window->ReleaseCurrent();
  const int swaps = surface.swapCount;
  // The held paint swaps once and shows the kept frame: red inside the rectangle, black and not
  // blue at both corners.
  EXPECT_TRUE(PaintHeld(window));
  EXPECT_EQ(surface.swapCount, swaps + 1);
  EXPECT_FALSE(window.repaintOwed);
  const Picture shown = ReadBack(window);
  EXPECT_EQ(shown.At(11, 6).r, 255);
  EXPECT_EQ(shown.At(0, 0).b, 0);
  EXPECT_EQ(shown.At(kWidth - 1, kHeight - 1).b, 0);

  // A change shown meanwhile is owed: the kept frame does not show it.
  RepaintPane(window);
  EXPECT_EQ(surface.swapCount, swaps + 1);
  EXPECT_TRUE(window.repaintOwed);
  window.repaintOwed = false;

  // At 72 by 48 the kept 64 by 48 frame no longer fits, so the held paint swaps nothing and owes a
  // repaint.
  ASSERT_TRUE(surface.SetSize(kWidth + 8, kHeight));
  EXPECT_TRUE(PaintHeld(window));
  EXPECT_EQ(surface.swapCount, swaps + 1);
  EXPECT_TRUE(window.repaintOwed);
}

// Only a frame slower than keepFramesFrom is kept: a faster one lets the
// last kept frame go, which would no longer show the pane.
TEST_F(GLWindowTest, OnlySlowFramesAreKept) {
  window.keepFramesFrom = std::chrono::steady_clock::duration::zero();
  window.BeginScene();
  ASSERT_TRUE(window.EndScene());
  EXPECT_TRUE(window.lastFrame.HasSize(kWidth, kHeight));

  // A frame is kept only when the scene takes longer than keepFramesFrom; this scene is quicker
  // than an hour, so lastFrame is freed.
  window.keepFramesFrom = std::chrono::hours(1);
  window.BeginScene();
  ASSERT_TRUE(window.EndScene());
  EXPECT_FALSE(window.lastFrame.data);
  const CPaintHold hold(window);
  // With no kept frame the held paint still returns true but owes a repaint.
  EXPECT_TRUE(PaintHeld(window));
  EXPECT_TRUE(window.repaintOwed);
}

TEST_F(GLWindowTest, PreparePickPassKeepsFittingBuffersAndRefitsChangedOnes) {
  const float* cells = window.depthBuffer.data.get();
  window.PreparePickPass();
  EXPECT_EQ(window.depthBuffer.data.get(), cells);

  // The surface grew but no size notification came: the pass still reads
  // the whole client area.
  ASSERT_TRUE(surface.SetSize(kWidth + 8, kHeight + 4));
  window.PreparePickPass();
  EXPECT_EQ(window.depthBuffer.width, kWidth + 8);
  EXPECT_EQ(window.colorBuffer.height, kHeight + 4);
  window.BeginScene();
  window.EndScene();
  std::uint32_t colour = 0;
  // (71, 51) is the top-right pixel, which exists only in the refitted buffers.
  EXPECT_TRUE(window.ReadPickSample(kWidth + 7, kHeight + 3, nullptr, &colour));
  EXPECT_EQ(colour, 0xFFFFFFFFu);
}

// A surface whose pixel format has an alpha channel, as some platforms give
// whatever is asked for.
class AlphaSurface : public HeadlessSurface {
 public:
  using HeadlessSurface::HeadlessSurface;
  bool SetPixelFormat(const PixelFormat& format) override {
    PixelFormat withAlpha = format;
    // Forces 8 alpha bits onto whatever format the window asks for.
    withAlpha.alphaBits = 8;
    return HeadlessSurface::SetPixelFormat(withAlpha);
  }
};

TEST(GLWindowAlphaTest, PickPassReadsAlpha255EvenWithAnAlphaChannel) {
  AlphaSurface surface(8, 8);
  CGLWindow window;
  ASSERT_TRUE(CreateOnSurface(window, surface));
  GLint alphaBits = 0;
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  // Not every EGL offers a pbuffer with alpha, so the test is skipped there after freeing the
  // window.
  if (alphaBits == 0) {
    window.Destroy();
    GTEST_SKIP() << "this EGL offers no pbuffer with alpha bits";
  }
  window.PreparePickPass();
  window.BeginScene();
  // Filled with alpha 0; the pick read must still report alpha 255.
  Fill(0, 0, 1, 1, {10, 20, 30, 0}, 0.5);
  window.EndScene();
  std::uint32_t colour = 0;
  ASSERT_TRUE(window.ReadPickSample(0, 0, nullptr, &colour));
  EXPECT_EQ(colour, Word({10, 20, 30, 255}));
  ASSERT_TRUE(window.ReadPickSample(7, 7, nullptr, &colour));
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  // There is no fixture here, so the window is destroyed by hand.
  window.Destroy();
}

TEST_F(GLWindowTest, ReadPickSampleAtTheEdges) {
  const RgbaCell bottomLeft{1, 2, 3, 255}, topRight{4, 5, 6, 255};
  window.PreparePickPass();
  window.BeginScene();
  Fill(0, 0, 1, 1, bottomLeft, 0.5);
  Fill(kWidth - 1, kHeight - 1, 1, 1, topRight, 0.75);
  window.EndScene();

  const struct {
    int x, y;
    bool inside;
    std::uint32_t colour;
    float depth;
  } cases[] = {
      {0, 0, true, Word(bottomLeft), 0.5f},
      {kWidth - 1, kHeight - 1, true, Word(topRight), 0.75f},
      {kWidth - 1, 0, true, 0xFFFFFFFFu, 1.0f},
      {kWidth, 0, false, 0, 0},
      {0, kHeight, false, 0, 0},
      {-1, 0, false, 0, 0},
      {0, -1, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    // Sentinel values show whether a failed read left its outputs untouched.
    float depth = -7.0f;
    std::uint32_t colour = 0xDEADBEEF;
    EXPECT_EQ(window.ReadPickSample(c.x, c.y, &depth, &colour), c.inside);
    if (c.inside) {
      EXPECT_EQ(colour, c.colour);
      EXPECT_NEAR(depth, c.depth, 1e-4);
    } else {
      EXPECT_EQ(colour, 0xDEADBEEF);
      EXPECT_EQ(depth, -7.0f);
    }
  }
  // Either output may be left out.
  EXPECT_TRUE(window.ReadPickSample(0, 0, nullptr, nullptr));

  // After the buffers are freed their sizes read -1 and every sample fails.
  window.FreeReadbackBuffers();
  EXPECT_EQ(window.depthBuffer.width, -1);
  EXPECT_EQ(window.colorBuffer.height, -1);
  EXPECT_FALSE(window.ReadPickSample(0, 0, nullptr, nullptr));
}

TEST_F(GLWindowTest, PickRayAndUnprojectFromTheDefaultCamera) {
  window.BeginScene();
  window.EndScene();
  Vec3 origin, direction;
  // The ray from the centre pixel, (32, 24), starts at the default eye.
  window.PickRay(kWidth / 2, kHeight / 2, origin, direction);
  EXPECT_EQ(origin.x, 0.0);
  EXPECT_EQ(origin.y, 0.8);
  EXPECT_EQ(origin.z, 2.41);
  // Straight ahead to the far plane, 1000 away (as near as single precision
  // matrices can unproject it).
  EXPECT_NEAR(direction.x / direction.Length(), 0.0, kGlFloat);
  EXPECT_NEAR(direction.y / direction.Length(), 0.0, kGlFloat);
  EXPECT_NEAR(direction.z, -1000.0, 5.0);

  // Window rows of PickRay count from the bottom, client rows of
  // UnprojectPoint from the top: row 0 of one is the other's last.
  const double halfHeight = std::tan(22.5 * M_PI / 180.0);
  // Window row 0 maps to the bottom edge of the view, so the ray slopes down by tan 22.5 degrees,
  // about 0.414.
  window.PickRay(kWidth / 2, 0, origin, direction);
  EXPECT_NEAR(direction.y / -direction.z, -halfHeight, kGlFloat);
  Vec3 top;
  // Depth 0 is the near plane, so the point lies 0.01 in front of the eye at z 2.40.
  window.UnprojectPoint({kWidth / 2, 0}, 0.0, top);
  EXPECT_NEAR((top.y - 0.8) / (2.41 - top.z), halfHeight, 1e-4);  // the near plane blurs more
  EXPECT_NEAR(top.z, 2.41 - 0.01, kGlFloat);
}

// Reads size bytes at offset as a little-endian number; at() throws if they run past the end.
// Bytes 0x42 0x4D at offset 0 give 0x4D42.
std::uint32_t Le(const std::string& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes.at(offset + i));
  return value;
}

class SaveBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateOnSurface(window, surface)); }
  void TearDown() override { window.Destroy(); }

  // A 5 pixel wide surface makes each 15-byte row need one byte of padding.
  HeadlessSurface surface{5, 3};
  CGLWindow window;
  TempFolder folder;
  // The path is initialised after folder, since members are built in declaration order.
  const std::string path = (folder / "picture.bmp").string();
};

// Gives each pixel its own colour, and every value fits in a byte; (4, 2) gives (161, 122, 83).
RgbaCell TestColour(int x, int y) {
  return {static_cast<std::uint8_t>(40 * x + 1), static_cast<std::uint8_t>(60 * y + 2),
          static_cast<std::uint8_t>(10 * x + 20 * y + 3), 255};
}

TEST_F(SaveBitmapTest, FiveWideWindowWritesPaddedBottomUpRows) {
  window.BeginScene();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) Fill(x, y, 1, 1, TestColour(x, y), 1.0);
  // The bitmap is saved while the scene is still open, before EndScene swaps.
  ASSERT_TRUE(window.SaveBitmap(path));
  window.EndScene();

  const std::string file = ReadFile(path);
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(file.at(at)); };
  // Five pixels of 3 bytes make 15 bytes, padded to a multiple of 4, so 16; three rows make 48,
  // after the 54-byte header.
  const std::uint32_t rowSize = 16, imageSize = rowSize * 3;
  ASSERT_EQ(file.size(), 54u + imageSize);
  const struct {
    std::size_t offset;
    int size;
    std::uint32_t value;
  } fields[] = {
      {0, 2, 0x4D42}, {2, 4, 54 + imageSize},
      {6, 2, 0},      {8, 2, 0},
      {10, 4, 54},    {14, 4, 40},
      {18, 4, 5},     {22, 4, 3},
      {26, 2, 1},     {28, 2, 24},
      {30, 4, 0},     {34, 4, imageSize},
      {38, 4, 0},     {42, 4, 0},
      {46, 4, 0},     {50, 4, 0},
  };
  // The 14-byte file header and the 40-byte info header: pixels at 54, 5 by 3, one plane, 24 bits,
  // no compression.
  for (const auto& f : fields)
    EXPECT_EQ(Le(file, f.offset, f.size), f.value) << "offset " << f.offset;
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');

  for (int y = 0; y < 3; ++y) {
    // Rows run bottom-up, as GL counts them, so file row y is window row y, with each pixel's
    // bytes in blue, green, red order.
    const std::size_t row = 54 + y * rowSize;
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
      const RgbaCell c = TestColour(x, y);
      EXPECT_EQ(byte(row + 3 * x + 0), c.b);
      EXPECT_EQ(byte(row + 3 * x + 1), c.g);
      EXPECT_EQ(byte(row + 3 * x + 2), c.r);
    }
    EXPECT_EQ(byte(row + 15), 0) << "padding of row " << y;
  }
}

TEST_F(SaveBitmapTest, FailuresAreReported) {
  EXPECT_FALSE(window.SaveBitmap("/nonexistent-dendrix-folder/x.bmp"));
  // Every byte of this device's writes is refused.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_FALSE(window.SaveBitmap("/dev/full"));
  }
  window.Destroy();
  // With the window destroyed there is nothing to read, and no file may be created.
  EXPECT_FALSE(window.SaveBitmap(path));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
