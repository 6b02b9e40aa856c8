#pragma once

// The operations that the "/lsystem" sub-commands carry out on the current
// document: its rule, stroke, visible switch and camera, each one edit made
// at once (which the panes show, inside a CRepaintBatch once when it ends).
// Handle indices outside 0..3 make an operation do nothing; a ratio outside
// its range (as the table of values has it), or a rotation or stroke point
// from an angle or coordinate that is not finite, is not stored, and the
// rest of the operation still takes place.
namespace lsystem {

// The rule back to its defaults.
void SetDefault();
void SetHandleParameter(int index, bool active, double lengthRatio, double widthRatio, double angleX,
                        double angleY, double angleZ);
// Replaces the handle's rotation by HandleRotation(angleX, angleY, angleZ),
// which the "/dendrix" space answers with these angles (SetRotationAngles).
void SetHandleRotation(int index, double angleX, double angleY, double angleZ);
// rotation = rotation × HandleRotation(angleX, angleY, angleZ).
void MultHandleRotation(int index, double angleX, double angleY, double angleZ);
void SetHandleWidthRatio(int index, double ratio);
void SetHandleIsActive(int index, bool active);
// Starts a new stroke at (x, y, z).
void InitLSystem(double x, double y, double z);
// Grows the stroke one step in the direction (x, y, z), when it can grow.
void DrawLSystem(double x, double y, double z);
void TurnOn();
void TurnOff();
// The tree pane's default camera.
void EyePointInit();
// Turns the tree pane's eye by dx × 0.05 radians about its up vector and
// by −dy × 0.05 about its side axis ("eyerotation" sends whole numbers).
void EyeRotation(double dx, double dy);

}  // namespace lsystem
