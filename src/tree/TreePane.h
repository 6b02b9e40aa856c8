#pragma once

#include <functional>

#include "geometry/Vec3.h"

// The tree pane as a whole: its paint, the rules by which the RenderMode
// commands change what it shows, and the view of the whole tree. The
// desktop program, the command-line renderer, the benchmarks and the tests
// all paint and switch it through these.

// The trunk's width in each rendering; polygon rendering's is the rule's
// default.
constexpr double kPolygonTrunkWidth = 0.04;
constexpr double kTreeTrunkWidth = 0.06;

// The paint of the tree pane: the tree between BeginScene and EndScene of
// the tree window of CSceneWindows. beforePresent, when given, runs with the
// finished picture still in the back buffer (to read it back). False when
// the scene could not be finished (no context, or the buffers could not be
// swapped).
bool PaintTreePane(const std::function<void()>& beforePresent = nullptr);

// Polygon rendering (plain coloured boxes, a trunk kPolygonTrunkWidth wide)
// or tree rendering (bark and leaves, a trunk kTreeTrunkWidth wide). The
// trunk's width follows only a change of mode: choosing the mode that is on
// changes nothing. Nothing is repainted.
void SetPolygonMode(bool polygonMode);

// The bark and leaf colours from a chosen colour's bytes: the bark's diffuse
// colour is the colour itself and its ambient (and flat) colour the colour
// darkened to 255/300 of it; both leaf colours are the colour itself.
void SetBarkColour(unsigned char red, unsigned char green, unsigned char blue);
void SetLeafColour(unsigned char red, unsigned char green, unsigned char blue);
// The same from a colour's components from 0 to 1.
void SetBarkColourRgb(float red, float green, float blue);
void SetLeafColourRgb(float red, float green, float blue);

// The box round the tree's mesh's vertices, taken as TreeBoundingSphere
// takes it. False when there is no tree or its mesh cannot be generated.
bool TreeBounds(Vec3& low, Vec3& high);

// The sphere round the whole tree: round the box of its mesh's vertices,
// taken from the mesh the tree pane draws when that is the tree's as it is
// now, else from a mesh generated for the purpose (no vertex arrays are
// kept). False when there is no tree (a stroke of fewer than two points) or
// its mesh cannot be generated.
bool TreeBoundingSphere(Vec3& centre, double& radius);

// Moves the tree pane's eye along its line of sight until the whole tree
// fits the pane (TreeBoundingSphere, CGLWindow::FrameSphere); nothing is
// repainted. False, with nothing changed, when there is no tree to fit.
bool FrameTree();
