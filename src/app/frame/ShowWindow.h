#pragma once

#include <wx/frame.h>

#include <functional>
#include <memory>

#include "app/frame/Views.h"

// The show window: the tree pane alone, in a top-level window of its own
// without chrome that covers one screen whole (a projector's), for an
// audience, while the main window stays the editor. The tree pane's
// CGLWindow draws in it while it is open; the rotation and remote control
// go on as ever. Escape in it asks for it to close, the space bar pauses or
// resumes the turning, and the mouse draws and turns as in the tree pane.
class CShowWindow : public wxFrame {
 public:
  // Opens on screen, a rectangle of the desktop; close runs when the user
  // (Escape, or the window manager) asks for it to close.
  CShowWindow(const wxRect& screen, std::function<void()> close);

  // Covers screen instead.
  void Cover(const wxRect& screen);
  CGLCanvas* Canvas() const { return view_ ? view_->Canvas() : nullptr; }
  // Lets the tree pane's CGLWindow go, before the window is destroyed.
  void ReleasePane();

 private:
  // The tree pane's view, in this window.
  class View : public CTreePaneView {
   public:
    ~View() override = default;
  };

  std::function<void()> close_;
  std::unique_ptr<View> view_;
};
