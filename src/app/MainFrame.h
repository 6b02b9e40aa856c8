#pragma once

#include <wx/docview.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <chrono>
#include <string_view>

#include "gl/TimerOwner.h"
#include "model/TreeDocument.h"

class CDendrixDoc;
class CDendrixView;
class CStaticSplitter;
class CVariationDialog;
class wxFileHistory;

// The controller column's width where there is room, and the least width
// of the tree pane beside it that a frame opens with where the screen has
// room for both.
constexpr int kIdealControllerWidth = 900;
constexpr int kFairTreeWidth = 600;

// Where and how a frame opens.
struct FramePlacement {
  wxRect rect;  // position (wxDefaultPosition: the window system's choice) and size
  bool maximised = false;
  int controllerWidth = kIdealControllerWidth;
};

// Where a frame opens when the user has left none on a screen of workArea:
// three quarters of the area, and wide enough for the controller column and
// a fair tree pane beside it; maximised where the area is narrower than
// both.
FramePlacement DefaultPlacement(const wxRect& workArea);

// The main window: menu 128, toolbar 128, the status bar with its keyboard
// indicators, accelerator table 128, and the static splitter holding the
// controller pane (left) and the tree pane (right). It owns the tree pane's
// auto-rotation timer and handles the render-mode commands, undo and redo,
// the pause of the rotation and the view of the whole tree.
//
// The user comes first: the program's own work (the rotation's ticks and
// the remote packets) runs at idle time, one piece per turn of the event
// loop, so that every user event that waits is handled before the next
// piece; and it waits altogether while a menu or a modal dialog is open.
//
// The rotation turns while it is on (a release in the tree pane starts it, a
// press stops it) and the user has not paused it (View > 自動回転, the
// space bar); its ticks come only while the tree pane can be seen: not
// while the window is minimised, nor while the pane is hidden or has no
// size, so that a program nobody sees uses no processor time.
//
// It lends the document its view (CViewHost): remote packets switch the
// rotation through it.
class CMainFrame : public wxDocParentFrame, public TimerOwner, public CViewHost {
 public:
  // Frame creation: the bars, where the user left the frame last time (kept
  // among the settings, with the controller column's width), or at
  // DefaultPlacement on the first screen.
  explicit CMainFrame(wxDocManager* manager);
  // Keeps the frame's place for the next time.
  ~CMainFrame() override;

  // Client-area creation: the splitter, the controller view joining doc, and
  // treeView's pane; then the frame becomes the timer window.
  void CreateClient(wxDocument* doc, CDendrixView& treeView);
  CStaticSplitter* Splitter() const { return splitter_; }
  // The Variation window (RenderMode > Variation...), once it has been asked for.
  CVariationDialog* VariationDialog() const { return variationDialog_; }

  // The File menu's recent files: history's, or a disabled item saying
  // there are none.
  void ShowRecentFiles(const wxFileHistory& history);

  // Timer 1 turns the tree pane's eye: a tick is due a period after the
  // previous tick's paint, and runs once no user input waits.
  void StartTimer(int id, int periodMs) override;
  void StopTimer(int id) override;
  // Whether the rotation is on and not paused (its ticks may be waiting for
  // the user, or for the tree pane to be seen).
  bool IsTimerRunning(int id) const { return id == timer_.GetId() && Turning(); }
  // Whether a tick of the rotation is armed or due.
  bool TickScheduled() const { return timer_.IsRunning() || tickDue_; }
  // Whether a menu or a modal dialog is open, so that the program's own work
  // waits.
  bool UserInMenuOrDialog() const { return menusAndDialogs_ > 0; }

  // How long one turn of the idle handler carries out remote packets before
  // it paints what they changed and lets the user's events and the rotation
  // have their turn (tests that must see a burst carried out in one turn set
  // it longer).
  static constexpr std::chrono::milliseconds kRemoteBudget{5};
  std::chrono::steady_clock::duration remoteBudget = kRemoteBudget;

  // The view host: whether the tree turns, and turning it on or off.
  bool Rotating() const override { return Turning(); }
  void SetRotating(bool rotating) override;

  // Handles event as the framework does; after a command, the check marks of
  // the toolbar and the menus follow at once, not only at idle time.
  bool ProcessEvent(wxEvent& event) override;

