#include "app/shell/DendrixApp.h"

#include <wx/config.h>
#include <wx/evtloop.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

#include "Resources.h"
#include "app/dialogs/AboutDialog.h"
#include "app/document/DendrixDoc.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "app/frame/StaticSplitter.h"
#include "app/shell/Translation.h"
#include "app/frame/Views.h"
#include "gl/SceneWindows.h"
#include "model/Singletons.h"
#include "remote/OscListener.h"
#include "remote/RemoteControl.h"

wxBEGIN_EVENT_TABLE(CDendrixApp, wxApp)
  EVT_MENU(res::ID_APP_ABOUT, CDendrixApp::OnAppAbout)
  EVT_MENU(res::ID_HELP_KEYS, CDendrixApp::OnHelpKeys)
  EVT_MENU(res::ID_FILE_OPEN, CDendrixApp::OnFileOpen)
  EVT_MENU_RANGE(res::ID_FILE_MRU_FILE1, res::ID_FILE_MRU_FILE1 + res::kRecentFileCount - 1,
                 CDendrixApp::OnRecentFile)
wxEND_EVENT_TABLE()

wxString SettingsFilePath() {
  wxString base;
  if (!wxGetEnv("XDG_CONFIG_HOME", &base) || !wxIsAbsolutePath(base)) {
    base = wxFileName::GetHomeDir() + "/.config";
  }
  return base + "/" + wxString::FromUTF8(res::kSettingsKey) + "/" + res::IDS_APP_TITLE + ".conf";
}

namespace {

// The settings group of the recent-file list ("file1" to "file4").
const wxString kRecentFilesGroup = "/RecentFiles/";

// The window system puts a new frame on the screen asynchronously (a window
// manager may take its time); until it has, nothing can be painted in it.
// Handles the window system's events until the pane is there, or a few
// seconds have passed.
void WaitUntilOnScreen(const CGLCanvas& pane) {
  constexpr auto kLimit = std::chrono::seconds(5);
  wxGUIEventLoop loop;
  wxEventLoopActivator activator(&loop);
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!pane.IsMappedOnScreen() && std::chrono::steady_clock::now() < deadline) {
    loop.DispatchTimeout(50);
  }
  // The window system's news of it, and what came with it. Asking whether
  // events wait drops a waiting wake-up of the idle handlers (wxGTK's way
  // of not counting its own idle work as an event): it is made again.
  while (loop.Pending()) loop.Dispatch();
  wxWakeUpIdle();
}

// Whether DENDRIX_ANNOUNCE_READY asks for the line that says the program
// takes input (set to anything but "" or "0").
bool ReadinessAnnounced() {
  const char* value = std::getenv("DENDRIX_ANNOUNCE_READY");
  return value && *value && std::string_view(value) != "0";
}

}  // namespace

bool CDendrixApp::Fail(const wxString& message) {
  std::cerr << "dendrix: " << message.utf8_string() << std::endl;
  wxMessageBox(message, res::IDS_APP_TITLE, wxOK | wxICON_ERROR);
  // The framework runs no exit handler after a failed start-up.
  ExitInstance();
  return false;
}

