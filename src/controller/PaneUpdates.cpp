#include "controller/PaneUpdates.h"

#include <algorithm>

#include "controller/ControllerInput.h"
#include "gl/RepaintBatch.h"
#include "gl/SceneWindows.h"

namespace {

// In the order of how soon: of two rows' answers, the sooner holds.
enum class When { kNever, kWhenIdle, kNow };

// How a change shows in each pane, made at once and as a step of a gesture.
struct PaneRepaint {
  Changes changes;
  When controller[2];  // at once, gesture step
  When tree[2];
};

// The controller pane shows the rule alone. A handle drag repaints the
// controller pane itself and leaves the tree's repaint for idle time, so
// that however many steps come during a frame cost one frame; a stroke and
// a camera drag repaint the tree pane themselves.
constexpr Changes kLooks = change::kLighting | change::kRenderMode | change::kColours | change::kVariation |
                           change::kVisible | change::kGeometry | change::kWind;
constexpr PaneRepaint kRepaints[] = {
    {change::kRule, {When::kNow, When::kNever}, {When::kNow, When::kWhenIdle}},
    {change::kStroke | change::kStrokeGuide | change::kCamera, {When::kNever, When::kNever},
     {When::kNow, When::kNever}},
    {kLooks, {When::kNever, When::kNever}, {When::kNow, When::kNow}},
};

void Show(When when, Repaint now, CGLWindow& pane) {
  if (when == When::kNow) RequestRepaint(now);
  if (when == When::kWhenIdle) RepaintWhenIdle(pane);
}

void ShowChanges(Changes changes, EditKind kind) {
  const int column = kind == EditKind::kAtOnce ? 0 : 1;
  When controller = When::kNever, tree = When::kNever;
  for (const PaneRepaint& row : kRepaints) {
    if (!(changes & row.changes)) continue;
    controller = std::max(controller, row.controller[column]);
    tree = std::max(tree, row.tree[column]);
  }
  CSceneWindows& panes = *GetSceneWindows();
  // The controller pane first: the rule it shows is what the tree grows from.
  Show(controller, ShowRuleInControllerPane, panes.controllerWindow);
  Show(tree, RepaintTreePane, panes.treeWindow);
}

}  // namespace

CPaneUpdates::CPaneUpdates(CTreeDocument& document)
    : document_(document), listening_(document.Listen(ShowChanges)) {}

CPaneUpdates::~CPaneUpdates() { document_.Unlisten(listening_); }
