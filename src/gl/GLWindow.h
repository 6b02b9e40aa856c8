#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "geometry/Vec3.h"
#include "gl/GLSurface.h"
#include "model/Camera.h"

// A mouse position in client pixels: x to the right, y downwards from the
// top-left corner, as the mouse messages give it.
struct ClientPoint {
  int x = 0;
  int y = 0;
};

// One colour cell as glReadPixels(GL_RGBA, GL_UNSIGNED_BYTE) stores it.
struct RgbaCell {
  std::uint8_t r, g, b, a;
  bool operator==(const RgbaCell&) const = default;
};

// A read-back image of 4-byte cells, row 0 at the bottom of the window (the
// order OpenGL returns pixels in): cell (x, y) is data[x + y * width].
// Empty is width = height = -1 and no data.
template <typename Cell>
struct PixelBuffer {
  static_assert(sizeof(Cell) == 4, "read-back cells are 4 bytes");

  int width = -1;
  int height = -1;
  std::unique_ptr<Cell[]> data;

  // The address of cell (x, y), or null outside the image or when empty.
  Cell* At(int x, int y) const {
    if (!data || x < 0 || y < 0 || x >= width || y >= height) return nullptr;
    return &data[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * width];
  }
  bool HasSize(int w, int h) const { return data && width == w && height == h; }
  // Replaces the cells by w x h new ones of undefined content; the buffer is
  // left empty when the size is not positive or the memory is not there.
  void Allocate(int w, int h);
  void Free() {
    data.reset();
    width = height = -1;
  }
};

// The kinds of drag held in CGLWindow::dragMode.
enum DragMode { kDragTrackball = 0, kDragPan = 1, kDragScale = 2, kDragDolly = 3, kDragOrbit = 4 };

// The rendering window of one pane: binds an OpenGL context on a GLSurface,
// draws scenes through BeginScene / EndScene, reads picking passes back into
// memory, and holds the camera it shows and its mouse drags. The controller
// pane's camera is its own; the tree pane's is the document's, which the
// pane follows (ShowCamera).
//
// Protocol: MakeCurrent, BeginScene, the pane's drawing, EndScene. A picking
// pass is the same protocol preceded by PreparePickPass; its EndScene reads
// depth and colour back instead of swapping.
class CGLWindow {
 public:
  CGLWindow() = default;
  CGLWindow(const CGLWindow&) = delete;
  CGLWindow& operator=(const CGLWindow&) = delete;

  // Attaches to surface: pixel format, context, make current, InitGL. The
  // context stays current. False at the first step that fails.
  virtual bool Create(GLSurface* surface);
  // Makes the context current, clears the buffers and loads the camera.
  virtual void BeginScene();
  // Presents the scene, or reads a picking pass back; then releases the
  // context and returns whether that succeeded.
  virtual bool EndScene();
  // Releases and deletes the context and detaches from the surface; the
  // object draws nothing afterwards.
  virtual void Destroy();
  // New client size in pixels; a size below 1 in either direction changes
  // nothing.
  virtual void Resize(int width, int height);
  // One mouse move of an orbit (dragMode 4) or dolly (dragMode 3) drag of
  // camera. False, with nothing changed, when no drag runs or the surface
  // lost the mouse capture.
  virtual bool DragEye(const ClientPoint& point);
  virtual void EndDrag();
  // Model-matrix drags: trackball (mode 0), pan (1) and scale (2).
  virtual void BeginDrag(const ClientPoint& point);
  virtual void BeginPan(const ClientPoint& point);
  virtual void BeginScale(const ClientPoint& point);
  // One move of a model-matrix drag; pivot (or null) is the trackball's
  // centre of rotation.
  virtual bool DragModel(const ClientPoint& point, const Vec3* pivot);
  // EndDrag without touching the context.
  virtual void ReleaseDrag();
  virtual bool MakeCurrent();
  // Writes the client area to path as an uncompressed 24-bit BMP.
  virtual bool SaveBitmap(const std::string& path);
  virtual bool InitGL();
  // Fixed-function state and the default camera.
  virtual void InitGLState();
  virtual bool SetupPixelFormat();

