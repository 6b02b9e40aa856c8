#pragma once

#include <wx/event.h>  // before the customizer, which needs it
#include <wx/filedlgcustomize.h>
#include <wx/string.h>

#include "files/MeshExport.h"

class wxFileDialog;

// What the user chooses for an export besides the file's name and type.
struct ExportChoices {
  // Whether the export has textures, the user's own PNG files (empty:
  // Dendrix's own) and whether the tree's colours tint them (both alike);
  // the pictures themselves are read only for the export.
  ExportTextures textures;
  int lods = 0;  // lighter levels of detail, 0 to ExportedTree::kMaxLods
  // A billboard impostor as the last level, as asked; it is a picture, so
  // only with textures (WritesBillboard).
  bool billboard = false;
  bool WritesBillboard() const { return billboard && textures.enabled; }
  // Round branches (ExportGeometry::kRound), or the tree pane's boxes.
  bool round = true;
  ExportGeometry Geometry() const { return round ? ExportGeometry::kRound : ExportGeometry::kBoxes; }
};

// The choices of the last export, kept among the settings so that the next
// export starts from them, in this session and the next; the defaults
// (round branches, Dendrix's own textures, the user's untinted, no lighter
// levels, no billboard) before the first.
ExportChoices KeptExportChoices();
void KeepExportChoices(const ExportChoices& choices);

// The name of a texture file as typed into the export dialog, made whole:
// spaces round it dropped, "~" the home folder, a relative name taken from
// the current folder. Empty stays empty (Dendrix's own texture).
wxString TextureFilePath(const wxString& typed);

// The export dialog's own controls, in a row below the file chooser's (the
// labels short, so that the row fits the chooser's usual width):
//
//   [x] Round  [x] Textures  Bark: [    ] [...]  Leaf: [    ] [...]
//     [ ] Tint  Levels: [0]  [ ] Billboard                       (one row)
//
// They show choices when the dialog opens and leave the user's in choices
// when it is accepted. A texture field takes a PNG file's name, typed or
// found with its ... button, and empty means Dendrix's own; Round
// makes each branch a round tube (off: the tree pane's boxes); Tint has
// the tree's colours tint the user's textures too (Dendrix's own always
// are), as dendrix-render's --bark-colour and --leaf-colour do; the fields,
// Tint and the billboard are greyed while Textures is off.
class ExportChoicesHook : public wxFileDialogCustomizeHook {
 public:
  explicit ExportChoicesHook(ExportChoices& choices) : choices_(choices) {}

  // Puts the controls into dialog, over which the ... buttons' dialogs open.
  void Customize(wxFileDialog& dialog);

  void AddCustomControls(wxFileDialogCustomize& customizer) override;
  void TransferDataFromCustomControls() override;

 private:
  // A texture's field and its ... button.
  struct TextureField {
    wxFileDialogTextCtrl* file = nullptr;
    wxFileDialogButton* browse = nullptr;
  };
  TextureField AddTextureField(wxFileDialogCustomize& customizer, const char* label,
                               const std::string& file, const char* title);
  // Asks for a PNG file with an open dialog titled title, for field.
  void Browse(const TextureField& field, const char* title);
  // What needs textures is greyed while they are off.
  void EnableTextureFields();

  ExportChoices& choices_;
  wxFileDialog* dialog_ = nullptr;
  wxFileDialogCheckBox* round_ = nullptr;
  wxFileDialogCheckBox* textures_ = nullptr;
  TextureField bark_, leaf_;
  wxFileDialogCheckBox* tint_ = nullptr;
  wxFileDialogChoice* lods_ = nullptr;
  wxFileDialogCheckBox* billboard_ = nullptr;
};
