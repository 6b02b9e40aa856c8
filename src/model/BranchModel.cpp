#include "model/BranchModel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Decimal literals of π/2 and π/6 as the rule has always used them.
constexpr double kHandleSpacing = 1.570796326794895;  // β
constexpr double kHandleLean = 0.5235987755982984;    // α

}  // namespace

CBranchModel::CBranchModel() {
  for (HandleRecord& record : records) record.rotation.SetIdentity();
  ResetDefaults();
}

void CBranchModel::ResetDefaults() {
  trunkLength = 0.5;
  trunkWidth = 0.04;

  HandleRecord& root = records[0];
  root.active = true;
  root.rotation.SetIdentity();
  root.lengthRatio = 1.0;
  root.widthRatio = 1.0;

  HandleRecord& axis = records[kAxisRecord];
  axis.active = true;
  axis.rotation.SetIdentity();
  axis.lengthRatio = 0.85;
  axis.widthRatio = 0.8;

  for (int k = 0; k < kHandleCount; ++k) {
    HandleRecord& h = Handle(k);
    h.active = true;
    h.lengthRatio = 0.8;
    h.widthRatio = 0.8;
    Matrix4 turn, lean;
    turn.SetRotationY(k * kHandleSpacing);
    lean.SetRotationZ(-kHandleLean);
    h.rotation = turn.Multiply(lean);
  }
  Handle(1).active = false;
  Handle(3).active = false;
}

HandleRecord* CBranchModel::RecordForPickId(int id) {
  if (id == 0) return &records[kAxisRecord];
  if (id >= 1 && id <= kHandleCount) return &Handle(id - 1);
  return nullptr;
}

Matrix4 HandleRotation(double angleX, double angleY, double angleZ) {
  Matrix4 x, y, z;
  x.SetRotationX(angleX);
  y.SetRotationY(angleY);
  z.SetRotationZ(angleZ);
  return x.Multiply(z).Multiply(y);
}

std::array<double, 3> AnglesOf(const Matrix4& rotation) {
  // For Rx(a) × Rz(c) × Ry(b) the element (row 0, column 1) is -sin c, and
  // the rest follows.
  const double* m = rotation.m;  // element (row r, column c) at 4c + r
  const double c = std::asin(std::fmax(-1.0, std::fmin(1.0, -m[4])));
  if (std::hypot(m[0], m[8]) < 1e-12) return {std::atan2(-m[9], m[10]), 0.0, c};
  return {std::atan2(m[6], m[5]), std::atan2(m[8], m[0]), c};
}

void SetRotationAngles(HandleRecord& record, const std::array<double, 3>& angles) {
  record.rotation = HandleRotation(angles[0], angles[1], angles[2]);
  record.angles = angles;
}

std::array<double, 3> RotationAngles(const HandleRecord& record) {
  // The angles kept make the rotation they were set to bit for bit, unless
  // it has been made otherwise since.
  const Matrix4 made = HandleRotation(record.angles[0], record.angles[1], record.angles[2]);
  if (std::equal(std::begin(made.m), std::end(made.m), std::begin(record.rotation.m))) return record.angles;
  return AnglesOf(record.rotation);
}
