/*
 * Keeps the framework's document in step with the tree document the application owns: opening,
 * making new and saving go through ReplaceTree and SaveTo, which record the tree last opened or
 * saved in saved_. Being modified is never a stored flag; it is worked out each time by comparing
 * saved_ with the tree as it is now. The constructor's listener and NoteChanges copy that result
 * into the framework's flag, which puts the mark in the title. A file that is not a tree file only
 * names the document, and Save then goes to SaveAs. The document manager and the free functions
 * supply the template's names, the recent-file menu, readability checks and the save dialog.
 */
#include "app/document/DendrixDoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/tokenzr.h>

#include <cerrno>
#include <cstring>

#include "Resources.h"
#include "app/frame/MainFrame.h"
#include "app/shell/Translation.h"
#include "files/TreeFile.h"
#include "gl/SceneWindows.h"

wxIMPLEMENT_DYNAMIC_CLASS(CDendrixDoc, wxDocument);

namespace {

// Built from the characters and their count, so the constant needs no terminating null.
const wxString kTreeExtension(kTreeFileExtension.data(), kTreeFileExtension.size());

// A tree that was opened or made new is shown still, as it was saved.
void StopAutoRotation() {
  // With no timer window there is nothing turning, so there is nothing to stop.
  if (TimerOwner* timer = GetSceneWindows()->timerWindow) {
    timer->StopTimer(CSceneWindows::kAutoRotateTimerId);
  }
}

}  // namespace

// Starting from the tree as it is now means a new document is unmodified. The listener's handle is
// kept so that the destructor can remove the listener.
CDendrixDoc::CDendrixDoc()
    : saved_(TheDocument().State()),
      listening_(TheDocument().Listen([this](Changes changes, EditKind) {
        if (changes & change::kTree) NoteChanges();
      })) {}

CDendrixDoc::~CDendrixDoc() {
  // The listener is removed only while a tree document can still be found.
  if (CTreeDocument* tree = FindDocument()) tree->Unlisten(listening_);
}

bool CDendrixDoc::OpenFile(const wxString& path, wxString& why) {
  if (!IsReadableFile(path, why)) return false;
  if (!IsTreeFilePath(FileSystemPath(path))) {
    treeFile_ = false;
    TakeName(path);
    return true;
  }
  TreeState state;
  std::string error;
  // The whole file is read and checked before the user is asked anything, so a bad file fails
  // without a save prompt and leaves the tree alone.
  if (!ReadTreeFile(FileSystemPath(path), state, error)) {
    why = wxString::FromUTF8(error);
    return false;
  }
  if (!OnSaveModified()) {
    // An empty why tells the caller that the user cancelled, not that the file failed.
    why.clear();
    return false;
  }
  ReplaceTree(state, path);
  return true;
}

bool CDendrixDoc::NewTree() {
  if (!OnSaveModified()) return false;
  ReplaceTree(TreeState(), wxEmptyString);
  return true;
}

void CDendrixDoc::ReplaceTree(const TreeState& state, const wxString& treeFile) {
  // saved_ is set before Replace, so any change notice the replacement sends already finds the
  // tree unmodified.
  saved_ = state;
  TheDocument().Replace(state);
  StopAutoRotation();
  treeFile_ = !treeFile.empty();
  TakeName(treeFile);
}

void CDendrixDoc::TakeName(const wxString& path) {
  // The name first: setting the file name tells the views, which show it.
  SetTitle(path.empty() ? GetDocumentManager()->MakeNewDocumentName()
                        : wxFileName(path).GetFullName());
  SetFilename(path, true);
  // A document without a path counts as never saved.
  SetDocumentSaved(!path.empty());
  NoteChanges();
}

// Only a tree file is ever written to; a document named by another file, or by none, is sent to
// SaveAs.
bool CDendrixDoc::Save() { return treeFile_ ? SaveTo(GetFilename()) : SaveAs(); }

