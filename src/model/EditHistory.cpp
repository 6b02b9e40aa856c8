#include "model/EditHistory.h"

#include <utility>

void CEditHistory::Push(const TreeState& before, const TreeState& after) {
  if (before.SameTree(after)) return;
  remoteRunOpen_ = false;
  undo_.push_back(before);
  redo_.clear();
  if (undo_.size() > kMaxSteps) undo_.pop_front();
}

void CEditHistory::Record(const TreeState& before, const TreeState& after) {
  if (before.SameTree(after)) return;
  if (gestureStart_) {
    Push(*gestureStart_, before);
    gestureStart_ = after;
  }
  Push(before, after);
}

void CEditHistory::RecordRemote(const TreeState& before, const TreeState& after, Time arrived) {
  const bool joins = remoteRunOpen_ && arrived - lastRemote_ <= kRemoteRunGap;
  lastRemote_ = arrived;
  // The gesture's step, from its press to its release, holds it.
  if (gestureStart_ || before.SameTree(after)) return;
  if (!joins) {
    Record(before, after);
    remoteRunOpen_ = true;
    return;
  }
  // The run's step keeps the tree from before the run; a run that has come
  // back to where it started is no step at all.
  if (undo_.back().SameTree(after)) {
    undo_.pop_back();
    remoteRunOpen_ = false;
  }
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

// Moves the last state of from to the caller, seen with current's camera
// and switches, and current to the back of to.
std::optional<TreeState> Step(std::deque<TreeState>& from, std::deque<TreeState>& to,
                              const TreeState& current) {
  TreeState restored = std::move(from.back());
  from.pop_back();
  restored.camera = current.camera;
  restored.KeepSwitchesOf(current);
  to.push_back(current);
  return restored;
}

}  // namespace

std::optional<TreeState> CEditHistory::Undo(const TreeState& current) {
  if (!CanUndo()) return std::nullopt;
  remoteRunOpen_ = false;
  return Step(undo_, redo_, current);
}

std::optional<TreeState> CEditHistory::Redo(const TreeState& current) {
  if (!CanRedo()) return std::nullopt;
  remoteRunOpen_ = false;
  return Step(redo_, undo_, current);
}

void CEditHistory::Clear() {
  undo_.clear();
  redo_.clear();
  gestureStart_.reset();
  remoteRunOpen_ = false;
}
