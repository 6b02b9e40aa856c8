#pragma once

#include <functional>

// The tree pane as a whole: its paint, and the rules by which the RenderMode
// commands change what it shows. The desktop program, the command-line
// renderer, the benchmarks and the tests all paint and switch it through
// these.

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
