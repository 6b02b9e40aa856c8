/*
 * Checks the branch rule's six records against fixed numbers: their defaults, the lean of the four
 * handles, a reset, and how pick ids and handle numbers map onto the records. Handle k is record k
 * + 2, and pick id n is record n + 1, so pick id 0 is record 1 and pick ids 1 to 4 are the
 * handles. It also checks the ranges a length or width ratio may take, and that HandleRotation and
 * AnglesOf undo each other. Doubles are compared with EXPECT_EQ wherever the code must give the
 * very same literal.
 */
#include <gtest/gtest.h>

#include "model/BranchModel.h"

namespace {

TEST(BranchModelTest, DefaultsAfterCreation) {
  CBranchModel rule;
  CBranchModel* model = &rule;
  EXPECT_EQ(model->trunkLength, 0.5);
  EXPECT_EQ(model->trunkWidth, 0.04);
  // Records 3 and 5 are handles 1 and 3, so those two handles start inactive. The table has six
  // entries, so kRecordCount is taken to be six.
  const bool expectedActive[] = {true, true, true, false, true, false};
  for (int i = 0; i < CBranchModel::kRecordCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(model->records[i].active, expectedActive[i]);
  }
  EXPECT_EQ(model->records[0].lengthRatio, 1.0);
  EXPECT_EQ(model->records[0].widthRatio, 1.0);
  EXPECT_EQ(model->records[1].lengthRatio, 0.85);
  EXPECT_EQ(model->records[1].widthRatio, 0.8);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(model->Handle(k).lengthRatio, 0.8);
    EXPECT_EQ(model->Handle(k).widthRatio, 0.8);
  }
}

TEST(BranchModelTest, HandlesLeanThirtyDegreesRoundTheAxis) {
  const CBranchModel rule;
  const CBranchModel* model = &rule;
  const Vec3 expected[] = {{0.5, 0.8660254037844386, 0},
                           {0, 0.8660254037844386, -0.5},
                           {-0.5, 0.8660254037844386, 0},
                           {0, 0.8660254037844386, 0.5}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // Each handle tips the up vector 30° off the y axis, so y is cos 30° and the 0.5 of sin 30°
    // points to +x, −z, −x and +z for handles 0 to 3: a quarter turn about y from one handle to
    // the next.
    const Vec3 tip = model->Handle(k).rotation.TransformPoint({0, 1, 0});
    EXPECT_NEAR(tip.x, expected[k].x, 1e-12);
    EXPECT_NEAR(tip.y, expected[k].y, 1e-12);
    EXPECT_NEAR(tip.z, expected[k].z, 1e-12);
  }
  // The literals sit just below π/6 and π/2: handle 0's lean is exactly
  // cos(0.5235987755982984), not cos(π/6) rounded differently.
  Matrix4 lean;
  // A turn about z by −0.5236 takes (0, 1, 0) to (0.5, 0.866, 0). Every element must match
  // exactly, so handle 0 has to be built by this one call with this literal.
  lean.SetRotationZ(-0.5235987755982984);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(model->Handle(0).rotation.m[i], lean.m[i]);
}

TEST(BranchModelTest, ResetRestoresEveryField) {
  CBranchModel rule;
  CBranchModel* model = &rule;
  // Fields of the trunk, of record 1 and of two handles are changed, including both active flags,
  // so that a reset which skipped any kind of field would show.
  model->trunkWidth = 0.06;
  model->trunkLength = 2;
  model->records[1].rotation.SetRotationX(1);
  model->records[1].lengthRatio = 1.3;
  model->Handle(1).active = true;
  model->Handle(2).active = false;
  model->Handle(0).rotation.SetRotationX(0.3);
  model->Handle(0).widthRatio = 0.3;

  model->ResetDefaults();
  // A newly built rule is the reference, so ResetDefaults has to give just what the constructor
  // gives, matrices included.
  const CBranchModel fresh;
  EXPECT_EQ(model->trunkWidth, 0.04);
  EXPECT_EQ(model->trunkLength, 0.5);
  for (int i = 0; i < CBranchModel::kRecordCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(model->records[i].active, fresh.records[i].active);
    EXPECT_EQ(model->records[i].lengthRatio, fresh.records[i].lengthRatio);
    EXPECT_EQ(model->records[i].widthRatio, fresh.records[i].widthRatio);
    for (int e = 0; e < 16; ++e) EXPECT_EQ(model->records[i].rotation.m[e], fresh.records[i].rotation.m[e]);
  }
}

TEST(BranchModelTest, PickIdsAndHandleIndices) {
  CBranchModel rule;
  CBranchModel* model = &rule;
  EXPECT_EQ(model->RecordForPickId(0), &model->records[1]);
  for (int id = 1; id <= 4; ++id) EXPECT_EQ(model->RecordForPickId(id), &model->records[id + 1]);
  // Ids past the last handle, and negative ids, find no record and give nullptr rather than an
  // index out of range.
  EXPECT_EQ(model->RecordForPickId(5), nullptr);
  EXPECT_EQ(model->RecordForPickId(-1), nullptr);
  EXPECT_EQ(&model->Handle(3), &model->records[5]);
  EXPECT_TRUE(CBranchModel::IsHandleIndex(0));
  EXPECT_TRUE(CBranchModel::IsHandleIndex(3));
  EXPECT_FALSE(CBranchModel::IsHandleIndex(4));
  EXPECT_FALSE(CBranchModel::IsHandleIndex(-1));
}

// The length ratio takes [0.2, 1.5] and the width ratio takes [0.2, 1.0], ends included. So
// 1.0000001 is a length but not a width, and NaN and infinity fail both.
TEST(BranchModelTest, RatioRangesAreInclusiveAndRejectNaN) {
  struct Case {
    double value;
    bool length, width;
  } const cases[] = {
      {0.2, true, true},       {1.0, true, true},          {1.5, true, false},
      {0.19999999, false, false}, {1.50000001, false, false}, {1.0000001, true, false},
      {std::numeric_limits<double>::quiet_NaN(), false, false},
      {std::numeric_limits<double>::infinity(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CBranchModel::IsLengthRatio(c.value), c.length);
    EXPECT_EQ(CBranchModel::IsWidthRatio(c.value), c.width);
  }
}

}  // namespace

namespace {

// The angles a handle's rotation is set and answered with: what
// HandleRotation builds, AnglesOf gives back.
TEST(BranchModelTest, AnglesOfARotationBuildItAgain) {
  // The last case puts π/2 in the third angle. The check compares the rebuilt matrices, not the
  // angles, so AnglesOf may answer with any angles that build the same rotation.
  const double cases[][3] = {{0.3, -1.2, 0.4}, {0, 0, 0}, {-2.5, 3.0, -1.4}, {1.0, 0.0, 1.5707963267948966}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2]);
    const Matrix4 rotation = HandleRotation(c[0], c[1], c[2]);
    const std::array<double, 3> angles = AnglesOf(rotation);
    const Matrix4 again = HandleRotation(angles[0], angles[1], angles[2]);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(again.m[i], rotation.m[i], 1e-9);
  }
}

}  // namespace
