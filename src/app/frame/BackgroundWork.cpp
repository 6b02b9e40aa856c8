// The program's own work, run between the user's events: the tree pane's
// rotation ticks, the repaints owed to the panes (a batch of changes shows
// in one frame: the steps of a rule edit in the tree pane), the remote
// packets and the remote feedback.
//
// On wxGTK a timer is a GLib timeout at the priority of the window system's
// events, and a periodic one whose handler outlasts its period is due again
// at once: with slow frames, ticks ran back to back and kept the user's
// events, and the redraws that show a menu, waiting behind them. Idle time is
// the lowest priority of the loop: it comes only when no event of the window
// system waits and nothing is left to redraw. So both kinds of work run from
// the idle handler, one piece per turn of the loop, and a tick's timer is
// armed anew only after the tick's paint, so that missed ticks are never
// caught up.
//
// GTK, though, holds the window system's events back from the moment its
// frame clock flushes them (as it does after a motion of the mouse) until
// its next frame has been painted: when that moment comes just after a
// paint, up to a frame's period, and the loop goes idle meanwhile. A click
// that came then would be handled after packets that came behind it. So a
// piece waits while events of the window system are waiting, and the loop
// comes back as soon as it is free.
//
// A piece is one frame: the tick, if one is due, and every remote packet
// that waits, each whole and in the order they came, until remoteBudget is
// spent; then each pane that they changed is painted once (CRepaintBatch),
// the tree generated once for it. So the program carries out as many
// packets a second as come, whatever a frame costs, and a live controller's
// fader never queues up behind the paints.
//
// While a menu or a modal dialog is open, the work goes on: a performer's
// show must not stop because the operator opens a menu. The remote packets
// and the feedback cost little; what could freeze the menu or the dialog is
// a frame of a heavy tree, which takes seconds. So while one is open, the
// tree pane's paints are held as soon as its last frame took longer than
// kSlowFrameInMenu: the rotation turns the eye and the packets change the
// tree, and the pane shows it all in one frame when the last menu or
// dialog closes (a paint that the window system asks for meanwhile puts the
// last frame back). A lighter tree goes on turning on the screen.
//
// The rotation's timer is armed only while the tree turns (on, not paused
// by the user) and the tree pane can be seen; whatever ends one of these
// stops it, and whatever brings the last of them back arms it. Whether the
// pane can be seen is looked at each time the program goes idle, which it
// does after every event that could change it.

#include "app/frame/BackgroundWork.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>

#include "gl/RepaintBatch.h"
#include "gl/SceneWindows.h"
#include "remote/DendrixNamespace.h"
#include "remote/RemoteControl.h"
#include "tree/ViewerInput.h"

#include <X11/Xlib.h>  // last: its macros clash with other headers

namespace {

// The timer that brings the remote feedback's changes that waited their turn.
constexpr int kFeedbackTimerId = CSceneWindows::kAutoRotateTimerId + 1;

// Whether events of the window system wait that the toolkit has not handed
// out yet.
bool WindowSystemEventsWaiting() { return XPending(wxGetX11Display()) > 0; }

}  // namespace

CBackgroundWork::DialogWatch::DialogWatch(CBackgroundWork& work) : work_(work) { Register(); }

int CBackgroundWork::DialogWatch::Enter(wxDialog*) {
  work_.EnterMenuOrDialog();
  return wxID_NONE;  // the dialog is shown as asked
}

void CBackgroundWork::DialogWatch::Exit(wxDialog*) { work_.LeaveMenuOrDialog(); }

CBackgroundWork::CBackgroundWork(std::function<const wxWindow*()> treePane, CShowWindowHost& show)
    : treePane_(std::move(treePane)),
      show_(show),
      timer_(this, CSceneWindows::kAutoRotateTimerId),
      feedbackTimer_(this, kFeedbackTimerId) {
  Bind(wxEVT_TIMER, &CBackgroundWork::OnTimer, this, CSceneWindows::kAutoRotateTimerId);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { SendFeedback(); }, kFeedbackTimerId);
}

CBackgroundWork::~CBackgroundWork() {
  timer_.Stop();
  feedbackTimer_.Stop();
}

bool CBackgroundWork::IsTimerRunning(int id) const { return id == timer_.GetId() && Turning(); }

void CBackgroundWork::StartTimer(int id, int periodMs) {
  if (id != timer_.GetId()) return;
  const bool was = Turning();
  rotating_ = true;
  periodMs_ = periodMs;
  HoldTicks();  // the period starts now
  ArmTick();
  AnnounceRotation(was);
}

void CBackgroundWork::StopTimer(int id) {
  if (id != timer_.GetId()) return;
  const bool was = Turning();
  rotating_ = false;
  HoldTicks();
  AnnounceRotation(was);
}

void CBackgroundWork::AnnounceRotation(bool was) {
  if (was != Turning()) TheDocument().Announce(change::kRotation);
}

bool CBackgroundWork::WindBlows() {
  const TreeState& tree = TheDocument().State();
  return tree.wind > 0.0 && tree.smooth && tree.visible;
}

