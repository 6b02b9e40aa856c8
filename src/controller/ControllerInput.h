#pragma once

#include <cstdint>
#include <optional>

#include "geometry/Vec3.h"
#include "controller/ControllerScene.h"
#include "gl/PaneInput.h"
#include "model/Singletons.h"
#include "model/TreeDocument.h"

// The mouse state of the controller pane. A left press on a handle point
// grabs it through one lookup in the picking image; every move with the
// button held maps the cursor to the world point at the grabbed depth and
// edits the grabbed record of the document's rule, a step of the gesture
// from the press to the release: the controller pane repaints at once, and
// the tree pane shows the edit once the program is next idle (the pane
// updates' table), so that it shows the edited rule whether or not the tree
// turns, once for however many steps came meanwhile. The right button orbits
// the pane's camera and the middle button dollies it. Every release renders a
// fresh picking image.
class CControllerInput : public CPaneInput {
 public:
  // Renders the first picking image, so that the first press finds one.
  CControllerInput();

  void LeftButtonDown(const ClientPoint& point) override;
  void LeftButtonUp(const ClientPoint& point) override;
  void MouseMove(const ClientPoint& point) override;

  // One drag step of handle part `part` of the record with pick id `pickId`,
  // the cursor having moved from world point previous to current: the tip
  // sets the length ratio (and aims a branch handle at the cursor), the
  // width point the width ratio, the twist point spins the record about its
  // own axis. Values outside a ratio's range are ignored. One edit of the
  // document's rule, of kind.
  void DragHandle(int pickId, int part, const Vec3& current, const Vec3& previous,
                  EditKind kind = EditKind::kGestureStep);

  // The pick id of the branch handle the user holds, which shows its
  // marker; -1 when none is held (the axis record shows none).
  int MarkedPickId() const { return grabbed && grabId != kAxisPickId ? grabId : -1; }

  bool grabbed = false;
  std::int32_t grabId = -1;
  std::int32_t grabPart = -1;
  Vec3 currentPoint;
  Vec3 previousPoint;
  Vec3 grabPoint;
  float grabDepth = 1.0f;  // window depth of the grabbed pixel

 protected:
  void CameraDragEnded() override;
};

// A handle point of the controller pane's picking image: the record's pick
// id (kAxisPickId, or 1 to 4 for branch handles 0 to 3), its part (a
// HandlePart) and the window depth where it was seen.
struct HandlePick {
  int pickId;
  int part;
  float depth;
};
// The handle point the picking image shows at point (client pixels), if any.
std::optional<HandlePick> PickHandle(const ClientPoint& point);

// The process-wide controller input, created on first use; its creation
// renders the first picking image.
using ProcessWideControllerInput = ProcessWide<CControllerInput, Singleton::kControllerInput>;
inline CControllerInput* GetControllerInput() { return ProcessWideControllerInput::Get(); }

// The controller pane's window was resized (after CGLWindow::Resize): the
// read-back buffers were reallocated, so the picking image is rendered again
// if the controller input exists. Creates nothing.
void ControllerPaneResized();
// The document's rule changed: repaints the controller pane if it has a
// window and, if the controller input exists, renders the picking image
// again so that the next press sees the rule as drawn. Creates nothing.
void ShowRuleInControllerPane();
