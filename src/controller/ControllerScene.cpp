/*
 * Draws the controller pane with fixed-function OpenGL: a ground grid, the document's rule as
 * boxes (the trunk, then at the branching point the axis record and each active branch handle,
 * each turned by its record's rotation) with three handle points per record, and a legend of two
 * small copies of the rule. DrawRuleScene serves two passes, chosen by the window's pickPass flag.
 * In a normal paint the points are red, green and blue and the held handle carries a marker. In a
 * picking pass only the points are drawn, and their colours carry a code that DecodePickColour
 * splits back into the pick id and part PickHandle reports. Every draw reads the rule afresh from
 * the document, so a repaint after an edit shows the edited rule.
 */
#include "controller/ControllerScene.h"

#include <GL/gl.h>

#include "controller/ControllerInput.h"
#include "gl/SceneWindows.h"
#include "model/TreeDocument.h"

namespace {

// A material's front-face diffuse and ambient RGBA, set before each segment box is lit.
struct Material {
  GLfloat diffuse[4];
  GLfloat ambient[4];
};

// The trunk is grey, the axis white with a yellow ambient, a branch cyan; any kind the switch does
// not name falls back to the trunk's material.
const Material& MaterialOf(SegmentKind kind) {
  static const Material trunk = {{0.4f, 0.4f, 0.4f, 1.0f}, {0.2f, 0.2f, 0.2f, 1.0f}};
  static const Material axis = {{0.95f, 0.95f, 0.95f, 1.0f}, {0.95f, 0.95f, 0.0f, 1.0f}};
  static const Material branch = {{0.0f, 0.85f, 0.85f, 1.0f}, {0.0f, 0.4f, 0.4f, 1.0f}};
  switch (kind) {
    case SegmentKind::Axis:
      return axis;
    case SegmentKind::Branch:
      return branch;
    case SegmentKind::Trunk:
      break;
  }
  return trunk;
}

constexpr GLfloat kSegmentSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr GLfloat kSegmentShininess = 128.0f;

// Handle points sit just beyond the segment: the tip 1 % above its top, the
// width and twist points 0.01 outside its +X face.
constexpr double kTipBeyond = 1.01;
constexpr double kPointOutside = 0.01;
constexpr double kWidthHeight = 0.5;
constexpr double kTwistHeight = 0.6000000000000001;  // one ulp above 0.6
constexpr GLfloat kPointSize = 12.0f;

// Length of the red X and blue Z lines of the held handle's marker, in the record's frame.
constexpr double kMarkerLength = 0.3;

// The legend's place in eye space and its rows.
constexpr double kLegendY = 0.45, kLegendZ = -2.4;
constexpr double kFirstRowX = -0.44, kSecondRowX = 0.1;
constexpr double kRowRuleX = 0.22;
// The legend's copies are the rule at 0.4 of its size, their trunk base 0.22 right of the row's
// key.
constexpr double kRowRuleScale = 0.4;
constexpr double kBarBottom = 0.03, kBarTop = 0.21;

CGLWindow& ControllerWindow() { return GetSceneWindows()->controllerWindow; }

const CBranchModel& Rule() { return TheDocument().State().rule; }

void MultiplyRotation(const HandleRecord& record) { glMultMatrixd(record.rotation.m); }

// A record's box is its ratios times the trunk's: widthRatio 0.5 of trunkWidth 0.1 gives
// half-width 0.05, and lengthRatio 0.8 of trunkLength 2 a height of 1.6.
void DrawRecordBox(SegmentKind kind, const HandleRecord& record, const CBranchModel& model) {
  DrawSegmentBox(kind, record.widthRatio * model.trunkWidth,
                 record.lengthRatio * model.trunkLength);
}

// The boxes of every active branch handle, at the branching point.
void DrawActiveBranchBoxes(const CBranchModel& model) {
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
    const HandleRecord& handle = model.Handle(k);
    if (!handle.active) continue;
    glPushMatrix();
    MultiplyRotation(handle);
    DrawRecordBox(SegmentKind::Branch, handle, model);
    glPopMatrix();
  }
}

