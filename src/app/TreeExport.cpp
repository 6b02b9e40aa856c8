#include "app/TreeExport.h"

#include <wx/filename.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include <atomic>
#include <chrono>
#include <future>

#include "Resources.h"
#include "app/DendrixDoc.h"
#include "files/MeshExport.h"

namespace {

constexpr int kProgressRange = 1000;
// An export shows a progress dialog once it has run this long, and brings
// it up to date this often.
constexpr std::chrono::milliseconds kProgressDelay(500);
constexpr std::chrono::milliseconds kProgressPeriod(50);

void ReportFailure(wxWindow* parent, const wxString& message) {
  wxMessageBox(message, res::IDS_APP_TITLE, wxOK | wxICON_ERROR, parent);
}

// The export on a thread of its own. One that is over at once shows
// nothing; a longer one gets the progress dialog, which shows how far it
// has come, takes the user's Cancel to it, and lets the program handle its
// events meanwhile.
ExportOutcome ExportWithProgress(wxWindow* parent, const ExportedTree& tree, const std::string& path,
                                 std::string& error) {
  std::atomic<int> done{0};
  std::atomic<bool> cancelled{false};
  std::future<ExportOutcome> exported = std::async(std::launch::async, [&] {
    return ExportTreeMesh(
        tree, path,
        [&](double share) {
          done = static_cast<int>(share * kProgressRange);
          return !cancelled;
        },
        error);
  });
  if (exported.wait_for(kProgressDelay) != std::future_status::ready) {
    wxProgressDialog dialog(
        wxString::FromUTF8(res::kExportDialogTitle),
        wxString::Format("Exporting the tree to \"%s\"...", wxFileName(wxString::FromUTF8(path)).GetFullName()),
        kProgressRange, parent,
        wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME);
    // Modal in all but name (it holds every other window off), so it tells
    // whoever watches for modal dialogs, as ShowModal would.
    wxModalDialogHook::CallEnter(&dialog);
    const wxModalDialogHookExitGuard shown(&dialog);
    while (exported.wait_for(kProgressPeriod) != std::future_status::ready) {
      if (!dialog.Update(done)) cancelled = true;
    }
  }
  return exported.get();
}

}  // namespace

void ExportTree(wxWindow* parent, const wxString& suggestedPath) {
  if (CTreeMesh(CaptureExportedTree().shape).TriangleCount() == 0) {
    ReportFailure(parent, "There is no tree to export: plant one in the tree pane first.");
    return;
  }
  const wxString path =
      AskSavePath(parent, res::kExportDialogTitle, res::kExportFilter, suggestedPath);
  if (path.empty()) return;
  std::string error;
  // The tree as the pane shows it once the name is given.
  if (ExportWithProgress(parent, CaptureExportedTree(), std::string(path.fn_str()), error) ==
      ExportOutcome::kFailed) {
    ReportFailure(parent, wxString::Format("The tree could not be exported: %s.", wxString::FromUTF8(error)));
  }
}
