#include "app/frame/MainFrame.h"

#include <wx/accel.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "Images.h"
#include "Resources.h"
#include "app/shell/AppImages.h"
#include "app/frame/BusyNotice.h"
#include "app/document/DendrixDoc.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/Screens.h"
#include "app/frame/ShowWindow.h"
#include "app/frame/StaticSplitter.h"
#include "app/shell/Translation.h"
#include "app/export/TreeExport.h"
#include "app/frame/Views.h"
#include "files/OutputFile.h"
#include "files/Picture.h"
#include "gl/SceneWindows.h"
#include "tree/TreePane.h"

namespace {

const wxSize kInitialControllerSize(200, 0);
const wxSize kInitialTreeSize(700, 0);

// Status-bar panes: the message pane, then the keyboard indicators.
struct Indicator {
  int id;
  const char* text;
  wxKeyCode key;
};
constexpr Indicator kIndicators[] = {
    {res::ID_INDICATOR_CAPS, "CAP", WXK_CAPITAL},
    {res::ID_INDICATOR_NUM, "NUM", WXK_NUMLOCK},
    {res::ID_INDICATOR_SCRL, "SCRL", WXK_SCROLL},
};
constexpr int kIndicatorCount = static_cast<int>(std::size(kIndicators));

// Where the frame's place is kept among the settings: its rectangle, whether
// it was maximised, and the controller column's width.
const wxString kWindowGroup = "/Window/";

// The place the user left the frame in, if it is kept and still lies on a
// screen (which may have gone since).
std::optional<FramePlacement> KeptPlacement() {
  wxConfigBase* settings = wxConfigBase::Get(false);
  if (!settings) return std::nullopt;
  wxConfigPathChanger group(settings, kWindowGroup);
  FramePlacement kept;
  long x = 0, y = 0, width = 0, height = 0;
  if (!settings->Read("x", &x) || !settings->Read("y", &y) || !settings->Read("width", &width) ||
      !settings->Read("height", &height) || width < 1 || height < 1) {
    return std::nullopt;
  }
  kept.rect = wxRect(x, y, width, height);
  if (wxDisplay::GetFromPoint(kept.rect.GetTopLeft() + wxSize(width / 2, height / 2)) == wxNOT_FOUND) {
    return std::nullopt;
  }
  kept.maximised = settings->ReadBool("maximised", false);
  kept.controllerWidth = settings->ReadLong("controllerWidth", kIdealControllerWidth);
  return kept;
}

FramePlacement OpeningPlacement() {
  if (std::optional<FramePlacement> kept = KeptPlacement()) return *kept;
  return DefaultPlacement(wxDisplay(0u).GetClientArea());
}

}  // namespace

FramePlacement DefaultPlacement(const wxRect& workArea) {
  FramePlacement placement;
  placement.controllerWidth = kIdealControllerWidth;
  placement.rect = wxRect(wxDefaultPosition, wxSize(workArea.width * 3 / 4, workArea.height * 3 / 4));
  // The controller column, the splitter's bar (a few pixels) and a fair tree
  // pane beside it.
  const int bothPanes = kIdealControllerWidth + kFairTreeWidth + 10;
  if (workArea.width < bothPanes) {
    placement.maximised = true;
  } else {
    placement.rect.width = std::max(placement.rect.width, bothPanes);
  }
  return placement;
}

