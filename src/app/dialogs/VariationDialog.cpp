/*
 * Keeps a modeless dialog's controls and the document's tree variation in step: three sliders for
 * the variation's amounts, a seed field and a New seed button. Every change is written into the
 * document as a step of a gesture that Change opens and Finish closes, so that a whole slider drag
 * becomes one change; changing_ is true while a gesture is open. shown_ holds the variation the
 * controls show, and the update handler compares it with the document to pick up edits made
 * elsewhere. Closing the dialog hides it, and the same window is shown again later.
 */
#include "app/dialogs/VariationDialog.h"

#include <wx/button.h>
#include <wx/docview.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <charconv>
#include <cmath>
#include <random>

#include "model/TreeDocument.h"

namespace {

// A slider row's caption, and the printf format of the number shown beside the slider.
struct AmountLabel {
  const char* title;
  const char* format;  // of the value shown beside the slider
};
// In the order of kVariationAmounts.
constexpr AmountLabel kAmountLabels[] = {
    {"Extra turn of each side branch, up to", "%.0f°"},
    {"Spread of side-branch lengths, ±", "%.2f"},
    {"Chance a side branch is left out", "%.2f"},
};

}  // namespace

// Read afresh from the document's state on each call; the dialog keeps no copy apart from shown_.
TreeVariation CurrentVariation() { return TheDocument().State().variation; }

CVariationDialog::CVariationDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Variation", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, wxSize(8, 6));
  // Only the slider column takes extra width when the dialog is widened.
  grid->AddGrowableCol(1);
  for (const VariationAmountInfo& info : kVariationAmounts) {
    const int i = static_cast<int>(info.amount);
    grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kAmountLabels[i].title)), 0,
              wxALIGN_CENTER_VERTICAL);
    // Sliders work in whole steps: the range is max × StepsPerUnit, rounded. With a max of 0.5 and
    // 100 steps per unit, it runs from 0 to 50.
    sliders_[i] = new wxSlider(this, wxID_ANY, 0, 0,
                               static_cast<int>(std::lround(info.max * StepsPerUnit(info.amount))),
                               wxDefaultPosition, wxSize(220, -1));
    grid->Add(sliders_[i], 1, wxEXPAND);
    values_[i] = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    // Wide enough for the widest value, so that the layout never moves.
    values_[i]->SetMinSize(wxSize(values_[i]->GetTextExtent(wxString::FromUTF8("45.00°")).x, -1));
    grid->Add(values_[i], 0, wxALIGN_CENTER_VERTICAL);
    sliders_[i]->Bind(wxEVT_SLIDER, &CVariationDialog::OnSlider, this);
    sliders_[i]->Bind(wxEVT_SCROLL_THUMBRELEASE, &CVariationDialog::OnSliderReleased, this);
  }
  // The seed row shares the grid: its label sits in the first column, the field and button in the
  // second, and a spacer fills the third so that every row has three cells.
  grid->Add(new wxStaticText(this, wxID_ANY, "Seed"), 0, wxALIGN_CENTER_VERTICAL);
  auto* seedRow = new wxBoxSizer(wxHORIZONTAL);
  seed_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxTE_PROCESS_ENTER);
  seed_->SetToolTip("A whole number from 0 to 4294967295: the same seed gives the same tree");
  seedRow->Add(seed_, 1, wxEXPAND);
  auto* newSeed = new wxButton(this, wxID_ANY, "New seed");
  newSeed->SetToolTip("A new random seed: another tree of the same kind");
  seedRow->Add(newSeed, 0, wxLEFT, 6);
  grid->Add(seedRow, 1, wxEXPAND);
  grid->AddSpacer(0);
  column->Add(grid, 1, wxEXPAND | wxALL, 10);
  auto* buttons = CreateSeparatedButtonSizer(wxCLOSE);
  if (buttons) column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(column);
  // Escape acts as Close, which only hides the dialog.
  SetEscapeId(wxID_CLOSE);

  // The seed is taken both on Enter and when the field loses the focus.
  seed_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EnterSeed(); });
  seed_->Bind(wxEVT_KILL_FOCUS, &CVariationDialog::OnSeedFocusLost, this);
  newSeed->Bind(wxEVT_BUTTON, &CVariationDialog::OnNewSeed, this);
  // Bound to the dialog's own id; this runs at idle time and finishes drags and picks up outside
  // changes.
  Bind(wxEVT_UPDATE_UI, &CVariationDialog::OnUpdate, this, GetId());
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Hide(); }, wxID_CLOSE);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
  ShowVariation(CurrentVariation());
}

