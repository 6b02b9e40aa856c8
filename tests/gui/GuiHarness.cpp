#include "GuiHarness.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Resources.h"
#include "app/shell/DendrixApp.h"
#include "app/document/DendrixDoc.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "app/frame/StaticSplitter.h"
#include "controller/ControllerInput.h"
#include "controller/ControllerScene.h"
#include "gl/SceneWindows.h"

#include <X11/Xlib.h>  // last: its macros clash with other headers
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace {

// A wait that lasts this long is named on standard error, once, so that a
// hang the test runner ends says what it was waiting for. Nothing depends
// on it otherwise.
constexpr auto kLongWait = std::chrono::seconds(20);

// Says once on standard error what a wait is for, when it has lasted long.
class LongWaitNotice {
 public:
  explicit LongWaitNotice(std::string what) : what_(std::move(what)) {}
  void Check() {
    if (told_ || std::chrono::steady_clock::now() - start_ < kLongWait) return;
    told_ = true;
    std::fprintf(stderr, "still waiting for: %s\n", what_.c_str());
  }

 private:
  std::string what_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool told_ = false;
};

// One turn of the event loop, as the running program takes it (never a
// yield: what a handler does must not depend on the test's waiting).
// Returns after one event, or after a short while without any.
void PumpOnce() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  ASSERT_NE(loop, nullptr) << "the tests run inside the application's event loop";
  loop->DispatchTimeout(10);
}

// The mouse is moved and pressed by the X server itself, on the program's
// own connection, and the program left to take the events in its own time.
// (wxUIActionSimulator's mouse calls also let the program handle user input
// only, which sets the pointer's motion aside and queues it again behind
// newer motion; GTK then delivers the older position and holds the newest
// back for good.)
void FakePointerMotion(const wxPoint& screen) {
  Display* display = wxGetX11Display();
  XTestFakeMotionEvent(display, -1, screen.x, screen.y, CurrentTime);
  XFlush(display);
}

// button: wxMOUSE_BTN_LEFT, _MIDDLE or _RIGHT, which number the buttons as
// X does.
void FakePointerButton(int button, bool down) {
  Display* display = wxGetX11Display();
  XTestFakeButtonEvent(display, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  XFlush(display);
}

}  // namespace

void WaitUntil(const std::function<bool()>& condition, const std::string& what) {
  LongWaitNotice notice(what);
  for (;;) {
    const auto checking = std::chrono::steady_clock::now();
    if (condition()) return;
    notice.Check();
    // The loop has at least as long to itself as the check took, so that a
    // slow check (a grab of the screen) never takes most of the time.
    const auto now = std::chrono::steady_clock::now();
    const auto until = now + (now - checking);
    do {
      PumpOnce();
    } while (std::chrono::steady_clock::now() < until);
  }
}

void Settle() {
  XSync(wxGetX11Display(), False);
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  while (loop->Pending()) loop->Dispatch();
  // Asking whether events wait drops a waiting wake-up of the program's idle
  // handlers (wxGTK's way of not counting its own idle work as an event);
  // without it, a tick due meanwhile would wait for the next window-system
  // event.
  wxWakeUpIdle();
}

void IdleTurn() {
  // Queued calls are made at idle time, just before the idle handlers run.
  bool called = false;
  wxTheApp->CallAfter([&called] { called = true; });
  WaitUntil([&] { return called; }, "the program to be idle");
}

// A one-shot timer, armed again only once a step has run and for at least
// as long as the step took: however slow the steps, the event loop has as
// much time again to itself between them, and the window system draws the
// windows they wait for (it draws at a lower priority than timers).
class ModalDriver::Ticker : public wxTimer {
 public:
  Ticker(ModalDriver& driver, std::function<bool()> step)
      : driver_(driver), step_(std::move(step)) {}
  void Notify() override {
    const auto start = std::chrono::steady_clock::now();
    if (step_()) {
      driver_.done_ = true;
      return;
    }
    notice_.Check();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    StartOnce(static_cast<int>(std::max(kStepGap, took).count()));
  }

  static constexpr std::chrono::milliseconds kStepGap{25};

 private:
  ModalDriver& driver_;
  std::function<bool()> step_;
  LongWaitNotice notice_{"a modal window to be driven to its end"};
};

ModalDriver::ModalDriver(std::function<bool()> step)
    : ticker_(std::make_unique<Ticker>(*this, std::move(step))) {
  ticker_->StartOnce(static_cast<int>(Ticker::kStepGap.count()));
}

ModalDriver::~ModalDriver() {
  ticker_->Stop();
  EXPECT_TRUE(done_) << "the modal window was never driven to its end";
}

