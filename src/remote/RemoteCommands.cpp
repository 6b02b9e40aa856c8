#include "remote/RemoteCommands.h"

#include <cmath>

#include "model/TreeValues.h"
#include "tree/StrokeGrowth.h"

namespace {

// Radians of eye rotation per unit of an "eyerotation" delta.
constexpr double kEyeRotationStep = 0.05;

// Angles or coordinates from a packet that can be used: a NaN or an infinity
// would make every branch, or the whole stroke, NaN.
bool AllFinite(double a, double b, double c) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// Stores number as handle k's value which, when the value accepts it.
void PutIfAccepted(TreeState& state, int k, HandleValue which, double number) {
  const TreeValue& value = HandleValueRow(k, which);
  if (value.Accepts(number)) value.put(state, {number});
}

// An edit of branch handle index's record; nothing when index is none.
template <typename Change>
void EditHandle(int index, const Change& change) {
  if (!CBranchModel::IsHandleIndex(index)) return;
  const CTreeEdit edit(change::kRule);
  change(edit.state, edit.state.rule.Handle(index));
}

}  // namespace

namespace lsystem {

void SetDefault() {
  const CTreeEdit edit(change::kRule);
  edit.state.rule.ResetDefaults();
}

void SetHandleParameter(int index, bool active, double lengthRatio, double widthRatio, double angleX,
                        double angleY, double angleZ) {
  EditHandle(index, [&](TreeState& state, HandleRecord& handle) {
    handle.active = active;
    PutIfAccepted(state, index, HandleValue::kLength, lengthRatio);
    PutIfAccepted(state, index, HandleValue::kWidth, widthRatio);
    if (AllFinite(angleX, angleY, angleZ)) SetRotationAngles(handle, {angleX, angleY, angleZ});
  });
}

void SetHandleRotation(int index, double angleX, double angleY, double angleZ) {
  EditHandle(index, [&](TreeState&, HandleRecord& handle) {
    if (AllFinite(angleX, angleY, angleZ)) SetRotationAngles(handle, {angleX, angleY, angleZ});
  });
}

void MultHandleRotation(int index, double angleX, double angleY, double angleZ) {
  EditHandle(index, [&](TreeState&, HandleRecord& handle) {
    if (AllFinite(angleX, angleY, angleZ)) {
      handle.rotation = handle.rotation.Multiply(HandleRotation(angleX, angleY, angleZ));
    }
  });
}

void SetHandleWidthRatio(int index, double ratio) {
  EditHandle(index, [&](TreeState& state, HandleRecord&) {
    PutIfAccepted(state, index, HandleValue::kWidth, ratio);
  });
}

void SetHandleIsActive(int index, bool active) {
  EditHandle(index, [&](TreeState&, HandleRecord& handle) { handle.active = active; });
}

void InitLSystem(double x, double y, double z) {
  if (AllFinite(x, y, z)) {
    BeginStroke(Vec3(x, y, z));
    return;
  }
  // Nothing to start, but shown all the same, as every command is.
  const CTreeEdit edit(change::kStroke);
}

void DrawLSystem(double x, double y, double z) { GrowStroke(Vec3(x, y, z)); }

void TurnOn() {
  const CTreeEdit edit(change::kVisible);
  edit.state.visible = true;
}

void TurnOff() {
  const CTreeEdit edit(change::kVisible);
  edit.state.visible = false;
}

void EyePointInit() {
  const CTreeEdit edit(change::kCamera);
  edit.state.camera = Camera();
}

void EyeRotation(double dx, double dy) {
  const CTreeEdit edit(change::kCamera);
  // dy is negated as a double: the same value for every int, and defined for
  // the most negative one too.
  edit.state.camera = edit.state.camera.Turned(dx * kEyeRotationStep, -dy * kEyeRotationStep);
}

}  // namespace lsystem
