// Arbitrary bytes as a tree file. The reader either refuses them with a
// one-line message, or gives a state that writes back to a text which reads
// as the same state, and that, opened over a headless tree pane, is drawn
// and turned without leaving anything unsound behind: no ratio out of its
// range, no rotation, stroke point or eye that is not finite, however the
// stroke then grows and the eye turns.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "HeadlessTreePane.h"
#include "RemoteInvariants.h"
#include "controller/PaneUpdates.h"
#include "files/TreeFile.h"
#include "gl/SceneWindows.h"
#include "tree/StrokeGrowth.h"

namespace {
// Larger trees are not drawn: a stroke of 10 points with all four handles
// takes seconds, and the drawing of such trees is the OSC target's.
constexpr double kMaxDrawnBranches = 1e4;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_tree_file: %s\n", what.c_str());
  std::abort();
}

// About how many branches the tree has: the active handles to the power of
// the stroke's points.
double BranchCount() {
  int active = 0;
  const TreeState& tree = TheDocument().State();
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) active += tree.rule.Handle(k).active ? 1 : 0;
  return std::pow(active, tree.stroke.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The document of the whole run, shown in the pane as the program shows it.
  static CTreeDocument document;
  static const CPaneUpdates updates(document);
  OpenHeadlessTreePane("fuzz_tree_file", [] { return BranchCount() <= kMaxDrawnBranches; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TreeState state;
  std::string error;
  if (!ParseTreeFile(text, state, error)) {
    if (error.empty() || error.find('\n') != std::string::npos) Fault("no one-line message: " + error);
    return 0;
  }

  const std::string written = TreeFileText(state);
  TreeState again;
  if (!ParseTreeFile(written, again, error)) Fault("the text it writes is refused: " + error);
  if (!(again == state) || TreeFileText(again) != written) Fault("the text it writes reads back otherwise");

  CTreeDocument& document = TheDocument();
  const CBranchModel before = document.State().rule;
  document.Replace(state);  // and draws it
  if (!(document.State() == state)) Fault("the state opened is not the state read");
  GrowStroke(Vec3(0.0, 1.0, 0.0));
  for (int tick = 0; tick < 3; ++tick) {
    const CTreeEdit edit(change::kCamera);
    edit.state.camera = edit.state.camera.Turned(CSceneWindows::kAutoRotateStep, 0.0);
  }
  {
    const CTreeEdit edit(change::kCamera);  // as a remote "eyerotation" turns it
    edit.state.camera = edit.state.camera.Turned(0.5, -0.5);
  }
  const std::string broken = BrokenRemoteInvariant(before);
  if (!broken.empty()) Fault("after applying it: " + broken);
  return 0;
}