namespace {

std::string WindowTitle(Display* display, Window window) {
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count,
                         &remaining, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return title;
}

// Calls visit with each top-level window on the screen and its frame, until
// visit returns true.
void ForEachShownWindow(const std::function<bool(Display*, Window, const wxRect&)>& visit) {
  Display* display = wxGetX11Display();
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    if (visit(display, children[i],
              wxRect(attributes.x, attributes.y, attributes.width, attributes.height))) {
      break;
    }
  }
  if (children) XFree(children);
}

}  // namespace

wxRect ShownWindow(const std::string& title) {
  wxRect found;
  ForEachShownWindow([&](Display* display, Window window, const wxRect& frame) {
    if (WindowTitle(display, window) != title) return false;
    found = frame;
    return true;
  });
  return found;
}

int ShownWindowCount() {
  int count = 0;
  ForEachShownWindow([&](Display*, Window, const wxRect&) {
    ++count;
    return false;
  });
  return count;
}

bool GiveKeyboardKey(unsigned long keysym) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool given = XKeysymToKeycode(display, keysym) != 0;
  int first = 0, last = 0;
  XDisplayKeycodes(display, &first, &last);
  int perKeycode = 0;
  KeySym* map = XGetKeyboardMapping(display, first, last - first + 1, &perKeycode);
  for (int code = last; code >= first && !given; --code) {
    bool unused = true;
    for (int i = 0; i < perKeycode; ++i) {
      unused = unused && map[(code - first) * perKeycode + i] == NoSymbol;
    }
    if (!unused) continue;
    KeySym sym = keysym;
    XChangeKeyboardMapping(display, code, 1, &sym, 1);
    given = true;
  }
  XFree(map);
  XCloseDisplay(display);  // waits until the server has done it
  return given;
}

bool GiveSecondScreen() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResources(display, root);
  const bool hasOutput = resources && resources->noutput > 0;
  // The first takes the screen's one output (the toolkit lists only screens
  // with one); the second has none.
  const auto define = [&](const char* name, const wxRect& rect, bool first) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, first ? 1 : 0);
    monitor->name = XInternAtom(display, name, False);
    monitor->primary = first;
    monitor->x = rect.x;
    monitor->y = rect.y;
    monitor->width = rect.width;
    monitor->height = rect.height;
    // At about 96 pixels an inch.
    monitor->mwidth = rect.width * 254 / 960;
    monitor->mheight = rect.height * 254 / 960;
    if (first) monitor->outputs[0] = resources->outputs[0];
    XRRSetMonitor(display, root, monitor);
    XRRFreeMonitors(monitor);
  };
  if (hasOutput) {
    define("FIRST", kFirstScreen, true);
    define("SECOND", kSecondScreen, false);
  }
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(display);  // waits until the server has done it
  return hasOutput;
}

void MinimiseAsWindowManager(const CGLCanvas& pane, bool minimise) {
  // On a connection of its own, as a window manager has.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The pane's ancestor that is a child of the root window.
  Window top = pane.GetXWindow();
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, top, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    top = parent;
  }
  if (minimise) {
    XUnmapWindow(display, top);
  } else {
    XMapWindow(display, top);
  }
  XCloseDisplay(display);  // waits until the server has done it
}

wxPoint HandlePoint(int pickId, HandlePart part) {
  GetControllerInput();  // its creation renders the first picking image
  const CGLWindow& window = GetSceneWindows()->controllerWindow;
  const std::uint32_t code = PickCode(pickId, part) | 0xFF000000u;
  const int height = window.colorBuffer.height;
  for (int y = 1; y < height; ++y) {
    for (int x = 0; x < window.colorBuffer.width; ++x) {
      float depth = 1.0f;
      std::uint32_t colour = 0;
      if (window.ReadPickSample(x, y, &depth, &colour) && colour == code) return wxPoint(x, height - y);
    }
  }
  return wxDefaultPosition;
}

void LetTicksFallDue() {
  bool passed = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&passed](wxTimerEvent&) { passed = true; });
  timer.StartOnce(3 * CSceneWindows::kAutoRotatePeriodMs);
  WaitUntil([&] { return passed; }, "the rotation's period to pass");
  IdleTurn();
}

TempFile::TempFile(const std::string& name, const std::string& contents)
    : path_((folder_ / name).string()) {
  EXPECT_TRUE(WriteFile(path_, contents)) << path_;
}