wxBEGIN_EVENT_TABLE(CMainFrame, wxDocParentFrame)
  EVT_CHAR_HOOK(CMainFrame::OnCharHook)
  EVT_IDLE(CMainFrame::OnIdle)
  EVT_MENU_OPEN(CMainFrame::OnMenuOpen)
  EVT_MENU_CLOSE(CMainFrame::OnMenuClose)
  EVT_MENU(res::ID_FILE_NEW, CMainFrame::OnFileNew)
  EVT_MENU(res::ID_FILE_SAVE, CMainFrame::OnFileSave)
  EVT_MENU(res::ID_FILE_SAVE_AS, CMainFrame::OnFileSaveAs)
  EVT_MENU(res::ID_EXPORT_TREE, CMainFrame::OnExportTree)
  EVT_MENU(res::ID_SAVE_PICTURE, CMainFrame::OnSavePicture)
  EVT_MENU(res::ID_APP_EXIT, CMainFrame::OnAppExit)
  EVT_MENU(res::ID_NEXT_PANE, CMainFrame::OnMovePane)
  EVT_MENU(res::ID_PREV_PANE, CMainFrame::OnMovePane)
  EVT_MENU(res::ID_VIEW_TOOLBAR, CMainFrame::OnViewBar)
  EVT_MENU(res::ID_VIEW_STATUS_BAR, CMainFrame::OnViewBar)
  EVT_UPDATE_UI(res::ID_VIEW_TOOLBAR, CMainFrame::OnUpdateViewBar)
  EVT_UPDATE_UI(res::ID_VIEW_STATUS_BAR, CMainFrame::OnUpdateViewBar)
  EVT_MENU(res::ID_LIGHTING_ON, CMainFrame::OnSwitchCommand)
  EVT_UPDATE_UI(res::ID_LIGHTING_ON, CMainFrame::OnUpdateSwitchCommand)
  EVT_MENU(res::ID_POLYGON_RENDERING, CMainFrame::OnSwitchCommand)
  EVT_UPDATE_UI(res::ID_POLYGON_RENDERING, CMainFrame::OnUpdateSwitchCommand)
  EVT_MENU(res::ID_TREE_RENDERING, CMainFrame::OnSwitchCommand)
  EVT_UPDATE_UI(res::ID_TREE_RENDERING, CMainFrame::OnUpdateSwitchCommand)
  EVT_MENU(res::ID_TOGGLE_HANDLE_0, CMainFrame::OnSwitchCommand)
  EVT_MENU(res::ID_TOGGLE_HANDLE_1, CMainFrame::OnSwitchCommand)
  EVT_MENU(res::ID_TOGGLE_HANDLE_2, CMainFrame::OnSwitchCommand)
  EVT_MENU(res::ID_TOGGLE_HANDLE_3, CMainFrame::OnSwitchCommand)
  EVT_UPDATE_UI(res::ID_TOGGLE_HANDLE_0, CMainFrame::OnUpdateSwitchCommand)
  EVT_UPDATE_UI(res::ID_TOGGLE_HANDLE_1, CMainFrame::OnUpdateSwitchCommand)
  EVT_UPDATE_UI(res::ID_TOGGLE_HANDLE_2, CMainFrame::OnUpdateSwitchCommand)
  EVT_UPDATE_UI(res::ID_TOGGLE_HANDLE_3, CMainFrame::OnUpdateSwitchCommand)
  EVT_MENU(res::ID_BRANCH_COLOR, CMainFrame::OnBranchColor)
  EVT_MENU(res::ID_LEAF_COLOR, CMainFrame::OnLeafColor)
  EVT_UPDATE_UI(res::ID_BRANCH_COLOR, CMainFrame::OnUpdateColor)
  EVT_UPDATE_UI(res::ID_LEAF_COLOR, CMainFrame::OnUpdateColor)
  EVT_MENU(res::ID_VARIATION, CMainFrame::OnVariation)
  EVT_MENU(res::ID_EDIT_UNDO, CMainFrame::OnUndo)
  EVT_MENU(res::ID_EDIT_REDO, CMainFrame::OnRedo)
  EVT_UPDATE_UI(res::ID_EDIT_UNDO, CMainFrame::OnUpdateUndo)
  EVT_UPDATE_UI(res::ID_EDIT_REDO, CMainFrame::OnUpdateRedo)
  EVT_MENU(res::ID_AUTO_ROTATION, CMainFrame::OnAutoRotation)
  EVT_UPDATE_UI(res::ID_AUTO_ROTATION, CMainFrame::OnUpdateAutoRotation)
  EVT_MENU(res::ID_FRAME_TREE, CMainFrame::OnFrameTree)
  EVT_MENU(res::ID_FULL_DETAIL, CMainFrame::OnSwitchCommand)
  EVT_UPDATE_UI(res::ID_FULL_DETAIL, CMainFrame::OnUpdateSwitchCommand)
  EVT_MENU(res::ID_SMOOTH_VIEW, CMainFrame::OnSwitchCommand)
  EVT_UPDATE_UI(res::ID_SMOOTH_VIEW, CMainFrame::OnUpdateSwitchCommand)
  EVT_MENU(res::ID_WIND, CMainFrame::OnSwitchCommand)
  EVT_UPDATE_UI(res::ID_WIND, CMainFrame::OnUpdateSwitchCommand)
  EVT_MENU(res::ID_SHOW_WINDOW, CMainFrame::OnShowWindow)
  EVT_UPDATE_UI(res::ID_SHOW_WINDOW, CMainFrame::OnUpdateShowWindow)
