#pragma once

// Repaints held back while a batch of edits is carried out, so that each pane
// that the batch changed is painted once, when the batch ends, however many
// of its edits changed it: a burst of remote packets, a rotation tick and the
// packets that came with it, and any other run of edits that should cost one
// frame.
//
// An edit asks for the repaint that shows it (RequestRepaint): outside a
// batch it runs at once, as it always has; inside one it is marked, each
// repaint once, and the marks are made when the outermost batch ends, in the
// order in which they were first asked for. Batches nest.

// A repaint: paints one pane synchronously, with what goes with its paint.
using Repaint = void (*)();

// Runs repaint now, or marks it for the end of the open batch.
void RequestRepaint(Repaint repaint);

// A batch, open while the object lives; the outermost one's end makes the
// repaints marked meanwhile.
class CRepaintBatch {
 public:
  CRepaintBatch();
  ~CRepaintBatch();
  CRepaintBatch(const CRepaintBatch&) = delete;
  CRepaintBatch& operator=(const CRepaintBatch&) = delete;
};