// Sees every event before the program handles it and keeps what tells
// that an input has arrived: where the mouse last moved, how many button
// messages, which toolbar button sent its command last and how many keys
// went up.
class GuiTest::InputRecorder : public wxEventFilter {
 public:
  InputRecorder() { wxEvtHandler::AddFilter(this); }
  ~InputRecorder() override { wxEvtHandler::RemoveFilter(this); }

  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_MOTION) {
      auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
      if (window) {
        lastMotion = window->ClientToScreen(static_cast<wxMouseEvent&>(event).GetPosition());
      }
    } else if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP || type == wxEVT_RIGHT_DOWN ||
               type == wxEVT_RIGHT_UP || type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_UP) {
      ++buttonMessages;
    } else if (type == wxEVT_TOOL) {
      lastTool = event.GetId();
      ++tools;
    } else if (type == wxEVT_KEY_UP) {
      ++keyUps;
    }
    return Event_Skip;
  }

  wxPoint lastMotion = wxDefaultPosition;
  int buttonMessages = 0;
  int tools = 0;
  int lastTool = 0;
  int keyUps = 0;
};

GuiTest::GuiTest() : input_(std::make_unique<InputRecorder>()) {}

GuiTest::~GuiTest() = default;

void GuiTest::SetUp() { ASSERT_TRUE(App().StartUp(Options())); }

void GuiTest::TearDown() {
  if (FrameOpen()) CloseFrame();
  App().ExitInstance();
}

CDendrixApp& GuiTest::App() const { return wxGetApp(); }

CMainFrame& GuiTest::Frame() const {
  CMainFrame* frame = App().MainFrame();
  EXPECT_NE(frame, nullptr);
  return *frame;
}

CGLCanvas& GuiTest::ControllerCanvas() const {
  return *static_cast<CGLCanvas*>(Frame().Splitter()->LeftPane());
}

CGLCanvas& GuiTest::TreeCanvas() const {
  return *static_cast<CGLCanvas*>(Frame().Splitter()->RightPane());
}

CGLWindow& GuiTest::TreeWindow() const { return GetSceneWindows()->treeWindow; }

bool GuiTest::FrameOpen() const { return !wxTopLevelWindows.empty(); }

void GuiTest::CloseFrame() {
  // Unsaved changes would be asked about; the tests of that ask themselves.
  if (CDendrixDoc* doc = App().Document()) doc->Modify(false);
  ChooseMenuItem(res::ID_APP_EXIT);
  WaitUntil([this] { return !FrameOpen(); }, "the main frame to be destroyed");
}

void GuiTest::ChooseMenuItem(int command) {
  wxMenu* menu = nullptr;
  wxMenuItem* item = Frame().GetMenuBar()->FindItem(command, &menu);
  ASSERT_NE(item, nullptr) << "no menu item for command " << command;
  menu->SendEvent(command, item->IsCheckable() ? !item->IsChecked() : -1);
  // What the command left for once it has returned.
  wxTheApp->ProcessPendingEvents();
}

wxMenuItem* GuiTest::UpdatedMenuItem(int command) {
  wxMenu* menu = nullptr;
  wxMenuItem* item = Frame().GetMenuBar()->FindItem(command, &menu);
  if (menu) menu->UpdateUI(&Frame());
  return item;
}

bool GuiTest::ToolPressed(int command) {
  wxToolBar* toolBar = Frame().GetToolBar();
  toolBar->UpdateWindowUI(wxUPDATE_UI_NONE);
  return toolBar->GetToolState(command);
}

void GuiTest::ClickTool(int command) {
  wxToolBar* toolBar = Frame().GetToolBar();
  const wxPoint centre = ToolCentre(*toolBar, command);
  ASSERT_NE(centre, wxDefaultPosition) << "toolbar button " << command << " is not on the screen";
  PointAt(*toolBar, centre);
  const int tools = input_->tools;
  FakePointerButton(wxMOUSE_BTN_LEFT, true);
  FakePointerButton(wxMOUSE_BTN_LEFT, false);
  WaitUntil([&] { return input_->tools > tools && input_->lastTool == command; },
            "the toolbar button's command");
}

wxPoint GuiTest::ToolCentre(wxToolBar& toolBar, int command) {
  // GTK does not tell where a tool lies; look for its picture on the screen.
  const wxToolBarToolBase* tool = toolBar.FindById(command);
  if (!tool) return wxDefaultPosition;
  const wxImage picture = tool->GetNormalBitmap().ConvertToImage();
  const wxImage screen = ScreenImage(toolBar);
  const int w = picture.GetWidth(), h = picture.GetHeight();
  for (int y = 0; y + h <= screen.GetHeight(); ++y) {
    for (int x = 0; x + w <= screen.GetWidth(); ++x) {
      bool match = true;
      for (int py = 0; py < h && match; ++py) {
        for (int px = 0; px < w && match; ++px) {
          if (picture.IsTransparent(px, py)) continue;
          match = screen.GetRed(x + px, y + py) == picture.GetRed(px, py) &&
                  screen.GetGreen(x + px, y + py) == picture.GetGreen(px, py) &&
                  screen.GetBlue(x + px, y + py) == picture.GetBlue(px, py);
        }
      }
      if (match) return wxPoint(x + w / 2, y + h / 2);
    }
  }
  return wxDefaultPosition;
}