// The vertical colour bar and the white arrow at the start of a legend row.
void DrawLegendKey(GLfloat barWidth, const GLfloat (&colour)[3]) {
  // barWidth is a line width in pixels: 12 for the first row, 14 for the second.
  glLineWidth(barWidth);
  glDisable(GL_LIGHTING);
  glShadeModel(GL_FLAT);
  glBegin(GL_LINES);
  glColor3fv(colour);
  glVertex3d(0.0, kBarBottom, 0.0);
  glVertex3d(0.0, kBarTop, 0.0);
  glEnd();

  // The arrow: a shaft from x 0.045 to 0.15 at y 0.18 and two strokes back from its point.
  glLineWidth(2.0f);
  glColor3f(1.0f, 1.0f, 1.0f);
  glBegin(GL_LINES);
  glVertex3d(0.045, 0.18, 0.0);
  glVertex3d(0.15, 0.18, 0.0);
  glVertex3d(0.13, 0.16, 0.0);
  glVertex3d(0.15, 0.18, 0.0);
  glVertex3d(0.13, 0.2, 0.0);
  glVertex3d(0.15, 0.18, 0.0);
  glEnd();
}

// Moves from a row's key to its small copy of the rule and draws the trunk;
// leaves two matrices pushed, the last one at the branching point.
void BeginLegendRule(const CBranchModel& model) {
  // Applied before the push, so it shifts the row's own matrix, which the caller pops.
  glTranslated(kRowRuleX, 0.0, 0.0);
  glPushMatrix();
  glScaled(kRowRuleScale, kRowRuleScale, kRowRuleScale);
  // Keeps the boxes' normals unit length despite the 0.4 scale, so the copies are lit like the
  // full-size rule.
  glEnable(GL_NORMALIZE);
  DrawSegmentBox(SegmentKind::Trunk, model.trunkWidth, model.trunkLength);
  glPushMatrix();
  glTranslated(0.0, model.trunkLength, 0.0);
}

}  // namespace

// Eleven lines each way across the square from -1 to 1 on the plane y = 0, spaced 0.2.
void DrawGroundGrid() {
  glLineWidth(2.0f);
  glColor3f(0.8f, 0.8f, 0.8f);
  glShadeModel(GL_FLAT);
  glDisable(GL_LIGHTING);
  glBegin(GL_LINES);
  // The sum is accumulated, not computed per line: its eleventh value still
  // comes out at 1.0 and draws the last line.
  for (double a = -1.0; a <= 1.0; a += 0.2) {
    glVertex3d(a, 0.0, -1.0);
    glVertex3d(a, 0.0, 1.0);
    glVertex3d(-1.0, 0.0, a);
    glVertex3d(1.0, 0.0, a);
  }
  glEnd();
}

// a is the half-width and h the height: the box spans x and z from -a to a and y from 0 to h, so
// it stands on the current origin; trunk width 0.1 gives a box 0.2 across.
void DrawSegmentBox(SegmentKind kind, double a, double h) {
  const Material& material = MaterialOf(kind);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, material.diffuse);
  glMaterialfv(GL_FRONT, GL_AMBIENT, material.ambient);
  glMaterialfv(GL_FRONT, GL_SPECULAR, kSegmentSpecular);
  glMaterialf(GL_FRONT, GL_SHININESS, kSegmentShininess);

  // Lighting is switched on for every box, since the point, line and legend routines switch it
  // off.
  glShadeModel(GL_SMOOTH);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);

  struct Face {
    double normal[3];
    double corners[4][3];
  };
  // Each face counter-clockwise seen from outside: the pane culls back faces.
  const Face faces[6] = {
      {{0, 1, 0}, {{a, h, a}, {a, h, -a}, {-a, h, -a}, {-a, h, a}}},
      {{0, -1, 0}, {{a, 0, a}, {-a, 0, a}, {-a, 0, -a}, {a, 0, -a}}},
      {{0, 0, 1}, {{a, 0, a}, {a, h, a}, {-a, h, a}, {-a, 0, a}}},
      {{1, 0, 0}, {{a, 0, -a}, {a, h, -a}, {a, h, a}, {a, 0, a}}},
      {{0, 0, -1}, {{-a, 0, -a}, {-a, h, -a}, {a, h, -a}, {a, 0, -a}}},
      {{-1, 0, 0}, {{-a, 0, a}, {-a, h, a}, {-a, h, -a}, {-a, 0, -a}}},
  };
  for (const Face& face : faces) {
    glBegin(GL_QUADS);
    glNormal3dv(face.normal);
    for (const auto& corner : face.corners) glVertex3dv(corner);
    glEnd();
  }
}

