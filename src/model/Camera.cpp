#include "model/Camera.h"

#include <cmath>

#include "geometry/Matrix4.h"

Camera Camera::Turned(double alpha, double beta) const {
  const Vec3 side = (center - eye).Cross(up);
  Matrix4 aboutUp, aboutSide;
  aboutUp.SetAxisRotation(up, std::cos(alpha), std::sin(alpha));
  aboutSide.SetAxisRotation(side, std::cos(beta), std::sin(beta));
  const Matrix4 rotation = aboutSide.Multiply(aboutUp);
  Camera turned = *this;
  turned.up = rotation.TransformPoint(up);
  turned.eye = center + rotation.TransformPoint(eye - center);
  return turned;
}
