#pragma once

#include "geometry/Vec3.h"
#include "gl/PaneInput.h"
#include "model/Singletons.h"

// The mouse state of the tree pane. The left button plants and grows a tree:
// the press stops the auto-rotation, puts the camera back to its front view
// and starts a stroke on the ground plane z = 0 under the cursor; moves with
// the button held extend the stroke; the release ends it and starts the
// auto-rotation again. The right button orbits the document's camera and the
// middle button dollies it. A stroke takes precedence over a camera drag.
// Each of these is an edit of the document, a step of the gesture from the
// press to the release; the pane shows each move at once (the press does not
// repaint).
class CViewerInput : public CPaneInput {
 public:
  CViewerInput() : CPaneInput(&CSceneWindows::treeWindow) {}

  void LeftButtonDown(const ClientPoint& point) override;
  // Also without a preceding press: the left press is not captured, so its
  // release may have happened outside the pane.
  void LeftButtonUp(const ClientPoint& point) override;
  void MouseMove(const ClientPoint& point) override;

  // Where the ray from the document's eye through the client point meets the
  // plane z = 0. False, with ground untouched, when the ray runs parallel to
  // the plane or the pane has no context to unproject with.
  bool GroundPoint(const ClientPoint& point, Vec3& ground);

 protected:
  void CameraDragStarts() override;
};

// The process-wide tree-pane input, created on first use.
using ProcessWideViewerInput = ProcessWide<CViewerInput, Singleton::kViewerInput>;
inline CViewerInput* GetViewerInput() { return ProcessWideViewerInput::Get(); }
