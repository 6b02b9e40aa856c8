#pragma once

// Panes without a window: a pane's CGLWindow on a headless EGL surface and
// what it shows, read back.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "gl/GLWindow.h"
#include "gl/HeadlessSurface.h"
#include "gl/SceneWindows.h"
#include "support/FreshSingletons.h"

// Creates window on surface, as a view does when it is created, and gives it
// the surface's size, as the view's first size notification does.
inline ::testing::AssertionResult CreateOnSurface(CGLWindow& window, HeadlessSurface& surface) {
  if (!window.Create(&surface)) {
    return ::testing::AssertionFailure() << "no headless OpenGL context: " << surface.Error();
  }
  int width = 0, height = 0;
  surface.GetClientSize(width, height);
  window.Resize(width, height);
  return ::testing::AssertionSuccess();
}

// A new client size for the surface and its window, as a view resize gives.
inline void ResizeSurface(CGLWindow& window, HeadlessSurface& surface, int width, int height) {
  ASSERT_TRUE(surface.SetSize(width, height)) << surface.Error();
  window.Resize(width, height);
}

// What a window shows: cell (x, y), row 0 at the bottom, as OpenGL reads it.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<RgbaCell> cells;
  const RgbaCell& At(int x, int y) const { return cells[x + static_cast<std::size_t>(y) * width]; }
};

// Reads back the whole client area of window, which must be attached to a
// surface; leaves no context current, as a scene does.
inline Picture ReadBack(CGLWindow& window) {
  Picture picture;
  window.window->GetClientSize(picture.width, picture.height);
  picture.cells.resize(static_cast<std::size_t>(picture.width) * picture.height);
  EXPECT_TRUE(window.MakeCurrent());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE, picture.cells.data());
  window.window->ReleaseCurrent();
  return picture;
}

// One pane of CSceneWindows (its treeWindow or controllerWindow) on a
// headless surface of its own: Open attaches and sizes the pane's window as
// its view does and makes the surface's repaint run paint, as the view's
// paint handler does; Close takes the mouse capture away and releases the
// window, as the view's destruction does.
class HeadlessPane {
 public:
  HeadlessPane(CGLWindow CSceneWindows::*pane, std::function<void()> paint, int width, int height)
      : surface(width, height), pane_(pane), paint_(std::move(paint)) {}

  ::testing::AssertionResult Open() {
    surface.onPaint = paint_;
    return CreateOnSurface(Window(), surface);
  }
  void Close() {
    HeadlessSurface::LoseCapture();
    Window().Destroy();
  }
  CGLWindow& Window() const { return GetSceneWindows()->*pane_; }
  Picture Shown() const { return ReadBack(Window()); }

  HeadlessSurface surface;

 private:
  CGLWindow CSceneWindows::*pane_;
  std::function<void()> paint_;
};

// A test with fresh process-wide objects and one pane on a headless surface,
// opened before the test and closed after it.
class PaneFixture : public FreshSingletonsFixture {
 protected:
  PaneFixture(CGLWindow CSceneWindows::*which, std::function<void()> paint, int width, int height)
      : pane(which, std::move(paint), width, height) {}
  void SetUp() override {
    FreshSingletonsFixture::SetUp();
    ASSERT_TRUE(pane.Open());
  }
  void TearDown() override {
    pane.Close();
    FreshSingletonsFixture::TearDown();
  }

  HeadlessPane pane;
};
