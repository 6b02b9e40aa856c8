/*
 * The right and middle buttons share one camera drag. A press records its button, lets the pane
 * prepare, makes the pane's context current and starts the window's drag in orbit or dolly mode. A
 * release ends the drag and then tells the pane.
 */
#include "gl/PaneInput.h"

void CPaneInput::BeginCameraDrag(const ClientPoint& point, int mode) {
  CGLWindow& window = Pane();
  CameraDragStarts();
  window.MakeCurrent();
  window.BeginDrag(point);  // dragging, the last point and the capture
  window.dragMode = mode;
}

void CPaneInput::EndCameraDrag() {
  Pane().EndDrag();
  // Runs after EndDrag, so the pane's hook sees the capture already released.
  CameraDragEnded();
}

void CPaneInput::RightButtonDown(const ClientPoint& point) {
  rightDown = true;
  BeginCameraDrag(point, kDragOrbit);
}

void CPaneInput::MiddleButtonDown(const ClientPoint& point) {
  middleDown = true;
  BeginCameraDrag(point, kDragDolly);
}

void CPaneInput::RightButtonUp(const ClientPoint&) {
  rightDown = false;
  EndCameraDrag();
}

void CPaneInput::MiddleButtonUp(const ClientPoint&) {
  middleDown = false;
  EndCameraDrag();
}

void CPaneInput::DragCamera(const ClientPoint& point) { Pane().DragEye(point); }
