#include "app/frame/ShowWindow.h"

#include <utility>

#include "app/frame/GLCanvas.h"
#include "app/frame/Screens.h"
#include "app/document/DendrixDoc.h"
#include "gl/SceneWindows.h"
#include "model/TreeDocument.h"

CShowWindow::CShowWindow(const wxRect& screen, std::function<void()> close)
    : wxFrame(nullptr, wxID_ANY, WindowTitle(), screen.GetPosition(), screen.GetSize(), wxBORDER_NONE),
      close_(std::move(close)),
      view_(std::make_unique<View>()) {
  SetBackgroundColour(*wxBLACK);
  view_->CreatePane(this, screen.GetSize(), GetSceneWindows()->treeWindow);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
      close_();
    } else if (event.GetKeyCode() == WXK_SPACE) {
      if (CViewHost* host = TheDocument().ViewHost()) host->SetRotating(!host->Rotating());
    } else {
      event.Skip();
    }
  });
  Cover(screen);
  Show();
  Canvas()->SetFocus();
}

void CShowWindow::Cover(const wxRect& screen) {
  // The window manager's full-screen state, where there is one, on the
  // screen the window stands on; without one, the window without chrome
  // covers the screen itself.
  if (IsFullScreen()) ShowFullScreen(false);
  SetSize(screen);
  if (WindowManagerMakesFullScreen()) ShowFullScreen(true);
}

void CShowWindow::ReleasePane() { view_.reset(); }
