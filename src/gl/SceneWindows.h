#pragma once

#include "gl/GLWindow.h"
#include "gl/TimerOwner.h"
#include "model/Singletons.h"

// The rendering windows of the two panes and the owner of the tree pane's
// auto-rotation timer. The tree pane shows the document's camera.
class CSceneWindows {
 public:
  // Timer 1 of timerWindow turns the tree pane's eye by kAutoRotateStep
  // every kAutoRotatePeriodMs.
  static constexpr int kAutoRotateTimerId = 1;
  static constexpr int kAutoRotatePeriodMs = 30;
  static constexpr double kAutoRotateStep = 0.015;

  // The tree pane keeps a frame that took this long (a heavy tree's takes
  // seconds): a held paint puts it back instead (PaintHeld).
  static constexpr std::chrono::milliseconds kTreeFramesKeptFrom{50};

  CSceneWindows() {
    treeWindow.keepFramesFrom = kTreeFramesKeptFrom;
    treeWindow.followsDocument = true;
  }
  CSceneWindows(const CSceneWindows&) = delete;
  CSceneWindows& operator=(const CSceneWindows&) = delete;
  // Frees the read-back buffers; the contexts were released by Destroy when
  // the views went away.
  ~CSceneWindows();

  CGLWindow treeWindow;
  CGLWindow controllerWindow;
  TimerOwner* timerWindow = nullptr;
};

// The process-wide windows, created on first use.
using ProcessWideSceneWindows = ProcessWide<CSceneWindows, Singleton::kSceneWindows>;
inline CSceneWindows* GetSceneWindows() { return ProcessWideSceneWindows::Get(); }

// Repaints the tree pane now, when its window exists (a Repaint of
// RepaintBatch.h).
void RepaintTreePane();
