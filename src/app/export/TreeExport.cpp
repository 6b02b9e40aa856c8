#include "app/export/TreeExport.h"

#include <sys/resource.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include "Resources.h"
#include "app/frame/BusyNotice.h"
#include "app/document/DendrixDoc.h"
#include "app/export/ExportChoices.h"
#include "app/shell/Translation.h"
#include "files/MeshExport.h"
#include "gl/SceneWindows.h"

namespace {

constexpr int kProgressRange = 1000;
// An export shows a progress dialog once it has run this long, so that the
// dialog is read a fraction of a second after the file dialog closes (an
// export that ends sooner shows none rather than a flash of it); it brings
// the dialog up to date this often.
constexpr std::chrono::milliseconds kProgressDelay(100);
constexpr std::chrono::milliseconds kProgressPeriod(50);
// How much lower than the program's the export threads' priority is.
constexpr int kExportNiceness = 10;

void ReportFailure(wxWindow* parent, const wxString& message) {
  wxMessageBox(message, res::IDS_APP_TITLE, wxOK | wxICON_ERROR, parent);
}

void ReportExportFailure(wxWindow* parent, const std::string& error) {
  ReportFailure(parent, wxString::Format("The tree could not be exported: %s.", wxString::FromUTF8(error)));
}

}  // namespace

ExportOutcome RunExport(wxWindow* parent, const wxString& fileName, const ExportWork& work) {
  // The tree pane is drawn again once the export has ended: its frame would
  // keep the progress dialog from being drawn for as long.
  const CPaintHold hold(GetSceneWindows()->treeWindow);
  std::atomic<int> done{0};
  std::atomic<bool> cancelled{false};
  std::future<ExportOutcome> exported = std::async(std::launch::async, [&] {
    // The export's threads (this one and those it starts, which inherit its
    // niceness) give way to the program's own and to the window system's,
    // so that the dialogs are drawn and answer while it runs.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kExportNiceness);
    return work([&](double share) {
      done = static_cast<int>(share * kProgressRange);
      return !cancelled;
    });
  });
  // Until the dialog shows, the windows are redrawn (where the file dialog
  // was, first) but no input is taken.
  const auto showAt = std::chrono::steady_clock::now() + kProgressDelay;
  while (exported.wait_until(std::min(std::chrono::steady_clock::now() + kProgressPeriod, showAt)) !=
             std::future_status::ready &&
         std::chrono::steady_clock::now() < showAt) {
    YieldToWindowSystem();
  }
  if (exported.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    // A dialog at its maximum hides itself and gives the other windows back
    // (wxPD_AUTO_HIDE), but an export that has reported all of its progress
    // still moves its files into place: the maximum lies one beyond the
    // export's last report, and the dialog never reaches it.
    wxProgressDialog dialog(
        Tr(res::kExportDialogTitle),
        wxString::Format("Exporting the tree to \"%s\"...", fileName), kProgressRange + 1, parent,
        wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME);
    // Modal in all but name (it holds every other window off), so it tells
    // whoever watches for modal dialogs, as ShowModal would.
    CentreOverRuleEditor(dialog, parent);
    wxModalDialogHook::CallEnter(&dialog);
    const wxModalDialogHookExitGuard shown(&dialog);
    while (exported.wait_for(kProgressPeriod) != std::future_status::ready) {
      if (!dialog.Update(done)) cancelled = true;
    }
  }
  return exported.get();
}

wxString WrittenMessage(const std::vector<std::string>& files) {
  wxString names;
  wxULongLong bytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const wxFileName file(wxString(files[i].c_str(), *wxConvFileName));
    const char* before = i == 0 ? "" : i + 1 == files.size() ? " and " : ", ";
    names += wxString(before) + "\"" + file.GetFullName() + "\"";
    const wxULongLong size = file.GetSize();
    if (size != wxInvalidSize) bytes += size;
  }
  return wxString::Format("Wrote %s (%s).", names, wxFileName::GetHumanReadableSize(bytes, "0 B", 1));
}

void ExportTree(wxFrame* frame, const wxString& suggestedPath) {
  if (CTreeMesh(CaptureExportedTree().shape).TriangleCount() == 0) {
    ReportFailure(frame, "There is no tree to export: plant one in the tree pane first.");
    return;
  }
  ExportChoices choices = KeptExportChoices();
  ExportChoicesHook controls(choices);
  const auto filesWritten = [&choices](const wxString& path) {
    wxArrayString files;
    for (const std::string& file : MeshExportFiles(FileSystemPath(path), choices.textures.enabled, choices.lods,
                                                   choices.WritesBillboard())) {
      files.push_back(wxString(file.c_str(), *wxConvFileName));
    }
    return files;
  };
  // The user's textures are read before anything is written: one that
  // cannot be used is reported, and the dialog comes back with the name and
  // the choices given, for another. Dendrix's own are made by the export.
  ExportTextures textures;
  const auto texturesUsable = [&](const wxString&) {
    KeepExportChoices(choices);
    textures = choices.textures;
    if (textures.barkFile.empty() && textures.leafFile.empty()) return true;
    std::string error;
    if (PrepareExportTextures(textures, error)) return true;
    ReportExportFailure(frame, error);
    return false;
  };
  const wxString path =
      AskSavePath(frame, res::kExportDialogTitle, res::kExportFilter, suggestedPath, filesWritten,
                  [&controls](wxFileDialog& dialog) { controls.Customize(dialog); }, texturesUsable);
  if (path.empty()) return;
  // The tree as the pane shows it once the name is given.
  ExportedTree tree = CaptureExportedTree();
  tree.textures = std::move(textures);
  tree.lods = choices.lods;
  tree.billboard = choices.WritesBillboard();
  tree.geometry = choices.Geometry();
  const std::string file = FileSystemPath(path);
  std::string error;
  const ExportWork work = [&](const ExportProgress& progress) {
    return ExportTreeMesh(tree, file, progress, error);
  };
  switch (RunExport(frame, wxFileName(path).GetFullName(), work)) {
    case ExportOutcome::kWritten:
      frame->SetStatusText(WrittenMessage(MeshExportFiles(file, tree)));
      break;
    case ExportOutcome::kCancelled:
      frame->SetStatusText("The export was cancelled; nothing was written.");
      break;
    case ExportOutcome::kFailed:
      ReportExportFailure(frame, error);
      break;
  }
}
