#include "tree/StrokeGrowth.h"

#include <cmath>

namespace {

bool Full(const TreeState& state) {
  return state.stroke.empty() || state.stroke.size() >= TreeState::kMaxStrokePoints;
}

// Appends last point + stepLength · unit and shrinks the next step; false,
// and nothing changes, when unit is not of length 1 or the point would not
// be finite.
bool AppendStep(CTreeEdit& edit, const Vec3& unit) {
  // A zero or non-finite vector normalises to NaN, one whose length
  // overflows to zero: neither gives a step.
  if (!(std::abs(unit.Length() - 1.0) < 1e-9)) return false;
  const Vec3 next = edit.state.stroke.back() + edit.stroking.stepLength * unit;
  if (!IsFinite(next)) return false;
  edit.state.stroke.push_back(next);
  edit.stroking.stepLength *= edit.state.rule.AxisRecord().lengthRatio;
  return true;
}

}  // namespace

void BeginStroke(const Vec3& point, EditKind kind) {
  const CTreeEdit edit(change::kStroke | change::kStrokeGuide, kind);
  edit.state.stroke.clear();
  edit.state.stroke.shrink_to_fit();
  edit.state.stroke.push_back(point);
  edit.stroking.target.Assign(point);
  edit.stroking.stepLength = edit.state.rule.trunkLength * edit.state.treeScale;
  edit.stroking.drawing = true;
}

void ExtendStroke(const Vec3& target, EditKind kind) {
  if (Full(TheDocument().State())) return;
  CTreeEdit edit(change::kStroke | change::kStrokeGuide, kind);
  edit.stroking.target.Assign(target);
  const Vec3 toward = target - edit.state.stroke.back();
  // Written so that a NaN distance also stops here.
  if (!(toward.Length() >= edit.stroking.stepLength)) return;
  Vec3 unit = toward;
  AppendStep(edit, unit.Normalized());
}

bool GrowStroke(const Vec3& direction, EditKind kind) {
  CTreeEdit edit(change::kStroke, kind);
  if (Full(edit.state)) return false;
  Vec3 unit = direction;
  return AppendStep(edit, unit.Normalized());
}

void EndStroke(EditKind kind) {
  const CTreeEdit edit(change::kStrokeGuide, kind);
  edit.stroking.drawing = false;
}
