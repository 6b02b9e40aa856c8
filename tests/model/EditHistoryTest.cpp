#include "model/EditHistory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Tree number `tree` (its trunk length), seen from an eye at height `eye`.
TreeState Tree(int tree, double eye = 0.0) {
  TreeState state;
  state.rule.trunkLength = tree;
  state.stroke = {{0.0, 0.0, 0.0}, {0.0, 0.1 * tree, 0.0}};
  state.camera.eye = {0.0, eye, 2.0};
  return state;
}

// Which tree a state is, and that it is that tree bit for bit.
int Which(const std::optional<TreeState>& state) {
  if (!state) return -1;
  const int tree = static_cast<int>(state->rule.trunkLength);
  EXPECT_TRUE(state->SameTree(Tree(tree))) << "tree " << tree;
  return tree;
}

TEST(EditHistoryTest, UndoAndRedoWalkTheStepsAndANewEditForgetsWhatCouldBeRedone) {
  CEditHistory history;
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(Which(history.Undo(Tree(0))), -1);
  history.Record(Tree(0), Tree(1));
  history.Record(Tree(1), Tree(1, 5.0));  // the camera alone: no step
  history.Record(Tree(1), Tree(2));
  EXPECT_EQ(history.UndoCount(), 2u);

  EXPECT_EQ(Which(history.Undo(Tree(2))), 1);
  EXPECT_EQ(Which(history.Undo(Tree(1))), 0);
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(Which(history.Redo(Tree(0))), 1);
  EXPECT_EQ(Which(history.Redo(Tree(1))), 2);
  EXPECT_FALSE(history.CanRedo());

  EXPECT_EQ(Which(history.Undo(Tree(2))), 1);
  history.Record(Tree(1), Tree(3));
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(Which(history.Undo(Tree(3))), 1);
  EXPECT_EQ(Which(history.Undo(Tree(1))), 0);

  history.Clear();
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.CanRedo());
}

TEST(EditHistoryTest, UndoAndRedoKeepTheCameraWhereItIs) {
  CEditHistory history;
  history.Record(Tree(0, 1.0), Tree(1, 2.0));
  const std::optional<TreeState> undone = history.Undo(Tree(1, 3.0));
  ASSERT_EQ(Which(undone), 0);
  EXPECT_EQ(undone->camera, Tree(1, 3.0).camera);
  const std::optional<TreeState> redone = history.Redo(Tree(0, 4.0));
  ASSERT_EQ(Which(redone), 1);
  EXPECT_EQ(redone->camera, Tree(0, 4.0).camera);
}

TEST(EditHistoryTest, AGestureIsOneStepFromPressToRelease) {
  CEditHistory history;
  history.BeginGesture(Tree(0));
  EXPECT_TRUE(history.InGesture());
  history.Record(Tree(0), Tree(0, 7.0));  // a camera change meanwhile cuts nothing
  history.EndGesture(Tree(1));
  EXPECT_FALSE(history.InGesture());
  EXPECT_EQ(history.UndoCount(), 1u);

  // A press that changes nothing adds no step; a release without a press
  // ends nothing.
  history.BeginGesture(Tree(1));
  history.EndGesture(Tree(1, 3.0));
  history.EndGesture(Tree(2));
  EXPECT_EQ(history.UndoCount(), 1u);

  // A press whose release never came ends at the next press.
  history.BeginGesture(Tree(1));
  history.BeginGesture(Tree(2));
  history.EndGesture(Tree(3));
  EXPECT_EQ(Which(history.Undo(Tree(3))), 2);
  EXPECT_EQ(Which(history.Undo(Tree(2))), 1);
  EXPECT_EQ(Which(history.Undo(Tree(1))), 0);
}

TEST(EditHistoryTest, AnEditDuringAGestureCutsItSoThatEveryStepIsTrue) {
  CEditHistory history;
  history.Record(Tree(0), Tree(1));
  history.BeginGesture(Tree(1));
  // The gesture made tree 2, a remote packet made tree 3 of it, the gesture
  // went on to tree 4.
  history.Record(Tree(2), Tree(3));
  EXPECT_TRUE(history.InGesture());
  EXPECT_FALSE(history.CanUndo()) << "nothing is undone in the middle of a gesture";
  EXPECT_FALSE(history.Undo(Tree(3)).has_value());
  history.EndGesture(Tree(4));

  EXPECT_EQ(Which(history.Undo(Tree(4))), 3);
  EXPECT_EQ(Which(history.Undo(Tree(3))), 2);
  EXPECT_EQ(Which(history.Undo(Tree(2))), 1);
  EXPECT_EQ(Which(history.Undo(Tree(1))), 0);
  EXPECT_EQ(Which(history.Redo(Tree(0))), 1);
  EXPECT_EQ(Which(history.Redo(Tree(1))), 2);
  EXPECT_EQ(Which(history.Redo(Tree(2))), 3);
  EXPECT_EQ(Which(history.Redo(Tree(3))), 4);
}

