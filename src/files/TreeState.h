#pragma once

#include <array>
#include <vector>

#include "model/BranchModel.h"
#include "tree/TreeVariation.h"

// The tree as a document holds it: the branching rule, the stroke, the render
// switches, the variation, the bark and leaf colours and the tree pane's camera. A plain
// value, cheap to copy and compare, taken from the process-wide objects and
// put back into them whole.
struct TreeState {
  using Point = std::array<double, 3>;
  using Rgba = std::array<float, 4>;

  struct Record {
    bool active = true;
    double lengthRatio = 1.0;
    double widthRatio = 1.0;
    std::array<double, 16> rotation{};  // column-major, as Matrix4 holds it
    bool operator==(const Record&) const = default;
  };

  struct Colours {
    Rgba barkAmbient{}, barkDiffuse{}, leafAmbient{}, leafDiffuse{};
    bool operator==(const Colours&) const = default;
  };

  struct Camera {
    Point eye{}, center{}, up{};
    bool operator==(const Camera&) const = default;
  };

  double trunkLength = 0.0;
  double trunkWidth = 0.0;
  std::array<Record, CBranchModel::kRecordCount> records{};
  std::vector<Point> stroke;  // at most CTreeRenderer::kMaxStrokePoints
  bool lighting = true;
  bool polygonMode = true;
  TreeVariation variation;
  Colours colours;
  Camera camera;

  bool operator==(const TreeState&) const = default;
  // Equal in everything but the camera: the same tree, seen from anywhere.
  bool SameTree(const TreeState& other) const;
};

// What the rule, the renderer, the colours and the tree pane's camera hold now.
TreeState CaptureTreeState();

// Puts state into the rule, the renderer, the colours and the tree pane's
// camera, then lets the controller pane and its picking image follow and
// repaints the tree pane (once a CRepaintBatch ends, inside one). The stroke is ended (no guide line) and its next
// step gets the length the rule gives it after that many points, so that it
// grows on as a stroke of the same points drawn with this rule does. Each
// record's `selected` mark and the renderer's `enabled` switch are left as
// they are: they belong to the running program, not to the tree.
void ApplyTreeState(const TreeState& state);

// The tree a run starts with: the default rule, no stroke, lit polygon
// rendering, the built-in colours and the default camera.
TreeState DefaultTreeState();
