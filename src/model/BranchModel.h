#pragma once

#include <array>

#include "geometry/Matrix4.h"

// One element of the branching rule.
struct HandleRecord {
  bool active = true;
  Matrix4 rotation;  // child frame relative to the tip of the parent segment
  double lengthRatio = 1.0;
  double widthRatio = 1.0;
  // The three angles the rotation was last set from (SetRotationAngles), as
  // a controller's knobs gave them; they stand for the rotation only while
  // it is still the one they make (RotationAngles). No part of what makes
  // two rules differ.
  std::array<double, 3> angles{};
};

// The one branching rule every tree is generated from. records[0] is the root
// record, records[1] the main-axis continuation, records[k + 2] branch
// handle k. The document's tree holds the rule that is shown (TreeState);
// the model draws nothing.
class CBranchModel {
 public:
  static constexpr int kRecordCount = 6;
  static constexpr int kHandleCount = 4;
  static constexpr int kAxisRecord = 1;
  // Ranges that every edit of a ratio keeps; values outside are ignored.
  static constexpr double kMinLengthRatio = 0.2, kMaxLengthRatio = 1.5;
  static constexpr double kMinWidthRatio = 0.2, kMaxWidthRatio = 1.0;

  HandleRecord records[kRecordCount];
  double trunkLength = 0.5;
  double trunkWidth = 0.04;

  CBranchModel();

  void ResetDefaults();
  HandleRecord& Handle(int k) { return records[k + 2]; }
  const HandleRecord& Handle(int k) const { return records[k + 2]; }
  // The axis record for id 0, branch handles 0..3 for ids 1..4, else none.
  HandleRecord* RecordForPickId(int id);
  const HandleRecord* RecordForPickId(int id) const {
    return const_cast<CBranchModel*>(this)->RecordForPickId(id);
  }
  HandleRecord& AxisRecord() { return records[kAxisRecord]; }
  const HandleRecord& AxisRecord() const { return records[kAxisRecord]; }

  // Inclusive range tests, false for NaN.
  static bool IsLengthRatio(double r) { return r >= kMinLengthRatio && r <= kMaxLengthRatio; }
  static bool IsWidthRatio(double r) { return r >= kMinWidthRatio && r <= kMaxWidthRatio; }
  static bool IsHandleIndex(int k) { return k >= 0 && k < kHandleCount; }
};

// The rotation that three angles describe, as remote controllers give a
// handle's rotation: Rx(angleX) × Rz(angleZ) × Ry(angleY), so that applied to
// a point the Y rotation acts first, then Z, then X.
Matrix4 HandleRotation(double angleX, double angleY, double angleZ);
// Three angles a, b, c with HandleRotation(a, b, c) = rotation; where the Z
// angle is ±π/2, b is taken as 0.
std::array<double, 3> AnglesOf(const Matrix4& rotation);
// The record's rotation as HandleRotation(angles): its rotation made from
// them, and the angles kept, so that they are given back as they were set.
void SetRotationAngles(HandleRecord& record, const std::array<double, 3>& angles);
// Three angles that make the record's rotation: those it was last set from
// while they still make it (a controller's knob never jumps), else
// AnglesOf(rotation) (after a drag, or a rotation multiplied or read from a
// file).
std::array<double, 3> RotationAngles(const HandleRecord& record);