wxString CDendrixDoc::SuggestedPath(const wxString& extension) const {
  // For example, "/trees/oak.dendrix" with "obj" gives "/trees/oak.obj". An untitled document
  // gives its readable name, such as "Untitled.obj", with no folder.
  wxFileName suggested(GetFilename().empty() ? GetUserReadableName() : GetFilename());
  suggested.SetExt(extension);
  return suggested.GetFullPath();
}

bool CDendrixDoc::SaveAs() {
  const wxString path = AskSavePath(GetDocumentWindow(), res::kSaveAsDialogTitle, res::kTreeFileFilter,
                                    SuggestedPath(kTreeExtension.Mid(1)));
  // The write comes before TakeName, so a failed save leaves the document's name and file
  // unchanged.
  if (path.empty() || !SaveTo(path)) return false;
  treeFile_ = true;
  TakeName(path);
  GetDocumentManager()->AddFileToHistory(path);
  return true;
}

bool CDendrixDoc::SaveTo(const wxString& path) {
  const TreeState state = TheDocument().State();
  std::string error;
  if (!WriteTreeFile(FileSystemPath(path), state, error)) {
    wxMessageBox(wxString::Format("The tree could not be saved: %s.", wxString::FromUTF8(error)),
                 res::IDS_APP_TITLE, wxOK | wxICON_ERROR, GetDocumentWindow());
    return false;
  }
  // This records the state that was written, not the state read again afterwards, so the baseline
  // is exactly what is on disk.
  saved_ = state;
  NoteChanges();
  return true;
}

bool CDendrixDoc::OnSaveModified() {
  if (!IsModified()) return true;
  wxMessageDialog ask(GetDocumentWindow(),
                      wxString::Format("Do you want to save the changes to \"%s\"?",
                                       GetUserReadableName()),
                      res::IDS_APP_TITLE, wxYES_NO | wxCANCEL | wxICON_QUESTION);
  ask.SetExtendedMessage("If you don't save them, your changes will be lost.");
  ask.SetYesNoCancelLabels("&Save", "Do&n't Save", "&Cancel");
  switch (ask.ShowModal()) {
    // Save may itself ask for a name, and cancelling that dialog returns false here as well.
    case wxID_YES: return Save();
    case wxID_NO: return true;
    // Cancel, and closing the dialog, both stop the operation that asked.
    default: return false;
  }
}

bool CDendrixDoc::IsModified() const { return !saved_.SameTree(TheDocument().State()); }

void CDendrixDoc::Modify(bool modified) {
  // Modify(true) adds nothing of its own: the flag is worked out from the tree alone.
  if (!modified) saved_ = TheDocument().State();
  NoteChanges();
}

void CDendrixDoc::NoteChanges() {
  // The framework's flag follows the tree; its change retitles the frame.
  wxDocument::Modify(IsModified());
}

wxString CDendrixDocManager::MakeNewDocumentName() {
  // An empty field falls back to "Untitled".
  const wxString name = TemplateField(1);
  return name.empty() ? wxString("Untitled") : name;
}

wxFileHistory* CDendrixDocManager::OnCreateFileHistory() {
  return new wxFileHistory(res::kRecentFileCount);
}

void CDendrixDocManager::AddFileToHistory(const wxString& file) {
  wxDocManager::AddFileToHistory(file);
  // The base updates the history; the frame's menu is then redrawn from it.
  ShowRecentFiles();
}

void CDendrixDocManager::RemoveFileFromHistory(size_t i) {
  wxDocManager::RemoveFileFromHistory(i);
  ShowRecentFiles();
}

void CDendrixDocManager::ShowRecentFiles() {
  // Nothing is shown unless the top window is the main frame.
  if (auto* frame = wxDynamicCast(wxTheApp->GetTopWindow(), CMainFrame)) {
    frame->ShowRecentFiles(*GetFileHistory());
  }
}

wxString TemplateField(int index) {
  const wxArrayString fields =
      wxStringTokenize(wxString::FromUTF8(res::IDS_DOCUMENT_TEMPLATE), "\n", wxTOKEN_RET_EMPTY_ALL);
  return index >= 0 && index < static_cast<int>(fields.size()) ? fields[index] : wxString();
}

