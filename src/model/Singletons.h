#pragma once

#include <new>

// The process-wide objects of the layers above: the panes' input objects,
// the tree renderer (with the tree's buffers), the OSC listener and the
// scene windows. The tree itself is not among them: it lives in the
// document (CTreeDocument), which its owner creates and destroys.
//
// Each is created by its accessor (ProcessWide<T, which>::Get) on first use,
// which registers it here, and all are deleted at exit in this one order:
// the two input objects, the tree renderer, the OSC listener (whose
// transport is closed first) and the scene windows last. The order is stated
// here, in the lowest layer that has such an object, so that every layer can
// take part without this one knowing any of theirs.
enum class Singleton {
  kControllerInput,
  kViewerInput,
  kTreeRenderer,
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

// The process-wide T, in the place `which` of the order above.
template <typename T, Singleton which>
class ProcessWide {
 public:
  // Creates it on first use; null when it cannot be allocated (the next call
  // tries again).
  static T* Get() {
    if (!object_) {
      object_ = new (std::nothrow) T();
      if (object_) RegisterSingleton(which, &Delete);
    }
    return object_;
  }
  // It if it was created; never creates it.
  static T* Find() { return object_; }
  static void Delete() {
    delete object_;
    object_ = nullptr;
  }

 private:
  inline static T* object_ = nullptr;
};
