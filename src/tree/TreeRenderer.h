#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "tree/TreeMesh.h"
#include "model/Singletons.h"
#include "model/TreeDocument.h"
#include "tree/TreeMotion.h"
#include "tree/TreeShape.h"

class CTreeMeshBuffers;

// Generates the tree from the document's branching rule and draws it every
// time the tree pane is painted: the main axis follows the document's
// stroke, and the rule supplies the side branches at every node of it. The
// renderer holds only what drawing needs (the tree's buffers); what it draws
// is the current document's (TheDocument).
//
// DrawTree is the reference drawing: it walks the rule in immediate mode and
// stores nothing, and its GL calls and their order are the definition of what
// a tree looks like. Draw normally draws the same picture from the tree mesh
// in buffer objects (CTreeMeshBuffers), generated again only when the shape
// of the tree changes; referenceDrawing makes it call DrawTree instead. The
// shapes, their normals and the turns of the main axis come from TreeShape.
//
// A frame of the moving tree (CTreeMotion) is drawn from buffers of its own,
// which keep the still picture's mesh as it is: a large tree with variation
// off as copies of its shapes (made in a few milliseconds where its mesh
// takes a tenth of a second), at the level of detail that motion chooses;
// other trees as the whole mesh of that level, or the still picture's mesh
// itself at the whole tree's level.
//
// In the Smooth view (TreeState::smooth) Draw draws the tree's round
// geometry from buffers of its own, moving or still; while the tree's shape
// changes, with the motion detail on, a frame shows the moving boxes
// instead, until the shape has been still for CTreeMotion::kStillAfter.
class CTreeRenderer : public TreeShape {
 public:
  using Rgba = TreeColours::Rgba;

  CTreeRenderer();
  virtual ~CTreeRenderer();

  // Draw with DrawTree on every repaint instead of the tree mesh. Starts
  // true when the environment variable DENDRIX_REFERENCE_RENDERER is set to
  // anything but "" or "0".
  bool referenceDrawing = ReferenceDrawingRequested();

  static constexpr float segmentSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  static constexpr float segmentShininess = 128.0f;
  static constexpr float barkSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  static constexpr float barkShininess = 128.0f;
  static constexpr float leafSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  static constexpr float leafShininess = 128.0f;

  // Where Draw puts lights 0 and 1: right after the eye transform, so that
  // these are world coordinates.
  static constexpr float lightPositions[2][4] = {{5.0f, 0.0f, 6.0f, 1.0f},
                                                 {-1.0f, 10.0f, -6.0f, 1.0f}};

  // Trees of at least this many triangles are drawn as copies while they
  // move, where they can be: smaller ones are generated in a few
  // milliseconds.
  std::size_t copiesFrom = 131072;

  // The tree's motion, which the tree pane's paint follows (PaintTreePane).
  CTreeMotion motion;

  // The time, in seconds, that the wind's gusts are at (TreeState::wind):
  // the clock's, from the renderer's making; dendrix-render's frames set
  // their own.
  std::function<double()> windClock = [start = CTreeMotion::Clock::now()] {
    return std::chrono::duration<double>(CTreeMotion::Clock::now() - start).count();
  };

  // The whole tree-pane content: lights, stroke guide, tree, axes; nothing
  // when the document's tree is not visible. Expects the modelview matrix to
  // hold only the eye transform. Leaves lighting off and the line width at 3.
  // moving: a frame of the moving tree, at the level motion chooses (which
  // may be the still picture); else the still picture. Tells what it drew.
  CTreeMotion::DrawnFrame Draw(bool moving = false);
  // The tree alone as Draw draws it, lights and all, without the stroke
  // guide and the axes.
  void DrawTreeAlone();
  // The line from the last stroke point to the stroke's target while a
  // stroke is drawn.
  void DrawStrokeGuide();
  // The main axis along the stroke and the side branches at its nodes.
  void DrawTree();
  // Side branch handleIndex and, recursively, its own side branches; depth 1
  // is the leaf at the tip of the calling segment. key is the branch's key
  // for its variation (TreeVariation), which matters only with variation on.
  void DrawBranch(int depth, int handleIndex, double parentLength, double parentWidth,
                  std::uint64_t key = 0);

