#include "app/frame/Views.h"

#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "Resources.h"

#include "app/document/DendrixDoc.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "app/shell/Translation.h"
#include "controller/ControllerInput.h"
#include "controller/ControllerScene.h"
#include "gl/SceneWindows.h"
#include "tree/TreePane.h"
#include "tree/TreeRenderer.h"
#include "tree/ViewerInput.h"

namespace {

// Hands one mouse message of a pane to the pane's input object; what a left
// press to its release does to the tree is one gesture of the document, one
// step of its undo history.
void ForwardMouse(CPaneInput& input, const ClientPoint& point, wxEventType type) {
  if (type == wxEVT_LEFT_DOWN) {
    TheDocument().BeginGesture();
    input.LeftButtonDown(point);
  } else if (type == wxEVT_LEFT_UP) {
    input.LeftButtonUp(point);
    TheDocument().EndGesture();
  } else if (type == wxEVT_RIGHT_DOWN) {
    input.RightButtonDown(point);
  } else if (type == wxEVT_RIGHT_UP) {
    input.RightButtonUp(point);
  } else if (type == wxEVT_MIDDLE_DOWN) {
    input.MiddleButtonDown(point);
  } else if (type == wxEVT_MIDDLE_UP) {
    input.MiddleButtonUp(point);
  } else if (type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DCLICK ||
             type == wxEVT_MIDDLE_DCLICK) {
    input.DoubleClick(point);
  } else if (type == wxEVT_MOTION) {
    input.MouseMove(point);
  }
}

ClientPoint PointOf(const CGLCanvas& canvas, const wxMouseEvent& event) {
  const wxPoint pixel = canvas.PixelPosition(event);
  return ClientPoint{pixel.x, pixel.y};
}

}  // namespace

// ---- CPaneView ----

void CPaneView::CreatePane(wxWindow* parent, const wxSize& size, CGLWindow& paneWindow) {
  paneWindow_ = &paneWindow;
  canvas_ = new CGLCanvas(parent, *this, size);
  // A parent already on screen gives the canvas its native window at once.
  if (canvas_->GetXWindow() != 0) BindPane();
}

CPaneView::~CPaneView() {
  if (!canvas_) return;
  canvas_->DetachView();
  canvas_->Surface().ReleaseMouse();
  if (IsBound()) paneWindow_->Destroy();
  // The canvas may be handling the message that closes the frame; it goes
  // when that is done.
  canvas_->Hide();
  wxTheApp->ScheduleForDestruction(canvas_);
}

bool CPaneView::IsBound() const {
  return canvas_ && paneWindow_->window == &canvas_->Surface();
}

void CPaneView::BindPane() {
  if (!canvas_ || paneWindow_->window) return;
  paneWindow_->Create(&canvas_->Surface());  // a pane that cannot draw stays blank
  PaneResized();
}

void CPaneView::ReleasePane() {
  if (!IsBound()) return;
  canvas_->Surface().ReleaseMouse();
  paneWindow_->Destroy();
}

void CPaneView::PaneResized() {
  if (!IsBound()) return;
  int width = 0, height = 0;
  canvas_->Surface().GetClientSize(width, height);
  paneWindow_->Resize(width, height);
  AfterResize();
}

// ---- CControllerView ----

wxIMPLEMENT_DYNAMIC_CLASS(CControllerView, wxView);

bool CControllerView::Create(wxDocument* doc, wxWindow* parent, const wxSize& size) {
  SetDocument(doc);
  if (!OnCreate(doc, 0)) return false;
  CreatePane(parent, size, GetSceneWindows()->controllerWindow);
  return true;
}

void CControllerView::AfterResize() { ControllerPaneResized(); }

void CControllerView::PaintPane() {
  if (PaneWindow() && PaneWindow()->window) PaintControllerPane();
}