// shown_ is set first so that the update handler then finds the controls matching the document.
// The seed field is rewritten only when its text differs; ChangeValue sends no text event.
void CVariationDialog::ShowVariation(const TreeVariation& variation) {
  shown_ = variation;
  for (const VariationAmountInfo& info : kVariationAmounts) {
    const int i = static_cast<int>(info.amount);
    const double amount = AmountOf(shown_, info.amount);
    sliders_[i]->SetValue(static_cast<int>(std::lround(amount * StepsPerUnit(info.amount))));
    values_[i]->SetLabel(wxString::Format(wxString::FromUTF8(kAmountLabels[i].format), amount));
  }
  if (seed_->GetValue() != wxString::Format("%u", variation.seed)) {
    seed_->ChangeValue(wxString::Format("%u", variation.seed));
  }
}

// The first change opens the document's gesture, and later steps join it until Finish.
void CVariationDialog::Change(const TreeVariation& variation, bool finish) {
  if (!changing_) {
    TheDocument().BeginGesture();
    changing_ = true;
  }
  {
    // The braces end the edit before the controls are refreshed and before the gesture can be
    // finished.
    const CTreeEdit edit(change::kVariation, EditKind::kGestureStep);
    edit.state.variation = variation;
  }
  ShowVariation(variation);
  if (finish) Finish();
}

// Does nothing when no gesture is open, so a thumb release after a change already finished adds
// nothing.
void CVariationDialog::Finish() {
  if (!changing_) return;
  TheDocument().EndGesture();
  changing_ = false;
}

// Starts from the document's variation and replaces only the amount of the slider that sent the
// event: a value of 37 at 100 steps per unit gives 0.37.
void CVariationDialog::OnSlider(wxCommandEvent& event) {
  TreeVariation variation = CurrentVariation();
  for (const VariationAmountInfo& info : kVariationAmounts) {
    const int i = static_cast<int>(info.amount);
    if (event.GetEventObject() != sliders_[i]) continue;
    AmountOf(variation, info.amount) = static_cast<double>(sliders_[i]->GetValue()) / StepsPerUnit(info.amount);
  }
  // A drag of the thumb is one change, finished when the thumb is let go.
  Change(variation, !wxGetMouseState().LeftIsDown());
}

// Skipped so that the slider's own handling of the release still runs.
void CVariationDialog::OnSliderReleased(wxScrollEvent& event) {
  Finish();
  event.Skip();
}

CVariationDialog::~CVariationDialog() {
  // The window system takes the focus from the field once this object is
  // gone, while its base class is destroyed.
  seed_->Unbind(wxEVT_KILL_FOCUS, &CVariationDialog::OnSeedFocusLost, this);
}

// Skipped so that the text control still gets its own handling of the lost focus.
void CVariationDialog::OnSeedFocusLost(wxFocusEvent& event) {
  EnterSeed();
  event.Skip();
}

void CVariationDialog::EnterSeed() {
  // Focus leaves the field also while the window is being destroyed.
  if (IsBeingDeleted()) return;
  // Trimmed text must be entirely an unsigned 32-bit number. " 42 " gives 42; "42x", "-1", an
  // empty field and numbers past 4294967295 are all refused.
  const std::string text = seed_->GetValue().Strip(wxString::both).ToStdString();
  std::uint32_t seed = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (status != std::errc() || end != text.data() + text.size()) {
    // Not a seed: the field shows the tree's again.
    wxBell();
    seed_->ChangeValue(wxString::Format("%u", CurrentVariation().seed));
    return;
  }
  // An unchanged seed makes no edit, so leaving the field without typing adds no change.
  if (seed == CurrentVariation().seed) return;
  TreeVariation variation = CurrentVariation();
  variation.seed = seed;
  Change(variation, true);
}

void CVariationDialog::OnNewSeed(wxCommandEvent&) {
  TreeVariation variation = CurrentVariation();
  std::random_device device;
  const std::uint32_t old = variation.seed;
  while (variation.seed == old) variation.seed = static_cast<std::uint32_t>(device());
  Change(variation, true);
}

void CVariationDialog::OnUpdate(wxUpdateUIEvent& event) {
  // A press on a slider that moved it without a drag of its thumb ends
  // with no release of the thumb: the change is finished once the button
  // is up.
  if (changing_ && !wxGetMouseState().LeftIsDown()) Finish();
  // What changed the tree elsewhere shows here.
  if (!changing_ && !(CurrentVariation() == shown_)) ShowVariation(CurrentVariation());
  event.Skip();
}
