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

}  // namespace

ExportOutcome RunExport(wxWindow* parent, const wxString& fileName, const ExportWork& work) {
  std::atomic<int> done{0};
  std::atomic<bool> cancelled{false};
  std::future<ExportOutcome> exported = std::async(std::launch::async, [&] {
    return work([&](double share) {
      done = static_cast<int>(share * kProgressRange);
      return !cancelled;
    });
  });
  if (exported.wait_for(kProgressDelay) != std::future_status::ready) {
    // A dialog at its maximum hides itself and gives the other windows back
    // (wxPD_AUTO_HIDE), but an export that has reported all of its progress
    // still moves its files into place: the maximum lies one beyond the
    // export's last report, and the dialog never reaches it.
    wxProgressDialog dialog(
        wxString::FromUTF8(res::kExportDialogTitle),
        wxString::Format("Exporting the tree to \"%s\"...", fileName), kProgressRange + 1, parent,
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

void ExportTree(wxWindow* parent, const wxString& suggestedPath) {
  if (CTreeMesh(CaptureExportedTree().shape).TriangleCount() == 0) {
    ReportFailure(parent, "There is no tree to export: plant one in the tree pane first.");
    return;
  }
  const wxString path =
      AskSavePath(parent, res::kExportDialogTitle, res::kExportFilter, suggestedPath);
  if (path.empty()) return;
  // The tree as the pane shows it once the name is given.
  const ExportedTree tree = CaptureExportedTree();
  const std::string file = FileSystemPath(path);
  std::string error;
  const ExportWork work = [&](const ExportProgress& progress) {
    return ExportTreeMesh(tree, file, progress, error);
  };
  if (RunExport(parent, wxFileName(path).GetFullName(), work) == ExportOutcome::kFailed) {
    ReportFailure(parent, wxString::Format("The tree could not be exported: %s.", wxString::FromUTF8(error)));
  }
}
