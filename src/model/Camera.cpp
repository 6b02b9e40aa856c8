#include "model/Camera.h"

#include <cmath>
#include <initializer_list>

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

Camera Camera::Looking(const Vec3& newEye, const Vec3& newCenter) const {
  Vec3 sight = newCenter - newEye;
  sight.Normalize();
  Camera looking = *this;
  looking.eye = newEye;
  looking.center = newCenter;
  // Of up, what stands square to the sight; up itself may lie along it, and
  // then so may the first axis tried.
  for (const Vec3& wanted : {up, Vec3(0.0, 1.0, 0.0), Vec3(1.0, 0.0, 0.0)}) {
    Vec3 square = wanted - wanted.Dot(sight) * sight;
    if (square.Length() > 1e-9) {
      square.Normalize();
      looking.up = square;
      break;
    }
  }
  return looking;
}