 private:
  // Counts the frame's user into a modal dialog and out again.
  class DialogWatch : public wxModalDialogHook {
   public:
    explicit DialogWatch(CMainFrame& frame);

   protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

   private:
    CMainFrame& frame_;
  };

  CMainFrame(wxDocManager* manager, const FramePlacement& placement);
  // Writes the frame's place and the controller column's width to the
  // settings.
  void KeepPlacement();

  void BuildMenuBar();
  void BuildToolBar();
  void BuildStatusBar();
  void BuildAccelerators();
  void UpdateKeyIndicators();

  void OnCharHook(wxKeyEvent& event);
  void RefreshCommandStates();

  // The program's own work between user events (BackgroundWork.cpp).
  void OnTimer(wxTimerEvent& event);
  // Sends the subscribers of "/dendrix" what changed, and arms feedbackTimer_
  // for what waits its turn.
  void SendFeedback();
  void OnFeedbackTimer(wxTimerEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnMenuOpen(wxMenuEvent& event);
  void OnMenuClose(wxMenuEvent& event);
  void EnterMenuOrDialog();
  void LeaveMenuOrDialog();
  // One piece of the work between the user's events: the tick if one is
  // due and the remote packets that wait, painted as one frame; whether more
  // packets are left.
  bool RunPiece();
  // Turns the tree pane's eye one step and asks for its repaint.
  void Tick();
  // Carries out the remote packets that wait, up to remoteBudget, each one's
  // edits those of one remote packet of the document; whether more are
  // waiting.
  bool DeliverRemotePackets();
  // Pauses the turning tree, or turns it again (the space bar).
  void SwitchRotation();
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
  void OnAutoRotation(wxCommandEvent& event);
  void OnUpdateAutoRotation(wxUpdateUIEvent& event);

  void OnFileNew(wxCommandEvent& event);
  void OnFileSave(wxCommandEvent& event);
  void OnFileSaveAs(wxCommandEvent& event);
  void OnExportTree(wxCommandEvent& event);
  void OnSavePicture(wxCommandEvent& event);
  CDendrixDoc* Document() const;
  void OnUndo(wxCommandEvent& event);
  void OnRedo(wxCommandEvent& event);
  void OnUpdateUndo(wxUpdateUIEvent& event);
  void OnUpdateRedo(wxUpdateUIEvent& event);
  void OnFrameTree(wxCommandEvent& event);
  void OnAppExit(wxCommandEvent& event);
  void OnMovePane(wxCommandEvent& event);
  void OnViewBar(wxCommandEvent& event);
  void OnUpdateViewBar(wxUpdateUIEvent& event);

  // Render-mode commands (RenderModeCommands.cpp): the switches (lighting,
  // polygon and tree rendering, the four handles), then the colours.
  void OnSwitchCommand(wxCommandEvent& event);
  void OnUpdateSwitchCommand(wxUpdateUIEvent& event);
  void OnBranchColor(wxCommandEvent& event);
  void OnLeafColor(wxCommandEvent& event);
  void OnUpdateColor(wxUpdateUIEvent& event);
  void OnVariation(wxCommandEvent& event);
  // Runs the shared colour dialog; false unless it ends with OK.
  bool ChooseColour(unsigned char& red, unsigned char& green, unsigned char& blue);

  wxTimer timer_;  // one tick at a time, armed again after each
  wxTimer feedbackTimer_;
  bool rotating_ = false;
  bool paused_ = false;  // by the user
  bool tickDue_ = false;
  int periodMs_ = 0;
  int menusAndDialogs_ = 0;
  DialogWatch dialogWatch_{*this};
  CStaticSplitter* splitter_ = nullptr;
  int controllerWidth_;  // the splitter's ideal width when it is made
  CVariationDialog* variationDialog_ = nullptr;  // made when first asked for

  wxDECLARE_EVENT_TABLE();
};

// A menu item text of the resources as wx shows it: the mnemonic moves in
// front of the tab, so that what follows the tab is the accelerator alone
// ("新規作成\tCtrl+N(&N)" becomes "新規作成(&N)\tCtrl+N").
wxString MenuLabel(std::string_view resourceText);

// The command accelerator table 128 binds to a key with modifiers
// (wxACCEL_* flags): its first binding of that key; 0 when there is none.
int AcceleratorCommand(int flags, int key);