wxEND_EVENT_TABLE()

CMainFrame::CMainFrame(wxDocManager* manager)
    : CMainFrame(manager, OpeningPlacement()) {}

CMainFrame::CMainFrame(wxDocManager* manager, const FramePlacement& placement)
    : wxDocParentFrame(manager, nullptr, wxID_ANY, WindowTitle(), placement.rect.GetPosition(),
                       placement.rect.GetSize()),
      controllerWidth_(placement.controllerWidth),
      work_([this] { return TreePane(); }, *this) {
  if (placement.maximised) Maximize();
  SetIcons(ApplicationIcons());
  BuildMenuBar();
  ShowRecentFiles(*manager->GetFileHistory());
  BuildToolBar();
  BuildStatusBar();
  BuildAccelerators();
  // Bound after the framework's own, which closes the document and its
  // views: handlers bound later come first.
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
}

CMainFrame::~CMainFrame() {
  // Gone with the frame, the tree pane's view before it.
  if (show_) {
    show_->ReleasePane();
    show_->Destroy();
  }
  KeepPlacement();
  if (CTreeDocument* tree = FindDocument(); tree && tree->ViewHost() == &work_) tree->SetViewHost(nullptr);
  // Nothing may start or stop the timer of a frame that is gone.
  CSceneWindows* windows = GetSceneWindows();
  if (windows->timerWindow == &work_) windows->timerWindow = nullptr;
}

wxString MenuLabel(std::string_view resourceText) {
  const wxString text = wxString::FromUTF8(resourceText.data(), resourceText.size());
  wxString label = text.BeforeFirst('\t');
  wxString accelerator = text.AfterFirst('\t');
  if (accelerator.empty()) return label;
  // A mnemonic written after the accelerator, "(&N)", belongs to the label.
  const int mark = accelerator.Find('&');
  if (mark != wxNOT_FOUND) {
    const int open = accelerator.rfind('(', mark);
    const int close = accelerator.find(')', mark);
    if (open != wxNOT_FOUND && close != wxNOT_FOUND) {
      label += accelerator.Mid(open, close - open + 1);
      accelerator.Remove(open, close - open + 1);
    }
  }
  return label + "\t" + accelerator;
}

void CMainFrame::BuildMenuBar() {
  auto* menuBar = new wxMenuBar();
  for (const res::Menu& menu : res::kMainMenu) {
    auto* items = new wxMenu();
    for (const res::MenuItem& item : menu.items) {
      if (item.command == 0) {
        items->AppendSeparator();
        continue;
      }
      // Every item whose update handler may set a check mark can carry one.
      const bool checkable =
          item.command == res::ID_LIGHTING_ON || item.command == res::ID_POLYGON_RENDERING ||
          item.command == res::ID_TREE_RENDERING || item.command == res::ID_VIEW_TOOLBAR ||
          item.command == res::ID_VIEW_STATUS_BAR || item.command == res::ID_AUTO_ROTATION ||
          item.command == res::ID_FULL_DETAIL || item.command == res::ID_SMOOTH_VIEW ||
          item.command == res::ID_WIND || item.command == res::ID_SHOW_WINDOW;
      items->Append(item.command, MenuLabel(Tr(item.text).utf8_string()), wxEmptyString,
                    checkable ? wxITEM_CHECK : wxITEM_NORMAL);
    }
    menuBar->Append(items, Tr(menu.title));
  }
  SetMenuBar(menuBar);
}

void CMainFrame::ShowRecentFiles(const wxFileHistory& history) {
  // Where the list goes: at its first item, or the item saying there is none.
  wxMenu* menu = nullptr;
  if (!GetMenuBar()->FindItem(res::ID_FILE_MRU_FILE1, &menu)) return;
  std::size_t position = 0;
  menu->FindChildItem(res::ID_FILE_MRU_FILE1, &position);
  for (int i = 0; i < res::kRecentFileCount; ++i) {
    if (menu->FindChildItem(res::ID_FILE_MRU_FILE1 + i)) menu->Destroy(res::ID_FILE_MRU_FILE1 + i);
  }
  if (history.GetCount() == 0) {
    menu->Insert(position, res::ID_FILE_MRU_FILE1, Tr(res::kNoRecentFiles))->Enable(false);
    return;
  }
  for (std::size_t i = 0; i < history.GetCount(); ++i) {
    // The path as it is: an & shows as one, a tab as a space.
    wxString path = history.GetHistoryFile(i);
    path.Replace("&", "&&");
    path.Replace("\t", " ");
    menu->Insert(position + i, res::ID_FILE_MRU_FILE1 + static_cast<int>(i),
                 wxString::Format("&%zu %s", i + 1, path));
  }
}