wxPoint GuiTest::OnScreen(wxWindow& window, const wxPoint& client) {
  return window.ClientToScreen(client);
}

void GuiTest::MouseMoveTo(wxWindow& window, const wxPoint& client) {
  const wxPoint target = OnScreen(window, client);
  // No motion message comes when the mouse is there already.
  if (wxGetMousePosition() == target) return;
  FakePointerMotion(target);
  WaitUntil([&] { return input_->lastMotion == target; }, "the mouse to arrive");
}

void GuiTest::MouseDown(wxWindow& window, const wxPoint& client, int button) {
  MouseMoveTo(window, client);
  const int messages = input_->buttonMessages;
  FakePointerButton(button, true);
  WaitUntil([&] { return input_->buttonMessages > messages; }, "the button to go down");
}

void GuiTest::MouseUp(int button) {
  const int messages = input_->buttonMessages;
  FakePointerButton(button, false);
  WaitUntil([&] { return input_->buttonMessages > messages; }, "the button to go up");
}

void GuiTest::DrawStroke(const wxPoint& start, const wxPoint& step, int moves) {
  MouseDown(TreeCanvas(), start);
  for (int i = 1; i <= moves; ++i) MouseMoveTo(TreeCanvas(), start + wxPoint(step.x * i, step.y * i));
  MouseUp();
}

void GuiTest::PointAt(wxWindow& window, const wxPoint& client) {
  FakePointerMotion(OnScreen(window, client));
  Settle();
}

void GuiTest::PressKey(wxWindow& window, int key, int modifiers) {
  PointAt(window, wxPoint(window.GetClientSize().x / 2, window.GetClientSize().y / 2));
  // Every key pressed goes up again: the key and each modifier.
  int keys = 1;
  for (int modifier : {wxMOD_CONTROL, wxMOD_SHIFT, wxMOD_ALT}) keys += (modifiers & modifier) ? 1 : 0;
  const int keyUps = input_->keyUps;
  simulator.Char(key, modifiers);
  WaitUntil([&] { return input_->keyUps >= keyUps + keys; }, "the key to be handled");
}

wxImage ScreenImage(wxWindow& window) {
  return ScreenImage(wxRect(window.ClientToScreen(wxPoint(0, 0)), window.GetClientSize()));
}

wxImage ScreenImage(const wxRect& rect) {
  // Straight from the X server, so that nothing in between keeps an old
  // picture.
  Display* display = wxGetX11Display();
  XSync(display, False);
  XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, rect.width,
                           rect.height, AllPlanes, ZPixmap);
  wxImage image(rect.width, rect.height, false);
  if (!shot) return image;
  unsigned char* rgb = image.GetData();
  for (int y = 0; y < rect.height; ++y) {
    for (int x = 0; x < rect.width; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      *rgb++ = static_cast<unsigned char>((pixel & shot->red_mask) >> 16);
      *rgb++ = static_cast<unsigned char>((pixel & shot->green_mask) >> 8);
      *rgb++ = static_cast<unsigned char>(pixel & shot->blue_mask);
    }
  }
  XDestroyImage(shot);
  return image;
}

EventOrder::EventOrder(CGLCanvas& treePane) : treePane_(treePane) {
  wxEvtHandler::AddFilter(this);
  treePane_.Surface().afterSwap = [this] {
    if (duringPaint) duringPaint();
    entries.push_back("paint");
  };
}

EventOrder::~EventOrder() {
  treePane_.Surface().afterSwap = nullptr;
  wxEvtHandler::RemoveFilter(this);
}

int EventOrder::FilterEvent(wxEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_MENU) {
    entries.push_back("command " + std::to_string(event.GetId()));
  } else if (type == wxEVT_MENU_OPEN) {
    entries.push_back("menu opened");
  } else if (type == wxEVT_MENU_CLOSE) {
    entries.push_back("menu closed");
  }
  return Event_Skip;
}

std::size_t EventOrder::Find(const std::string& entry, std::size_t from) const {
  const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(std::min(from, entries.size()));
  return static_cast<std::size_t>(std::find(begin, entries.end(), entry) - entries.begin());
}

void HoldPaintPastTicks() {
  const auto until = std::chrono::steady_clock::now() +
                     3 * std::chrono::milliseconds(CSceneWindows::kAutoRotatePeriodMs);
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Input made on the program's own connection to the X server: once the
// round trip of XSync is over, the server has made the events and they wait
// in the program's queue.
void QueueClick() {
  Display* display = wxGetX11Display();
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

void QueueKey(unsigned long keysym) {
  Display* display = wxGetX11Display();
  const KeyCode code = XKeysymToKeycode(display, keysym);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
}
