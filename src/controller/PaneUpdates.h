#pragma once

#include "model/TreeDocument.h"

// Shows the document in the two panes while the object lives: it listens to
// the document and repaints each pane from one table that maps a kind of
// change to the repaints that show it (PaneUpdates.cpp). A gesture repaints
// the pane it is made in as it goes (the inputs do); the table says what the
// other pane, and everything made at once, shows. Inside a CRepaintBatch the
// repaints are made once, when it ends.
class CPaneUpdates {
 public:
  explicit CPaneUpdates(CTreeDocument& document);
  ~CPaneUpdates();
  CPaneUpdates(const CPaneUpdates&) = delete;
  CPaneUpdates& operator=(const CPaneUpdates&) = delete;

 private:
  CTreeDocument& document_;
  int listening_;
};