  // Sizes both read-back buffers to the client area (keeping buffers that
  // already fit) and arms the next scene as a picking pass.
  void PreparePickPass();
  // Copies cell (x, y) of the read-back buffers, row 0 at the bottom. The
  // colour word is red + 256 green + 65536 blue + 16777216 alpha. False, with
  // nothing written, outside the depth buffer.
  bool ReadPickSample(int x, int y, float* depth, std::uint32_t* colour) const;
  // The world point at client point (y downwards) and window depth.
  void UnprojectPoint(const ClientPoint& point, double depth, Vec3& result);
  // The ray from the eye through window point (x, y), y measured from the
  // bottom; direction reaches the far plane and is not normalised.
  void PickRay(int x, int y, Vec3& origin, Vec3& direction);
  void FreeReadbackBuffers();
  // Shows lastFrame again, without drawing the scene; false, with nothing
  // shown, when no frame of the pane's size is kept.
  bool ShowLastFrame();
  // Shows shown from now on: it becomes camera and is loaded into the
  // modelview matrix; releases the context.
  void ShowCamera(const Camera& shown);
  // Turns the eye about its centre (Camera::Turned).
  void RotateEye(double alpha, double beta) { camera = camera.Turned(alpha, beta); }
  // camera with its eye moved along its line of sight, forward or back,
  // keeping its direction, center and up, to where the sphere round centre
  // of the given radius just fits the pane's view: within the field of view
  // up and down and, at the pane's aspect, across, and beyond the near
  // plane. The eye comes no nearer center than a dolly lets it (1.0);
  // farther back the sphere still fits. None when the pane has no size or
  // the camera or the sphere cannot be taken.
  std::optional<Camera> FramedCamera(const Vec3& centre, double radius) const;

  GLSurface* window = nullptr;
  bool inScene = false;
  float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool dragging = false;
  int dragMode = kDragTrackball;
  Camera camera;
  // The window shows the current document's camera (the tree pane): each
  // scene takes it from the document first.
  bool followsDocument = false;
  int lastMouseX = 0;
  int lastMouseY = 0;
  PixelBuffer<float> depthBuffer;
  PixelBuffer<RgbaCell> colorBuffer;
  bool pickPass = false;
  // Something the pane shows has changed and no paint has shown it yet
  // (RepaintWhenIdle); the pane's next paint settles it.
  bool repaintOwed = false;
  // How many CPaintHolds hold the pane's paints.
  int paintHolds = 0;
  // A frame that took at least this long to draw is kept (lastFrame), for
  // the paints asked for while paints are held (PaintHeld): beside a slow
  // frame the copy costs little, and it spares drawing the frame again. A
  // faster frame is not kept (it is simply drawn again after the hold), nor
  // any without this.
  std::optional<std::chrono::steady_clock::duration> keepFramesFrom;
  PixelBuffer<RgbaCell> lastFrame;
  // How long the last frame shown took to draw.
  std::chrono::steady_clock::duration lastFrameTime{};

 private:
  void ClientSize(int& width, int& height) const;
  void FitReadbackBuffers(int width, int height);
  // Reads the frame about to be shown into lastFrame, if it was slow enough
  // to keep (keepFramesFrom); otherwise lets the last one go.
  void KeepLastFrame();
  void LoadCamera() const;
  // The camera into the modelview matrix, in the pane's own context, which
  // is released afterwards.
  void LoadCameraAndRelease();

  std::chrono::steady_clock::time_point sceneStart_;
};

// Repaints a pane synchronously, when it has a window: its paint has run
// when this returns. While the pane's paints are held, the repaint is owed
// instead.
void RepaintPane(CGLWindow& pane);

// Owes the pane a repaint, made once when the program is next idle
// (RepaintIfOwed): a batch of changes, such as the steps of a drag that come
// faster than a frame, costs one frame.
void RepaintWhenIdle(CGLWindow& pane);
// Repaints the pane when a repaint is owed; whether it did.
bool RepaintIfOwed(CGLWindow& pane);

// Holds the pane's paints while the object lives: the program works on the
// user's behalf meanwhile (an export) and shows that in windows of its own,
// which a frame of a heavy tree, seconds long, would keep from being drawn.
// A paint that the window system asks for meanwhile (where a closing dialog
// uncovers the pane) puts the pane's last frame back instead (PaintHeld).
// Holds nest.
class CPaintHold {
 public:
  explicit CPaintHold(CGLWindow& pane);
  ~CPaintHold();
  CPaintHold(const CPaintHold&) = delete;
  CPaintHold& operator=(const CPaintHold&) = delete;

 private:
  CGLWindow& pane_;
};
// Whether the pane's paints are held. If they are, the paint asked for now
// shows the pane's last frame again when it keeps one of its size, and is
// owed otherwise (RepaintWhenIdle: made once the program is idle after the
// hold). A change made before or during the hold is owed anyway.
bool PaintHeld(CGLWindow& pane);
