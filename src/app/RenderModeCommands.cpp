// The RenderMode menu's and the toolbar's commands of the main frame and
// their update handlers. Each command that changes the tree is one step of
// the document's undo history.

#include <wx/colordlg.h>
#include <wx/colourdata.h>

#include "Resources.h"
#include "app/DendrixDoc.h"
#include "app/MainFrame.h"
#include "app/StaticSplitter.h"
#include "app/VariationDialog.h"
#include "controller/ControllerInput.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"
#include "tree/TreePane.h"
#include "tree/TreeRenderer.h"

namespace {

// The colour-choice dialog's settings shared by the two colour commands.
// Every run starts from black: the dialog never preselects the colour chosen
// last time.
wxColourData g_colourChoice;

// A change of the rule shows in both panes: the controller first.
void RepaintAfterRuleChange() {
  ControllerRuleChanged();
  RepaintPane(GetSceneWindows()->treeWindow);
}

}  // namespace

void CMainFrame::OnLightingOn(wxCommandEvent&) {
  const CUndoStep step(Document());
  CTreeRenderer* renderer = GetTreeRenderer();
  // Shows at the tree pane's next repaint.
  renderer->lighting = !renderer->lighting;
}

void CMainFrame::OnUpdateLightingOn(wxUpdateUIEvent& event) {
  event.Enable(true);
  event.Check(GetTreeRenderer()->lighting);
}

void CMainFrame::OnPolygonRendering(wxCommandEvent&) {
  const CUndoStep step(Document());
  SetPolygonMode(true);
  RepaintAfterRuleChange();
}

void CMainFrame::OnUpdatePolygonRendering(wxUpdateUIEvent& event) {
  event.Enable(true);
  event.Check(GetTreeRenderer()->polygonMode);
}

void CMainFrame::OnTreeRendering(wxCommandEvent&) {
  const CUndoStep step(Document());
  SetPolygonMode(false);
  RepaintAfterRuleChange();
}

void CMainFrame::OnUpdateTreeRendering(wxUpdateUIEvent& event) {
  event.Enable(true);
  event.Check(!GetTreeRenderer()->polygonMode);
}

void CMainFrame::OnToggleHandle(wxCommandEvent& event) {
  const CUndoStep step(Document());
  HandleRecord& handle = GetBranchModel()->Handle(res::HandleOfToggle(event.GetId()));
  handle.active = !handle.active;
  RepaintAfterRuleChange();
}

void CMainFrame::OnUpdateToggleHandle(wxUpdateUIEvent& event) {
  event.Enable(true);
  event.Check(GetBranchModel()->Handle(res::HandleOfToggle(event.GetId())).active);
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
  const CUndoStep step(Document());
  unsigned char red, green, blue;
  if (!ChooseColour(red, green, blue)) return;
  SetBarkColour(red, green, blue);
  RepaintPane(GetSceneWindows()->treeWindow);
}

void CMainFrame::OnLeafColor(wxCommandEvent&) {
  const CUndoStep step(Document());
  unsigned char red, green, blue;
  if (!ChooseColour(red, green, blue)) return;
  SetLeafColour(red, green, blue);
  RepaintPane(GetSceneWindows()->treeWindow);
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
