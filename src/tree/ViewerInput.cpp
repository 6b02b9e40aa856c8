/*
 * Turns tree-pane mouse input into document edits, each a gesture step. A left press resets the
 * camera to the front view and starts a stroke at the ground point under the cursor, moves extend
 * it or drag the camera, and the release ends it.
 */
#include "tree/ViewerInput.h"

#include <GL/gl.h>

#include "model/TreeDocument.h"
#include "tree/StrokeGrowth.h"

namespace {

TimerOwner* AutoRotationTimer() { return GetSceneWindows()->timerWindow; }

constexpr EditKind kStep = EditKind::kGestureStep;

}  // namespace

bool CViewerInput::GroundPoint(const ClientPoint& point, Vec3& ground) {
  CGLWindow& window = Pane();
  window.ShowCamera(TheDocument().State().camera);  // the picking ray's
  if (!window.MakeCurrent()) return false;
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  Vec3 origin, direction;
  // Client y counts down from the top while window rows count up from the bottom, so a pane 600
  // high maps client y 0 to row 600.
  window.PickRay(point.x, viewport[3] - point.y, origin, direction);
  // Solves origin.z + t * direction.z = 0, so an origin at z 5 with direction z -1 gives t 5; a
  // zero direction.z yields an infinite or NaN hit.
  const double t = -origin.z / direction.z;
  const Vec3 hit = origin + t * direction;
  // A ray parallel to the plane never meets it (t infinite or undefined).
  if (!IsFinite(hit)) return false;
  ground = hit;
  return true;
}

void CViewerInput::LeftButtonDown(const ClientPoint& point) {
  leftDown = true;
  if (TimerOwner* timer = AutoRotationTimer()) timer->StopTimer(CSceneWindows::kAutoRotateTimerId);
  {
    // Every stroke is drawn head-on, in the plane z = 0 of the front view.
    const CTreeEdit edit(change::kCamera, kStep);
    edit.state.camera = Camera();
  }
  Vec3 start;
  if (GroundPoint(point, start)) BeginStroke(start, kStep);
}

void CViewerInput::MouseMove(const ClientPoint& point) {
  CGLWindow& window = Pane();
  window.MakeCurrent();
  if (leftDown) {
    Vec3 target;
    if (GroundPoint(point, target)) ExtendStroke(target, kStep);
  } else if (rightDown || middleDown) {
    // DragCamera moves the pane's camera, so it starts from the document's, and the moved camera
    // is then written back as an edit.
    window.camera = TheDocument().State().camera;
    DragCamera(point);
    const CTreeEdit edit(change::kCamera, kStep);
    edit.state.camera = window.camera;
  } else {
    return;
  }
  RepaintPane(window);
}

void CViewerInput::LeftButtonUp(const ClientPoint&) {
  leftDown = false;
  EndStroke(kStep);
  RepaintPane(Pane());
  // The timer is restarted only where a timer window exists.
  if (TimerOwner* timer = AutoRotationTimer()) {
    timer->StartTimer(CSceneWindows::kAutoRotateTimerId, CSceneWindows::kAutoRotatePeriodMs);
  }
}

void CViewerInput::CameraDragStarts() { Pane().camera = TheDocument().State().camera; }
