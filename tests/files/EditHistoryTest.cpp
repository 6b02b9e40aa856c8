#include "files/EditHistory.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Tree number `tree` (its trunk length), seen from an eye at height `eye`.
TreeState Tree(int tree, double eye = 0.0) {
  TreeState state;
  state.trunkLength = tree;
  state.stroke = {{0.0, 0.0, 0.0}, {0.0, 0.1 * tree, 0.0}};
  state.camera.eye = {0.0, eye, 2.0};
  return state;
}

// Which tree a state is, and that it is that tree bit for bit.
int Which(const std::optional<TreeState>& state) {
  if (!state) return -1;
  const int tree = static_cast<int>(state->trunkLength);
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

}  // namespace
