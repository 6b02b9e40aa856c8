#pragma once

#include <wx/docview.h>

#include <string_view>

#include "app/frame/BackgroundWork.h"

class CDendrixDoc;
class CDendrixView;
class CShowWindow;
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
// controller pane (left) and the tree pane (right). It handles the
// render-mode commands, undo and redo, the pause of the rotation and the
// view of the whole tree, keeps the show window (CShowWindow: the tree pane
// in a window of its own, full-screen, while the tree pane here is hidden),
// and owns the program's work between the user's events (CBackgroundWork),
// which it hands its idle turns and its menus.
class CMainFrame : public wxDocParentFrame, public CShowWindowHost {
 public:
  // Frame creation: the bars, where the user left the frame last time (kept
  // among the settings, with the controller column's width), or at
  // DefaultPlacement on the first screen.
  explicit CMainFrame(wxDocManager* manager);
  // Keeps the frame's place for the next time.
  ~CMainFrame() override;

  // Client-area creation: the splitter, the controller view joining doc, and
  // treeView's pane; then the frame's work owns the rotation's timer and
  // lends the document its view.
  void CreateClient(wxDocument* doc, CDendrixView& treeView);
  CStaticSplitter* Splitter() const { return splitter_; }
  // The Variation window (RenderMode > Variation...), once it has been asked for.
  CVariationDialog* VariationDialog() const { return variationDialog_; }

  // The File menu's recent files: history's, or a disabled item saying
  // there are none.
  void ShowRecentFiles(const wxFileHistory& history);

  // The program's work between the user's events: the rotation, the remote
  // packets and their feedback.
  CBackgroundWork& Work() { return work_; }

  // The show window: the screen it covers (1 the first of Screens()), or 0
  // while it is closed; opening it on a screen, moving it to another, or
  // closing it (0). A screen there is not changes nothing.
  int ShowScreen() const override { return showScreen_; }
  void SetShowScreen(int screen) override;
  int ScreenCount() const override;
  CShowWindow* ShowWindow() const { return show_; }

  // Handles event as the framework does; after a command, the check marks of
  // the toolbar and the menus follow at once, not only at idle time.
  bool ProcessEvent(wxEvent& event) override;

 private:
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
  void OnClose(wxCloseEvent& event);
  void RefreshCommandStates();

  void OnIdle(wxIdleEvent& event);
  void OnMenuOpen(wxMenuEvent& event);
  void OnMenuClose(wxMenuEvent& event);
  void OnAutoRotation(wxCommandEvent& event);
  void OnUpdateAutoRotation(wxUpdateUIEvent& event);
  void OnShowWindow(wxCommandEvent& event);
  void OnUpdateShowWindow(wxUpdateUIEvent& event);
  // The tree pane, where it is shown now: in the show window while it is
  // open.
  const wxWindow* TreePane() const;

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

  CStaticSplitter* splitter_ = nullptr;
  CDendrixView* treeView_ = nullptr;
  int controllerWidth_;  // the splitter's ideal width when it is made
  CVariationDialog* variationDialog_ = nullptr;  // made when first asked for
  CShowWindow* show_ = nullptr;
  int showScreen_ = 0;
  CBackgroundWork work_;

  wxDECLARE_EVENT_TABLE();
};

// A menu item text of the resources as wx shows it: the mnemonic moves in
// front of the tab, so that what follows the tab is the accelerator alone
// ("新規作成\tCtrl+N(&N)" becomes "新規作成(&N)\tCtrl+N").
wxString MenuLabel(std::string_view resourceText);

// The command accelerator table 128 binds to a key with modifiers
// (wxACCEL_* flags): its first binding of that key; 0 when there is none.
int AcceleratorCommand(int flags, int key);
