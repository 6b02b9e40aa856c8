// The document: the one door through which the tree changes, its undo
// steps, its listeners and its revisions.

#include "model/TreeDocument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// One call a listener heard. The defaulted == lets whole vectors of calls be compared.
struct Heard {
  Changes changes;
  EditKind kind;
  bool operator==(const Heard&) const = default;
};

// Each test gets its own document, with one listener that logs every call in heard.
class TreeDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listening = document.Listen([this](Changes c, EditKind k) { heard.push_back({c, k}); });
  }

  // One edit of the trunk's length to length.
  void Grow(double length, EditKind kind = EditKind::kAtOnce) {
    // The CTreeEdit names the changes it makes and its kind. Each Grow is one edit and one
    // listener call.
    const CTreeEdit edit(document, change::kRule, kind);
    edit.state.rule.trunkLength = length;
  }
  double Length() const { return document.State().rule.trunkLength; }

  CTreeDocument document;
  int listening = 0;
  std::vector<Heard> heard;
};

TEST_F(TreeDocumentTest, AnEditTellsEachListenerWhatItChangedAndHow) {
  // The document that is alive is the one TheDocument gives.
  EXPECT_EQ(&TheDocument(), &document);
  Grow(0.7);
  {
    const CTreeEdit edit(document, change::kCamera | change::kVisible, EditKind::kGestureStep);
    edit.state.visible = false;
  }
  // Announce reaches the listeners without any edit, and they hear it as kAtOnce.
  document.Announce(change::kRotation);
  EXPECT_EQ(heard, (std::vector<Heard>{{change::kRule, EditKind::kAtOnce},
                                       {change::kCamera | change::kVisible, EditKind::kGestureStep},
                                       {change::kRotation, EditKind::kAtOnce}}));
  EXPECT_EQ(Length(), 0.7);
  EXPECT_FALSE(document.State().visible);

  document.Unlisten(listening);
  Grow(0.8);
  // After Unlisten, Grow(0.8) adds no call, so three calls are heard.
  EXPECT_EQ(heard.size(), 3u);
}

// Only the tree makes undo steps. Edits of the camera or of the motion detail add none, and undo
// leaves them as they are.
TEST_F(TreeDocumentTest, EditsOfTheTreeAreUndoStepsAndTheCameraStaysWhereItIs) {
  Grow(0.7);
  Grow(0.7);  // changes nothing: no step
  {
    const CTreeEdit edit(document, change::kCamera);
    edit.state.camera.eye = Vec3(1, 2, 3);  // no step either
  }
  {
    const CTreeEdit edit(document, change::kMotionDetail);
    edit.state.motionDetail = false;  // nor a switch beside the tree
  }
  EXPECT_EQ(document.History().UndoCount(), 1u);
  ASSERT_TRUE(document.Undo());
  // 0.5 is the trunk length the document starts with.
  EXPECT_EQ(Length(), 0.5);
  EXPECT_EQ(document.State().camera.eye.x, 1.0);
  EXPECT_FALSE(document.State().motionDetail);
  EXPECT_FALSE(document.Undo());
  ASSERT_TRUE(document.Redo());
  EXPECT_EQ(Length(), 0.7);
  // Redo tells listeners that the whole tree changed, as an edit made at once.
  EXPECT_EQ(heard.back(), (Heard{change::kTree, EditKind::kAtOnce}));
}

// The kAtOnce edit cuts the gesture, which gives three steps: 0.5 to 0.7 for the gesture so far,
// 0.7 to 0.8 for the edit, and 0.8 to 0.9 for the rest of the gesture. Undo walks them back to
// 0.8, 0.7 and 0.5.
TEST_F(TreeDocumentTest, AGesturesStepsAreOneUndoStepAndAnEditMadeAtOnceCutsIt) {
  document.BeginGesture();
  Grow(0.6, EditKind::kGestureStep);
  Grow(0.7, EditKind::kGestureStep);
  EXPECT_FALSE(document.CanUndo()) << "nothing is undone in the middle of a gesture";
  Grow(0.8);  // a menu command meanwhile
  Grow(0.9, EditKind::kGestureStep);
  document.EndGesture();
  EXPECT_EQ(document.History().UndoCount(), 3u);
  for (const double length : {0.8, 0.7, 0.5}) {
    ASSERT_TRUE(document.Undo());
    EXPECT_EQ(Length(), length);
  }
}