bool CDendrixApp::StartUp(const CommandLineOptions& options) {
  // The window system is up: the framework's messages go to message boxes.
  delete wxLog::SetActiveTarget(new wxLogGui());
  // A file that cannot be opened ends the start-up before anything is built.
  wxString why;
  const wxString file = wxString::FromUTF8(options.file);
  if (!options.file.empty() && !IsReadableFile(file, why)) {
    return Fail(wxString::Format("Cannot open \"%s\": %s.", file, why));
  }

  // The program's texts in the user's language, before any is shown.
  ChooseLanguage();

  tree_ = std::make_unique<CTreeDocument>();
  paneUpdates_ = std::make_unique<CPaneUpdates>(*tree_);

  // Per-user settings under the settings key and the application name.
  SetAppName(res::IDS_APP_TITLE);
  SetVendorName(wxString::FromUTF8(res::kSettingsKey));
  const wxFileName settings(SettingsFilePath());
  settings.Mkdir(wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  delete wxConfigBase::Set(new wxFileConfig(GetAppName(), GetVendorName(), settings.GetFullPath(),
                                            wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
  docManager_ = new CDendrixDocManager();
  {
    wxConfigPathChanger group(wxConfigBase::Get(), kRecentFilesGroup);
    docManager_->FileHistoryLoad(*wxConfigBase::Get());
  }

  // The single-document template: "All files" and no extension of its own.
  new wxDocTemplate(docManager_, TemplateField(0), "*", wxEmptyString, TemplateField(4),
                    TemplateField(5), TemplateField(6), wxCLASSINFO(CDendrixDoc),
                    wxCLASSINFO(CDendrixView));

  // A new document brings the main frame with its splitter and both panes.
  wxDocument* doc = docManager_->CreateDocument(wxEmptyString, wxDOC_NEW);
  if (!doc) return Fail("The main window could not be created.");
  CMainFrame* frame = wxDynamicCast(doc->GetFirstView()->GetFrame(), CMainFrame);
  SetTopWindow(frame);

  // Shown, then painted at once: both panes are drawn before the message
  // loop starts. The file is opened once the panes' windows exist, which
  // give the tree pane its default camera when they are made; a tree file
  // that is not valid is reported, and the program starts without it.
  frame->Show(true);
  WaitUntilOnScreen(*static_cast<CGLCanvas*>(frame->Splitter()->RightPane()));
  if (!options.file.empty()) OpenDocumentFile(file);
  for (CGLWindow* pane : {&GetSceneWindows()->controllerWindow, &GetSceneWindows()->treeWindow}) {
    RepaintPane(*pane);
  }
  StartRemoteControlIfAsked(options);
  if (const std::optional<int> screen = options.showScreen) {
    if (*screen <= frame->ScreenCount()) {
      frame->SetShowScreen(*screen);
    } else {
      std::cerr << "dendrix: --show " << *screen << ": there is no screen " << *screen << ", only "
                << frame->ScreenCount() << "; the show window stays closed" << std::endl;
    }
  }
  // For scripts that drive the program: from the message loop, once it
  // runs, so that whatever is sent after the line is taken as input.
  if (ReadinessAnnounced()) CallAfter([] { std::cout << "dendrix: ready" << std::endl; });
  return true;
}

void CDendrixApp::StartRemoteControlIfAsked(const CommandLineOptions& options) {
  if (!options.oscPort) return;
  // Packets arrive on the receiver's thread and are carried out on the
  // user-interface thread, one per turn of the event loop, by the main
  // frame's idle handler.
  if (!StartRemoteControl(options.oscAddress, *options.oscPort, [] { wxWakeUpIdle(); })) return;
  // The address space over HTTP and WebSocket on the same address, on the
  // main loop that GTK runs.
  if (options.oscQueryPort) {
    oscQuery_ = COscQueryService::Start(*tree_, *GetOscListener()->transport, *options.oscQueryPort);
  }
}

int CDendrixApp::ExitInstance() {
  oscQuery_.reset();
  DeleteSingletons();
  paneUpdates_.reset();
  // The framework's own exit handling: the recent-file list is saved.
  if (docManager_) {
    wxConfigPathChanger group(wxConfigBase::Get(), kRecentFilesGroup);
    docManager_->FileHistorySave(*wxConfigBase::Get());
    delete docManager_;
    docManager_ = nullptr;
  }
  tree_.reset();
  delete wxConfigBase::Set(nullptr);
  return wxApp::OnExit();
}

CMainFrame* CDendrixApp::MainFrame() const { return wxDynamicCast(GetTopWindow(), CMainFrame); }

CDendrixDoc* CDendrixApp::Document() const {
  return docManager_ ? wxDynamicCast(docManager_->GetCurrentDocument(), CDendrixDoc) : nullptr;
}

bool CDendrixApp::OpenDocumentFile(const wxString& path) {
  CDendrixDoc* doc = Document();
  if (!doc) return false;
  wxString why;
  if (!doc->OpenFile(path, why)) {
    if (!why.empty()) ReportOpenFailure(path, why);
    return false;
  }
  docManager_->AddFileToHistory(path);
  return true;
}

void CDendrixApp::ReportOpenFailure(const wxString& path, const wxString& why) {
  wxMessageBox(wxString::Format("Cannot open \"%s\": %s.", path, why), res::IDS_APP_TITLE,
               wxOK | wxICON_EXCLAMATION, MainFrame());
}

void CDendrixApp::OnFileOpen(wxCommandEvent&) {
  wxFileDialog dialog(MainFrame(), Tr(res::kOpenDialogTitle), wxEmptyString,
                      wxEmptyString, Tr(res::kOpenFilter),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() == wxID_OK) OpenDocumentFile(dialog.GetPath());
}

void CDendrixApp::OnRecentFile(wxCommandEvent& event) {
  const wxFileHistory* history = docManager_ ? docManager_->GetFileHistory() : nullptr;
  const std::size_t index = event.GetId() - res::ID_FILE_MRU_FILE1;
  if (!history || index >= history->GetCount()) return;
  const wxString path = history->GetHistoryFile(index);
  // A file that has gone leaves the list; one that could not be loaded
  // stays there, to be opened again once it is mended.
  wxString why;
  if (!OpenDocumentFile(path) && !IsReadableFile(path, why)) docManager_->RemoveFileFromHistory(index);
}

void CDendrixApp::OnAppAbout(wxCommandEvent&) {
  CAboutDialog about(MainFrame());
  about.ShowModal();
}

void CDendrixApp::OnHelpKeys(wxCommandEvent&) {
  CKeysDialog keys(MainFrame());
  keys.ShowModal();
}