TEST(EditHistoryTest, TheOldestStepsGoBeyondTheBound) {
  CEditHistory history;
  constexpr int kSteps = static_cast<int>(CEditHistory::kMaxSteps) + 10;
  for (int i = 0; i < kSteps; ++i) history.Record(Tree(i), Tree(i + 1));
  EXPECT_EQ(history.UndoCount(), CEditHistory::kMaxSteps);

  // Undone and redoable steps together stay within the bound too.
  int tree = kSteps;
  while (history.CanUndo()) tree = Which(history.Undo(Tree(tree)));
  EXPECT_EQ(tree, 10);
  EXPECT_EQ(history.RedoCount(), CEditHistory::kMaxSteps);
  history.Redo(Tree(tree));
  history.Record(Tree(11), Tree(0));
  EXPECT_EQ(history.UndoCount() + history.RedoCount(), 2u);
}

// Runs of remote packets: each case is a sequence of what happens to the
// history, then the trees that undo walks back through from the last one.
TEST(EditHistoryTest, RemotePacketsThatComeCloseTogetherAreOneStep) {
  enum Kind { kRemote, kEdit, kUndo, kPress, kRelease };
  struct Event {
    Kind kind;
    int from = 0, to = 0;  // trees; the press's and release's tree is `to`
    int ms = 0;            // a packet's arrival
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<int> undone;  // the trees, last first
  };
  const Case cases[] = {
      {"a run with no gap over half a second", {{kRemote, 0, 1, 0}, {kRemote, 1, 2, 300}, {kRemote, 2, 3, 800}}, {3, 0}},
      {"a gap of more than half a second", {{kRemote, 0, 1, 0}, {kRemote, 1, 2, 501}}, {2, 1, 0}},
      {"the user's edit between", {{kRemote, 0, 1, 0}, {kEdit, 1, 2}, {kRemote, 2, 3, 100}}, {3, 2, 1, 0}},
      {"an undo between", {{kEdit, 0, 1}, {kRemote, 1, 2, 0}, {kUndo}, {kRemote, 1, 3, 100}}, {3, 1, 0}},
      {"packets that change nothing keep the run going",
       {{kRemote, 0, 1, 0}, {kRemote, 1, 1, 400}, {kRemote, 1, 2, 800}},
       {2, 0}},
      {"a run back where it started is no step", {{kEdit, 0, 1}, {kRemote, 1, 2, 0}, {kRemote, 2, 1, 100}}, {1, 0}},
      {"a press and release that change nothing",
       {{kRemote, 0, 1, 0}, {kPress, 0, 1}, {kRelease, 0, 1}, {kRemote, 1, 2, 100}},
       {2, 0}},
      // A performer's drag is one step, however busy the faders.
      {"a run during a gesture that stands still is part of its step",
       {{kPress, 0, 0}, {kRemote, 0, 1, 0}, {kRemote, 1, 2, 100}, {kRelease, 0, 3}},
       {3, 0}},
      {"a gesture that moves between two packets is one step with them",
       {{kPress, 0, 0}, {kRemote, 0, 1, 0}, {kRemote, 2, 3, 100}, {kRelease, 0, 4}},
       {4, 0}},
      {"a run before a gesture and one after are steps of their own",
       {{kRemote, 0, 1, 0}, {kPress, 0, 1}, {kRemote, 1, 2, 100}, {kRelease, 0, 3}, {kRemote, 3, 4, 200}},
       {4, 3, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEditHistory history;
    const CEditHistory::Time start;
    int tree = 0;
    for (const Event& e : c.events) {
      switch (e.kind) {
        case kRemote:
          history.RecordRemote(Tree(e.from), Tree(e.to), start + std::chrono::milliseconds(e.ms));
          break;
        case kEdit:
          history.Record(Tree(e.from), Tree(e.to));
          break;
        case kUndo:
          tree = Which(history.Undo(Tree(tree)));
          ASSERT_GE(tree, 0);
          continue;
        case kPress:
          history.BeginGesture(Tree(e.to));
          break;
        case kRelease:
          history.EndGesture(Tree(e.to));
          break;
      }
      tree = e.to;
    }
    std::vector<int> undone = {tree};
    while (history.CanUndo()) undone.push_back(tree = Which(history.Undo(Tree(tree))));
    EXPECT_EQ(undone, c.undone);
  }
}

}  // namespace
