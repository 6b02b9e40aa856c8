#pragma once

#include <wx/event.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <optional>

#include "gl/GLWindow.h"
#include "gl/TimerOwner.h"
#include "model/TreeDocument.h"

class wxWindow;

// The show window as the main frame keeps it (CShowWindow), which the work
// lends the document with the rotation (CViewHost).
class CShowWindowHost {
 public:
  virtual int ShowScreen() const = 0;
  virtual void SetShowScreen(int screen) = 0;
  virtual int ScreenCount() const = 0;

 protected:
  ~CShowWindowHost() = default;
};

// The program's own work between the user's events: the tree pane's
// auto-rotation, the remote packets and the remote feedback. The main frame
// owns it, hands it its idle turns and its menus' openings and closings, and
// lends it to the document as the view host (the rotation, and the show
// window that the frame keeps) and to the panes as the owner of the
// rotation's timer.
//
// The user comes first: the work runs at idle time, one piece per turn of
// the event loop, so that every user event that waits is handled before the
// next piece. It goes on while a menu or a modal dialog is open (a show
// must not stop because the operator opens a menu), but the tree pane's
// frames wait then while they are slow (kSlowFrameInMenu), so that the menu
// or the dialog answers at once.
//
// The rotation turns while it is on (a release in the tree pane starts it, a
// press stops it) and the user has not paused it (View > 自動回転, the space
// bar), at TurnSpeed(); its ticks come only while the tree pane can be seen:
// not while its window is minimised, nor while the pane is hidden or has no
// size, so that a program nobody sees uses no processor time. The same ticks
// repaint the tree pane while the wind sways the Smooth view's tree.
class CBackgroundWork : public wxEvtHandler, public TimerOwner, public CViewHost {
 public:
  // A menu or a dialog answers at once while the tree pane's frames take no
  // longer than this; slower ones wait until the last menu or dialog closes.
  static constexpr std::chrono::milliseconds kSlowFrameInMenu{50};
  // Radians a second: kAutoRotateStep (CSceneWindows) every tick.
  static constexpr double kDefaultTurnSpeed = 0.5;

  // The work of a frame whose tree pane treePane gives (null before it is
  // made; the show window's while that is open), and which keeps the show
  // window.
  CBackgroundWork(std::function<const wxWindow*()> treePane, CShowWindowHost& show);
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
  // Whether a menu or a modal dialog is open, so that slow frames wait.
  bool UserInMenuOrDialog() const { return menusAndDialogs_ > 0; }

  // The view host: whether the tree turns, and turning it on or off; how
  // fast; the show window.
  bool Rotating() const override { return Turning(); }
  void SetRotating(bool rotating) override;
  double TurnSpeed() const override { return turnSpeed_; }
  void SetTurnSpeed(double radiansPerSecond) override;
  int ShowScreen() const override { return show_.ShowScreen(); }
  void SetShowScreen(int screen) override { show_.SetShowScreen(screen); }
  int ScreenCount() const override { return show_.ScreenCount(); }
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
  // Turns the tree pane's eye one step, an edit of the document's camera,
  // while the rotation turns; else repaints the tree pane for the wind.
  void Tick();
  // Carries out the remote packets that wait, up to remoteBudget, each one's
  // edits those of one remote packet of the document; whether more are
  // waiting.
  bool DeliverRemotePackets();
  // Tells the document's listeners when whether the tree turns has changed
  // since was.
  void AnnounceRotation(bool was);
  bool Turning() const { return rotating_ && !paused_; }
  // Whether the wind sways the tree the tree pane shows.
  static bool WindBlows();
  // Whether the tree pane can be seen: its window is not minimised and the
  // pane is shown with a size.
  bool TreePaneSeen() const;
  // Arms the next tick when the rotation turns or the wind blows and the
  // tree pane can be seen, unless one is armed or due already.
  void ArmTick();
  // While a menu or a dialog is open, holds the tree pane's paints once its
  // frames are slow.
  void HoldSlowFrames();
  // No tick is armed or due.
  void HoldTicks();
  // Arms or holds the ticks as the tree pane can be seen or not.
  void FollowTreePaneSight();

  std::function<const wxWindow*()> treePane_;
  CShowWindowHost& show_;
  wxTimer timer_;  // one tick at a time, armed again after each
  wxTimer feedbackTimer_;
  std::chrono::steady_clock::time_point feedbackDue_;  // while feedbackTimer_ runs
  bool rotating_ = false;
  bool paused_ = false;  // by the user
  bool tickDue_ = false;
  int periodMs_ = 0;
  double turnSpeed_ = kDefaultTurnSpeed;
  int menusAndDialogs_ = 0;
  // The tree pane's paints, held while a menu or a dialog is open and its
  // frames are slow.
  std::optional<CPaintHold> slowFramesHeld_;
  DialogWatch dialogWatch_{*this};
};