bool IsReadableFile(const wxString& path, wxString& why) {
  if (path.empty()) {
    why = "no file name was given";
    return false;
  }
  // Non-blocking, so that a named pipe without a writer does not hang us.
  const int fd = ::open(path.fn_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = wxString::FromUTF8(std::strerror(errno));
    return false;
  }
  struct stat info {};
  const bool statted = ::fstat(fd, &info) == 0;
  // errno is saved before close, which could overwrite it.
  const int statError = errno;
  ::close(fd);
  if (!statted) {
    why = wxString::FromUTF8(std::strerror(statError));
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    why = "it is a folder, not a file";
    return false;
  }
  return true;
}

std::string FileSystemPath(const wxString& path) { return std::string(path.fn_str()); }

wxString PathOfChosenType(const wxString& path, const wxArrayString& extensions, int chosen,
                          int offered) {
  // When no type in the list is chosen, the name stays as given.
  if (chosen < 0 || chosen >= static_cast<int>(extensions.size())) return path;
  int typed = -1;
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    // The match ignores case. When several extensions match, the last one in the list counts.
    if (path.Lower().EndsWith(extensions[i].Lower())) typed = static_cast<int>(i);
  }
  if (typed == chosen) return path;
  // A type picked in the list decides over the name's extension; the type
  // offered at first gives way to an extension typed.
  if (typed >= 0 && chosen == offered) return path;
  // Example with {".png", ".jpg"} offered as 0: "a.jpg" with 0 chosen stays "a.jpg". If instead 1
  // was offered and 0 chosen, it becomes "a" + ".png". "a" with 1 chosen becomes "a.jpg".
  const wxString stem = typed >= 0 ? path.Left(path.length() - extensions[typed].length()) : path;
  return stem + extensions[chosen];
}

wxString AskSavePath(wxWindow* parent, const char* title, const char* filter,
                     const wxString& defaultPath, const FilesWritten& filesWritten,
                     const CustomizeSaveDialog& customize, const CheckSavePath& check) {
  const wxString types = Tr(filter);
  // The extension of each type: its pattern "*.ext" without the star.
  const wxArrayString parts = wxStringTokenize(types, "|", wxTOKEN_RET_EMPTY_ALL);
  wxArrayString extensions;
  for (std::size_t i = 1; i < parts.size(); i += 2) extensions.push_back(parts[i].Mid(1));
  wxString path = defaultPath;
  do {
    const wxFileName suggested(path);
    // The list offers the type of the suggested name.
    const int offered = std::max(0, extensions.Index("." + suggested.GetExt(), false));
    // Replacing files is asked below, of the files the name finally comes to.
    wxFileDialog dialog(parent, Tr(title), suggested.GetPath(),
                        suggested.GetFullName(), types, wxFD_SAVE);
    dialog.SetFilterIndex(offered);
    if (customize) customize(dialog);
    if (dialog.ShowModal() != wxID_OK) return wxEmptyString;
    path = PathOfChosenType(dialog.GetPath(), extensions, dialog.GetFilterIndex(), offered);
  } while (check && !check(path));
  wxString existing;
  int count = 0;
  for (const wxString& file : filesWritten ? filesWritten(path) : wxArrayString(1, &path)) {
    if (!wxFileName::Exists(file)) continue;
    // For example, two existing files give "\"a.obj\" and \"a.mtl\"" and the plural question.
    existing += wxString(count++ > 0 ? " and " : "") + "\"" + wxFileName(file).GetFullName() + "\"";
  }
  if (count == 0) return path;
  const wxString question = existing + (count == 1 ? " already exists. Do you want to replace it?"
                                                   : " already exist. Do you want to replace them?");
  // wxNO_DEFAULT keeps Enter from replacing files.
  if (wxMessageBox(question, res::IDS_APP_TITLE, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, parent) != wxYES) {
    return wxEmptyString;
  }
  return path;
}
