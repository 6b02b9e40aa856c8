// The RenderMode menu's and the toolbar's commands of the main frame and
// their update handlers, and the View menu's switches of the motion detail,
// the Smooth view and its wind.
// The switches are values of the table of values: a command sets its value
// through the document (one edit; an undo step where the value is the
// tree's), and its check mark shows the value.

#include <wx/colordlg.h>
#include <wx/colourdata.h>

#include <string_view>

#include "Resources.h"
#include "app/frame/MainFrame.h"
#include "app/frame/StaticSplitter.h"
#include "app/dialogs/VariationDialog.h"
#include "model/TreeValues.h"

namespace {

// The colour-choice dialog's settings shared by the two colour commands.
// Every run starts from black: the dialog never preselects the colour chosen
// last time.
wxColourData g_colourChoice;

// A command that switches a value of the table: it sets the value to on (1),
// or toggles it between 0 and 1; its item carries the check mark while the
// value is on (not 0), and is enabled while the switch it needs, if any, is
// on.
struct SwitchCommand {
  const TreeValue& value;
  bool on;
  bool toggles;
  const TreeValue* needs = nullptr;
};

SwitchCommand SwitchOf(int command) {
  const auto row = [](std::string_view address) -> const TreeValue& { return *FindTreeValue(address); };
  switch (command) {
    case res::ID_LIGHTING_ON: return {row("/dendrix/render/lighting"), true, true};
    case res::ID_POLYGON_RENDERING: return {row("/dendrix/render/tree"), false, false};
    case res::ID_TREE_RENDERING: return {row("/dendrix/render/tree"), true, false};
    case res::ID_FULL_DETAIL: return {row("/dendrix/view/motion-detail"), false, true};
    case res::ID_SMOOTH_VIEW: return {row("/dendrix/render/geometry"), true, true};
    case res::ID_WIND: return {row("/dendrix/wind/strength"), true, true, &row("/dendrix/render/geometry")};
    default: break;
  }
  return {HandleValueRow(res::HandleOfToggle(command), HandleValue::kActive), true, true};
}

bool IsOn(const TreeValue& value) { return (*ValueOf(TheDocument(), value))[0] != 0.0; }

}  // namespace

void CMainFrame::OnSwitchCommand(wxCommandEvent& event) {
  const SwitchCommand command = SwitchOf(event.GetId());
  const bool on = command.toggles ? !IsOn(command.value) : command.on;
  SetValue(TheDocument(), command.value, {on ? 1.0 : 0.0});
}

void CMainFrame::OnUpdateSwitchCommand(wxUpdateUIEvent& event) {
  const SwitchCommand command = SwitchOf(event.GetId());
  event.Enable(!command.needs || IsOn(*command.needs));
  event.Check(IsOn(command.value) == command.on);
}

bool CMainFrame::ChooseColour(unsigned char& red, unsigned char& green, unsigned char& blue) {
  g_colourChoice.SetColour(*wxBLACK);
  wxColourDialog dialog(this, &g_colourChoice);
  if (dialog.ShowModal() != wxID_OK) return false;
  g_colourChoice = dialog.GetColourData();  // keeps the user's custom colours
  const wxColour chosen = g_colourChoice.GetColour();
  red = chosen.Red();
  green = chosen.Green();
  blue = chosen.Blue();
  return true;
}

void CMainFrame::OnBranchColor(wxCommandEvent&) {
  unsigned char red, green, blue;
  if (!ChooseColour(red, green, blue)) return;
  const CTreeEdit edit(change::kColours);
  edit.state.colours.SetBarkBytes(red, green, blue);
}

void CMainFrame::OnLeafColor(wxCommandEvent&) {
  unsigned char red, green, blue;
  if (!ChooseColour(red, green, blue)) return;
  const CTreeEdit edit(change::kColours);
  edit.state.colours.SetLeafBytes(red, green, blue);
}

void CMainFrame::OnUpdateColor(wxUpdateUIEvent& event) { event.Enable(true); }

void CMainFrame::OnVariation(wxCommandEvent&) {
  if (!variationDialog_) {
    variationDialog_ = new CVariationDialog(this);
    // Over the rule editor, so that the tree it changes stays in view.
    if (splitter_ && splitter_->LeftPane()) {
      variationDialog_->Move(splitter_->LeftPane()->GetScreenPosition() + wxPoint(16, 16));
    }
  }
  variationDialog_->Show();
  variationDialog_->Raise();
}
