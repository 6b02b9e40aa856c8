/*
 * Keeps the user's export choices among the settings under /Export/ and shows them as extra
 * controls in the export's save dialog. Customize records the dialog and installs the hook; the
 * dialog then calls AddCustomControls, which fills the controls from choices_, and on acceptance
 * TransferDataFromCustomControls, which writes them back into the caller's ExportChoices. Texture
 * names pass through TextureFilePath, so they are stored as full paths spelled the way the file
 * system spells them.
 */
#include "app/export/ExportChoices.h"

#include <wx/config.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include <algorithm>
#include <vector>

#include "Resources.h"
#include "app/document/DendrixDoc.h"
#include "app/shell/Translation.h"

namespace {

// Where the choices are kept among the settings.
const wxString kExportGroup = "/Export/";

// This reverses FileSystemPath, converting with the file-name encoding.
wxString FromFileSystem(const std::string& path) { return wxString(path.c_str(), *wxConvFileName); }

}  // namespace

ExportChoices KeptExportChoices() {
  ExportChoices choices;
  // false means no settings object is created: without one, reading gives the defaults and writing
  // does nothing.
  wxConfigBase* settings = wxConfigBase::Get(false);
  if (!settings) return choices;
  // The earlier settings path is restored when this object goes out of scope.
  wxConfigPathChanger group(settings, kExportGroup);
  choices.textures.enabled = settings->ReadBool("textures", true);
  choices.textures.barkFile = FileSystemPath(settings->Read("barkTexture"));
  choices.textures.leafFile = FileSystemPath(settings->Read("leafTexture"));
  // One stored setting drives both tints; it is written from tintBark.
  choices.textures.tintBark = choices.textures.tintLeaf = settings->ReadBool("tint", false);
  // A stored value out of range is clamped, so -3 becomes 0.
  choices.lods = std::clamp(static_cast<int>(settings->ReadLong("lods", 0)), 0, ExportedTree::kMaxLods);
  choices.billboard = settings->ReadBool("billboard", false);
  choices.round = settings->ReadBool("round", true);
  return choices;
}

void KeepExportChoices(const ExportChoices& choices) {
  wxConfigBase* settings = wxConfigBase::Get(false);
  if (!settings) return;
  wxConfigPathChanger group(settings, kExportGroup);
  settings->Write("textures", choices.textures.enabled);
  settings->Write("barkTexture", FromFileSystem(choices.textures.barkFile));
  settings->Write("leafTexture", FromFileSystem(choices.textures.leafFile));
  settings->Write("tint", choices.textures.tintBark);
  settings->Write("lods", choices.lods);
  settings->Write("billboard", choices.billboard);
  settings->Write("round", choices.round);
}

wxString TextureFilePath(const wxString& typed) {
  const wxString trimmed = wxString(typed).Trim(true).Trim(false);
  // Returning early keeps an empty field empty, which means Dendrix's own texture.
  if (trimmed.empty()) return trimmed;
  wxFileName file(trimmed);
  file.Normalize(wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_DOTS);
  return file.GetFullPath();
}

void ExportChoicesHook::Customize(wxFileDialog& dialog) {
  // dialog_ must be set before the dialog shows, because Browse uses it as parent and starting
  // folder. The dialog holds the hook by reference.
  dialog_ = &dialog;
  dialog.SetCustomizeHook(*this);
}

void ExportChoicesHook::AddCustomControls(wxFileDialogCustomize& customizer) {
  round_ = customizer.AddCheckBox("Round");
  round_->SetValue(choices_.round);
  textures_ = customizer.AddCheckBox("Textures");
  textures_->SetValue(choices_.textures.enabled);
  textures_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { EnableTextureFields(); });
  bark_ = AddTextureField(customizer, "Bark:", choices_.textures.barkFile, "Bark Texture");
  leaf_ = AddTextureField(customizer, "Leaf:", choices_.textures.leafFile, "Leaf Texture");
  tint_ = customizer.AddCheckBox("Tint");
  tint_->SetValue(choices_.textures.tintBark);
  customizer.AddStaticText("Levels:");
  std::vector<wxString> levels;
  // The entries run from 0 up to kMaxLods, so an entry's index is its count of levels, which
  // SetSelection and GetSelection rely on.
  for (int k = 0; k <= ExportedTree::kMaxLods; ++k) levels.push_back(wxString::Format("%d", k));
  lods_ = customizer.AddChoice(levels.size(), levels.data());
  lods_->SetSelection(choices_.lods);
  billboard_ = customizer.AddCheckBox("Billboard");
  billboard_->SetValue(choices_.billboard);
  // This greys the fields at once to match the stored Textures setting.
  EnableTextureFields();
}

ExportChoicesHook::TextureField ExportChoicesHook::AddTextureField(wxFileDialogCustomize& customizer,
                                                                   const char* label,
                                                                   const std::string& file,
                                                                   const char* title) {
  TextureField field{customizer.AddTextCtrl(label), customizer.AddButton("...")};
  field.file->SetValue(FromFileSystem(file));
  // The field's pointers are copied into the lambda, so it does not depend on where the returned
  // struct is kept.
  field.browse->Bind(wxEVT_BUTTON, [this, field, title](wxCommandEvent&) { Browse(field, title); });
  return field;
}

void ExportChoicesHook::Browse(const TextureField& field, const char* title) {
  // From the texture chosen before, or else from the folder the export
  // dialog shows.
  const wxFileName current(TextureFilePath(field.file->GetValue()));
  // An empty field is not a valid name, so the folder falls back to the export dialog's directory,
  // or to none if no dialog was recorded.
  const wxString folder = current.IsOk() ? current.GetPath() : dialog_ ? dialog_->GetDirectory() : wxString();
  wxFileDialog open(dialog_, title, folder, current.GetFullName(), Tr(res::kPictureFilter),
                    wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // Cancelling leaves the field as it was.
  if (open.ShowModal() == wxID_OK) field.file->SetValue(open.GetPath());
}

void ExportChoicesHook::EnableTextureFields() {
  const bool enabled = textures_->GetValue();
  for (const TextureField* field : {&bark_, &leaf_}) {
    field->file->Enable(enabled);
    field->browse->Enable(enabled);
  }
  tint_->Enable(enabled);
  billboard_->Enable(enabled);
}

void ExportChoicesHook::TransferDataFromCustomControls() {
  choices_.textures.enabled = textures_->GetValue();
  choices_.textures.barkFile = FileSystemPath(TextureFilePath(bark_.file->GetValue()));
  choices_.textures.leafFile = FileSystemPath(TextureFilePath(leaf_.file->GetValue()));
  choices_.textures.tintBark = choices_.textures.tintLeaf = tint_->GetValue();
  // With nothing selected, -1 becomes 0 levels.
  choices_.lods = std::max(0, lods_->GetSelection());
  choices_.billboard = billboard_->GetValue();
  choices_.round = round_->GetValue();
}