// Points lie in the current frame, so the caller must already stand at the branching point with
// the record's rotation applied. Example: lengthRatio 0.5 and trunkLength 2 give length 1.01, so
// the tip is at y 1.01, the width point at y 0.505 and the twist point just above 0.606.
void DrawHandlePoints(HandleRecord record, int pickId) {
  const CBranchModel& model = Rule();
  const double length = record.lengthRatio * model.trunkLength * kTipBeyond;
  const double width = record.widthRatio * model.trunkWidth + kPointOutside;
  const bool coded = ControllerWindow().pickPass;

  glShadeModel(GL_FLAT);
  glDisable(GL_LIGHTING);
  glPointSize(kPointSize);
  glBegin(GL_POINTS);
  const auto colour = [&](HandlePart part, GLdouble r, GLdouble g, GLdouble b) {
    // In the picking pass the code's three low bytes become red, green and blue, so the colour
    // read back gives the code.
    if (coded) {
      const std::uint32_t code = PickCode(pickId, part);
      glColor3ub(static_cast<GLubyte>(code), static_cast<GLubyte>(code >> 8),
                 static_cast<GLubyte>(code >> 16));
    } else {
      glColor3d(r, g, b);
    }
  };
  colour(HandlePart::Tip, 1.0, 0.0, 0.0);
  glVertex3d(0.0, length, 0.0);
  colour(HandlePart::Width, 0.0, 1.0, 0.0);
  glVertex3d(width, kWidthHeight * length, 0.0);
  colour(HandlePart::Twist, 0.0, 0.0, 1.0);
  glVertex3d(width, kTwistHeight * length, 0.0);
  glEnd();
}

void DrawHandleAxes() {
  glShadeModel(GL_SMOOTH);
  glDisable(GL_LIGHTING);
  glLineWidth(3.0f);
  glBegin(GL_LINES);
  glColor3d(1.0, 0.0, 0.0);
  glVertex3d(0.0, 0.0, 0.0);
  glVertex3d(kMarkerLength, 0.0, 0.0);
  glColor3d(0.0, 0.0, 1.0);
  glVertex3d(0.0, 0.0, 0.0);
  glVertex3d(0.0, 0.0, kMarkerLength);
  glEnd();
}

// markedPickId -1 marks no handle; pick id k + 1 is branch handle k, as in the picking pass.
void DrawRuleScene(int markedPickId) {
  const CBranchModel& model = Rule();
  const HandleRecord& axis = model.AxisRecord();
  glMatrixMode(GL_MODELVIEW);

  if (ControllerWindow().pickPass) {
    // Points only, so that no box hides a handle point in the picking image.
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    glPushMatrix();
    // Handle points are placed relative to the branching point, the top of the trunk.
    glTranslated(0.0, model.trunkLength, 0.0);
    glPushMatrix();
    MultiplyRotation(axis);
    DrawHandlePoints(axis, kAxisPickId);
    glPopMatrix();
    for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
      const HandleRecord& handle = model.Handle(k);
      if (!handle.active) continue;
      glPushMatrix();
      MultiplyRotation(handle);
      DrawHandlePoints(handle, k + 1);
      glPopMatrix();
    }
    glPopMatrix();
    return;
  }

  // The outer matrix keeps the caller's, the inner moves to the branching point; both are popped
  // at the end.
  glPushMatrix();
  DrawSegmentBox(SegmentKind::Trunk, model.trunkWidth, model.trunkLength);
  glPushMatrix();
  glTranslated(0.0, model.trunkLength, 0.0);
  // The axis record is drawn whatever its active flag, and never marked.
  glPushMatrix();
  MultiplyRotation(axis);
  DrawRecordBox(SegmentKind::Axis, axis, model);
  DrawHandlePoints(axis, kAxisPickId);
  glPopMatrix();
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
    const HandleRecord& handle = model.Handle(k);
    if (!handle.active) continue;
    glPushMatrix();
    MultiplyRotation(handle);
    DrawRecordBox(SegmentKind::Branch, handle, model);
    DrawHandlePoints(handle, k + 1);
    if (k + 1 == markedPickId) DrawHandleAxes();
    glPopMatrix();
  }
  glPopMatrix();
  glPopMatrix();
}