TEST_F(TreeDocumentTest, TheEditsOfARunOfRemotePacketsAreOneStep) {
  const CEditHistory::Time start;
  for (int packet = 0; packet < 5; ++packet) {
    // Every edit made while this scope is open belongs to a packet that arrived at the given time.
    const CTreeDocument::RemotePacket scope(document, start + std::chrono::milliseconds(100 * packet));
    Grow(0.55 + 0.01 * packet);
    // The last packet ends at 0.56 + 0.04. The run of five packets, each 100 ms after the one
    // before, is one step. The packet five seconds later makes a second step.
    Grow(0.56 + 0.01 * packet);  // two edits of one packet
  }
  {
    const CTreeDocument::RemotePacket late(document, start + std::chrono::seconds(5));
    Grow(1.0);
  }
  EXPECT_EQ(document.History().UndoCount(), 2u);
  ASSERT_TRUE(document.Undo());
  // EXPECT_DOUBLE_EQ, because 0.56 + 0.04 is not exactly the literal 0.6.
  EXPECT_DOUBLE_EQ(Length(), 0.6);
  ASSERT_TRUE(document.Undo());
  EXPECT_EQ(Length(), 0.5);
}

TEST_F(TreeDocumentTest, ReplacingStartsANewHistoryAndEndsTheStroke) {
  Grow(0.7);
  TreeState opened;
  opened.stroke = {{0, 0, 0}, {0, 0.35, 0}, {0, 0.6, 0}};
  opened.rule.AxisRecord().lengthRatio = 0.5;
  opened.camera.eye = Vec3(4, 5, 6);
  opened.visible = false;
  opened.motionDetail = false;
  {
    const CTreeEdit edit(document, change::kStrokeGuide);
    // A stroke is started before the Replace, so that the test can see Replace end it.
    edit.stroking.drawing = true;
  }
  document.Replace(opened);
  EXPECT_FALSE(document.CanUndo());
  EXPECT_TRUE(document.State().SameTree(opened));
  EXPECT_EQ(document.State().camera, opened.camera);
  // Replace keeps the document's visible and motion detail switches and does not take false from
  // the opened state.
  EXPECT_TRUE(document.State().visible) << "the visible switch belongs to the running program";
  EXPECT_TRUE(document.State().motionDetail) << "so does the motion detail";
  EXPECT_FALSE(document.Stroking().drawing);
  EXPECT_EQ(document.Stroking().stepLength, 0.5 * 0.7 * 0.5 * 0.5);
  // The stroke target is the last point of the opened stroke, whose y is 0.6.
  EXPECT_EQ(document.Stroking().target.y, 0.6);

  // The same as an edit: one step that can be undone.
  document.ReplaceByEdit(TreeState());
  // ReplaceByEdit, unlike Replace, makes an undo step out of the replacement.
  EXPECT_TRUE(document.State().SameTree(TreeState()));
  ASSERT_TRUE(document.Undo());
  EXPECT_TRUE(document.State().SameTree(opened));
}

TEST_F(TreeDocumentTest, RevisionsMoveOnlyForWhatChanged) {
  // Each kind of change has its own revision counter, so changing the colours must leave the shape
  // revision where it was.
  const std::uint64_t shape = document.ShapeRevision();
  const std::uint64_t looks = document.Revision(change::kColours);
  {
    const CTreeEdit edit(document, change::kColours);
    edit.state.colours.SetLeaf(1, 0, 0);
  }
  EXPECT_EQ(document.ShapeRevision(), shape);
  EXPECT_GT(document.Revision(change::kColours), looks);
  const std::uint64_t coloured = document.Revision(change::kColours);
  Grow(0.7);
  const std::uint64_t grown = document.ShapeRevision();
  EXPECT_GT(grown, coloured);
  // An edit that changes nothing moves nothing, though its listeners hear it.
  Grow(0.7);
  {
    const CTreeEdit edit(document, change::kRenderMode);
    // Polygon mode is already on, so this edit changes nothing and moves no revision. The listener
    // still hears it.
    edit.state.SetPolygonMode(true);
  }
  EXPECT_EQ(document.ShapeRevision(), grown);
  EXPECT_EQ(heard.back(), (Heard{change::kRenderMode, EditKind::kAtOnce}));
  // An undo moves what it changes back.
  ASSERT_TRUE(document.Undo());
  // An undo moves the shape revision on to a new value rather than back to an old one. The colours
  // revision stays, because the undone step changed no colours.
  EXPECT_GT(document.ShapeRevision(), grown);
  EXPECT_EQ(document.Revision(change::kColours), coloured);
}

TEST(TreeDocumentLifetimeTest, NoTwoDocumentsShareARevision) {
  std::uint64_t last = 0;
  {
    const CTreeDocument first;
    last = first.Revision(change::kShape | change::kColours);
  }
  // Once the first document is destroyed, no document is found.
  EXPECT_EQ(FindDocument(), nullptr);
  const CTreeDocument second;
  // The revisions of a new document go on past those of the first one, so no two documents share a
  // number.
  EXPECT_GT(second.ShapeRevision(), last);
}

}  // namespace