void CMainFrame::BuildToolBar() {
  wxToolBar* toolBar =
      CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL | wxTB_DOCKABLE, res::ID_VIEW_TOOLBAR);
  toolBar->SetToolBitmapSize(wxSize(kToolbarButtonSize, kToolbarButtonSize));
  int image = 0;
  for (int command : res::kToolbarButtons) {
    if (command == 0) {
      toolBar->AddSeparator();
      continue;
    }
    const wxBitmap bitmap = ToolbarButtonBitmap(image++);
    // The colour commands never carry a check mark; the others show theirs
    // as a pressed-in button.
    const bool checkable = command != res::ID_LEAF_COLOR && command != res::ID_BRANCH_COLOR;
    const res::ToolHelp* help = res::ToolHelpOf(command);
    toolBar->AddTool(command, wxEmptyString, bitmap, wxNullBitmap,
                     checkable ? wxITEM_CHECK : wxITEM_NORMAL,
                     help ? Tr(help->tooltip) : wxString(),
                     help ? Tr(help->prompt) : wxString());
  }
  toolBar->Realize();
}

void CMainFrame::BuildStatusBar() {
  wxStatusBar* statusBar = CreateStatusBar(1 + kIndicatorCount, wxSTB_DEFAULT_STYLE,
                                           res::ID_VIEW_STATUS_BAR);
  std::vector<int> widths = {-1};
  std::vector<int> styles = {wxSB_NORMAL};
  for (const Indicator& indicator : kIndicators) {
    widths.push_back(statusBar->GetTextExtent(indicator.text).x + 2 * statusBar->GetCharWidth());
    styles.push_back(wxSB_SUNKEN);
  }
  statusBar->SetStatusWidths(static_cast<int>(widths.size()), widths.data());
  statusBar->SetStatusStyles(static_cast<int>(styles.size()), styles.data());
  statusBar->SetStatusText(Tr(res::IDS_IDLE_MESSAGE), 0);
  UpdateKeyIndicators();
}

