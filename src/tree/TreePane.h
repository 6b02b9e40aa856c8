#pragma once

#include <functional>

#include "geometry/Vec3.h"
#include "model/TreeState.h"

// The tree pane as a whole: its paint and the view of the whole tree. The
// desktop program, the command-line renderer, the benchmarks and the tests
// all paint it through these.

// What moves the tree as the tree pane's motion sees it (CTreeMotion): its
// shape, the eye, and a stroke being drawn.
inline constexpr Changes kMotionChanges = change::kShape | change::kCamera | change::kStrokeGuide;

// The paint of the tree pane: the current document's tree, seen through its
// camera, between BeginScene and EndScene of the tree window of
// CSceneWindows; while the tree moves, the frame the renderer's motion
// chooses. beforePresent, when given, runs with the finished picture still
// in the back buffer (to read it back), and the picture is then the still
// one whatever the motion: what is kept shows the whole tree. False when
// the scene could not be finished (no context, or the buffers could not be
// swapped).
bool PaintTreePane(const std::function<void()>& beforePresent = nullptr);

// The box round the tree's mesh's vertices, taken as TreeBoundingSphere
// takes it. False when there is no tree or its mesh cannot be generated.
bool TreeBounds(Vec3& low, Vec3& high);

// The sphere round the whole tree: round the box of its mesh's vertices,
// taken from the mesh the tree pane draws when that is the tree's as it is
// now, else from a mesh generated for the purpose (no vertex arrays are
// kept). False when there is no tree (a stroke of fewer than two points) or
// its mesh cannot be generated.
bool TreeBoundingSphere(Vec3& centre, double& radius);

// Moves the document's camera along its line of sight until the whole tree
// fits the tree pane (TreeBoundingSphere, CGLWindow::FramedCamera), as one
// edit. False, with nothing changed, when there is no tree to fit.
bool FrameTree();
