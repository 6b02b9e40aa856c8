#pragma once

#include <wx/docview.h>
#include <wx/timer.h>

#include "gl/GLWindow.h"

class CGLCanvas;
class CGLWindow;

// A view that shows one OpenGL pane of the main frame's splitter. The view
// keeps no state: its canvas's messages are forwarded to the pane's
// CGLWindow (of CSceneWindows) and to the pane's input object. A left press
// to its release is one gesture of the document's undo history: a stroke,
// a handle drag.
class CPaneView : public wxView {
 public:
  // Creates the pane's window in parent. The pane's CGLWindow binds to it
  // once the window system has created the native window (BindPane).
  void CreatePane(wxWindow* parent, const wxSize& size, CGLWindow& paneWindow);
  CGLCanvas* Canvas() const { return canvas_; }

  // Panes draw through OpenGL only; the framework's drawing context is not
  // used.
  void OnDraw(wxDC*) override {}

  // Messages of the canvas. The pane's CGLWindow binds only when no window
  // holds it (the tree pane's may draw in the show window instead).
  void BindPane();
  void PaneResized();
  virtual void PaintPane() = 0;
  virtual void PaneMouse(const wxMouseEvent& event) = 0;
  // Lets the pane's CGLWindow go, to draw in another window; BindPane takes
  // it back.
  void ReleasePane();

 protected:
  // Releases the pane's OpenGL window, then the pane's window.
  ~CPaneView() override;
  virtual void AfterResize() {}
  CGLWindow* PaneWindow() const { return paneWindow_; }
  // Whether the pane's CGLWindow draws in this view's window.
  bool IsBound() const;

 private:
  CGLCanvas* canvas_ = nullptr;
  CGLWindow* paneWindow_ = nullptr;
};

// What the status bar says of the handle point of a record (pick id) and
// part (a HandlePart): which handle, and what dragging the part does; empty
// for a part that is no handle point.
wxString HandleHint(int pickId, int part);

// The controller pane (left): the editor of the branching rule. Resting the
// pointer on a handle point shows its hint (HandleHint) in the frame's
// status bar.
class CControllerView : public CPaneView {
 public:
  // Joins doc and creates its pane in parent.
  bool Create(wxDocument* doc, wxWindow* parent, const wxSize& size);

  void PaintPane() override;
  void PaneMouse(const wxMouseEvent& event) override;

 protected:
  void AfterResize() override;

 private:
  void ShowHint(const ClientPoint& point);

  bool hinting_ = false;  // the status bar shows a handle's hint

  wxDECLARE_DYNAMIC_CLASS(CControllerView);
};

// A view of the tree pane: it paints the document's tree and hands the
// mouse to the tree pane's input. It follows the tree's motion
// (CTreeMotion): once the tree has stopped moving, it shows the still
// picture again, at the program's next idle turn.
class CTreePaneView : public CPaneView {
 public:
  CTreePaneView();

  void PaintPane() override;
  void PaneMouse(const wxMouseEvent& event) override;

 private:
  // Arms stillTimer_ for when the still picture is due, if it is.
  void AwaitStillPicture();
  void OnStillTimer(wxTimerEvent& event);

  wxTimer stillTimer_{this};
};

// The tree pane (right), the document template's view. Its creation makes
// the main frame, which creates both panes.
class CDendrixView : public CTreePaneView {
 public:
  bool OnCreate(wxDocument* doc, long flags) override;
  // Shows the document's name in the main frame's title, after a star when
  // it has unsaved changes.
  void OnChangeFilename() override;

  // Only while it is the document's view.
  void PaintPane() override;

  wxDECLARE_DYNAMIC_CLASS(CDendrixView);
};