void CMainFrame::BuildAccelerators() {
  std::vector<wxAcceleratorEntry> entries;
  for (const res::Accelerator& a : res::kAccelerators) entries.emplace_back(a.flags, a.key, a.command);
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

void CMainFrame::CreateClient(wxDocument* doc, CDendrixView& treeView) {
  splitter_ = new CStaticSplitter(this, res::AFX_IDW_PANE_FIRST);
  auto* controllerView = new CControllerView();
  controllerView->Create(doc, splitter_, kInitialControllerSize);
  treeView.CreatePane(splitter_, kInitialTreeSize, GetSceneWindows()->treeWindow);
  splitter_->SetPanes(controllerView->Canvas(), treeView.Canvas());
  treeView_ = &treeView;
  splitter_->SetIdealWidth(controllerWidth_);
  // The template's view is the active one: the keyboard starts there.
  treeView.Canvas()->SetFocus();
  GetSceneWindows()->timerWindow = &work_;
  TheDocument().SetViewHost(&work_);
}

void CMainFrame::KeepPlacement() {
  wxConfigBase* settings = wxConfigBase::Get(false);
  if (!settings || IsIconized()) return;
  wxConfigPathChanger group(settings, kWindowGroup);
  // A maximised frame keeps the rectangle it had before, to go back to.
  settings->Write("maximised", IsMaximized());
  if (!IsMaximized()) {
    const wxRect rect = GetRect();
    settings->Write("x", rect.x);
    settings->Write("y", rect.y);
    settings->Write("width", rect.width);
    settings->Write("height", rect.height);
  }
  if (splitter_) settings->Write("controllerWidth", splitter_->IdealWidth());
}

int AcceleratorCommand(int flags, int key) {
  for (const res::Accelerator& a : res::kAccelerators) {
    if (a.flags == flags && a.key == key) return a.command;
  }
  return 0;
}

void CMainFrame::OnCharHook(wxKeyEvent& event) {
  // wxGTK gives the keys F13 to F24 no key code, so its accelerator tables
  // never see them; their X key symbols (F13 = 0xFFCA up to F24 = 0xFFD5)
  // are looked up in the table here instead.
  constexpr unsigned kXKeyF13 = 0xFFCA, kXKeyF24 = 0xFFD5;
  const unsigned symbol = event.GetRawKeyCode();
  if (event.GetKeyCode() == 0 && symbol >= kXKeyF13 && symbol <= kXKeyF24) {
    const int flags = (event.ControlDown() ? wxACCEL_CTRL : 0) |
                      (event.ShiftDown() ? wxACCEL_SHIFT : 0) |
                      (event.AltDown() ? wxACCEL_ALT : 0);
    if (const int command = AcceleratorCommand(flags, WXK_F13 + static_cast<int>(symbol - kXKeyF13))) {
      // As an accelerator sends it.
      wxCommandEvent accelerated(wxEVT_MENU, command);
      accelerated.SetEventObject(this);
      ProcessWindowEvent(accelerated);
      return;
    }
  }
  event.Skip();
}

void CMainFrame::UpdateKeyIndicators() {
  wxStatusBar* statusBar = GetStatusBar();
  if (!statusBar) return;
  for (int i = 0; i < kIndicatorCount; ++i) {
    const wxString text = wxGetKeyState(kIndicators[i].key) ? kIndicators[i].text : "";
    if (statusBar->GetStatusText(1 + i) != text) statusBar->SetStatusText(text, 1 + i);
  }
}

bool CMainFrame::ProcessEvent(wxEvent& event) {
  const bool handled = wxDocParentFrame::ProcessEvent(event);
  if (event.GetEventType() == wxEVT_MENU) RefreshCommandStates();
  return handled;
}

void CMainFrame::RefreshCommandStates() {
  if (wxToolBar* toolBar = GetToolBar()) toolBar->UpdateWindowUI(wxUPDATE_UI_NONE);
  DoMenuUpdates();
}

CDendrixDoc* CMainFrame::Document() const {
  return wxDynamicCast(GetDocumentManager()->GetCurrentDocument(), CDendrixDoc);
}

void CMainFrame::OnFileNew(wxCommandEvent&) {
  if (CDendrixDoc* doc = Document()) doc->NewTree();
}

void CMainFrame::OnFileSave(wxCommandEvent&) {
  if (CDendrixDoc* doc = Document()) doc->Save();
}

void CMainFrame::OnFileSaveAs(wxCommandEvent&) {
  if (CDendrixDoc* doc = Document()) doc->SaveAs();
}

// The export runs once the menu's command has returned: a window shown while
// the command of a menu item runs is drawn only by a loop of its own (as a
// modal dialog's), and the progress dialog, which the export's wait keeps
// up, stayed blank until the export ended.
void CMainFrame::OnExportTree(wxCommandEvent&) {
  CallAfter([this] {
    if (CDendrixDoc* doc = Document()) ExportTree(this, doc->SuggestedPath("glb"));
  });
}

void CMainFrame::OnSavePicture(wxCommandEvent&) {
  CDendrixDoc* doc = Document();
  if (!doc) return;
  const wxString path = AskSavePath(this, res::kSavePictureDialogTitle, res::kPictureFilter,
                                    doc->SuggestedPath("png"));
  if (path.empty()) return;
  const std::string file = FileSystemPath(path);
  Picture picture;
  std::string error;
  bool saved = false;
  {
    // The picture is drawn here, with this thread's OpenGL, which takes as
    // long as a frame of the tree.
    const CBusyNotice telling(this, wxString::Format("Saving the picture to \"%s\"...",
                                                     wxFileName(path).GetFullName()));
    saved = RenderTreePicture(picture, error) &&
            WriteReplacing(
                file, [&](const std::string& temporary, std::string& why) { return WritePng(temporary, picture, why); },
                error);
  }
  if (saved) {
    SetStatusText(WrittenMessage({file}));
    return;
  }
  wxMessageBox(wxString::Format("The picture could not be saved: %s.", wxString::FromUTF8(error)),
               res::IDS_APP_TITLE, wxOK | wxICON_ERROR, this);
}

// An accelerator comes whatever the menu item shows: nothing is undone or
// redone when there is nothing to.
void CMainFrame::OnUndo(wxCommandEvent&) { TheDocument().Undo(); }

void CMainFrame::OnRedo(wxCommandEvent&) { TheDocument().Redo(); }

void CMainFrame::OnUpdateUndo(wxUpdateUIEvent& event) { event.Enable(TheDocument().CanUndo()); }

void CMainFrame::OnUpdateRedo(wxUpdateUIEvent& event) { event.Enable(TheDocument().CanRedo()); }

void CMainFrame::OnFrameTree(wxCommandEvent&) { FrameTree(); }

void CMainFrame::OnAppExit(wxCommandEvent&) { Close(); }

void CMainFrame::OnClose(wxCloseEvent& event) {
  // The tree pane home while its view is still there.
  SetShowScreen(0);
  event.Skip();  // the framework closes the document and the frame
}

void CMainFrame::OnMovePane(wxCommandEvent& event) {
  if (!splitter_) return;
  wxWindow* const panes[] = {splitter_->LeftPane(), splitter_->RightPane()};
  constexpr int count = 2;
  int current = -1;
  for (int i = 0; i < count; ++i) {
    if (panes[i] == wxWindow::FindFocus()) current = i;
  }
  const bool next = event.GetId() == res::ID_NEXT_PANE;
  const int target = current < 0 ? (next ? 0 : count - 1)
                                 : (current + (next ? 1 : count - 1)) % count;
  if (panes[target]) panes[target]->SetFocus();
}

void CMainFrame::OnViewBar(wxCommandEvent& event) {
  wxWindow* bar = event.GetId() == res::ID_VIEW_TOOLBAR ? static_cast<wxWindow*>(GetToolBar())
                                                         : GetStatusBar();
  if (!bar) return;
  bar->Show(!bar->IsShown());
  SendSizeEvent();
}

void CMainFrame::OnUpdateViewBar(wxUpdateUIEvent& event) {
  const wxWindow* bar = event.GetId() == res::ID_VIEW_TOOLBAR
                            ? static_cast<const wxWindow*>(GetToolBar())
                            : GetStatusBar();
  // The bars themselves carry these ids; only menu items take a check mark.
  if (event.GetEventObject() == bar) return;
  event.Check(bar && bar->IsShown());
}

void CMainFrame::OnIdle(wxIdleEvent& event) {
  UpdateKeyIndicators();
  event.Skip();
  work_.OnIdle(event);
}

void CMainFrame::OnMenuOpen(wxMenuEvent& event) {
  work_.EnterMenuOrDialog();
  event.Skip();  // the framework updates the menu's items
}

void CMainFrame::OnMenuClose(wxMenuEvent& event) {
  work_.LeaveMenuOrDialog();
  event.Skip();
}

void CMainFrame::OnAutoRotation(wxCommandEvent&) { work_.SwitchRotation(); }

const wxWindow* CMainFrame::TreePane() const {
  if (show_) return show_->Canvas();
  return splitter_ ? splitter_->RightPane() : nullptr;
}

int CMainFrame::ScreenCount() const { return static_cast<int>(Screens().size()); }

void CMainFrame::SetShowScreen(int screen) {
  const std::vector<wxRect> screens = Screens();
  if (screen < 0 || screen > static_cast<int>(screens.size()) || screen == showScreen_ || !treeView_) return;
  CGLWindow& tree = GetSceneWindows()->treeWindow;
  if (screen == 0) {
    // The tree pane comes home.
    show_->ReleasePane();
    show_->Destroy();
    show_ = nullptr;
    treeView_->Canvas()->Show();
    treeView_->BindPane();
  } else if (show_) {
    show_->Cover(screens[screen - 1]);
  } else {
    treeView_->ReleasePane();
    treeView_->Canvas()->Hide();
    show_ = new CShowWindow(screens[screen - 1], [this] { SetShowScreen(0); });
  }
  showScreen_ = screen;
  RepaintPane(tree);
  TheDocument().Announce(change::kShow);
}

void CMainFrame::OnShowWindow(wxCommandEvent&) {
  // On the last screen, a projector's where there is one beside the
  // screen the main window stands on.
  SetShowScreen(showScreen_ != 0 ? 0 : ScreenCount());
}

void CMainFrame::OnUpdateShowWindow(wxUpdateUIEvent& event) { event.Check(showScreen_ != 0); }

void CMainFrame::OnUpdateAutoRotation(wxUpdateUIEvent& event) {
  event.Enable(true);
  event.Check(work_.Rotating());
}
