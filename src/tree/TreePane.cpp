/*
 * Paints the tree pane and finds the tree's extent for framing. A paint asks the motion whether
 * the tree moves, draws the tree, and reports what it drew and how long the whole paint took.
 * TreeBounds reuses the drawn mesh when it is of the document's current shape. Otherwise it
 * generates a throwaway mesh only for its bounds. FrameTree turns those bounds into a sphere and
 * stores a camera framing it through a camera edit.
 */
#include "tree/TreePane.h"

#include <new>

#include "gl/SceneWindows.h"
#include "model/TreeDocument.h"
#include "tree/TreeMeshBuffers.h"
#include "tree/TreeRenderer.h"

namespace {

// Lets the primitives of a generation go: only the mesh's bounds are wanted.
class DiscardingSink : public TreeMeshSink {
 public:
  void Put(const MeshPrimitive&) override {}
};

}  // namespace

bool PaintTreePane(const std::function<void()>& beforePresent) {
  CGLWindow& window = GetSceneWindows()->treeWindow;
  CTreeRenderer& renderer = *GetTreeRenderer();
  CTreeMotion& motion = renderer.motion;
  const CTreeMotion::Clock::time_point start = motion.clock();
  // A paint with beforePresent is never treated as moving, so it always draws the still picture.
  const bool moving = motion.Moving(TheDocument().Revision(kMotionChanges)) && !beforePresent;
  window.BeginScene();
  const CTreeMotion::DrawnFrame drawn = renderer.Draw(moving);
  if (beforePresent) beforePresent();
  const bool ended = window.EndScene();
  // The time spans from before Moving to after EndScene, beforePresent and presenting included.
  motion.Shown(drawn, motion.clock() - start);
  return ended;
}

bool TreeBounds(Vec3& low, Vec3& high) {
  const CTreeDocument& document = TheDocument();
  // Fewer than two stroke points make no tree.
  if (document.State().stroke.size() < 2) return false;
  const CTreeMeshBuffers* buffers = GetTreeRenderer()->MeshBuffers();
  const CTreeMesh* drawn = buffers ? buffers->Mesh() : nullptr;
  // The drawn mesh is reused only if it is of the document's current shape revision.
  if (drawn && buffers->Revision() == document.ShapeRevision()) return drawn->Bounds(low, high);
  try {
    CTreeMesh mesh(DescribeTree(document.State()));
    if (!mesh.Valid()) return false;
    DiscardingSink sink;
    mesh.Generate(sink);
    return mesh.Bounds(low, high);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TreeBoundingSphere(Vec3& centre, double& radius) {
  Vec3 low, high;
  if (!TreeBounds(low, high)) return false;
  centre = 0.5 * (low + high);
  // Half the box's diagonal: low (0,0,0) and high (2,2,1) give a diagonal of 3, so radius 1.5
  // round centre (1,1,0.5).
  radius = 0.5 * (high - low).Length();
  return true;
}

bool FrameTree() {
  Vec3 centre;
  double radius = 0.0;
  if (!TreeBoundingSphere(centre, radius)) return false;
  CGLWindow& window = GetSceneWindows()->treeWindow;
  window.camera = TheDocument().State().camera;
  const std::optional<Camera> framed = window.FramedCamera(centre, radius);
  if (!framed) return false;
  // The framed camera reaches the document through an edit marked as a camera change.
  const CTreeEdit edit(change::kCamera);
  edit.state.camera = *framed;
  return true;
}