  // A tapered four-sided box on the XZ plane reaching up along +Y to
  // 1.05 · length, so that it overlaps the next segment; no caps.
  void DrawSegment(double bottomWidth, double topWidth, double length, const Rgba& ambient,
                   const Rgba& diffuse);
  void DrawBarkSegment(double bottomWidth, double topWidth, double length);
  // A bent fan of four triangles; width is capped at 0.01, length at 0.03.
  void DrawLeaf(double width, double length);

  // Whether DENDRIX_REFERENCE_RENDERER asks for the reference drawing; the
  // environment is read once per process.
  static bool ReferenceDrawingRequested();

  // The colour data that the primitives of a colour pair are drawn with:
  // lit, the ambient, diffuse and specular colour and the shininess; unlit,
  // the flat colour.
  struct MaterialData {
    const float* ambient;
    const float* diffuse;
    const float* specular;
    float shininess;
    const float* flatColor;
  };
  static MaterialData MaterialOf(ColourPair pair, const TreeColours& colours);
  // The tree mesh's buffers, made by the first Draw that uses them.
  const CTreeMeshBuffers* MeshBuffers() const { return meshBuffers_.get(); }
  // The buffers of the moving tree's frames, made by the first Draw.
  const CTreeMeshBuffers* MotionBuffers() const { return motionBuffers_.get(); }
  // The Smooth view's buffers, made by its first Draw.
  const CTreeMeshBuffers* RoundBuffers() const { return roundBuffers_.get(); }

 private:
  // Disables culling and sets the material (lit) or the flat colour (unlit).
  void BeginPrimitive(const float* ambient, const float* diffuse, const float* specular,
                      float shininess, const float* flatColor) const;
  // Lights 0 and 1 at lightPositions.
  void PlaceLights() const;
  // The tree from the mesh's buffers, or with DrawTree (referenceDrawing).
  CTreeMotion::DrawnFrame DrawTreeBody(bool moving);
  // DrawTree's picture from the mesh's buffers, or from DrawTree where the
  // mesh cannot be drawn; of the moving tree, the level motion chooses.
  CTreeMotion::DrawnFrame DrawMeshTree(bool moving);
  // The Smooth view's picture, or the moving boxes while the shape changes;
  // none where the round geometry cannot be drawn.
  std::optional<CTreeMotion::DrawnFrame> DrawRoundTree(bool moving);
  // Brings buffers up to date in form, telling drawn whether and how long it
  // generated. False where Update fails.
  bool UpdateBuffers(CTreeMeshBuffers& buffers, const TreeDescription& description, std::uint64_t revision,
                     MeshForm form, CTreeMotion::DrawnFrame& drawn);
  // Draws the tree from buffers, up to date, in tree's colours and
  // lighting, and counts its triangles in drawn.
  void DrawBuffers(CTreeMeshBuffers& buffers, const TreeState& tree, CTreeMotion::DrawnFrame& drawn);
  // Where a frame of the moving tree gets a level from: the buffers and the
  // form.
  struct LevelSource {
    CTreeMeshBuffers* buffers;
    MeshForm form;
  };
  LevelSource SourceOf(int level, const TreeDescription& tree, std::uint64_t revision);
  // The triangles of the tree's level (TreeDescription::droppedLevels) of
  // the shape of revision.
  std::size_t LevelTriangles(const TreeDescription& tree, std::uint64_t revision, int level);

  std::unique_ptr<CTreeMeshBuffers> meshBuffers_;    // the still picture's
  std::unique_ptr<CTreeMeshBuffers> motionBuffers_;  // the moving tree's
  std::unique_ptr<CTreeMeshBuffers> roundBuffers_;   // the Smooth view's
  // The shape revision the Smooth view last saw, and when it came.
  std::uint64_t roundShape_ = 0;
  CTreeMotion::Clock::time_point roundShapeChanged_{};
  std::uint64_t levelsRevision_ = 0;
  std::vector<std::size_t> levelTriangles_;  // by level, of levelsRevision_; 0: not yet counted
};

// The process-wide renderer, created on first use.
using ProcessWideTreeRenderer = ProcessWide<CTreeRenderer, Singleton::kTreeRenderer>;
inline CTreeRenderer* GetTreeRenderer() { return ProcessWideTreeRenderer::Get(); }
