#pragma once

#include <wx/event.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>

#include "gl/TimerOwner.h"
#include "model/TreeDocument.h"

class wxTopLevelWindow;
class wxWindow;

// The program's own work between the user's events: the tree pane's
// auto-rotation, the remote packets and the remote feedback. The main frame
// owns it, hands it its idle turns and its menus' openings and closings, and
// lends it to the document as the view host (the rotation) and to the panes
// as the owner of the rotation's timer.
//
// The user comes first: the work runs at idle time, one piece per turn of
// the event loop, so that every user event that waits is handled before the
// next piece; and it waits altogether while a menu or a modal dialog is open.
//
// The rotation turns while it is on (a release in the tree pane starts it, a
// press stops it) and the user has not paused it (View > 自動回転, the space
// bar); its ticks come only while the tree pane can be seen: not while the
// window is minimised, nor while the pane is hidden or has no size, so that a
// program nobody sees uses no processor time.
class CBackgroundWork : public wxEvtHandler, public TimerOwner, public CViewHost {
 public:
  // The work of frame, whose tree pane treePane gives (null before it is
  // made).
  CBackgroundWork(const wxTopLevelWindow& frame, std::function<const wxWindow*()> treePane);
  ~CBackgroundWork() override;

  // Timer 1 turns the tree pane's eye: a tick is due a period after the
  // previous tick's paint, and runs once no user input waits.
  void StartTimer(int id, int periodMs) override;
  void StopTimer(int id) override;
  // Whether the rotation is on and not paused (its ticks may be waiting for
  // the user, or for the tree pane to be seen).
  bool IsTimerRunning(int id) const;
  // Whether a tick of the rotation is armed or due.
  bool TickScheduled() const { return timer_.IsRunning() || tickDue_; }
  // Whether a menu or a modal dialog is open, so that the work waits.
  bool UserInMenuOrDialog() const { return menusAndDialogs_ > 0; }

  // The view host: whether the tree turns, and turning it on or off.
  bool Rotating() const override { return Turning(); }
  void SetRotating(bool rotating) override;
  // Pauses the turning tree, or turns it again (the space bar).
  void SwitchRotation();

  // How long one turn of the idle handler carries out remote packets before
  // it paints what they changed and lets the user's events and the rotation
  // have their turn (tests that must see a burst carried out in one turn set
  // it longer).
  static constexpr std::chrono::milliseconds kRemoteBudget{5};
  std::chrono::steady_clock::duration remoteBudget = kRemoteBudget;

  // The frame's idle turn: a piece of the work if one is due, and the
  // feedback of what changed meanwhile.
  void OnIdle(wxIdleEvent& event);
  // A menu of the frame opens or closes.
  void EnterMenuOrDialog();
  void LeaveMenuOrDialog();

 private:
  // Counts the user into a modal dialog and out again.
  class DialogWatch : public wxModalDialogHook {
   public:
    explicit DialogWatch(CBackgroundWork& work);

   protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

   private:
    CBackgroundWork& work_;
  };

  void OnTimer(wxTimerEvent& event);
  // Sends the subscribers of "/dendrix" what changed, and arms feedbackTimer_
  // for what waits its turn.
  void SendFeedback();
  // One piece of the work between the user's events: the tick if one is
  // due and the remote packets that wait, painted as one frame; whether more
  // packets are left.
  bool RunPiece();
  // Turns the tree pane's eye one step, an edit of the document's camera.
  void Tick();
  // Carries out the remote packets that wait, up to remoteBudget, each one's
  // edits those of one remote packet of the document; whether more are
  // waiting.
  bool DeliverRemotePackets();
  // Tells the document's listeners when whether the tree turns has changed
  // since was.
  void AnnounceRotation(bool was);
  bool Turning() const { return rotating_ && !paused_; }
  // Whether the tree pane can be seen: the window is not minimised and the
  // pane is shown with a size.
  bool TreePaneSeen() const;
  // Arms the next tick when the rotation turns, no menu or dialog is open and
  // the tree pane can be seen, unless one is armed or due already.
  void ArmTick();
  // No tick is armed or due.
  void HoldTicks();
  // Arms or holds the ticks as the tree pane can be seen or not.
  void FollowTreePaneSight();

  const wxTopLevelWindow& frame_;
  std::function<const wxWindow*()> treePane_;
  wxTimer timer_;  // one tick at a time, armed again after each
  wxTimer feedbackTimer_;
  bool rotating_ = false;
  bool paused_ = false;  // by the user
  bool tickDue_ = false;
  int periodMs_ = 0;
  int menusAndDialogs_ = 0;
  DialogWatch dialogWatch_{*this};
};
