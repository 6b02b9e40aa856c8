/*
 * Lays two child panes side by side with a native sash between them. Every change of size, panes
 * or ideal width goes through LayoutPanes, which places both panes from BarPosition and repaints.
 * A left press on the bar captures the mouse, and motion while dragging sets a new ideal width.
 * The drag ends on release or on lost capture, which resets dragOffset_ to -1.
 */
#include "app/frame/StaticSplitter.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>

#include <algorithm>

CStaticSplitter::CStaticSplitter(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE) {
  Bind(wxEVT_SIZE, &CStaticSplitter::OnSize, this);
  Bind(wxEVT_PAINT, &CStaticSplitter::OnPaint, this);
  // The panes cover everything but the bar, so the splitter's own mouse
  // messages come from the bar (or, while dragging, from anywhere: the mouse
  // is captured).
  SetCursor(wxCursor(wxCURSOR_SIZEWE));
  for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION}) {
    Bind(type, &CStaticSplitter::OnMouse, this);
  }
  // Losing capture without a release, for example to another window, must still end the drag, or
  // later motion would move the bar.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragOffset_ = -1; });
}

void CStaticSplitter::SetPanes(wxWindow* left, wxWindow* right) {
  left_ = left;
  right_ = right;
  LayoutPanes();
}

void CStaticSplitter::SetIdealWidth(int width) {
  idealWidth_ = std::max(width, 0);
  LayoutPanes();
}

int CStaticSplitter::BarWidth() const {
  return wxRendererNative::Get().GetSplitterParams(this).widthSash;
}

int CStaticSplitter::BarPosition() const {
  // BarPosition clamps the ideal width to the room. With a client width of 500, a 6-pixel sash and
  // an ideal width of 600, the room is 494, the bar stands at 494, and the right pane gets 0
  // width.
  const int room = std::max(GetClientSize().x - BarWidth(), 0);
  return std::min(idealWidth_, room);
}

void CStaticSplitter::LayoutPanes() {
  const wxSize size = GetClientSize();
  const int bar = BarPosition();
  const int rightStart = bar + BarWidth();
  if (left_) left_->SetSize(0, 0, bar, size.y);
  // The max keeps the right pane's width from going negative when the window is narrower than the
  // sash.
  if (right_) right_->SetSize(rightStart, 0, std::max(size.x - rightStart, 0), size.y);
  Refresh(false);
}

void CStaticSplitter::OnSize(wxSizeEvent&) { LayoutPanes(); }

void CStaticSplitter::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  wxRendererNative::Get().DrawSplitterSash(this, dc, GetClientSize(), BarPosition(), wxVERTICAL);
}

void CStaticSplitter::OnMouse(wxMouseEvent& event) {
  const int x = event.GetX();
  if (event.LeftDown()) {
    // Keeping where in the bar the press landed stops the bar from jumping. Pressing 3 pixels into
    // a bar at 200 and then moving to x=250 sets the ideal width to 247.
    dragOffset_ = std::clamp(x - BarPosition(), 0, BarWidth());
    if (!HasCapture()) CaptureMouse();
  } else if (event.Dragging() && dragOffset_ >= 0) {
    const int room = std::max(GetClientSize().x - BarWidth(), 0);
    // Clamping to the room stores an ideal width that the current window can show; LayoutPanes
    // runs through SetIdealWidth.
    SetIdealWidth(std::clamp(x - dragOffset_, 0, room));
  } else if (event.LeftUp() && dragOffset_ >= 0) {
    dragOffset_ = -1;
    if (HasCapture()) ReleaseMouse();
  }
}
