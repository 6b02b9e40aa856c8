#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "model/TreeState.h"

// The undo history of a document's tree: the user's edits, one step each,
// and runs of remote packets, one step each run, kept as snapshots of the
// tree (TreeState).
//
// A step is an edit that changed the tree (TreeState::SameTree): an edit
// that changes nothing adds no step. A new step clears the steps that could
// be redone. Undo and redo restore the tree (rule, stroke, switches,
// colours) and keep the camera and the program's switches beside the tree
// (visible, motionDetail, smooth, wind) as they are: they are no part of an edit, as they
// are none of what makes a document modified.
//
// An edit is made at once (a command, a remote packet: Record) or by a
// gesture from a button's press to its release (a stroke, a handle drag:
// BeginGesture, EndGesture). The user's edit made at once while a gesture
// goes on cuts the gesture in two: what the gesture changed up to then
// becomes a step, the edit its own step after it, and the gesture goes on
// from the tree the edit left, so that every step takes the tree from one
// state that it really had to the next. Nothing is undone or redone while a
// gesture goes on.
//
// Remote packets come in runs (a controller's fader sends tens a second): a
// packet that arrives at most kRemoteRunGap after the one before it joins
// that packet's step, as long as nothing else came between (the user's edit,
// a gesture, an undo or redo), so that a run of packets is one step; a step
// that the run took back to where it started is none. Packets that arrive
// while a gesture goes on are part of the gesture's step: a performer's drag
// stays one step however busy the faders are.
//
// The history holds at most kMaxSteps steps, undoable and redoable together;
// the oldest go first. A snapshot takes at most about 1.35 KB (its stroke ten
// points), so the history stays under 1.5 MB.
class CEditHistory {
 public:
  static constexpr std::size_t kMaxSteps = 1000;
  static constexpr std::chrono::milliseconds kRemoteRunGap{500};
  using Time = std::chrono::steady_clock::time_point;

  // An edit that took the tree from before to after.
  void Record(const TreeState& before, const TreeState& after);
  // A remote packet that arrived at arrived took the tree from before to
  // after: it joins the run of packets before it, or starts one.
  void RecordRemote(const TreeState& before, const TreeState& after, Time arrived);

  // A gesture starts with the tree as start. A gesture that was still going
  // on (its release never came) ends here first.
  void BeginGesture(const TreeState& start);
  // The gesture ends with the tree as end; nothing when none goes on.
  void EndGesture(const TreeState& end);
  bool InGesture() const { return gestureStart_.has_value(); }

  bool CanUndo() const { return !InGesture() && !undo_.empty(); }
  bool CanRedo() const { return !InGesture() && !redo_.empty(); }
  // The tree before the last step, seen with current's camera; current
  // becomes the step to redo. Nothing when there is nothing to undo.
  std::optional<TreeState> Undo(const TreeState& current);
  // The tree after the last step undone, seen with current's camera;
  // current becomes the step to undo. Nothing when there is nothing to redo.
  std::optional<TreeState> Redo(const TreeState& current);

  // Forgets every step and any gesture (a tree opened or made new).
  void Clear();

  // Steps that can be undone, and redone.
  std::size_t UndoCount() const { return undo_.size(); }
  std::size_t RedoCount() const { return redo_.size(); }

 private:
  void Push(const TreeState& before, const TreeState& after);

  std::deque<TreeState> undo_;  // the tree before each step, oldest first
  std::deque<TreeState> redo_;  // the tree after each step undone, last undone at the back
  std::optional<TreeState> gestureStart_;
  // The last step is a run of remote packets that the next packet may join,
  // the last of them having arrived at lastRemote_.
  bool remoteRunOpen_ = false;
  Time lastRemote_;
};
