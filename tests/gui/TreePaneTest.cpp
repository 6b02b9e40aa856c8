#include <cmath>

#include "GuiHarness.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "gl/SceneWindows.h"
#include "tree/TreeRenderer.h"
#include "tree/ViewerInput.h"

namespace {

using TreePaneTest = GuiTest;

bool AtDefaultEye(const Camera& camera) {
  return camera.eye.x == 0.0 && camera.eye.y == 0.8 && camera.eye.z == 2.41 &&
         camera.up.x == 0.0 && camera.up.y == 1.0 && camera.up.z == 0.0;
}

double DistanceToCentre(const Camera& camera) { return (camera.eye - camera.center).Length(); }

TEST_F(TreePaneTest, LeftDragPlantsAStrokeOnTheGroundAndTheReleaseStartsTheRotation) {
  CGLCanvas& pane = TreeCanvas();
  const wxSize size = pane.GetClientSize();
  const wxPoint press(size.x / 2, size.y * 3 / 4);

  MouseDown(pane, press);
  EXPECT_TRUE(GetViewerInput()->leftDown);
  ASSERT_EQ(Tree().stroke.size(), 1u);
  // The first point lies on the ground under the press, seen from the
  // front view the press put the camera in.
  Vec3 ground;
  ASSERT_TRUE(GetViewerInput()->GroundPoint(ClientPoint{press.x, press.y}, ground));
  EXPECT_DOUBLE_EQ(Tree().stroke[0].x, ground.x);
  EXPECT_DOUBLE_EQ(Tree().stroke[0].y, ground.y);
  EXPECT_NEAR(Tree().stroke[0].z, 0.0, 1e-9);

  // Each move adds at most one point and repaints the pane.
  for (int i = 1; i <= 14; ++i) {
    const std::size_t points = Tree().stroke.size();
    const int swaps = pane.Surface().swapCount;
    MouseMoveTo(pane, wxPoint(press.x + 3 * i, press.y - 25 * i));
    EXPECT_LE(Tree().stroke.size(), points + 1);
    EXPECT_GT(pane.Surface().swapCount, swaps);
  }
  EXPECT_GE(Tree().stroke.size(), 3u);
  EXPECT_LE(Tree().stroke.size(), std::size_t{CTreeRenderer::kMaxStrokePoints});
  for (const Vec3& point : Tree().stroke) EXPECT_NEAR(point.z, 0.0, 1e-9);
  EXPECT_FALSE(Frame().Work().IsTimerRunning(CSceneWindows::kAutoRotateTimerId));

  MouseUp();
  EXPECT_FALSE(GetViewerInput()->leftDown);
  EXPECT_TRUE(Frame().Work().IsTimerRunning(CSceneWindows::kAutoRotateTimerId));
  // The eye turns about the vertical through the centre on the next ticks.
  WaitUntil([&] { return Tree().camera.eye.x != 0.0; }, "the eye to turn");
  EXPECT_NEAR(DistanceToCentre(Tree().camera), 2.41, 1e-9);
  EXPECT_NEAR(Tree().camera.eye.y, 0.8, 1e-9);

  // The next press stops the rotation and puts the camera back to the front.
  MouseDown(pane, press);
  EXPECT_FALSE(Frame().Work().IsTimerRunning(CSceneWindows::kAutoRotateTimerId));
  EXPECT_TRUE(AtDefaultEye(Tree().camera));
  EXPECT_EQ(Tree().stroke.size(), 1u);
  MouseUp();
}

TEST_F(TreePaneTest, RightDragOrbitsTheEyeWithTheMouseCaptured) {
  CGLCanvas& pane = TreeCanvas();
  const wxPoint start(pane.GetClientSize().x / 2, pane.GetClientSize().y / 2);
  ASSERT_TRUE(AtDefaultEye(Tree().camera));

  MouseDown(pane, start, wxMOUSE_BTN_RIGHT);
  EXPECT_TRUE(pane.HasCapture());
  // 100 pixels to the right: -0.5 radians about the up vector.
  MouseMoveTo(pane, start + wxPoint(100, 0));
  EXPECT_NEAR(Tree().camera.eye.x, 2.41 * std::sin(-0.5), 1e-9);
  EXPECT_NEAR(Tree().camera.eye.z, 2.41 * std::cos(-0.5), 1e-9);
  EXPECT_NEAR(Tree().camera.eye.y, 0.8, 1e-9);
  EXPECT_TRUE(Tree().stroke.empty());

  MouseUp(wxMOUSE_BTN_RIGHT);
  EXPECT_FALSE(pane.HasCapture());
  EXPECT_FALSE(TreeWindow().dragging);
  // Moves after the release leave the camera alone.
  const Vec3 eye = Tree().camera.eye;
  MouseMoveTo(pane, start);
  EXPECT_EQ(Tree().camera.eye.x, eye.x);
}

TEST_F(TreePaneTest, ScreenshotOfTheWholeWindowShowsThePlantedTree) {
  CGLCanvas& pane = TreeCanvas();
  const auto litPixels = [&] {
    const wxImage image = ScreenImage(pane);
    int lit = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
      for (int x = 0; x < image.GetWidth(); ++x) {
        if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) > 60) ++lit;
      }
    }
    return lit;
  };
  const int litBefore = litPixels();  // the axes only

  const wxSize size = pane.GetClientSize();
  const wxPoint press(size.x / 2, size.y * 9 / 10);
  MouseDown(pane, press);
  for (int i = 1; i <= 12; ++i) MouseMoveTo(pane, press - wxPoint(0, 40 * i));
  MouseUp();
  ASSERT_GE(Tree().stroke.size(), 5u);

  Settle();
  EXPECT_GT(litPixels(), litBefore + 1000) << "the tree pane shows no tree";
  const std::string path = "dendrix-window.png";
  ASSERT_TRUE(ScreenImage(Frame().GetScreenRect()).SaveFile(path, wxBITMAP_TYPE_PNG));
  RecordProperty("screenshot", path);
}

}  // namespace
