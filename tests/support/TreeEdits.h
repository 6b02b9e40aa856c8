#pragma once

// The current document's tree, read and edited as the program does: every
// change is an edit (CTreeEdit), which its listeners hear of.

#include <type_traits>

#include "model/TreeDocument.h"

// The current document's tree.
inline const TreeState& Tree() { return TheDocument().State(); }

// One edit of the current document that changes what changes says, made by
// change on the tree's state (and, if it takes it, the stroke's progress).
template <typename Change>
void EditTree(Changes changes, const Change& change) {
  const CTreeEdit edit(changes);
  if constexpr (std::is_invocable_v<Change, TreeState&, StrokeProgress&>) {
    change(edit.state, edit.stroking);
  } else {
    change(edit.state);
  }
}
