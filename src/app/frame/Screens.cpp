/*
 * Lists the desktop's screens as rectangles and asks whether the window manager supports the
 * full-screen state, both through the display that wx has already opened. Screens asks the X
 * server's RandR extension for its monitors when the server offers version 1.5 or later. When that
 * gives none, it falls back to wxDisplay's list. WindowManagerMakesFullScreen reads the root
 * window's _NET_SUPPORTED list. Neither function keeps any state between calls.
 */
#include "app/frame/Screens.h"

#include <wx/display.h>
#include <wx/utils.h>

#include <algorithm>
#include <tuple>

// Last: the X11 headers define macros (None, Status, ...) that other
// headers trip over.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

std::vector<wxRect> Screens() {
  std::vector<wxRect> screens;
  Display* display = wxGetX11Display();
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // XRRGetMonitors needs RandR 1.5, so a 1.4 server fails both tests (major is not above 1, and
  // minor 4 is below 5) and goes to the fallback.
  if (display && XRRQueryExtension(display, &eventBase, &errorBase) &&
      XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    // The primary monitor first, then from left to right as they stand.
    std::vector<XRRMonitorInfo> ordered(monitors, monitors + std::max(count, 0));
    std::stable_sort(ordered.begin(), ordered.end(), [](const XRRMonitorInfo& a, const XRRMonitorInfo& b) {
      // Negating primary sorts the primary monitor (false) before the others. A primary at x=1920
      // therefore precedes a monitor at x=0, and ties keep the server's order.
      return std::make_tuple(!a.primary, a.x, a.y) < std::make_tuple(!b.primary, b.x, b.y);
    });
    for (const XRRMonitorInfo& m : ordered) screens.emplace_back(m.x, m.y, m.width, m.height);
    if (monitors) XRRFreeMonitors(monitors);
  }
  // No display, an old RandR or zero monitors all leave the list empty, and only then is wxDisplay
  // used.
  if (!screens.empty()) return screens;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) screens.push_back(wxDisplay(i).GetGeometry());
  return screens;
}

bool WindowManagerMakesFullScreen() {
  Display* display = wxGetX11Display();
  if (!display) return false;
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads up to 4096 items of the root's atom list; a failed read or an absent property answers
  // false.
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                         &count, &after, &data) != Success || !data) {
    return false;
  }
  const Atom* atoms = reinterpret_cast<const Atom*>(data);
  // Xlib hands format-32 items back as longs, the size of Atom, so only that format is searched.
  const bool found = format == 32 && std::find(atoms, atoms + count, fullScreen) != atoms + count;
  XFree(data);
  return found;
}
