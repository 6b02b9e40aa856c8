#pragma once

#include <wx/dialog.h>

// The About box, dialog 100: the icon, "Dendrix Version 1.0", a second line
// and an OK button, laid out in dialog units of its 9-point font.
class CAboutDialog : public wxDialog {
 public:
  explicit CAboutDialog(wxWindow* parent);
};

// The keyboard-and-mouse dialog of the Help menu: every gesture and key in
// two columns, and an OK button.
class CKeysDialog : public wxDialog {
 public:
  explicit CKeysDialog(wxWindow* parent);
};
