/*
 * Builds two Help-menu dialogs. The About box fixes its font first and then puts each control at a
 * rectangle from the resources, given in dialog units and turned into pixels with that font, so
 * the whole layout scales with the font. The keyboard-and-mouse dialog is laid out by sizers
 * instead, from the resources' table of key and gesture entries.
 */
#include "app/dialogs/AboutDialog.h"

#include <wx/button.h>
#include <wx/fontenum.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>

#include "Resources.h"
#include "app/shell/AppImages.h"
#include "app/shell/Translation.h"

namespace {

// The dialog's font face, or the Japanese Gothic face that stands in for it
// where it is not installed.
wxString DialogFontFace() {
  const wxString face = wxString::FromUTF8(res::kAboutFontFace);
  return wxFontEnumerator::IsValidFacename(face) ? face : wxString("IPAGothic");
}

}  // namespace

CAboutDialog::CAboutDialog(wxWindow* parent)
    : wxDialog(parent, res::IDD_ABOUTBOX, Tr(res::kAboutCaption),
               wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  // Dialog units follow the font, so it is set before anything is placed.
  SetFont(wxFont(wxFontInfo(res::kAboutFontPoints).FaceName(DialogFontFace())));
  // Converts a resource rectangle from dialog units to pixels, its position and its size
  // separately, using the font set just above.
  auto place = [this](const res::DialogRect& r) {
    return wxRect(ConvertDialogToPixels(wxPoint(r.x, r.y)),
                  ConvertDialogToPixels(wxSize(r.width, r.height)));
  };

  const wxRect iconRect = place(res::kAboutIcon);
  // The bitmap is asked for at the shorter side of its rectangle, so that a square icon fits a
  // slot that is not square: a 21×20 slot gives a 20-pixel icon.
  new wxStaticBitmap(this, wxID_STATIC,
                     ApplicationIconBitmap(std::min(iconRect.width, iconRect.height)),
                     iconRect.GetPosition(), iconRect.GetSize());
  // Both text lines are placed alike; wxST_NO_AUTORESIZE keeps each label at its resource
  // rectangle, whatever the length of its translated text.
  for (const auto& [text, rect] : {std::pair{res::kAboutVersionText, res::kAboutVersionLine},
                                   std::pair{res::kAboutSecondText, res::kAboutSecondLine}}) {
    const wxRect r = place(rect);
    new wxStaticText(this, wxID_STATIC, Tr(text), r.GetPosition(), r.GetSize(),
                     wxST_NO_AUTORESIZE);
  }
  const wxRect okRect = place(res::kAboutOkButton);
  auto* ok = new wxButton(this, wxID_OK, "OK", okRect.GetPosition(), okRect.GetSize());
  // Makes Enter press OK, which closes the dialog with wxID_OK.
  ok->SetDefault();
  // The controls are placed by hand, so no sizer sets the dialog's size: it too comes from the
  // resources.
  SetClientSize(ConvertDialogToPixels(wxSize(res::kAboutWidth, res::kAboutHeight)));
  CentreOnParent();
}

CKeysDialog::CKeysDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Tr(res::kKeysDialogTitle), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  // Two columns, each entry's keys in bold on the left and what they do on the right, with 24
  // pixels between the columns and 6 between the rows.
  auto* table = new wxFlexGridSizer(2, wxSize(24, 6));
  for (const res::KeyHelp& help : res::kKeysAndMouse) {
    auto* keys = new wxStaticText(this, wxID_STATIC, Tr(help.keys));
    keys->SetFont(keys->GetFont().Bold());
    table->Add(keys);
    table->Add(new wxStaticText(this, wxID_STATIC, Tr(help.does)));
  }
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(table, wxSizerFlags().Border(wxALL, 12));
  // The table's border already lies above the buttons, so only the bottom and right edges get one.
  column->Add(CreateStdDialogButtonSizer(wxOK), wxSizerFlags().Expand().Border(wxBOTTOM | wxRIGHT, 12));
  SetSizerAndFit(column);
  CentreOnParent();
}
