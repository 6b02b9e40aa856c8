#pragma once

#include <wx/dialog.h>

#include <optional>

#include "model/TreeVariation.h"

class CDendrixDoc;
class wxSlider;
class wxStaticText;
class wxTextCtrl;
class wxScrollEvent;

// The Variation window (RenderMode > Variation...): the tree's natural
// variation, as three sliders with their values (the extra turn's angle, the
// length's spread and the chance of leaving a branch out) and the seed, a
// number field with a button for a new random seed. It stays open beside the
// main window; the tree follows as a slider moves, and each finished change
// (a slider let go, a key, a seed entered) is one step of the document's
// undo history. It shows the tree's variation as it is, whatever changed it
// (undo, a file opened, a remote command).
class CVariationDialog : public wxDialog {
 public:
  explicit CVariationDialog(wxWindow* parent);
  ~CVariationDialog() override;

  // The slider of amount, for tests.
  wxSlider* Slider(VariationAmount amount) const { return sliders_[static_cast<int>(amount)]; }
  wxTextCtrl* SeedField() const { return seed_; }

  // Slider positions per unit of each amount: whole degrees, hundredths.
  static int StepsPerUnit(VariationAmount amount) { return amount == VariationAmount::kAngle ? 1 : 100; }

 private:
  // Puts variation into the tree, a step of the change going on (which it
  // begins if none is), and finishes the change unless finish is false.
  void Change(const TreeVariation& variation, bool finish);
  // Makes the change going on one undo step (a gesture of the document).
  void Finish();
  // The controls show variation.
  void ShowVariation(const TreeVariation& variation);
  void EnterSeed();

  void OnSlider(wxCommandEvent& event);
  void OnSliderReleased(wxScrollEvent& event);
  void OnNewSeed(wxCommandEvent& event);
  void OnSeedFocusLost(wxFocusEvent& event);
  void OnUpdate(wxUpdateUIEvent& event);

  wxSlider* sliders_[std::size(kVariationAmounts)] = {};
  wxStaticText* values_[std::size(kVariationAmounts)] = {};
  wxTextCtrl* seed_ = nullptr;
  TreeVariation shown_;
  bool changing_ = false;  // a change (a slider's drag) goes on
};

// The variation of the document's tree.
TreeVariation CurrentVariation();
