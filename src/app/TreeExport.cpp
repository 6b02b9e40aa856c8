#include "app/TreeExport.h"

#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include <atomic>
#include <chrono>
#include <future>

#include "Resources.h"
#include "app/DendrixDoc.h"
#include "files/MeshExport.h"

namespace {

// From this many triangles on (a fraction of a second of work and up) the
// export runs under a progress dialog.
constexpr std::size_t kProgressDialogTriangles = 250'000;
constexpr int kProgressRange = 1000;
// How often the progress dialog is brought up to date.
constexpr std::chrono::milliseconds kProgressPeriod(50);

void ReportFailure(wxWindow* parent, const wxString& message) {
  wxMessageBox(message, res::IDS_APP_TITLE, wxOK | wxICON_ERROR, parent);
}

// The export on a thread of its own, while the progress dialog shows how far
// it has come and takes the user's Cancel to it.
ExportOutcome ExportUnderProgressDialog(wxWindow* parent, const ExportedTree& tree,
                                        const std::string& path, std::string& error) {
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
  wxProgressDialog dialog(wxString::FromUTF8(res::kExportDialogTitle),
                          wxString::Format("Exporting the tree to \"%s\"...", wxString::FromUTF8(path)),
                          kProgressRange, parent,
                          wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME |
                              wxPD_REMAINING_TIME);
  while (exported.wait_for(kProgressPeriod) != std::future_status::ready) {
    // Update also lets the program handle its events meanwhile.
    if (!dialog.Update(done) && !cancelled) cancelled = true;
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
  // The tree as the pane shows it once the name is given.
  const ExportedTree tree = CaptureExportedTree();
  const std::string file(path.fn_str());
  std::string error;
  const ExportOutcome outcome =
      CTreeMesh(tree.shape).TriangleCount() < kProgressDialogTriangles
          ? ExportTreeMesh(tree, file, nullptr, error)
          : ExportUnderProgressDialog(parent, tree, file, error);
  if (outcome == ExportOutcome::kFailed) {
    ReportFailure(parent, wxString::Format("The tree could not be exported: %s.", wxString::FromUTF8(error)));
  }
}
