#include "gl/RepaintBatch.h"

#include <algorithm>
#include <vector>

namespace {

// The user-interface thread's batches: how deep they nest, and the repaints
// they owe.
int g_depth = 0;
std::vector<Repaint> g_owed;

}  // namespace

void RequestRepaint(Repaint repaint) {
  if (g_depth == 0) {
    repaint();
  } else if (std::find(g_owed.begin(), g_owed.end(), repaint) == g_owed.end()) {
    g_owed.push_back(repaint);
  }
}

CRepaintBatch::CRepaintBatch() { ++g_depth; }

CRepaintBatch::~CRepaintBatch() {
  if (--g_depth > 0) return;
  // Taken first: a paint may ask for repaints of its own, which run at once.
  const std::vector<Repaint> owed = std::move(g_owed);
  g_owed.clear();
  for (Repaint repaint : owed) repaint();
}
