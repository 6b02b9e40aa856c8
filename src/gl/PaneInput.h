#pragma once

#include "gl/GLWindow.h"
#include "gl/SceneWindows.h"

// The mouse state of a pane, which its view forwards each mouse message to
// with the cursor in client pixels of the pane (origin top left, y
// downwards). Both panes orbit their camera with the right button and dolly
// it with the middle one; what the left button does, and what a move of the
// camera leads to, is each pane's own.
class CPaneInput {
 public:
  CPaneInput(const CPaneInput&) = delete;
  CPaneInput& operator=(const CPaneInput&) = delete;
  virtual ~CPaneInput() = default;

  virtual void LeftButtonDown(const ClientPoint& point) = 0;
  virtual void LeftButtonUp(const ClientPoint& point) = 0;
  virtual void MouseMove(const ClientPoint& point) = 0;
  void RightButtonDown(const ClientPoint& point);
  void RightButtonUp(const ClientPoint& point);
  void MiddleButtonDown(const ClientPoint& point);
  void MiddleButtonUp(const ClientPoint& point);
  // Any button's double click: nothing.
  void DoubleClick(const ClientPoint&) {}

  bool leftDown = false;
  bool rightDown = false;   // orbit drag of the camera
  bool middleDown = false;  // dolly drag of the camera

 protected:
  explicit CPaneInput(CGLWindow CSceneWindows::*pane) : pane_(pane) {}
  CGLWindow& Pane() const { return GetSceneWindows()->*pane_; }
  // One move of the camera drag: DragEye on the pane's window.
  void DragCamera(const ClientPoint& point);
  // After a camera drag's release, with the capture released.
  virtual void CameraDragEnded() {}
  // Before the pane's window starts a camera drag: its camera is the one to
  // drag.
  virtual void CameraDragStarts() {}

 private:
  void BeginCameraDrag(const ClientPoint& point, int mode);
  void EndCameraDrag();

  CGLWindow CSceneWindows::*pane_;
};
