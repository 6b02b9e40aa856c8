#pragma once

// The process-wide objects of every layer. Each is created by its accessor
// (GetBranchModel and so on) on first use, which registers it here, and all
// are deleted at exit in this one order: the two input objects, the rule,
// the tree renderer, the remote-command facade, the OSC listener (whose
// transport is closed first) and the scene windows last. The order is stated
// here, in the lowest layer that has such an object, so that every layer can
// take part without this one knowing any of theirs.
enum class Singleton {
  kControllerInput,
  kViewerInput,
  kBranchModel,
  kTreeRenderer,
  kRemoteCommands,
  kOscListener,
  kSceneWindows,
  kCount
};

// Called by an accessor when it has created its object: remove deletes the
// object, and does nothing when it is gone already.
void RegisterSingleton(Singleton which, void (*remove)());

// Deletes every process-wide object that exists, in the order above, and
// creates none. The OpenGL contexts must be released beforehand (the views'
// destruction does it): nothing here touches a window or a context. The
// application's exit handler calls it, and tests for a clean state.
void DeleteSingletons();
