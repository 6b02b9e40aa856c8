// View > ツリー全体を表示 and the Home key: the whole tree in the tree pane.

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"
#include "tree/TreeMesh.h"
#include "tree/TreeRenderer.h"

namespace {

// Where the tree's mesh lies in the tree pane's view volume: the largest
// normalised device coordinate of any vertex across (x) and up (y), and
// whether every vertex lies within the volume.
struct InView {
  double across = 0.0, up = 0.0;
  bool all = true;
};

class FramingTest : public GuiTest {
 protected:
  // Every vertex of the tree's mesh through the pane's camera and projection.
  static InView TreeInView() {
    CGLWindow& window = GetSceneWindows()->treeWindow;
    window.MakeCurrent();
    GLdouble projection[16], camera[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const Camera& c = Tree().camera;
    gluLookAt(c.eye.x, c.eye.y, c.eye.z, c.center.x, c.center.y, c.center.z, c.up.x, c.up.y, c.up.z);
    glGetDoublev(GL_MODELVIEW_MATRIX, camera);
    glPopMatrix();

    TreeMeshArrays arrays;
    EXPECT_TRUE(GenerateTreeMeshArrays(DescribeTree(Tree()), arrays));
    EXPECT_FALSE(arrays.positions.empty());
    InView view;
    for (std::size_t i = 0; i < arrays.positions.size(); i += 3) {
      double eyeSpace[4], clip[4];
      const double p[4] = {arrays.positions[i], arrays.positions[i + 1], arrays.positions[i + 2], 1.0};
      for (int r = 0; r < 4; ++r) {
        eyeSpace[r] = camera[r] * p[0] + camera[4 + r] * p[1] + camera[8 + r] * p[2] + camera[12 + r];
      }
      for (int r = 0; r < 4; ++r) {
        clip[r] = projection[r] * eyeSpace[0] + projection[4 + r] * eyeSpace[1] +
                  projection[8 + r] * eyeSpace[2] + projection[12 + r] * eyeSpace[3];
      }
      const double w = clip[3];
      view.all = view.all && w > 0.0 && std::abs(clip[0]) <= w && std::abs(clip[1]) <= w &&
                 std::abs(clip[2]) <= w;
      if (w > 0.0) {
        view.across = std::max(view.across, std::abs(clip[0]) / w);
        view.up = std::max(view.up, std::abs(clip[1]) / w);
      }
    }
    return view;
  }

  static Vec3 Direction(const Camera& camera) {
    Vec3 direction = camera.center - camera.eye;
    direction.Normalize();
    return direction;
  }

  // Frames the tree with key; the eye moves along its line of sight only.
  void FrameWith(int key) {
    const Camera& window = Tree().camera;
    const Vec3 direction = Direction(window), center = window.center, up = window.up;
    const int paints = TreeCanvas().Surface().swapCount;
    PressKey(TreeCanvas(), key);
    EXPECT_GT(TreeCanvas().Surface().swapCount, paints);
    const Vec3 framed = Direction(window);
    EXPECT_NEAR(framed.x, direction.x, 1e-9);
    EXPECT_NEAR(framed.y, direction.y, 1e-9);
    EXPECT_NEAR(framed.z, direction.z, 1e-9);
    EXPECT_EQ(window.center.x, center.x);
    EXPECT_EQ(window.center.y, center.y);
    EXPECT_EQ(window.up.x, up.x);
    EXPECT_EQ(window.up.y, up.y);
    EXPECT_GE((window.eye - window.center).Length(), 1.0) << "the eye came within 1.0 of the centre";
  }
};

TEST_F(FramingTest, TheHomeKeyShowsAWholeFourHandleTreeThatFillsThePane) {
  // All four side branches, and a stroke up the whole pane: the tree
  // reaches far beyond the pane.
  ClickTool(res::ID_TOGGLE_HANDLE_1);
  ClickTool(res::ID_TOGGLE_HANDLE_3);
  const wxSize size = TreeCanvas().GetClientSize();
  DrawStroke(wxPoint(size.x / 2, size.y - 10), wxPoint(4, -size.y / 8), 7);
  ASSERT_GE(Tree().stroke.size(), 6u);
  PressKey(TreeCanvas(), WXK_SPACE);  // paused: the eye stays where the stroke left it
  ASSERT_FALSE(TreeInView().all) << "the tree fitted the pane already";

  const double before = (Tree().camera.eye - Tree().camera.center).Length();
  FrameWith(WXK_HOME);
  EXPECT_GT((Tree().camera.eye - Tree().camera.center).Length(), before);
  const InView framed = TreeInView();
  EXPECT_TRUE(framed.all);
  EXPECT_GT(std::max(framed.across, framed.up), 0.5) << "the tree is small in the pane";

  // Turned by the right button, then framed from the menu: whole again.
  MouseDown(TreeCanvas(), wxPoint(size.x / 2, size.y / 2), wxMOUSE_BTN_RIGHT);
  MouseMoveTo(TreeCanvas(), wxPoint(size.x / 2 + 150, size.y / 2 + 60));
  MouseUp(wxMOUSE_BTN_RIGHT);
  const Vec3 direction = Direction(Tree().camera);
  ChooseMenuItem(res::ID_FRAME_TREE);
  EXPECT_NEAR(Direction(Tree().camera).x, direction.x, 1e-9);
  EXPECT_TRUE(TreeInView().all);

  // The next stroke starts from the front view, as always.
  MouseDown(TreeCanvas(), wxPoint(size.x / 2, size.y / 2));
  EXPECT_EQ(Tree().camera.eye.z, Camera::kDefaultEye.z);
  MouseUp();
}

TEST_F(FramingTest, ATreeFarAwayIsBroughtNear) {
  const wxSize size = TreeCanvas().GetClientSize();
  DrawStroke(wxPoint(size.x / 2, size.y * 3 / 4), wxPoint(0, -size.y / 4), 1);
  ASSERT_EQ(Tree().stroke.size(), 2u);
  PressKey(TreeCanvas(), WXK_SPACE);
  // Dollied away by the middle button.
  MouseDown(TreeCanvas(), wxPoint(size.x / 2, size.y - 10), wxMOUSE_BTN_MIDDLE);
  MouseMoveTo(TreeCanvas(), wxPoint(size.x / 2, 10));
  MouseUp(wxMOUSE_BTN_MIDDLE);
  const double away = (Tree().camera.eye - Tree().camera.center).Length();
  const InView before = TreeInView();
  ASSERT_TRUE(before.all);

  FrameWith(WXK_HOME);
  EXPECT_LT((Tree().camera.eye - Tree().camera.center).Length(), away);
  const InView framed = TreeInView();
  EXPECT_TRUE(framed.all);
  EXPECT_GT(std::max(framed.across, framed.up), 2 * std::max(before.across, before.up));
}

TEST_F(FramingTest, WithoutATreeNothingMoves) {
  const Vec3 eye = Tree().camera.eye;
  PressKey(TreeCanvas(), WXK_HOME);
  EXPECT_EQ(Tree().camera.eye.z, eye.z);
}

}  // namespace
