#pragma once

// The X server's screen as the measurements see it: windows by title, where
// they are shown, what they show, and input through XTest.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width == 0 || height == 0; }
};

class XServer {
 public:
  explicit XServer(Display* display) : display_(display), root_(DefaultRootWindow(display)) {}

  // A window's name, as the window system's classic property holds it.
  std::string Title(Window window) const {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display_, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
  }

  std::vector<Window> Children(Window parent) const {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> list;
    if (XQueryTree(display_, parent, &root, &up, &children, &count)) list.assign(children, children + count);
    if (children) XFree(children);
    return list;
  }

  // Where window lies on the screen, if it is shown.
  std::optional<Rect> Shown(Window window) const {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a) || a.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child);
    return Rect{x, y, a.width, a.height};
  }

  bool OverrideRedirect(Window window) const {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, window, &a) && a.override_redirect;
  }

  Window Find(const std::string& title) const {
    for (Window w : Children(root_)) {
      if (Shown(w) && Title(w) == title) return w;
    }
    return 0;
  }

  // The shown windows that no window manager frames: menus and tooltips.
  std::set<Window> Popups() const {
    std::set<Window> popups;
    for (Window w : Children(root_)) {
      const std::optional<Rect> r = Shown(w);
      if (r && r->width > 30 && r->height > 30 && OverrideRedirect(w)) popups.insert(w);
    }
    return popups;
  }

  // A fingerprint of what the screen shows in rect, and how many distinct
  // colours it has.
  std::pair<std::size_t, std::size_t> Look(const Rect& rect) const {
    XImage* image = XGetImage(display_, root_, rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
    if (!image) return {0, 0};
    std::size_t hash = 1469598103934665603ull;
    std::set<unsigned long> colours;
    for (int y = 0; y < rect.height; ++y) {
      for (int x = 0; x < rect.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        hash = (hash ^ pixel) * 1099511628211ull;
        if (colours.size() < 16) colours.insert(pixel);
      }
    }
    XDestroyImage(image);
    return {hash, colours.size()};
  }

  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void Button(bool down, unsigned int button = 1) {
    XTestFakeButtonEvent(display_, button, down, CurrentTime);
    XSync(display_, False);
  }
  void Key(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window root_;
};

}  // namespace bench
