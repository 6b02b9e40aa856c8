#pragma once

#include <wx/gdicmn.h>

#include <vector>

// The screens of the desktop, as rectangles of its coordinates, the first
// first: the monitors the X server describes (RandR 1.5), those it makes of
// one output split in two (xrandr --setmonitor) too, which the toolkit's own
// list leaves out; the toolkit's list where the server describes none.
std::vector<wxRect> Screens();

// Whether the window manager makes windows full-screen when asked
// (_NET_WM_STATE_FULLSCREEN); without one, a window without chrome that
// covers a screen is as full-screen as a window gets.
bool WindowManagerMakesFullScreen();
