/*
 * Keeps bounded undo and redo stacks of whole tree states. A gesture, from BeginGesture to
 * EndGesture, stays open from its start state, so that all its steps undo as one.
 */
#include "files/EditHistory.h"

#include <utility>

void CEditHistory::Push(const TreeState& before, const TreeState& after) {
  // A no-op edit records nothing; a real one clears redo and drops the oldest step once past
  // kMaxSteps.
  if (before.SameTree(after)) return;
  undo_.push_back(before);
  redo_.clear();
  if (undo_.size() > kMaxSteps) undo_.pop_front();
}

void CEditHistory::Record(const TreeState& before, const TreeState& after) {
  if (before.SameTree(after)) return;
  if (gestureStart_) {
    // An edit made during a gesture splits it: the gesture so far becomes one step, this edit
    // another, and the gesture resumes from after.
    Push(*gestureStart_, before);
    gestureStart_ = after;
  }
  Push(before, after);
}

void CEditHistory::BeginGesture(const TreeState& start) {
  EndGesture(start);
  gestureStart_ = start;
}

void CEditHistory::EndGesture(const TreeState& end) {
  if (!gestureStart_) return;
  Push(*gestureStart_, end);
  gestureStart_.reset();
}

namespace {

// Moves the last state of from to the caller, seen with current's camera,
// and current to the back of to.
std::optional<TreeState> Step(std::deque<TreeState>& from, std::deque<TreeState>& to,
                              const TreeState& current) {
  TreeState restored = std::move(from.back());
  from.pop_back();
  // Keeps the current camera, so undo and redo never move the view.
  restored.camera = current.camera;
  to.push_back(current);
  return restored;
}

}  // namespace

std::optional<TreeState> CEditHistory::Undo(const TreeState& current) {
  if (!CanUndo()) return std::nullopt;
  return Step(undo_, redo_, current);
}

std::optional<TreeState> CEditHistory::Redo(const TreeState& current) {
  if (!CanRedo()) return std::nullopt;
  return Step(redo_, undo_, current);
}

void CEditHistory::Clear() {
  undo_.clear();
  redo_.clear();
  gestureStart_.reset();
}
