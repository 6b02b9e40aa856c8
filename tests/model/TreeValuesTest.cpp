// The table of values: every row reads and writes the value it names, keeps
// its range, and sets it through the document's door.

#include "model/TreeValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

// A host that, as the desktop program's frame does, tells the document's
// listeners when the rotation changes.
class FakeHost : public CViewHost {
 public:
  explicit FakeHost(CTreeDocument& document) : document_(document) {}
  bool Rotating() const override { return rotating; }
  void SetRotating(bool on) override {
    rotating = on;
    document_.Announce(change::kRotation);
  }
  bool rotating = false;

 private:
  CTreeDocument& document_;
};

// A number of the row's range other than its present one, of its kind.
double Another(const TreeValue& row, double present) {
  if (row.kind == ValueKind::kSwitch) return present != 0.0 ? 0.0 : 1.0;
  // Angles within a turn, which read back as they were set.
  const double low = std::max(row.low, -1.0), high = std::min(row.high, 1.0);
  const double number = row.kind == ValueKind::kWhole ? row.high - 1 : low + 0.37 * (high - low);
  return number == present ? low : number;
}

TEST(TreeValuesTest, EveryRowSetsWhatItReadsThroughTheDoor) {
  CTreeDocument document;
  FakeHost host(document);
  document.SetViewHost(&host);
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
  FakeHost host(document);
  document.SetViewHost(&host);
  EXPECT_TRUE(SetValue(document, rotating, {1}));
  EXPECT_TRUE(host.rotating);
  EXPECT_EQ(*ValueOf(document, rotating), Numbers{1});
}

}  // namespace
