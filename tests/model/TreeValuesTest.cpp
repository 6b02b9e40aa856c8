// The table of values: every row reads and writes the value it names, keeps
// its range, and sets it through the document's door.

#include "model/TreeValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "support/FakeViewHost.h"

namespace {

// A number of the row's range other than its present one, of its kind, and
// halfway to the present one, so that two rows of the same range (the eye
// and what it looks at) are not set to the same point.
double Another(const TreeValue& row, double present) {
  if (row.kind == ValueKind::kSwitch) return present != 0.0 ? 0.0 : 1.0;
  // Angles within a turn, which read back as they were set.
  const double low = std::max(row.low, -1.0), high = std::min(row.high, 1.0);
  const double number =
      row.kind == ValueKind::kWhole ? std::min(row.high - 1, 1.0) : (present + low + 0.37 * (high - low)) / 2;
  return number == present ? low : number;
}

TEST(TreeValuesTest, EveryRowSetsWhatItReadsThroughTheDoor) {
  CTreeDocument document;
  const FakeViewHost host(document);
  Changes heard = 0;
  document.Listen([&](Changes c, EditKind) { heard |= c; });
  std::set<std::string> addresses;
  for (const TreeValue& row : TreeValues()) {
    SCOPED_TRACE(row.address);
    EXPECT_TRUE(addresses.insert(row.address).second) << "one address, one row";
    EXPECT_EQ(row.address.rfind("/dendrix/", 0), 0u);
    EXPECT_FALSE(row.description.empty());
    EXPECT_NE(row.changes, 0u);
    EXPECT_EQ(FindTreeValue(row.address), &row);

    const std::optional<Numbers> before = ValueOf(document, row);
    ASSERT_TRUE(before.has_value());
    if (row.readOnly) {
      // A list read as it is (the stroke, empty), and never set.
      EXPECT_GT(row.listUpTo, 0);
      EXPECT_EQ(before->size() % row.count, 0u);
      EXPECT_FALSE(SetValue(document, row, Numbers(row.count, 0.0)));
      continue;
    }
    ASSERT_EQ(before->size(), static_cast<std::size_t>(row.count));
    Numbers wanted;
    for (double present : *before) wanted.push_back(Another(row, present));
    heard = 0;
    ASSERT_TRUE(SetValue(document, row, wanted));
    const Numbers after = *ValueOf(document, row);
    for (int i = 0; i < row.count; ++i) EXPECT_NEAR(after[i], wanted[i], 1e-6);
    EXPECT_EQ(heard, row.changes);
  }
  EXPECT_EQ(&HandleValueRow(2, HandleValue::kWidth), FindTreeValue("/dendrix/handle/2/width"));
  EXPECT_EQ(&HandleValueRow(3, HandleValue::kRotation), FindTreeValue("/dendrix/handle/3/rotation"));
  EXPECT_EQ(&HandleValueRow(1, HandleValue::kAngleZ), FindTreeValue("/dendrix/handle/1/rotation/z"));
}

TEST(TreeValuesTest, RangesAreInclusiveAndRefuseWhatIsNoNumberOfTheKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* address;
    double number;
    bool accepted;
  } const cases[] = {
      {"/dendrix/handle/0/length", 0.2, true},       {"/dendrix/handle/0/length", 1.5, true},
      {"/dendrix/handle/0/length", 1.5000001, false}, {"/dendrix/handle/1/width", 1.01, false},
      {"/dendrix/handle/1/width", nan, false},        {"/dendrix/variation/angle", 45, true},
      {"/dendrix/variation/prune", -0.01, false},     {"/dendrix/variation/seed", 4294967295.0, true},
      {"/dendrix/variation/seed", 4294967296.0, false}, {"/dendrix/variation/seed", 2.5, false},
      {"/dendrix/render/lighting", 0, true},          {"/dendrix/render/lighting", nan, false},
      {"/dendrix/handle/2/rotation", -1e300, true},   {"/dendrix/handle/2/rotation", INFINITY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.address << " " << c.number);
    EXPECT_EQ(FindTreeValue(c.address)->Accepts(c.number), c.accepted);
  }
}

