#include "controller/ControllerInput.h"

#include <GL/gl.h>

#include <cmath>

#include "geometry/Matrix4.h"
#include "geometry/MatrixFunctions.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"

namespace {

// Radians of spin per unit of cursor travel along the screen's right.
constexpr double kTwistPerUnit = 3.0;

CGLWindow& ControllerWindow() { return GetSceneWindows()->controllerWindow; }

}  // namespace

std::optional<HandlePick> PickHandle(const ClientPoint& point) {
  CGLWindow& window = ControllerWindow();
  if (!window.MakeCurrent()) return std::nullopt;
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  // Rows count from the bottom as height - y, the convention UnprojectPoint
  // uses too; the top client row therefore lies outside the image.
  float depth = 1.0f;
  std::uint32_t colour = kPickBackground;
  if (!window.ReadPickSample(point.x, viewport[3] - point.y, &depth, &colour)) return std::nullopt;
  if (colour == kPickBackground || depth == 1.0f) return std::nullopt;
  HandlePick pick{-1, -1, depth};
  DecodePickColour(colour, pick.pickId, pick.part);
  if (pick.pickId > kMaxPickId) return std::nullopt;
  return pick;
}

CControllerInput::CControllerInput() : CPaneInput(&CSceneWindows::controllerWindow) { RenderPickPass(); }

void CControllerInput::LeftButtonDown(const ClientPoint& point) {
  leftDown = true;
  const std::optional<HandlePick> pick = PickHandle(point);
  if (!pick) return;
  grabId = pick->pickId;
  grabPart = pick->part;
  grabbed = true;
  grabDepth = pick->depth;
  ControllerWindow().UnprojectPoint(point, pick->depth, grabPoint);
  previousPoint.Assign(grabPoint);
}

void CControllerInput::LeftButtonUp(const ClientPoint&) {
  leftDown = false;
  grabbed = false;
  grabDepth = 1.0f;
  grabId = -1;
  grabPart = -1;
  grabPoint.Assign(Vec3());
  currentPoint.Assign(Vec3());
  previousPoint.Assign(Vec3());
  RepaintPane(ControllerWindow());
  RenderPickPass();
}

void CControllerInput::CameraDragEnded() {
  RenderPickPass();  // the camera may have moved
}

void CControllerInput::MouseMove(const ClientPoint& point) {
  CGLWindow& window = ControllerWindow();
  window.MakeCurrent();
  // A held handle takes precedence over a camera drag.
  if (leftDown && grabbed) {
    window.UnprojectPoint(point, grabDepth, currentPoint);
    DragHandle(grabId, grabPart, currentPoint, previousPoint);
    previousPoint.Assign(currentPoint);
    RepaintPane(ControllerWindow());
  } else if (rightDown || middleDown) {
    DragCamera(point);
    RepaintPane(ControllerWindow());
  }
}

void CControllerInput::DragHandle(int pickId, int part, const Vec3& current, const Vec3& previous,
                                  EditKind kind) {
  if (!TheDocument().State().rule.RecordForPickId(pickId)) return;
  const CTreeEdit edit(change::kRule, kind);
  CBranchModel& model = edit.state.rule;
  HandleRecord* record = model.RecordForPickId(pickId);
  const double trunkLength = model.trunkLength;

  // The record's frame: origin at the branching point, +Y along the segment.
  Matrix4 toBranchingPoint;
  toBranchingPoint.m[13] = trunkLength;
  Matrix4 fromWorld = toBranchingPoint.Multiply(record->rotation);
  if (!fromWorld.Invert()) return;
  const Vec3 q = fromWorld.TransformPoint(current);
  const Vec3 r = fromWorld.TransformPoint(previous);
  // A cursor point that is no point would turn the rotation into NaNs.
  if (!IsFinite(q) || !IsFinite(r)) return;

  switch (static_cast<HandlePart>(part)) {
    case HandlePart::Tip: {
      if (pickId == kAxisPickId) {
        const double ratio = q.y / trunkLength;
        if (CBranchModel::IsLengthRatio(ratio)) record->lengthRatio = ratio;
        return;
      }
      const double ratio = q.Length() / trunkLength;
      if (CBranchModel::IsLengthRatio(ratio)) record->lengthRatio = ratio;
      // Aim the branch at the cursor, whether or not its length changed: turn
      // the record's +Y onto q (no turn when q lies on that axis or is zero).
      const Vec3 segmentAxis(0.0, 1.0, 0.0);
      const Vec3 turnAxis = segmentAxis.Cross(q);
      const double angle = SignedAngle(segmentAxis, q, turnAxis);
      Matrix4 turn;
      turn.SetAxisRotation(turnAxis, std::cos(angle), std::sin(angle));
      record->rotation = record->rotation.Multiply(turn);
      return;
    }
    case HandlePart::Width: {
      const double ratio = std::sqrt(q.x * q.x + q.z * q.z) / model.trunkWidth;
      if (CBranchModel::IsWidthRatio(ratio)) record->widthRatio = ratio;
      return;
    }
    case HandlePart::Twist: {
      // The screen's right, horizontal: across the line from the eye to the
      // branching point. It has no direction when the eye lies straight above
      // or below that point, and the step is skipped.
      const Vec3 towardsBranchingPoint = Vec3(0.0, trunkLength, 0.0) - ControllerWindow().camera.eye;
      Vec3 right = towardsBranchingPoint.Cross(Vec3(0.0, 1.0, 0.0));
      if (!right.Normalize()) return;
      // Transformed as a point, translation included, as the rule's twist has
      // always been measured.
      const Vec3 rightInFrame = fromWorld.TransformPoint(right);
      const double angle =
          kTwistPerUnit * (rightInFrame.x * (q.x - r.x) + rightInFrame.z * (q.z - r.z));
      Matrix4 spin;
      spin.SetRotationY(angle);
      record->rotation = record->rotation.Multiply(spin);
      return;
    }
  }
  // Handle part 0 (a colour that is no handle code) changes nothing.
}

void ShowRuleInControllerPane() {
  RepaintPane(ControllerWindow());
  if (ProcessWideControllerInput::Find()) RenderPickPass();
}

void ControllerPaneResized() {
  if (ProcessWideControllerInput::Find()) RenderPickPass();
}
