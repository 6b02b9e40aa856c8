/*
 * Tests the process-wide viewer input handler against a headless tree pane of 200 by 150 pixels. A
 * left press resets the camera to the front view and starts a stroke at the ground point under the
 * cursor, moves grow that stroke toward the cursor, and a release ends it, repaints and restarts
 * the main frame's timer. Right and middle drags orbit or dolly the camera while holding the mouse
 * capture. SetUp installs a recording timer as the scene's timer window before it fetches the
 * input, so each test can compare the exact sequence of start and stop calls and the pane's
 * repaint count.
 */
#include "tree/ViewerInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/Expect.h"
#include "support/TreePane.h"

namespace {

// The main frame's timer calls, in order.
struct TimerCall {
  // start tells StartTimer from StopTimer; a stop records a period of 0, so recorded stops compare
  // equal to kStop.
  bool start;
  int id;
  int periodMs;
  // The defaulted equality lets whole vectors of calls be compared with EXPECT_EQ.
  bool operator==(const TimerCall&) const = default;
};

// Only appends each call to calls, in order, so tests see exactly which timer calls the input
// made.
class RecordingTimer : public TimerOwner {
 public:
  void StartTimer(int id, int periodMs) override { calls.push_back({true, id, periodMs}); }
  void StopTimer(int id) override { calls.push_back({false, id, 0}); }
  std::vector<TimerCall> calls;
};

// The two calls the tests expect: timer 1 started with a 30 ms period, and the same timer stopped.
const TimerCall kStart{true, 1, 30};
const TimerCall kStop{false, 1, 0};

// The front view's eye, 2.41 in front of the plane z = 0 at height 0.8, which FrontViewGround
// assumes.
const Vec3 kEye(0, 0.8, 2.41);

// OpenGL keeps its matrices in single precision.
constexpr double kGlFloat = 1e-5;

class ViewerInputTest : public TreePaneFixture {
 protected:
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 150;

  // The fixture builds its pane at kWidth by kHeight, which gives FrontViewGround its 4:3 aspect.
  ViewerInputTest() : TreePaneFixture(kWidth, kHeight) {}
  void SetUp() override {
    // The base SetUp runs first; only then is the timer window set, so the input created from it
    // sees the recorder.
    TreePaneFixture::SetUp();
    GetSceneWindows()->timerWindow = &timer;
    input = GetViewerInput();
  }

  CGLWindow& tree() { return TreeWindow(); }
  const std::vector<Vec3>& stroke() { return Tree().stroke; }

  // The ground point under a client point, seen from the front view: the
  // plane z = 0 lies 2.41 ahead, the pane's height spans 45 degrees.
  static Vec3 FrontViewGround(int x, int y) {
    // Half the visible height at the plane: 2.41 * tan(22.5°) ≈ 0.998.
    const double halfHeight = 2.41 * std::tan(22.5 * M_PI / 180.0);
    const double aspect = double(kWidth) / kHeight;
    const double ndcX = 2.0 * x / kWidth - 1.0;
    // Client y grows downward, so it is flipped: y = 0 is the top edge (NDC +1) and y = 150 the
    // bottom (NDC -1).
    const double ndcY = 2.0 * (kHeight - y) / kHeight - 1.0;
    // Worked values: (100, 75) gives (0, 0.8, 0); (0, 0) gives about (-1.331, 1.798, 0), since 4/3
    // * 0.998 ≈ 1.331.
    return {ndcX * aspect * halfHeight, 0.8 + ndcY * halfHeight, 0.0};
  }

  // Turns the document's eye, as a tick of the rotation does.
  static void TurnEye(double alpha, double beta) {
    // Goes through the document's camera change, the same path a timer tick takes, so the input
    // sees the turned eye.
    EditTree(change::kCamera, [&](TreeState& t) { t.camera = t.camera.Turned(alpha, beta); });
  }

