#include "remote/RemoteCommands.h"

#include <cmath>

#include "controller/ControllerInput.h"
#include "gl/RepaintBatch.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"
#include "model/Singletons.h"
#include "tree/TreeRenderer.h"

namespace {

// Radians of eye rotation per unit of an "eyerotation" delta.
constexpr double kEyeRotationStep = 0.05;

CRemoteCommands* g_remoteCommands = nullptr;

// The panes a change must show in (ORed).
enum Panes { kTreePane = 1, kControllerPane = 2 };

// An edit of the rule shows in the tree pane first; the controller pane and
// its picking image follow. The other commands change the tree pane alone.
void Show(int panes) {
  if (panes & kTreePane) RequestRepaint(RepaintTreePane);
  if (panes & kControllerPane) ControllerRuleChanged();
}

// Branch handle index of the rule, or null when index is not 0..3.
HandleRecord* FindHandle(int index) {
  return CBranchModel::IsHandleIndex(index) ? &GetBranchModel()->Handle(index) : nullptr;
}

void SetWidthRatio(HandleRecord& handle, double ratio) {
  if (CBranchModel::IsWidthRatio(ratio)) handle.widthRatio = ratio;
}

// Angles or coordinates from a packet that can be used: a NaN or an infinity
// would make every branch, or the whole stroke, NaN.
bool AllFinite(double a, double b, double c) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

}  // namespace

Matrix4 HandleRotation(double angleX, double angleY, double angleZ) {
  Matrix4 x, y, z;
  x.SetRotationX(angleX);
  y.SetRotationY(angleY);
  z.SetRotationZ(angleZ);
  return x.Multiply(z).Multiply(y);
}

void CRemoteCommands::SetDefault() {
  GetBranchModel()->ResetDefaults();
  Show(kControllerPane);
}

void CRemoteCommands::SetHandleParameter(int index, bool active, double lengthRatio, double widthRatio,
                                         double angleX, double angleY, double angleZ) {
  HandleRecord* handle = FindHandle(index);
  if (!handle) return;
  handle->active = active;
  if (CBranchModel::IsLengthRatio(lengthRatio)) handle->lengthRatio = lengthRatio;
  SetWidthRatio(*handle, widthRatio);
  if (AllFinite(angleX, angleY, angleZ)) handle->rotation = HandleRotation(angleX, angleY, angleZ);
  Show(kTreePane | kControllerPane);
}

void CRemoteCommands::SetHandleRotation(int index, double angleX, double angleY, double angleZ) {
  HandleRecord* handle = FindHandle(index);
  if (!handle) return;
  if (AllFinite(angleX, angleY, angleZ)) handle->rotation = HandleRotation(angleX, angleY, angleZ);
  Show(kTreePane | kControllerPane);
}

void CRemoteCommands::MultHandleRotation(int index, double angleX, double angleY, double angleZ) {
  HandleRecord* handle = FindHandle(index);
  if (!handle) return;
  if (AllFinite(angleX, angleY, angleZ)) {
    handle->rotation = handle->rotation.Multiply(HandleRotation(angleX, angleY, angleZ));
  }
  Show(kTreePane | kControllerPane);
}

void CRemoteCommands::SetHandleWidthRatio(int index, double ratio) {
  HandleRecord* handle = FindHandle(index);
  if (!handle) return;
  SetWidthRatio(*handle, ratio);
  Show(kTreePane | kControllerPane);
}

void CRemoteCommands::SetHandleIsActive(int index, bool active) {
  HandleRecord* handle = FindHandle(index);
  if (!handle) return;
  handle->active = active;
  Show(kTreePane | kControllerPane);
}

void CRemoteCommands::InitLSystem(double x, double y, double z) {
  if (AllFinite(x, y, z)) GetTreeRenderer()->BeginStroke(Vec3(x, y, z));
  Show(kTreePane);
}

void CRemoteCommands::DrawLSystem(double x, double y, double z) {
  GetTreeRenderer()->GrowStroke(Vec3(x, y, z));
  Show(kTreePane);
}

void CRemoteCommands::TurnOn() {
  GetTreeRenderer()->enabled = true;
  Show(kTreePane);
}

void CRemoteCommands::TurnOff() {
  GetTreeRenderer()->enabled = false;
  Show(kTreePane);
}

void CRemoteCommands::EyePointInit() {
  GetSceneWindows()->treeWindow.ResetEye();
  Show(kTreePane);
}

void CRemoteCommands::EyeRotation(double dx, double dy) {
  CGLWindow& treeWindow = GetSceneWindows()->treeWindow;
  treeWindow.MakeCurrent();
  // dy is negated as a double: the same value for every int, and defined for
  // the most negative one too.
  treeWindow.RotateEye(dx * kEyeRotationStep, -dy * kEyeRotationStep);
  Show(kTreePane);
}

CRemoteCommands* GetRemoteCommands() {
  if (!g_remoteCommands) {
    g_remoteCommands = new CRemoteCommands();
    RegisterSingleton(Singleton::kRemoteCommands, DeleteRemoteCommands);
  }
  return g_remoteCommands;
}

void DeleteRemoteCommands() {
  delete g_remoteCommands;
  g_remoteCommands = nullptr;
}
