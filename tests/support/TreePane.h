#pragma once

// The tree renderer's tests: fresh process-wide objects and a document,
// with the renderer at hand, without a pane or with the tree pane on a
// headless surface.

#include <array>

#include "model/BranchModel.h"
#include "support/HeadlessPane.h"
#include "tree/StrokeGrowth.h"
#include "tree/TreePane.h"
#include "tree/TreeRenderer.h"

// The tree renderer of the test, taken once it is fresh.
class TreeAtHand {
 protected:
  void TakeTree() { renderer = GetTreeRenderer(); }
  // Switches branch handles 0 to 3 on or off.
  static void SetHandles(const std::array<bool, 4>& active) {
    EditTree(change::kRule, [&](TreeState& tree) {
      for (int k = 0; k < CBranchModel::kHandleCount; ++k) tree.rule.Handle(k).active = active[k];
    });
  }

  CTreeRenderer* renderer = nullptr;
};

// Fresh process-wide objects, the renderer and the rule at hand; no pane.
class TreeFixture : public FreshSingletonsFixture, protected TreeAtHand {
 protected:
  void SetUp() override {
    FreshSingletonsFixture::SetUp();
    TakeTree();
  }
};

// The same with the tree pane on a headless surface of width x height,
// painted as the tree view paints it.
class TreePaneFixture : public PaneFixture, protected TreeAtHand {
 protected:
  explicit TreePaneFixture(int width = 64, int height = 64)
      : PaneFixture(&CSceneWindows::treeWindow, [] { PaintTreePane(); }, width, height) {}
  void SetUp() override {
    PaneFixture::SetUp();
    TakeTree();
  }
  static CGLWindow& TreeWindow() { return GetSceneWindows()->treeWindow; }
};
