#pragma once

#include <wx/string.h>
#include <wx/utils.h>

#include "gl/GLWindow.h"

class wxWindow;

// Tells the user that the program works on their behalf on its own thread
// (drawing with the tree pane's OpenGL, as long as a frame of the tree or
// two): a small window with the message over parent, and the busy cursor,
// while the object lives.
//
// The work leaves the main loop no turn to draw the window, so the
// constructor lets the window system draw it first (waiting a second at
// most): it is read while the work runs. The tree pane's paints are held
// meanwhile (CPaintHold), so that what the window system redraws meanwhile
// costs no frame of the tree.
class CBusyNotice {
 public:
  CBusyNotice(wxWindow* parent, const wxString& message);
  ~CBusyNotice();
  CBusyNotice(const CBusyNotice&) = delete;
  CBusyNotice& operator=(const CBusyNotice&) = delete;

 private:
  class Window;

  CPaintHold hold_;
  wxBusyCursor busy_;
  Window* window_;
};

// Lets the window system draw and size the windows, without taking the
// user's input. The program's idle work stays due: wxGTK's yield drops the
// wake-up of the idle handlers that it finds waiting (a rotation tick,
// remote packets, queued calls), which would then wait for the next event
// of the window system, however long that takes.
void YieldToWindowSystem();

// Centres window over the rule editor's pane when parent is the main frame
// (over parent otherwise): a window of work that the user waits for then
// uncovers, once it closes, only that pane, whose frame is cheap, and not
// the tree pane, whose frame may take seconds.
void CentreOverRuleEditor(wxWindow& window, wxWindow* parent);
