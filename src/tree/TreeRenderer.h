#pragma once

#include <cstdint>
#include <memory>

#include "tree/TreeMesh.h"
#include "model/Singletons.h"
#include "model/TreeDocument.h"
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

  // The whole tree-pane content: lights, stroke guide, tree, axes; nothing
  // when the document's tree is not visible. Expects the modelview matrix to
  // hold only the eye transform. Leaves lighting off and the line width at 3.
  void Draw();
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

 private:
  // Disables culling and sets the material (lit) or the flat colour (unlit).
  void BeginPrimitive(const float* ambient, const float* diffuse, const float* specular,
                      float shininess, const float* flatColor) const;
  // Lights 0 and 1 at lightPositions.
  void PlaceLights() const;
  // The tree from the mesh's buffers, or with DrawTree (referenceDrawing).
  void DrawTreeBody();
  // DrawTree's picture from the mesh's buffers, or from DrawTree where the
  // mesh cannot be drawn.
  void DrawMeshTree();

  std::unique_ptr<CTreeMeshBuffers> meshBuffers_;
};

// The process-wide renderer, created on first use.
using ProcessWideTreeRenderer = ProcessWide<CTreeRenderer, Singleton::kTreeRenderer>;
inline CTreeRenderer* GetTreeRenderer() { return ProcessWideTreeRenderer::Get(); }
