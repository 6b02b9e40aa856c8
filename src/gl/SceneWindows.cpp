/*
 * Frees both windows' read-back buffers, and repaints the tree pane.
 */
#include "gl/SceneWindows.h"

CSceneWindows::~CSceneWindows() {
  controllerWindow.FreeReadbackBuffers();
  treeWindow.FreeReadbackBuffers();
}

void RepaintTreePane() { RepaintPane(GetSceneWindows()->treeWindow); }