TEST(TreeValuesTest, TheRenderingSwitchSetsTheTrunksWidthWithIt) {
  CTreeDocument document;
  const TreeValue& tree = *FindTreeValue("/dendrix/render/tree");
  SetValue(document, tree, {1});
  EXPECT_FALSE(document.State().polygonMode);
  EXPECT_EQ(document.State().rule.trunkWidth, kTreeTrunkWidth);
  SetValue(document, tree, {0});
  EXPECT_EQ(document.State().rule.trunkWidth, kPolygonTrunkWidth);
}

TEST(TreeValuesTest, AValueTheHostHoldsIsThereOnlyWithAHost) {
  CTreeDocument document;
  const TreeValue& rotating = *FindTreeValue("/dendrix/view/rotating");
  EXPECT_FALSE(ValueOf(document, rotating).has_value());
  EXPECT_FALSE(SetValue(document, rotating, {1}));
  FakeViewHost host(document);
  EXPECT_TRUE(SetValue(document, rotating, {1}));
  EXPECT_TRUE(host.rotating);
  EXPECT_EQ(*ValueOf(document, rotating), Numbers{1});
}

// A controller's knobs never jump: a rotation is answered with the angles
// it was set from (which AnglesOf would not give back), one angle alone
// keeps the other two as they were set, and a rotation made otherwise is
// answered by its own angles.
TEST(TreeValuesTest, ARotationIsAnsweredWithTheAnglesItWasSetFrom) {
  CTreeDocument document;
  const TreeValue& rotation = HandleValueRow(1, HandleValue::kRotation);
  ASSERT_TRUE(SetValue(document, rotation, {0.0, 0.0, 2.0}));
  EXPECT_EQ(*ValueOf(document, rotation), (Numbers{0.0, 0.0, 2.0}));
  ASSERT_TRUE(SetValue(document, HandleValueRow(1, HandleValue::kAngleX), {0.5}));
  EXPECT_EQ(*ValueOf(document, rotation), (Numbers{0.5, 0.0, 2.0}));
  EXPECT_EQ(*ValueOf(document, HandleValueRow(1, HandleValue::kAngleZ)), Numbers{2.0});
  const Matrix4 expected = HandleRotation(0.5, 0.0, 2.0);
  const Matrix4& stored = document.State().rule.Handle(1).rotation;
  for (int e = 0; e < 16; ++e) EXPECT_EQ(stored.m[e], expected.m[e]) << "element " << e;

  // Turned by a drag: its own angles, which make it.
  {
    const CTreeEdit edit(document, change::kRule);
    Matrix4 turn;
    turn.SetRotationY(0.25);
    edit.state.rule.Handle(1).rotation = edit.state.rule.Handle(1).rotation.Multiply(turn);
  }
  const Numbers angles = *ValueOf(document, rotation);
  const Matrix4 back = HandleRotation(angles[0], angles[1], angles[2]);
  for (int e = 0; e < 16; ++e) EXPECT_NEAR(back.m[e], document.State().rule.Handle(1).rotation.m[e], 1e-12);
}

// Values that refuse what they cannot be, though each number is in range.
TEST(TreeValuesTest, WhatCannotBeSetNowIsRefusedWithWhy) {
  CTreeDocument document;
  const FakeViewHost host(document);
  const TreeValue& target = *FindTreeValue("/dendrix/eye/target");
  const TreeValue& position = *FindTreeValue("/dendrix/eye/position");
  const Vec3 eye = document.State().camera.eye;
  EXPECT_EQ(target.refuses(document, {eye.x, eye.y, eye.z}), "the eye cannot stand where it looks");
  EXPECT_FALSE(SetValue(document, target, {eye.x, eye.y, eye.z}));
  EXPECT_EQ(document.State().camera.center, Camera::kDefaultCenter);
  const TreeValue& show = *FindTreeValue("/dendrix/view/show");
  EXPECT_EQ(show.refuses(document, {3}), "there is no screen 3, only 2");
  EXPECT_EQ(show.refuses(document, {2}), "");

  // A new eye looks at the target with its up square to the sight.
  ASSERT_TRUE(SetValue(document, position, {1.0, 3.0, 0.5}));
  const Camera& camera = document.State().camera;
  const Vec3 sight = camera.center - camera.eye;
  EXPECT_NEAR(camera.up.Dot(sight), 0.0, 1e-12);
  EXPECT_NEAR(camera.up.Length(), 1.0, 1e-12);
  EXPECT_GT(camera.up.y, 0.0) << "up turned as little as it takes";
}

}  // namespace
