#pragma once

#include <wx/docview.h>

#include <functional>
#include <optional>
#include <string>

#include "model/TreeDocument.h"

class wxFileDialog;

// The document as the framework sees it: the file the tree (the current
// CTreeDocument, which the application owns) was opened from or saved to. A tree file (a name ending in .dendrix) is read
// whole and checked before it replaces the tree; any other file only names
// the document and is never written to.
//
// The document is modified while the tree differs from the one it last
// opened, saved or started with; the camera does not count, so turning the
// view (by hand or by the auto-rotation) changes nothing that asks to be
// saved, though a save keeps it.
//
// A tree opened or made new starts a new undo history (CTreeDocument).
class CDendrixDoc : public wxDocument {
 public:
  // Follows the current tree document's changes with the title's mark.
  CDendrixDoc();
  ~CDendrixDoc() override;

  // Opens path as the document. A tree file replaces the tree, after asking
  // whether to save unsaved changes; another file changes the name only.
  // False, with nothing changed, when the file cannot be read or is no valid
  // tree file (why says what is wrong) or when the user cancels (why empty).
  bool OpenFile(const wxString& path, wxString& why);
  // After asking whether to save unsaved changes, the default tree in an
  // untitled document; false when the user cancels.
  bool NewTree();

  // Saves to the document's tree file, or asks for one.
  bool Save() override;
  // Asks for a tree file's name and saves there; the document takes it.
  bool SaveAs() override;
  // Offers to save unsaved changes: true when they were saved or the user
  // lets them go, false when the user cancels or the save fails.
  bool OnSaveModified() override;

  bool IsModified() const override;
  // Modify(false), as the framework says after the user let the changes go:
  // the tree as it is now counts as saved. Whether the document is modified
  // otherwise follows the tree alone.
  void Modify(bool modified) override;
  // Brings the title's mark of unsaved changes up to date.
  void NoteChanges();

  // A name to offer for a file made from the document: its name with
  // extension (without the dot), beside its file if it has one.
  wxString SuggestedPath(const wxString& extension) const;

 private:
  // Shows state, as read from treeFile (or, if empty, made new).
  void ReplaceTree(const TreeState& state, const wxString& treeFile);
  // Writes the tree to path; reports a failure to the user.
  bool SaveTo(const wxString& path);
  // The document takes path (or, if empty, a new name) as its file.
  void TakeName(const wxString& path);

  TreeState saved_;  // the tree last opened, saved or started with
  bool treeFile_ = false;  // the document's file is a tree file it reads and writes
  int listening_;  // to the tree document's changes

  wxDECLARE_DYNAMIC_CLASS(CDendrixDoc);
};

// The document manager of the single-document template: new documents are
// titled "Untitled", and the recent-file list holds four entries, which the
// main frame's File menu shows.
class CDendrixDocManager : public wxDocManager {
 public:
  // Initialised here, not by the base, so that the base creates the
  // recent-file list through this class.
  CDendrixDocManager() : wxDocManager(0, false) { Initialize(); }

  wxString MakeNewDocumentName() override;
  wxFileHistory* OnCreateFileHistory() override;
  void AddFileToHistory(const wxString& file) override;
  void RemoveFileFromHistory(size_t i) override;

 private:
  void ShowRecentFiles();
};

// Field index of the document template's description string (string 128):
// 0 window title, 1 document name, 2 new-file name, 3 filter name,
// 4 filter extension, 5 file-type id, 6 file-type name.
wxString TemplateField(int index);
// The main window's title after the document's name ("Dendrix").
inline wxString WindowTitle() { return TemplateField(0); }

// Whether path names a file that can be opened for reading; otherwise why
// says what stands in the way, in words for the user.
bool IsReadableFile(const wxString& path, wxString& why);

// The name of the file at path as the file system spells it, for the
// readers and writers of files/.
std::string FileSystemPath(const wxString& path);

// The files that saving to path writes: path itself, and any written beside
// it.
using FilesWritten = std::function<wxArrayString(const wxString& path)>;

// Adds controls of the caller's own to a save dialog before it shows.
using CustomizeSaveDialog = std::function<void(wxFileDialog& dialog)>;
// Whether a save to path, with what the dialog's own controls say, can go
// ahead; false once the user has been told why not.
using CheckSavePath = std::function<bool(const wxString& path)>;

// Asks with a save dialog for the name of a file of one of the types of
// filter ("PNG 画像 (*.png)|*.png", each type with one pattern "*.ext"); the
// list offers the type of defaultPath's extension. The name is that of the
// type chosen (PathOfChosenType). An answer that check refuses brings the
// dialog back, with the name given. If any of the files that saving there
// writes (filesWritten, by default the file alone) exists, the user
// confirms replacing them. Empty when cancelled.
wxString AskSavePath(wxWindow* parent, const char* title, const char* filter,
                     const wxString& defaultPath, const FilesWritten& filesWritten = nullptr,
                     const CustomizeSaveDialog& customize = nullptr, const CheckSavePath& check = nullptr);

// The name a save dialog's answer path comes to, given the extensions of its
// types (".png"), the type chosen in its list and the type it offered at
// first: a type picked in the list (other than the one offered) decides,
// replacing the extension of another type that the name ends in; a name
// that ends in no type's extension gets the chosen type's; otherwise the
// extension typed stands.
wxString PathOfChosenType(const wxString& path, const wxArrayString& extensions, int chosen,
                          int offered);