void CBackgroundWork::ArmTick() {
  if (!(Turning() || WindBlows()) || !TreePaneSeen() || TickScheduled()) return;
  timer_.StartOnce(Turning() ? periodMs_ : CSceneWindows::kAutoRotatePeriodMs);
}

void CBackgroundWork::HoldTicks() {
  timer_.Stop();
  tickDue_ = false;
}

bool CBackgroundWork::TreePaneSeen() const {
  const wxWindow* pane = treePane_();
  if (!pane) return false;
  const auto* window = dynamic_cast<const wxTopLevelWindow*>(wxGetTopLevelParent(const_cast<wxWindow*>(pane)));
  if (!window || window->IsIconized() || !pane->IsShownOnScreen()) return false;
  const wxSize size = pane->GetClientSize();
  return size.x > 0 && size.y > 0;
}

void CBackgroundWork::FollowTreePaneSight() {
  if (TreePaneSeen()) {
    ArmTick();
  } else {
    HoldTicks();
  }
}

void CBackgroundWork::SwitchRotation() {
  const bool was = Turning();
  if (was) {
    paused_ = true;
    HoldTicks();
  } else {
    paused_ = false;
    // A stroke being drawn starts the rotation when it ends.
    if (!GetViewerInput()->leftDown) {
      StartTimer(CSceneWindows::kAutoRotateTimerId, CSceneWindows::kAutoRotatePeriodMs);
    }
  }
  AnnounceRotation(was);
}

void CBackgroundWork::SetRotating(bool rotating) {
  if (rotating != Turning()) SwitchRotation();
}

void CBackgroundWork::SetTurnSpeed(double radiansPerSecond) {
  if (radiansPerSecond == turnSpeed_) return;
  turnSpeed_ = radiansPerSecond;
  TheDocument().Announce(change::kRotation);
}

void CBackgroundWork::OnTimer(wxTimerEvent& event) {
  tickDue_ = true;
  wxWakeUpIdle();
  event.Skip();
}

void CBackgroundWork::Tick() {
  tickDue_ = false;
  if (!Turning()) {
    if (WindBlows()) RequestRepaint(RepaintTreePane);
    return;
  }
  const CTreeEdit edit(change::kCamera);
  edit.state.camera = edit.state.camera.Turned(turnSpeed_ * periodMs_ / 1000.0, 0.0);
}

bool CBackgroundWork::DeliverRemotePackets() {
  return DeliverOscPackets(remoteBudget, [](const CUdpReceiver::Datagram& datagram) {
    const CTreeDocument::RemotePacket packet(TheDocument(), datagram.arrived);
    ProcessReceivedPacket(datagram);
  });
}

void CBackgroundWork::OnIdle(wxIdleEvent& event) {
  // After whatever may have hidden or shown it: minimising, restoring,
  // resizing.
  FollowTreePaneSight();
  HoldSlowFrames();
  // More is asked for while the work waits for the user's events, or
  // packets are left; the loop hands out the window system's events before
  // it comes back.
  const bool userFirst = (tickDue_ || OscPacketsWaiting()) && WindowSystemEventsWaiting();
  if (userFirst || RunPiece()) event.RequestMore();
  // Whatever changed the values since: the user's events, menus, dialogs
  // and the packets just carried out.
  SendFeedback();
}

bool CBackgroundWork::RunPiece() {
  const bool ticked = tickDue_;
  bool more = false;
  {
    const CRepaintBatch frame;
    if (ticked) Tick();
    more = DeliverRemotePackets();
  }
  // A pane that the user's edits left owing a repaint (the steps of a
  // handle drag) and that this frame did not paint.
  CSceneWindows& panes = *GetSceneWindows();
  RepaintIfOwed(panes.treeWindow);
  RepaintIfOwed(panes.controllerWindow);
  if (ticked) ArmTick();  // the period starts after the paint
  return more;
}

void CBackgroundWork::SendFeedback() {
  const auto now = std::chrono::steady_clock::now();
  const auto next = SendDendrixFeedback(now);
  // A timer armed for later (a lapse notice's) must not keep sooner work
  // (what the send limit held back) waiting.
  if (!next || (feedbackTimer_.IsRunning() && feedbackDue_ <= *next)) return;
  feedbackDue_ = *next;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
  feedbackTimer_.StartOnce(std::max<int>(1, static_cast<int>(wait.count())));
}

void CBackgroundWork::HoldSlowFrames() {
  CGLWindow& tree = GetSceneWindows()->treeWindow;
  if (UserInMenuOrDialog() && !slowFramesHeld_ && tree.lastFrameTime > kSlowFrameInMenu) {
    slowFramesHeld_.emplace(tree);
  }
}

void CBackgroundWork::EnterMenuOrDialog() {
  ++menusAndDialogs_;
  HoldSlowFrames();
}

void CBackgroundWork::LeaveMenuOrDialog() {
  // A close without an open (the framework's business) is not counted.
  if (menusAndDialogs_ == 0 || --menusAndDialogs_ > 0) return;
  // What the held frames owe is painted at the next idle turn.
  slowFramesHeld_.reset();
  wxWakeUpIdle();
}
