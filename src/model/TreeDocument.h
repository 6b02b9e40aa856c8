#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "geometry/Vec3.h"
#include "model/EditHistory.h"
#include "model/TreeState.h"

// The stroke being drawn, which belongs to the drawing, not to the tree: the
// pointer it grows towards, the length of its next step, and whether it is
// being drawn (the guide line shows from its last point to the pointer).
struct StrokeProgress {
  Vec3 target;
  double stepLength = 0.0;
  bool drawing = false;
};

// How an edit is made: at once (a command, a remote packet, one edit), or as
// a step of a gesture (a stroke, a handle drag, a slider's drag), which is
// one undo step from its begin to its end.
enum class EditKind { kAtOnce, kGestureStep };

// What the desktop program lends the document: the auto-rotation, which the
// program's frame runs, and the show window. Absent elsewhere.
class CViewHost {
 public:
  virtual ~CViewHost() = default;
  virtual bool Rotating() const = 0;
  virtual void SetRotating(bool rotating) = 0;
  // How fast the tree turns while it turns, in radians a second about the
  // eye's up vector (negative: the other way).
  virtual double TurnSpeed() const = 0;
  virtual void SetTurnSpeed(double radiansPerSecond) = 0;
  // The screen that the show window fills (1 the first), 0 while it is
  // closed.
  virtual int ShowScreen() const = 0;
  // Opens the show window on screen, 1 to ScreenCount(), or closes it (0).
  virtual void SetShowScreen(int screen) = 0;
  virtual int ScreenCount() const = 0;
};

class CTreeEdit;

// The document: the one home of the tree the user edits (TreeState), and the
// one door through which it changes. Every change (the mouse, menus and
// toolbar, undo and redo, remote packets, files, dialogs) is an edit
// (CTreeEdit) that says what it changes; when it ends, the document records
// the undo step (CEditHistory) and tells its listeners what changed.
//
// The application, the command-line renderer, the tests and the benchmarks
// create the document explicitly; while it lives it is the current document
// (TheDocument), which the panes draw and the commands edit. Only one lives
// at a time.
class CTreeDocument {
 public:
  CTreeDocument();
  ~CTreeDocument();
  CTreeDocument(const CTreeDocument&) = delete;
  CTreeDocument& operator=(const CTreeDocument&) = delete;

  const TreeState& State() const { return state_; }
  const StrokeProgress& Stroking() const { return stroking_; }
  // A number that is new whenever something of changes has changed: what is
  // made from them (the mesh from the shape, the remote feedback from the
  // values) is made again only when it differs. An edit that changed nothing
  // leaves it as it was. Numbers only grow, and no two documents of a
  // process share one.
  std::uint64_t Revision(Changes changes) const;
  std::uint64_t ShapeRevision() const { return Revision(change::kShape); }

  // Told of each edit when it ends: what it changed, and how it was made.
  using Listener = std::function<void(Changes changes, EditKind kind)>;
  // The listener stays until Unlisten(returned id).
  int Listen(Listener listener);
  void Unlisten(int id);
  // Tells the listeners of a change of state that the document does not
  // hold (change::kRotation and change::kShow, which the host holds).
  void Announce(Changes changes);

  // Replaces the tree and its camera (a tree file opened, a new tree): a new
  // history starts, the stroke is ended (StrokeProgressOf) and the
  // program's switches beside the tree stay as they are
  // (TreeState::KeepSwitchesOf).
  void Replace(const TreeState& state);
  // The same as one edit made at once, which can be undone; the history
  // stays.
  void ReplaceByEdit(const TreeState& state);

  // A gesture begins (a press in a pane, a slider's drag) and ends (the
  // release): the edits of kind kGestureStep between are one undo step.
  void BeginGesture();
  void EndGesture();
  bool InGesture() const { return history_.InGesture(); }

  // While the object lives, edits are those of one remote packet that
  // arrived at arrived: they join the run of packets before it, or start
  // one (CEditHistory::RecordRemote).
  class RemotePacket {
   public:
    RemotePacket(CTreeDocument& document, CEditHistory::Time arrived);
    ~RemotePacket();
    RemotePacket(const RemotePacket&) = delete;
    RemotePacket& operator=(const RemotePacket&) = delete;

   private:
    CTreeDocument& document_;
  };

  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }
  // The tree as it was before the last step, or after the last step undone;
  // the camera stays where it is. False, with nothing changed, when there is
  // nothing to undo or redo (or a gesture goes on).
  bool Undo();
  bool Redo();
  const CEditHistory& History() const { return history_; }

  void SetViewHost(CViewHost* host) { host_ = host; }
  CViewHost* ViewHost() const { return host_; }

 private:
  friend class CTreeEdit;
  // An edit that started from before and stroking ended, saying it changes
  // changes.
  void Commit(const TreeState& before, const StrokeProgress& stroking, Changes changes, EditKind kind);
  // New revisions of what changed.
  void Revise(Changes changed);
  void Notify(Changes changes, EditKind kind);
  // Shows state with the stroke ended; tells the listeners of changes.
  void Show(const TreeState& state, Changes changes);

  TreeState state_;
  StrokeProgress stroking_;
  std::array<std::uint64_t, change::kKinds> revisions_;
  CEditHistory history_;
  std::optional<CEditHistory::Time> remoteArrival_;
  bool editing_ = false;
  CViewHost* host_ = nullptr;
  struct Listening {
    int id;
    Listener listener;
  };
  std::vector<Listening> listeners_;
  int nextListener_ = 0;
};

// The current document; there must be one.
CTreeDocument& TheDocument();
// The current document, or null when there is none.
CTreeDocument* FindDocument();

// An edit of the document, open while the object lives: state and stroking
// are the document's own to change. It says what it changes, which its
// listeners are told when it ends (also when nothing really changed: a
// command repaints all the same); the document records the undo step if the
// tree changed, and moves the revisions of what did. Edits do not nest.
class CTreeEdit {
 public:
  CTreeEdit(CTreeDocument& document, Changes changes, EditKind kind = EditKind::kAtOnce);
  // On the current document.
  explicit CTreeEdit(Changes changes, EditKind kind = EditKind::kAtOnce)
      : CTreeEdit(TheDocument(), changes, kind) {}
  ~CTreeEdit();
  CTreeEdit(const CTreeEdit&) = delete;
  CTreeEdit& operator=(const CTreeEdit&) = delete;

  TreeState& state;
  StrokeProgress& stroking;

 private:
  CTreeDocument& document_;
  Changes changes_;
  EditKind kind_;
  // What it started from: what changed, and the undo step, come from it.
  const TreeState before_;
  const StrokeProgress strokingBefore_;
};

// The stroke's progress as a stroke of state's points, drawn with its rule,
// leaves it once it has ended: the target at its last point, and its next
// step the length the rule gives it after that many points, so that it
// grows on as the stroke it was taken from.
StrokeProgress StrokeProgressOf(const TreeState& state);
