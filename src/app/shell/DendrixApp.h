#pragma once

#include <wx/app.h>

#include <memory>

#include "app/shell/CommandLine.h"
#include "controller/PaneUpdates.h"
#include "model/TreeDocument.h"
#include "remote/oscquery/OscQueryService.h"

class CDendrixDoc;
class CDendrixDocManager;
class CMainFrame;

// The application object. Start-up makes the tree's document (which the
// panes show from then on), builds the single-document template, the
// framework's document with the main frame and both panes, and paints them;
// the exit handler deletes the process-wide objects in their order, and the
// tree's document last.
class CDendrixApp : public wxApp {
 public:
  // What the command line asked for; main sets it before the framework
  // starts.
  void SetOptions(CommandLineOptions options) { options_ = std::move(options); }

  bool OnInit() override { return StartUp(options_); }
  int OnExit() override { return ExitInstance(); }

  // Start-up; false ends the process (after a message saying why).
  bool StartUp(const CommandLineOptions& options);
  // The exit handler, once the main frame and its views are gone.
  int ExitInstance();

  // Opens path as the document, as File > Open does (CDendrixDoc::OpenFile),
  // and puts it first in the recent-file list. A file that cannot be opened
  // is reported to the user and changes nothing; false then, and when the
  // user cancels.
  bool OpenDocumentFile(const wxString& path);

  CDendrixDocManager* DocManager() const { return docManager_; }
  // The OSCQuery service, while it runs.
  COscQueryService* OscQuery() const { return oscQuery_.get(); }
  CDendrixDoc* Document() const;
  CMainFrame* MainFrame() const;

 private:
  void OnAppAbout(wxCommandEvent& event);
  void OnHelpKeys(wxCommandEvent& event);
  void OnFileOpen(wxCommandEvent& event);
  void OnRecentFile(wxCommandEvent& event);
  bool Fail(const wxString& message);
  void ReportOpenFailure(const wxString& path, const wxString& why);
  void StartRemoteControlIfAsked(const CommandLineOptions& options);

  CommandLineOptions options_;
  std::unique_ptr<CTreeDocument> tree_;
  std::unique_ptr<CPaneUpdates> paneUpdates_;
  std::unique_ptr<COscQueryService> oscQuery_;
  CDendrixDocManager* docManager_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(CDendrixApp);

// Where the per-user settings live: the settings key and the application
// name under the user's configuration folder.
wxString SettingsFilePath();