// Drawn after glLoadIdentity, so the legend stays in place in eye space however the camera orbits
// or dollies. The first row shows the axis box with the active branches, the second the branches
// alone.
void DrawLegend() {
  const CBranchModel& model = Rule();
  glShadeModel(GL_SMOOTH);
  glDisable(GL_LIGHTING);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslated(0.0, kLegendY, kLegendZ);

  // The main-axis colour: the axis material's ambient red plus 0.1, which
  // OpenGL clamps to white.
  static constexpr GLfloat kMainAxisKey[3] = {1.05f, 1.05f, 1.05f};
  glPushMatrix();
  glTranslated(kFirstRowX, 0.0, 0.0);
  DrawLegendKey(12.0f, kMainAxisKey);
  // BeginLegendRule leaves two matrices pushed, so this row ends with three pops: those two and
  // the row's own.
  BeginLegendRule(model);
  glPushMatrix();
  MultiplyRotation(model.AxisRecord());
  DrawRecordBox(SegmentKind::Axis, model.AxisRecord(), model);
  glPopMatrix();
  DrawActiveBranchBoxes(model);
  glPopMatrix();
  glPopMatrix();
  glPopMatrix();

  // The side-branch colour: the branch material's diffuse.
  static constexpr GLfloat kSideBranchKey[3] = {0.0f, 0.85f, 0.85f};
  glPushMatrix();
  glTranslated(kSecondRowX, 0.0, 0.0);
  DrawLegendKey(14.0f, kSideBranchKey);
  // The four pops below close BeginLegendRule's two, the row's and the legend's opening push,
  // restoring the caller's matrix.
  BeginLegendRule(model);
  DrawActiveBranchBoxes(model);
  glPopMatrix();
  glPopMatrix();
  glPopMatrix();
  glPopMatrix();
}

void DrawControllerScene(int markedPickId) {
  DrawRuleScene(markedPickId);
  DrawLegend();
}

// Find creates nothing, so before the controller input exists no handle is marked.
void PaintControllerPane() {
  CGLWindow& window = ControllerWindow();
  window.BeginScene();
  DrawGroundGrid();
  const CControllerInput* input = ProcessWideControllerInput::Find();
  DrawControllerScene(input ? input->MarkedPickId() : -1);
  window.EndScene();
}

bool RenderPickPass() {
  CGLWindow& window = ControllerWindow();
  // Without a current context the read-back buffers are freed, and false tells the caller no
  // picking image was made.
  if (!window.MakeCurrent()) {
    window.FreeReadbackBuffers();
    return false;
  }
  window.PreparePickPass();
  window.BeginScene();
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glShadeModel(GL_FLAT);
  DrawRuleScene();
  DrawLegend();
  // The result is EndScene's, so a failed end reports no picking image.
  return window.EndScene();
}

// The part is the colour's two lowest bits and the pick id the next four: colour 0x0E (binary
// 1110) gives part 2 and pick id 3. PickHandle then rejects ids above kMaxPickId.
void DecodePickColour(std::uint32_t colour, int& pickId, int& part) {
  part = static_cast<int>(colour & 3u);
  pickId = static_cast<int>((colour >> 2) & 15u);
}
