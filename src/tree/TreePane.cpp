#include "tree/TreePane.h"

#include <new>

#include "gl/SceneWindows.h"
#include "model/BranchModel.h"
#include "tree/TreeMeshBuffers.h"
#include "tree/TreeRenderer.h"

namespace {

constexpr float k300 = 0.0033333334f;  // 1/300: the bark's ambient is at most 0.85
constexpr float k255 = 0.003921569f;   // 1/255

void SetColour(float (&colour)[4], float red, float green, float blue, float scale) {
  colour[0] = red * scale;
  colour[1] = green * scale;
  colour[2] = blue * scale;
  colour[3] = 1.0f;
}

// Lets the primitives of a generation go: only the mesh's bounds are wanted.
class DiscardingSink : public TreeMeshSink {
 public:
  void Put(const MeshPrimitive&) override {}
};

}  // namespace

bool PaintTreePane(const std::function<void()>& beforePresent) {
  CGLWindow& window = GetSceneWindows()->treeWindow;
  window.BeginScene();
  GetTreeRenderer()->Draw();
  if (beforePresent) beforePresent();
  return window.EndScene();
}

void SetPolygonMode(bool polygonMode) {
  CTreeRenderer& renderer = *GetTreeRenderer();
  if (renderer.polygonMode == polygonMode) return;
  renderer.polygonMode = polygonMode;
  GetBranchModel()->trunkWidth = polygonMode ? kPolygonTrunkWidth : kTreeTrunkWidth;
}

void SetBarkColour(unsigned char red, unsigned char green, unsigned char blue) {
  SetColour(CTreeRenderer::barkAmbient, red, green, blue, k300);
  SetColour(CTreeRenderer::barkDiffuse, red, green, blue, k255);
}

void SetLeafColour(unsigned char red, unsigned char green, unsigned char blue) {
  SetColour(CTreeRenderer::leafAmbient, red, green, blue, k255);
  SetColour(CTreeRenderer::leafDiffuse, red, green, blue, k255);
}

void SetBarkColourRgb(float red, float green, float blue) {
  SetColour(CTreeRenderer::barkAmbient, red, green, blue, 255 * k300);
  SetColour(CTreeRenderer::barkDiffuse, red, green, blue, 1.0f);
}

void SetLeafColourRgb(float red, float green, float blue) {
  SetColour(CTreeRenderer::leafAmbient, red, green, blue, 1.0f);
  SetColour(CTreeRenderer::leafDiffuse, red, green, blue, 1.0f);
}

bool TreeBounds(Vec3& low, Vec3& high) {
  const CTreeRenderer& renderer = *GetTreeRenderer();
  const TreeDescription tree = renderer.Describe(*GetBranchModel());
  if (tree.stroke.size() < 2) return false;
  const CTreeMeshBuffers* buffers = renderer.MeshBuffers();
  const CTreeMesh* drawn = buffers ? buffers->Mesh() : nullptr;
  if (drawn && drawn->Description().SameAs(tree)) {
    if (!drawn->Bounds(low, high)) return false;
  } else {
    try {
      CTreeMesh mesh(tree);
      if (!mesh.Valid()) return false;
      DiscardingSink sink;
      mesh.Generate(sink);
      if (!mesh.Bounds(low, high)) return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return true;
}

bool TreeBoundingSphere(Vec3& centre, double& radius) {
  Vec3 low, high;
  if (!TreeBounds(low, high)) return false;
  centre = 0.5 * (low + high);
  radius = 0.5 * (high - low).Length();
  return true;
}

bool FrameTree() {
  Vec3 centre;
  double radius = 0.0;
  return TreeBoundingSphere(centre, radius) &&
         GetSceneWindows()->treeWindow.FrameSphere(centre, radius);
}