void CControllerView::PaneMouse(const wxMouseEvent& event) {
  const ClientPoint point = PointOf(*Canvas(), event);
  ForwardMouse(*GetControllerInput(), point, event.GetEventType());
  if (event.GetEventType() == wxEVT_MOTION && !event.ButtonIsDown(wxMOUSE_BTN_ANY)) ShowHint(point);
}

wxString HandleHint(int pickId, int part) {
  if (part < 1 || part >= static_cast<int>(std::size(res::kPartHints))) return wxString();
  const wxString handle = pickId == kAxisPickId
                              ? Tr(res::kAxisName)
                              : wxString::Format(Tr(res::kSideBranchName), pickId);
  const bool axisTip = pickId == kAxisPickId && part == static_cast<int>(HandlePart::Tip);
  return handle + ", " + Tr(axisTip ? res::kAxisTipHint : res::kPartHints[part]);
}

void CControllerView::ShowHint(const ClientPoint& point) {
  auto* frame = wxDynamicCast(wxGetTopLevelParent(Canvas()), wxFrame);
  if (!frame) return;
  const std::optional<HandlePick> pick = PickHandle(point);
  const wxString hint = pick ? HandleHint(pick->pickId, pick->part) : wxString();
  // Leaving a handle point gives the status bar back its idle message.
  if (hint.empty() && !hinting_) return;
  hinting_ = !hint.empty();
  frame->SetStatusText(hinting_ ? hint : Tr(res::IDS_IDLE_MESSAGE));
}

// ---- CDendrixView ----

wxIMPLEMENT_DYNAMIC_CLASS(CDendrixView, wxView);

bool CDendrixView::OnCreate(wxDocument* doc, long flags) {
  if (!CPaneView::OnCreate(doc, flags)) return false;
  GetTreeRenderer()->motion.following = true;
  auto* frame = new CMainFrame(doc->GetDocumentManager());
  SetFrame(frame);
  frame->CreateClient(doc, *this);
  Activate(true);
  return true;
}

void CDendrixView::OnChangeFilename() {
  wxWindow* frame = GetFrame();
  wxDocument* doc = GetDocument();
  // Unsaved changes are marked by a star in front of the name.
  if (frame && doc) {
    frame->SetLabel((doc->IsModified() ? "*" : "") + doc->GetUserReadableName() + " - " + WindowTitle());
  }
}

void CDendrixView::PaintPane() {
  if (GetDocument()) CTreePaneView::PaintPane();
}

// ---- CTreePaneView ----

CTreePaneView::CTreePaneView() { Bind(wxEVT_TIMER, &CTreePaneView::OnStillTimer, this); }

void CTreePaneView::PaintPane() {
  if (!IsBound() || PaintHeld(*PaneWindow())) return;
  PaintTreePane();
  AwaitStillPicture();
}

void CTreePaneView::AwaitStillPicture() {
  const CTreeMotion& motion = GetTreeRenderer()->motion;
  const std::optional<CTreeMotion::Clock::time_point> due = motion.StillPictureDue();
  if (!due) {
    stillTimer_.Stop();
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - motion.clock());
  stillTimer_.StartOnce(std::max(1, static_cast<int>(wait.count())));
}

void CTreePaneView::OnStillTimer(wxTimerEvent&) {
  const CTreeMotion& motion = GetTreeRenderer()->motion;
  const std::optional<CTreeMotion::Clock::time_point> due = motion.StillPictureDue();
  if (!due || !IsBound()) return;  // shown meanwhile, or drawn elsewhere now
  if (*due > motion.clock()) {
    AwaitStillPicture();  // the tree moved again meanwhile
    return;
  }
  // After the user's events, as the work between them goes.
  RepaintWhenIdle(*PaneWindow());
  wxWakeUpIdle();
}

void CTreePaneView::PaneMouse(const wxMouseEvent& event) {
  if (IsBound()) ForwardMouse(*GetViewerInput(), PointOf(*Canvas(), event), event.GetEventType());
}
