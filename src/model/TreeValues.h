#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/TreeDocument.h"

// The table of values: every value of the tree that the user can change,
// declared once with its type, range, unit and description, what setting it
// changes, and where it has them, its key in a tree file and its option of
// dendrix-render. The remote namespace ("/dendrix" addresses), the remote
// facade's checks, tree files, the command line and its help, and the
// menus' check marks all read it, so that one value never means two things.

// What a row's numbers are: any number of the range; a whole number of the
// range; a switch (one number, 0 or 1).
enum class ValueKind { kNumber, kWhole, kSwitch };

using Numbers = std::vector<double>;

struct TreeValue {
  std::string address;  // its "/dendrix" address
  int count = 1;        // how many numbers it is
  double low = 0.0, high = 1.0;  // the range every one of its numbers keeps
  ValueKind kind = ValueKind::kNumber;
  std::string unit;         // of its numbers, where they have one ("degrees")
  std::string description;  // one sentence, for help texts and controllers
  Changes changes = 0;      // what setting it changes
  // The field of a tree file that holds it ("lighting", "variation.angle"),
  // "!field" for a switch the file holds the other way round; empty when the
  // file holds it only as part of something else, or not at all.
  std::string fileKey;
  // dendrix-render's option that sets it ("--seed"), with the name of its
  // argument ("N"); a switch without an argument is set on by option and off
  // by offOption. Empty when it has none.
  std::string option, optionArgument, offOption;
  // Reads and writes it in a tree's state; absent for a value the host holds.
  std::function<Numbers(const TreeState&)> get;
  std::function<void(TreeState&, const Numbers&)> put;
  // Held by the desktop program (CViewHost), not by the tree: elsewhere it
  // cannot be read or set.
  bool hostValue = false;

  // Whether number is one of this value's: in its range, and whole where it
  // must be. False for NaN.
  bool Accepts(double number) const;
};

// The table, in the order the remote state and help texts list it.
const std::vector<TreeValue>& TreeValues();
// The row of address, or null.
const TreeValue* FindTreeValue(std::string_view address);
// The rows of branch handle k (0 to 3).
enum class HandleValue { kActive, kLength, kWidth, kRotation };
const TreeValue& HandleValueRow(int k, HandleValue which);

// The value's numbers now in document (a host value's from its host); none
// when it cannot be read here.
std::optional<Numbers> ValueOf(const CTreeDocument& document, const TreeValue& value);
// Sets the value to numbers, which must be value.count accepted numbers: one
// edit of value.changes (a host value through its host). False when the
// value cannot be set here.
bool SetValue(CTreeDocument& document, const TreeValue& value, const Numbers& numbers);
