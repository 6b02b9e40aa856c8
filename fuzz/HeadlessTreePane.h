#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "gl/HeadlessSurface.h"
#include "gl/SceneWindows.h"
#include "tree/TreePane.h"

// Gives the tree pane's window a small headless surface whose repaint draws
// the tree, as the desktop program's tree view does, whenever drawTree says
// so. Ends the process, naming target, when there is no OpenGL context.
inline void OpenHeadlessTreePane(const char* target, std::function<bool()> drawTree = [] { return true; }) {
  constexpr int kPaneSize = 64;
  static HeadlessSurface surface(kPaneSize, kPaneSize);
  CGLWindow& window = GetSceneWindows()->treeWindow;
  if (!window.Create(&surface)) {
    std::fprintf(stderr, "%s: no headless OpenGL context: %s\n", target, surface.Error().c_str());
    std::abort();
  }
  window.Resize(kPaneSize, kPaneSize);
  surface.onPaint = [drawTree = std::move(drawTree)] {
    if (drawTree()) PaintTreePane();
  };
}
