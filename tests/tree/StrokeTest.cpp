/*
 * Checks how a stroke grows in the tree document: BeginStroke sets the first point, its target and
 * the first step length, and each ExtendStroke or GrowStroke adds at most one point, one step
 * long, after which the step shrinks by 0.85. ExtendStroke steps only towards a target at least
 * one step away; GrowStroke steps in a given direction and leaves the target and the drawing flag
 * alone. A stroke stops at ten points, and unusable directions change nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/Expect.h"
#include "support/TreePane.h"

namespace {

constexpr double kEps = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class StrokeTest : public TreeFixture {
 protected:
  // Drags towards target until the stroke stops growing.
  void ExtendUntilStopped(const Vec3& target) {
    // The loop ends on the first call that adds no point: at the ten-point limit, or when the
    // target is less than one step away.
    std::size_t before;
    do {
      before = Tree().stroke.size();
      ExtendStroke(target);
    } while (Tree().stroke.size() != before);
  }
};

TEST_F(StrokeTest, ExtendAddsOneShrinkingStepTowardsTheTarget) {
  Vec3 start(0, 0, 0);
  // Only the pressed point keeps the degenerate flag; grown points come without it, as checked
  // below.
  start.degenerate = true;  // the pressed point is stored whole
  BeginStroke(start);
  EXPECT_EQ(TheDocument().Stroking().drawing, true);
  EXPECT_DOUBLE_EQ(TheDocument().Stroking().stepLength, 0.35);
  ASSERT_EQ(Tree().stroke.size(), 1u);
  EXPECT_TRUE(Tree().stroke[0].degenerate);

  // 0.3 is less than the 0.35 step, so no point is added, yet the target is still recorded.
  ExtendStroke({0, 0.3, 0});  // closer than one step: only the target moves
  EXPECT_EQ(Tree().stroke.size(), 1u);
  ExpectNear(TheDocument().Stroking().target, {0, 0.3, 0});

  ExtendStroke({0, 1, 0});
  ASSERT_EQ(Tree().stroke.size(), 2u);
  ExpectNear(Tree().stroke[1], {0, 0.35, 0});
  EXPECT_FALSE(Tree().stroke[1].degenerate);
  // 0.35 · 0.85 = 0.2975; the next point lands at 0.35 + 0.2975 = 0.6475.
  EXPECT_DOUBLE_EQ(TheDocument().Stroking().stepLength, 0.2975);

  ExtendStroke({0, 1, 0});
  ASSERT_EQ(Tree().stroke.size(), 3u);
  ExpectNear(Tree().stroke[2], {0, 0.6475, 0});

  // Off the line: the step goes straight towards the target.
  const Vec3 last = Tree().stroke.back();
  const double step = TheDocument().Stroking().stepLength;
  // The target minus the last point is (3, 4, 0), of length 5, so the unit direction is (0.6, 0.8,
  // 0).
  ExtendStroke({3, 4.6475, 0});
  ASSERT_EQ(Tree().stroke.size(), 4u);
  ExpectNear(Tree().stroke[3], last + step * Vec3(0.6, 0.8, 0));
}

TEST_F(StrokeTest, ADistanceOfExactlyOneStepAddsAPoint) {
  BeginStroke({0, 0, 0});
  // A target exactly one step away counts as far enough.
  ExtendStroke({0, 0, 0.35});
  ASSERT_EQ(Tree().stroke.size(), 2u);
  ExpectNear(Tree().stroke[1], {0, 0, 0.35});
}

TEST_F(StrokeTest, StopsAtTenPointsAndTheTargetFreezes) {
  BeginStroke({0.5, -0.2, 0});
  ExtendUntilStopped({0.5, 100, 0});
  ASSERT_EQ(Tree().stroke.size(), 10u);
  ExpectNear(TheDocument().Stroking().target, {0.5, 100, 0});

  // Every step is one main-axis segment: 0.35 · 0.85^k.
  for (std::size_t k = 1; k < 10; ++k) {
    const Vec3 step = Tree().stroke[k] - Tree().stroke[k - 1];
    // Step k is 0.35 · 0.85^(k-1) long, and after nine steps the stored length has shrunk once
    // more per step.
    EXPECT_NEAR(step.Length(), 0.35 * std::pow(0.85, k - 1), kEps) << k;
  }
  EXPECT_NEAR(TheDocument().Stroking().stepLength, 0.35 * std::pow(0.85, 9), kEps);

  const std::vector<Vec3> full = Tree().stroke;
  // Once full, neither kind of growth adds a point or moves the target.
  ExtendStroke({-7, 3, 0});
  EXPECT_FALSE(GrowStroke({1, 0, 0}));
  EXPECT_EQ(Tree().stroke.size(), 10u);
  ExpectNear(TheDocument().Stroking().target, {0.5, 100, 0});
  ExpectNear(Tree().stroke.back(), full.back());
}

TEST_F(StrokeTest, BeginDiscardsThePreviousStrokeAndEndKeepsThePoints) {
  BeginStroke({0, 0, 0});
  ExtendUntilStopped({0, 100, 0});
  EndStroke();
  EXPECT_EQ(TheDocument().Stroking().drawing, false);
  EXPECT_EQ(Tree().stroke.size(), 10u);

  // The first step follows the rule at begin time.
  EditTree(change::kRule, [](TreeState& t) { t.rule.trunkLength = 1.0; });
  BeginStroke({1, 2, 0});
  ASSERT_EQ(Tree().stroke.size(), 1u);
  ExpectNear(Tree().stroke[0], {1, 2, 0});
  ExpectNear(TheDocument().Stroking().target, {1, 2, 0});
  // With a trunk length of 1.0 the first step is 0.7; the step length is read from the rule at
  // begin time.
  EXPECT_DOUBLE_EQ(TheDocument().Stroking().stepLength, 0.7);
  EXPECT_EQ(TheDocument().Stroking().drawing, true);
}

TEST_F(StrokeTest, GrowStepsInAGivenDirectionWithoutTouchingTargetOrActiveState) {
  EXPECT_FALSE(GrowStroke({0, 1, 0}));  // no stroke yet
  EXPECT_TRUE(Tree().stroke.empty());

  BeginStroke({1, 1, 0});
  EndStroke();
  // Each step is scaled by this ratio: 0.35 for the first step, 0.175 for the second, and 0.0875
  // stored afterwards.
  EditTree(change::kRule, [&](TreeState& t) { t.rule.AxisRecord().lengthRatio = 0.5; });
  EXPECT_TRUE(GrowStroke({0, 3, 4}));
  EXPECT_TRUE(GrowStroke({-2, 0, 0}));
  ASSERT_EQ(Tree().stroke.size(), 3u);
  ExpectNear(Tree().stroke[1], {1, 1 + 0.35 * 0.6, 0.35 * 0.8});
  ExpectNear(Tree().stroke[2], Tree().stroke[1] + Vec3(-0.175, 0, 0));
  EXPECT_DOUBLE_EQ(TheDocument().Stroking().stepLength, 0.0875);
  ExpectNear(TheDocument().Stroking().target, {1, 1, 0});
  EXPECT_EQ(TheDocument().Stroking().drawing, false);
}

// Directions and targets without a usable step leave the stroke as it was.
TEST_F(StrokeTest, RefusesStepsWithoutAFiniteEnd) {
  const Vec3 unusable[] = {{0, 0, 0},       {kNaN, 0, 0},       {0, kInf, 0},
                           {0, 0, -kInf},   {kInf, kInf, 0},    {kNaN, kNaN, kNaN},
                           {1e200, 0, 0}};  // finite, but its length overflows
  BeginStroke({0, 0, 0});
  for (const Vec3& v : unusable) {
    SCOPED_TRACE(::testing::Message() << v.x << " " << v.y << " " << v.z);
    EXPECT_FALSE(GrowStroke(v));
    ExtendStroke(v);
    ASSERT_EQ(Tree().stroke.size(), 1u);
    // The step length stays at 0.35 because refused steps do not shrink it.
    EXPECT_DOUBLE_EQ(TheDocument().Stroking().stepLength, 0.35);
  }
  // Still usable afterwards.
  ExtendStroke({0, 1, 0});
  EXPECT_EQ(Tree().stroke.size(), 2u);
}

TEST_F(StrokeTest, ExtendWithoutAStrokeChangesNothing) {
  ExtendStroke({0, 5, 0});
  EXPECT_TRUE(Tree().stroke.empty());
  // With no stroke the target keeps its zero value.
  ExpectNear(TheDocument().Stroking().target, {0, 0, 0});
}

}  // namespace