  RecordingTimer timer;
  CViewerInput* input = nullptr;
};

TEST_F(ViewerInputTest, CreatedIdleOnce) {
  EXPECT_EQ(GetViewerInput(), input);
  EXPECT_FALSE(input->leftDown);
  EXPECT_FALSE(input->rightDown);
  EXPECT_FALSE(input->middleDown);
}

TEST_F(ViewerInputTest, GroundPointsOfTheFrontView) {
  const ClientPoint points[] = {{100, 75}, {0, 0}, {200, 150}, {37, 120}, {150, 10}};
  for (const ClientPoint& p : points) {
    SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
    // The sentinel values and the degenerate flag show that GroundPoint overwrites every field it
    // returns.
    Vec3 ground(9, 9, 9);
    ground.degenerate = true;
    ASSERT_TRUE(input->GroundPoint(p, ground));
    ExpectNear(ground, FrontViewGround(p.x, p.y), kGlFloat);
    EXPECT_NEAR(ground.z, 0.0, 1e-12);
    EXPECT_FALSE(ground.degenerate);
  }
}

TEST_F(ViewerInputTest, PressSnapsBackToTheFrontViewAndStartsAStroke) {
  // An earlier stroke and a turned camera, which the press must both replace.
  BeginStroke({5, 5, 5});
  GrowStroke({0, 1, 0});
  TurnEye(1.2, 0.4);  // after a stroke's auto-rotation and an orbit

  input->LeftButtonDown({100, 75});
  EXPECT_TRUE(input->leftDown);
  // The press only stops the rotation timer; it does not start it again.
  EXPECT_EQ(timer.calls, std::vector<TimerCall>{kStop});
  // A tolerance of 0: the reset sets the fixed front view exactly rather than computing it.
  ExpectNear(Tree().camera.eye, kEye, 0);
  ExpectNear(Tree().camera.center, {0, 0.8, 0}, 0);
  ExpectNear(Tree().camera.up, {0, 1, 0}, 0);
  ASSERT_EQ(stroke().size(), 1u);
  // A press at the pane's centre lands at (0, 0.8, 0), the front view's ground point there.
  ExpectNear(stroke()[0], {0, 0.8, 0}, kGlFloat);
  EXPECT_EQ((TheDocument().Stroking().drawing ? 1.0 : 0.0), 1.0);
  // The press neither repaints nor captures the mouse.
  EXPECT_EQ(pane.surface.repaintCount, 0);
  EXPECT_FALSE(pane.surface.HasMouseCapture());
  EXPECT_FALSE(tree().dragging);
}

TEST_F(ViewerInputTest, MovesGrowTheStrokeOneStepAtATimeUpToTenPoints) {
  // From the bottom edge to the top edge: far enough for all ten points.
  const Vec3 start = FrontViewGround(100, 149);
  const Vec3 top = FrontViewGround(100, 0);
  input->LeftButtonDown({100, 149});
  double step = 0.35, height = start.y;
  for (int move = 1; move <= 12; ++move) {
    SCOPED_TRACE(testing::Message() << "move " << move);
    input->MouseMove({100, 0});
    // Every move repaints, including those made after the stroke is full.
    EXPECT_EQ(pane.surface.repaintCount, move);  // every move repaints, also the idle ones
    // This mirrors the input's step: each added point is step further up, and step then shrinks by
    // 0.85, as Stroke() also does.
    if (move < CTreeRenderer::kMaxStrokePoints) {
      height += step;
      step *= 0.85;
    }
    ASSERT_EQ(stroke().size(), std::min<std::size_t>(move + 1, CTreeRenderer::kMaxStrokePoints));
    ExpectNear(stroke().back(), {0, height, 0}, kGlFloat);
    // The target follows the cursor even on moves that add no point.
    ExpectNear(TheDocument().Stroking().target, top, kGlFloat);
  }
  EXPECT_LT(height, top.y);

  // Moves close to the last point add nothing: less than one step away.
  document.emplace();
  input->LeftButtonDown({100, 75});
  // The ground point for y = 60 is about 0.2 above the press point, less than the first step of
  // 0.35, so no point is added.
  input->MouseMove({100, 60});
  EXPECT_EQ(stroke().size(), 1u);
  ExpectNear(TheDocument().Stroking().target, FrontViewGround(100, 60), kGlFloat);
}

TEST_F(ViewerInputTest, ReleaseEndsTheStrokeRepaintsAndStartsTheTimer) {
  input->LeftButtonDown({100, 75});
  input->MouseMove({100, 0});
  ASSERT_EQ(stroke().size(), 2u);
  const int repaints = pane.surface.repaintCount;
  // A release anywhere ends the stroke; where it happens does not matter.
  input->LeftButtonUp({1, 2});
  EXPECT_FALSE(input->leftDown);
  EXPECT_EQ((TheDocument().Stroking().drawing ? 1.0 : 0.0), 0.0);
  EXPECT_EQ(stroke().size(), 2u);
  EXPECT_EQ(pane.surface.repaintCount, repaints + 1);
  // The press stopped the timer and the release starts it again.
  EXPECT_EQ(timer.calls, (std::vector<TimerCall>{kStop, kStart}));
  // After the release, moves are plain moves.
  input->MouseMove({100, 10});
  EXPECT_EQ(stroke().size(), 2u);
  EXPECT_EQ(pane.surface.repaintCount, repaints + 1);
}

TEST_F(ViewerInputTest, DoubleClickPlantsNoSecondTree) {
  input->LeftButtonDown({100, 75});
  input->MouseMove({100, 0});
  input->LeftButtonUp({100, 0});
  const std::vector<Vec3> planted = stroke();
  TurnEye(0.015, 0);  // a tick between the clicks

  // DoubleClick sets no button state and neither restarts the stroke nor resets the camera.
  input->DoubleClick({100, 0});
  EXPECT_FALSE(input->leftDown);
  ASSERT_EQ(stroke().size(), planted.size());
  ExpectNear(stroke().back(), planted.back(), 0);
  EXPECT_NE(Tree().camera.eye.x, 0.0);  // no reset either
  input->LeftButtonUp({100, 0});
  // The release after the double click starts the timer once more.
  EXPECT_EQ(timer.calls, (std::vector<TimerCall>{kStop, kStart, kStart}));
  // One repaint for the move and one for each of the two releases.
  EXPECT_EQ(pane.surface.repaintCount, 3);
}

TEST_F(ViewerInputTest, ReleaseWithoutPressAndWithoutTimerWindow) {
  // A release with no press before it still starts the timer and repaints.
  input->LeftButtonUp({0, 0});
  EXPECT_EQ(timer.calls, std::vector<TimerCall>{kStart});
  EXPECT_EQ(pane.surface.repaintCount, 1);
  EXPECT_TRUE(stroke().empty());

  // With no timer window, press and release make no timer calls, yet the press still plants a
  // one-point stroke.
  GetSceneWindows()->timerWindow = nullptr;  // before the main frame stored itself
  input->LeftButtonDown({100, 75});
  input->LeftButtonUp({100, 75});
  EXPECT_EQ(stroke().size(), 1u);
  EXPECT_EQ(timer.calls.size(), 1u);
}

TEST_F(ViewerInputTest, CameraDragsWithRightAndMiddleButtons) {
  // Each entry gives a button's calls, its held flag, the expected drag mode, the move target and
  // the resulting eye.
  const double s = std::sin(0.5), c = std::cos(0.5);
  const struct {
    void (*down)(CViewerInput&, const ClientPoint&);
    void (*up)(CViewerInput&, const ClientPoint&);
    bool (*held)(const CViewerInput&);
    int mode;
    ClientPoint to;
    Vec3 eye;
  } drags[] = {
      {[](CViewerInput& in, const ClientPoint& p) { in.RightButtonDown(p); },
       [](CViewerInput& in, const ClientPoint& p) { in.RightButtonUp(p); },
       [](const CViewerInput& in) { return in.rightDown; }, kDragOrbit, {150, 50},
       {-2.41 * s, 0.8, 2.41 * c}},
      {[](CViewerInput& in, const ClientPoint& p) { in.MiddleButtonDown(p); },
       [](CViewerInput& in, const ClientPoint& p) { in.MiddleButtonUp(p); },
       [](const CViewerInput& in) { return in.middleDown; }, kDragDolly, {50, 350},
       {0, 0.8, 1.41}},
  };
  for (const auto& drag : drags) {
    SCOPED_TRACE(drag.mode == kDragOrbit ? "orbit" : "dolly");
    // Resets the camera so that each drag starts from the front view.
    EditTree(change::kCamera, [](TreeState& t) { t.camera = Camera(); });
    const int repaints = pane.surface.repaintCount;
    drag.down(*input, {50, 50});
    EXPECT_TRUE(drag.held(*input));
    EXPECT_TRUE(tree().dragging);
    EXPECT_EQ(tree().dragMode, drag.mode);
    EXPECT_EQ(tree().lastMouseX, 50);
    EXPECT_EQ(tree().lastMouseY, 50);
    EXPECT_TRUE(pane.surface.HasMouseCapture());

    input->MouseMove(drag.to);
    ExpectNear(Tree().camera.eye, drag.eye);
    EXPECT_EQ(pane.surface.repaintCount, repaints + 1);

    drag.up(*input, {0, 0});
    EXPECT_FALSE(drag.held(*input));
    EXPECT_FALSE(tree().dragging);
    EXPECT_FALSE(pane.surface.HasMouseCapture());
    EXPECT_EQ(pane.surface.repaintCount, repaints + 1);  // the release repaints nothing
    // After the release, moves no longer change the camera.
    input->MouseMove({0, 0});
    ExpectNear(Tree().camera.eye, drag.eye);
  }
  // Camera drags never touch the rotation timer.
  EXPECT_TRUE(timer.calls.empty());
}

TEST_F(ViewerInputTest, StrokeTakesPrecedenceOverCameraDrag) {
  input->LeftButtonDown({100, 75});
  // While the left button is held, a right press starts no orbit; the move grows the stroke
  // instead.
  input->RightButtonDown({100, 75});
  input->MouseMove({100, 0});
  ExpectNear(Tree().camera.eye, kEye, 0);
  EXPECT_EQ(stroke().size(), 2u);
  input->RightButtonUp({100, 0});
  input->LeftButtonUp({100, 0});
  EXPECT_EQ(stroke().size(), 2u);
}

TEST_F(ViewerInputTest, OrbitDuringAutoRotationKeepsTheTimerTurning) {
  input->LeftButtonDown({100, 75});
  input->LeftButtonUp({100, 75});
  input->RightButtonDown({50, 50});
  TurnEye(0.015, 0);  // what a timer tick does
  input->MouseMove({150, 50});
  TurnEye(0.015, 0);
  const Vec3 offset = Tree().camera.eye - Tree().camera.center;
  // The drag's -0.5 adds to the two ticks' 0.015 each, so the orbit applies a change to the
  // current eye rather than restoring an eye it stored.
  EXPECT_NEAR(std::atan2(offset.x, offset.z), 0.03 - 0.5, 1e-12);
  // Only the left click's stop and start appear: a right drag leaves the running timer alone.
  EXPECT_EQ(timer.calls, (std::vector<TimerCall>{kStop, kStart}));
  input->RightButtonUp({150, 50});
}

TEST_F(ViewerInputTest, CaptureHeldElsewhere) {
  HeadlessSurface controller(8, 8);

  // A release that no press in this pane preceded releases nothing.
  controller.CaptureMouse();
  input->RightButtonUp({0, 0});
  input->MiddleButtonUp({0, 0});
  EXPECT_TRUE(controller.HasMouseCapture());

  // A drag whose capture was lost ignores the moves, still repaints, and
  // cannot be ended by its release; the next press starts afresh.
  input->RightButtonDown({10, 10});
  // Once the capture is lost, moves are ignored (lastMouseX stays 10 and the eye stays put) but
  // still repaint.
  HeadlessSurface::LoseCapture();
  input->MouseMove({110, 10});
  ExpectNear(Tree().camera.eye, kEye, 0);
  EXPECT_EQ(tree().lastMouseX, 10);
  EXPECT_EQ(pane.surface.repaintCount, 1);
  input->RightButtonUp({110, 10});
  EXPECT_FALSE(input->rightDown);
  // The release clears rightDown, but the drag it started stays open in the window.
  EXPECT_TRUE(tree().dragging);
  // A new press starts a dolly afresh from this point.
  input->MiddleButtonDown({10, 10});
  input->MouseMove({10, 310});
  ExpectNear(Tree().camera.eye, {0, 0.8, 1.41});
  input->MiddleButtonUp({10, 310});
  EXPECT_FALSE(tree().dragging);
}

TEST_F(ViewerInputTest, NoGroundPointFeedsNothingToTheStroke) {
  input->LeftButtonDown({100, 75});
  input->MouseMove({100, 0});
  ASSERT_EQ(stroke().size(), 2u);
  const Vec3 target = TheDocument().Stroking().target;

  // A remote command turns the camera edge-on to the plane mid-stroke.
  EditTree(change::kCamera, [](TreeState& t) { t.camera.eye = Vec3(3, 0.8, 0); });
  pane.surface.RepaintNow();
  input->MouseMove({100, 75});
  input->MouseMove({0, 75});
  // Even edge-on, no move may feed a non-finite point or target into the stroke.
  for (const Vec3& p : stroke()) EXPECT_TRUE(IsFinite(p));
  EXPECT_TRUE(IsFinite(TheDocument().Stroking().target));

  // An eye on the centre looks nowhere: no ray, no ground point.
  EditTree(change::kCamera, [](TreeState& t) { t.camera.eye = t.camera.center; });
  pane.surface.RepaintNow();
  const std::vector<Vec3> before = stroke();
  Vec3 ground(1, 2, 3);
  // With no ray, GroundPoint fails and leaves its output untouched.
  EXPECT_FALSE(input->GroundPoint({100, 75}, ground));
  ExpectNear(ground, {1, 2, 3}, 0);
  // Restores the target so the next check can show that the move does not change it.
  EditTree(change::kStrokeGuide, [&](TreeState&, StrokeProgress& p) { p.target = target; });
  input->MouseMove({0, 75});
  EXPECT_EQ(stroke().size(), before.size());
  ExpectNear(TheDocument().Stroking().target, target, 0);

  // A pane without a context has no ground points at all.
  input->LeftButtonUp({0, 0});
  // With the context destroyed there are no ground points, so neither a press nor a move adds to
  // the stroke.
  tree().Destroy();
  EXPECT_FALSE(input->GroundPoint({100, 75}, ground));
  input->LeftButtonDown({100, 75});
  input->MouseMove({100, 0});
  EXPECT_EQ(stroke().size(), before.size());
}

TEST(ViewerInputLifetimeTest, DeleteCreatesNothing) {
  // Deleting when there is no instance does nothing, even twice in a row.
  ProcessWideViewerInput::Delete();
  ProcessWideViewerInput::Delete();
  CViewerInput* input = GetViewerInput();
  input->leftDown = true;
  ProcessWideViewerInput::Delete();
  EXPECT_EQ(ProcessWideViewerInput::Find(), nullptr);
  // After a Delete, GetViewerInput makes a fresh instance whose buttons are all up.
  EXPECT_FALSE(GetViewerInput()->leftDown);
  ProcessWideViewerInput::Delete();
}

}  // namespace
