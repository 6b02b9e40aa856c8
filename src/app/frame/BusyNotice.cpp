#include "app/frame/BusyNotice.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <chrono>

#include "app/frame/MainFrame.h"
#include "app/frame/StaticSplitter.h"
#include "gl/SceneWindows.h"

namespace {

// Beyond this the work goes on whether or not the notice has been drawn: a
// window system that never draws it must not hold the user's work back.
constexpr std::chrono::milliseconds kDrawnWithin(1000);
// How often the wait looks whether the notice has been drawn.
constexpr unsigned long kLookEveryMs = 2;
constexpr int kMargin = 20;

}  // namespace

// A borderless window over its parent with the message, drawn on a panel
// that tells when it has been drawn.
class CBusyNotice::Window : public wxFrame {
 public:
  Window(wxWindow* parent, const wxString& message)
      : wxFrame(parent, wxID_ANY, message, wxDefaultPosition, wxDefaultSize,
                wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT | wxBORDER_SIMPLE) {
    auto* panel = new wxPanel(this);
    SetClientSize(panel->GetTextExtent(message) + wxSize(2 * kMargin, 2 * kMargin));
    panel->Bind(wxEVT_PAINT, [this, panel, message](wxPaintEvent&) {
      wxPaintDC dc(panel);
      dc.SetFont(panel->GetFont());
      dc.SetTextForeground(panel->GetForegroundColour());
      dc.DrawText(message, kMargin, kMargin);
      drawn = true;
    });
    CentreOverRuleEditor(*this, parent);
  }

  bool drawn = false;
};

CBusyNotice::CBusyNotice(wxWindow* parent, const wxString& message)
    : hold_(GetSceneWindows()->treeWindow), window_(new Window(parent, message)) {
  window_->Show();
  // Only the window system's drawing and sizing are let through meanwhile,
  // not the user's input.
  const auto until = std::chrono::steady_clock::now() + kDrawnWithin;
  while (!window_->drawn && std::chrono::steady_clock::now() < until) {
    YieldToWindowSystem();
    if (!window_->drawn) wxMilliSleep(kLookEveryMs);
  }
  window_->Update();  // sends what was drawn to the screen now
}

CBusyNotice::~CBusyNotice() {
  window_->Hide();
  window_->Destroy();
}

void YieldToWindowSystem() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop) return;
  loop->YieldFor(wxEVT_CATEGORY_UI);
  wxWakeUpIdle();
}

void CentreOverRuleEditor(wxWindow& window, wxWindow* parent) {
  const auto* frame = dynamic_cast<CMainFrame*>(parent);
  const wxWindow* pane = frame && frame->Splitter() ? frame->Splitter()->LeftPane() : nullptr;
  if (!pane) {
    window.CentreOnParent();
    return;
  }
  const wxRect area = pane->GetScreenRect();
  window.Move(area.GetPosition() + (area.GetSize() - window.GetSize()) / 2);
}
