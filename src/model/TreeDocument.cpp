/*
 * Holds the one current document's tree state, and every change goes through it. A CTreeEdit
 * snapshots the state and lets its owner change it. When the edit ends, Commit stamps revisions
 * for each kind of change, records an undo step when the tree itself changed, and notifies the
 * listeners. Revisions come from one counter shared by all documents.
 */
#include "model/TreeDocument.h"

#include <algorithm>
#include <cassert>

namespace {

// Set by the constructor and cleared only by that same document's destructor.
CTreeDocument* g_current = nullptr;
std::uint64_t g_lastRevision = 0;

}  // namespace

CTreeDocument::CTreeDocument() {
  // Each kind starts at a new number, above any number an earlier document got, so an old revision
  // never matches this document's.
  revisions_.fill(++g_lastRevision);
  assert(!g_current && "one document at a time");
  g_current = this;
}

CTreeDocument::~CTreeDocument() {
  if (g_current == this) g_current = nullptr;
}

CTreeDocument& TheDocument() {
  assert(g_current && "no document");
  return *g_current;
}

CTreeDocument* FindDocument() { return g_current; }

int CTreeDocument::Listen(Listener listener) {
  listeners_.push_back({nextListener_, std::move(listener)});
  // Ids only count up, so Unlisten of a stale id removes no other listener.
  return nextListener_++;
}

void CTreeDocument::Unlisten(int id) {
  std::erase_if(listeners_, [id](const Listening& l) { return l.id == id; });
}

std::uint64_t CTreeDocument::Revision(Changes changes) const {
  std::uint64_t latest = 0;
  for (int kind = 0; kind < change::kKinds; ++kind) {
    // The highest revision among the kinds in the mask, and 0 for an empty mask. For example,
    // kinds 0 and 2 at revisions 5 and 9 give 9.
    if (changes & (1u << kind)) latest = std::max(latest, revisions_[kind]);
  }
  return latest;
}

void CTreeDocument::Announce(Changes changes) {
  Revise(changes);
  Notify(changes, EditKind::kAtOnce);
}

void CTreeDocument::Revise(Changes changed) {
  if (changed == 0) return;
  // Every kind changed here shares one number.
  const std::uint64_t revision = ++g_lastRevision;
  for (int kind = 0; kind < change::kKinds; ++kind) {
    if (changed & (1u << kind)) revisions_[kind] = revision;
  }
}

void CTreeDocument::Notify(Changes changes, EditKind kind) {
  // A listener may stop listening while it is told.
  const std::vector<Listening> listeners = listeners_;
  for (const Listening& l : listeners) l.listener(changes, kind);
}

void CTreeDocument::Show(const TreeState& state, Changes changes) {
  const TreeState before = state_;
  state_ = state;
  state_.KeepSwitchesOf(before);
  stroking_ = StrokeProgressOf(state_);
  // kStrokeGuide is always revised, because stroking_ was just rebuilt from the new stroke.
  Revise(before.Differences(state_) | change::kStrokeGuide);
  Notify(changes, EditKind::kAtOnce);
}

void CTreeDocument::Replace(const TreeState& state) {
  // Cleared first, so no undo step leads back to the tree being replaced.
  history_.Clear();
  Show(state, change::kTree | change::kCamera);
}

void CTreeDocument::ReplaceByEdit(const TreeState& state) {
  // Goes through an edit, so Commit weighs the change for the history instead of clearing it.
  const CTreeEdit edit(*this, change::kTree | change::kCamera);
  const TreeState running = edit.state;
  edit.state = state;
  edit.state.KeepSwitchesOf(running);
  edit.stroking = StrokeProgressOf(state);
}

void CTreeDocument::BeginGesture() { history_.BeginGesture(state_); }

void CTreeDocument::EndGesture() { history_.EndGesture(state_); }

CTreeDocument::RemotePacket::RemotePacket(CTreeDocument& document, CEditHistory::Time arrived)
    : document_(document) {
  document_.remoteArrival_ = arrived;
}

CTreeDocument::RemotePacket::~RemotePacket() {
  // A packet that changed nothing keeps the run of packets going too.
  document_.history_.RecordRemote(document_.state_, document_.state_, *document_.remoteArrival_);
  document_.remoteArrival_.reset();
}

bool CTreeDocument::Undo() {
  std::optional<TreeState> undone = history_.Undo(state_);
  if (!undone) return false;
  // Only kTree is announced, since Step kept the current camera.
  Show(*undone, change::kTree);
  return true;
}

bool CTreeDocument::Redo() {
  std::optional<TreeState> redone = history_.Redo(state_);
  if (!redone) return false;
  Show(*redone, change::kTree);
  return true;
}

void CTreeDocument::Commit(const TreeState& before, const StrokeProgress& stroking, Changes changes,
                           EditKind kind) {
  const bool guideMoved = stroking.drawing != stroking_.drawing || stroking.stepLength != stroking_.stepLength ||
                          !(stroking.target == stroking_.target);
  const Changes changed = before.Differences(state_) | (guideMoved ? change::kStrokeGuide : 0);
  Revise(changed);
  // Only what the tree is made of makes an undo step; the camera, the
  // switches beside the tree and the stroke's guide line do not.
  if (changed & change::kTree & ~change::kStrokeGuide) {
    // Inside a RemotePacket's life, an edit joins the remote run whatever its kind.
    if (remoteArrival_) {
      history_.RecordRemote(before, state_, *remoteArrival_);
    } else if (kind == EditKind::kAtOnce) {
      history_.Record(before, state_);
    }
    // A gesture's own steps are recorded as one when it ends.
  }
  // Listeners get the caller's declared changes, even when nothing differed.
  Notify(changes, kind);
}

CTreeEdit::CTreeEdit(CTreeDocument& document, Changes changes, EditKind kind)
    : state(document.state_),
      stroking(document.stroking_),
      document_(document),
      changes_(changes),
      kind_(kind),
      before_(document.state_),
      strokingBefore_(document.stroking_) {
  assert(!document_.editing_ && "edits do not nest");
  document_.editing_ = true;
}

CTreeEdit::~CTreeEdit() {
  // Cleared before Commit, so a listener told there may open an edit of its own.
  document_.editing_ = false;
  document_.Commit(before_, strokingBefore_, changes_, kind_);
}

StrokeProgress StrokeProgressOf(const TreeState& state) {
  StrokeProgress progress;
  if (state.stroke.empty()) return progress;
  // As BeginStroke and each step leave them: the target at the last point,
  // the next step trunkLength · treeScale · lengthRatio^(points − 1) long.
  progress.target = state.stroke.back();
  progress.stepLength = state.rule.trunkLength * state.treeScale;
  // For example, three points, trunkLength 0.5, treeScale 1 and an axis ratio of 0.85 give 0.5 ×
  // 0.85² = 0.36125.
  for (std::size_t i = 1; i < state.stroke.size(); ++i) {
    progress.stepLength *= state.rule.AxisRecord().lengthRatio;
  }
  return progress;
}
