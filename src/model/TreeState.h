#pragma once

#include <array>
#include <vector>

#include "geometry/Vec3.h"
#include "model/BranchModel.h"
#include "model/Camera.h"
#include "model/TreeVariation.h"

// What an edit changes, as flags to OR together. Each listener of the
// document learns what changed from them (the panes repaint from a table of
// them, the remote feedback sends the values they touch).
using Changes = unsigned;
namespace change {
inline constexpr Changes kRule = 1u << 0;         // the rule's records and the trunk's size
inline constexpr Changes kStroke = 1u << 1;       // the stroke's points
inline constexpr Changes kStrokeGuide = 1u << 2;  // the stroke being drawn: its guide line
inline constexpr Changes kLighting = 1u << 3;
inline constexpr Changes kRenderMode = 1u << 4;   // polygon or tree rendering
inline constexpr Changes kColours = 1u << 5;
inline constexpr Changes kVariation = 1u << 6;
inline constexpr Changes kVisible = 1u << 7;      // whether the tree pane draws at all
inline constexpr Changes kCamera = 1u << 8;       // the tree pane's camera
inline constexpr Changes kRotation = 1u << 9;     // the auto-rotation and its speed, which the host holds
inline constexpr Changes kMotionDetail = 1u << 10;  // whether the tree pane lightens the tree in motion
inline constexpr Changes kShow = 1u << 11;        // the show window, which the host holds
inline constexpr Changes kGeometry = 1u << 12;    // the tree pane's boxes or round branches (the Smooth view)
inline constexpr Changes kWind = 1u << 13;        // the wind that sways the Smooth view's tree
inline constexpr int kKinds = 14;
// What an undo step, or a tree opened or made new, may change.
inline constexpr Changes kTree = kRule | kStroke | kStrokeGuide | kLighting | kRenderMode | kColours | kVariation;
// What changes the shape of the tree, and with it its mesh.
inline constexpr Changes kShape = kRule | kStroke | kRenderMode | kVariation;
}  // namespace change

// The colours a tree is drawn with, RGBA from 0 to 1, in pairs of an
// ambient and a diffuse colour; the ambient colour of a pair is also its flat
// colour (drawn without lighting), but for the leaves', which is the
// diffuse. The user chooses the bark's and the leaves'; the others are those
// of polygon rendering's boxes.
struct TreeColours {
  using Rgba = std::array<float, 4>;
  Rgba branchAmbient{0.7f, 0.7f, 0.7f, 1.0f};
  Rgba branchDiffuse{0.4f, 0.4f, 0.4f, 1.0f};
  Rgba trunkAmbient{0.95f, 0.95f, 0.0f, 1.0f};
  Rgba trunkDiffuse{0.95f, 0.95f, 0.2f, 1.0f};
  Rgba barkAmbient{0.3f, 0.25f, 0.05f, 1.0f};
  Rgba barkDiffuse{0.6f, 0.45f, 0.005f, 1.0f};
  Rgba leafAmbient{0.4f, 0.8f, 0.0f, 1.0f};
  Rgba leafDiffuse{0.4f, 0.8f, 0.0f, 1.0f};
  Rgba tipAmbient{0.0f, 0.8f, 0.8f, 1.0f};
  Rgba tipDiffuse{0.0f, 0.95f, 0.95f, 1.0f};

  // The bark colours from a colour's components from 0 to 1: the diffuse
  // colour is the colour itself and the ambient (and flat) colour the colour
  // darkened to 255/300 of it.
  void SetBark(float red, float green, float blue);
  // Both leaf colours are the colour itself.
  void SetLeaf(float red, float green, float blue);
  // The same from a chosen colour's bytes, as the colour dialog gives them.
  void SetBarkBytes(unsigned char red, unsigned char green, unsigned char blue);
  void SetLeafBytes(unsigned char red, unsigned char green, unsigned char blue);

  bool operator==(const TreeColours&) const = default;
};

// The trunk's width in each rendering; polygon rendering's is the rule's
// default.
constexpr double kPolygonTrunkWidth = 0.04;
constexpr double kTreeTrunkWidth = 0.06;

// The tree the user edits, as one plain value: the branching rule, the
// stroke its main axis follows, the render switches, the colours and the
// variation; and beside the tree, the tree pane's camera and whether the
// pane draws at all. The document (CTreeDocument) holds the one that is
// shown; tree files, the undo history and the tests hold copies.
struct TreeState {
  // The stroke holds at most this many points, which bounds the depth of the
  // side branches at this number.
  static constexpr int kMaxStrokePoints = 10;

  CBranchModel rule;
  std::vector<Vec3> stroke;  // the nodes of the main axis, in world units
  bool lighting = true;      // lit and smooth; false: flat, plain colours
  bool polygonMode = true;   // plain coloured boxes; false: bark and leaves
  TreeVariation variation;   // of the side branches; off by default
  TreeColours colours;
  double treeScale = 0.7;    // from the rule's trunk size to world units

  // Beside the tree: no part of an edit that can be undone, nor of what
  // makes a document modified.
  Camera camera;
  bool visible = true;  // false: the tree pane draws nothing at all
  // While the tree moves (turns, or changes under a drag, a fader or a
  // stroke), the tree pane may draw a lighter level of it so that each frame
  // fits its time; false: every frame shows every twig.
  bool motionDetail = true;
  // The Smooth view: the tree pane draws each branch as a round tube welded
  // to the one it grows on, with bark and leaf cards; false: its boxes.
  bool smooth = false;
  // The wind that sways the Smooth view's tree by the round geometry's wind
  // data, as a game engine's foliage shaders do: 0 still, 1 a breeze, up to
  // kMaxWind a gale.
  static constexpr double kMaxWind = 3.0;
  double wind = 0.0;

  // Polygon rendering (plain coloured boxes, a trunk kPolygonTrunkWidth
  // wide) or tree rendering (bark and leaves, a trunk kTreeTrunkWidth wide).
  // The trunk's width follows only a change of mode: choosing the mode that
  // is on changes nothing.
  void SetPolygonMode(bool polygon);

  // The switches of the running program beside the tree (visible,
  // motionDetail, smooth, wind) taken from running: a tree opened, undone or redone keeps
  // them as they are.
  void KeepSwitchesOf(const TreeState& running);

  // What differs from other, as the kinds of change that would make one of
  // the other (the stroke's guide and the rotation are no part of it).
  Changes Differences(const TreeState& other) const;
  // Equal in everything: rule, stroke, switches, colours, camera.
  bool operator==(const TreeState& other) const { return Differences(other) == 0; }
  // Equal in everything but the camera and the visible switch: the same
  // tree, seen from anywhere.
  bool SameTree(const TreeState& other) const { return (Differences(other) & change::kTree) == 0; }
};
