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
  int count = 1;        // how many numbers it is (a list: how many each of its items)
  // A list of 0 to listUpTo items of count numbers each (the stroke's
  // points); 0 for a value of exactly count numbers.
  int listUpTo = 0;
  double low = 0.0, high = 1.0;  // the range every one of its numbers keeps
  ValueKind kind = ValueKind::kNumber;
  std::string unit;         // of its numbers, where they have one ("degrees")
  std::string description;  // one sentence, for help texts and controllers
  Changes changes = 0;      // what setting it changes, or what changes it
  // Read only: reported and answered, set by other means (the stroke, drawn
  // by the mouse or the stroke's actions).
  bool readOnly = false;
  // The field of a tree file that holds it ("lighting", "variation.angle"),
  // "!field" for a switch the file holds the other way round; empty when the
  // file holds it only as part of something else, or not at all.
  std::string fileKey;
  // dendrix-render's option that sets it ("--seed"), with the name of its
  // argument ("N"); a switch's argument names its two settings, on first
  // ("on|off", "round|boxes"), and a switch without an argument is set on by
  // option and off by offOption. Empty when it has none.
  std::string option, optionArgument, offOption;
  // Reads and writes it in a tree's state; absent for a value the host holds.
  std::function<Numbers(const TreeState&)> get;
  std::function<void(TreeState&, const Numbers&)> put;
  // Held by the desktop program (CViewHost), not by the tree: elsewhere it
  // cannot be read or set. Read and written by hostGet and hostPut.
  bool hostValue = false;
  std::function<Numbers(const CViewHost&)> hostGet;
  std::function<void(CViewHost&, const Numbers&)> hostPut;
  // Why numbers, each accepted, cannot be set in document now (an eye at
  // what it looks at, a screen there is not); empty when they can. Absent
  // when any accepted numbers can be set.
  std::function<std::string(const CTreeDocument&, const Numbers&)> refuses;

  // Whether number is one of this value's: in its range, and whole where it
  // must be. False for NaN.
  bool Accepts(double number) const;
};

// The table, in the order the remote state and help texts list it.
const std::vector<TreeValue>& TreeValues();
// The row of address, or null.
const TreeValue* FindTreeValue(std::string_view address);
// The rows of branch handle k (0 to 3): its switch, its ratios, its
// rotation as three angles and as each angle alone.
enum class HandleValue { kActive, kLength, kWidth, kRotation, kAngleX, kAngleY, kAngleZ };
const TreeValue& HandleValueRow(int k, HandleValue which);

// The value's numbers now in document (a host value's from its host); none
// when it cannot be read here.
std::optional<Numbers> ValueOf(const CTreeDocument& document, const TreeValue& value);
// Sets the value to numbers, which must be value.count accepted numbers: one
// edit of value.changes (a host value through its host). False when the
// value cannot be set here: it is read only, a host value without a host,
// or refuses the numbers (TreeValue::refuses).
bool SetValue(CTreeDocument& document, const TreeValue& value, const Numbers& numbers);
