#include "gl/SceneWindows.h"

#include "model/Singletons.h"

namespace {

CSceneWindows* g_sceneWindows = nullptr;

}  // namespace

CSceneWindows::~CSceneWindows() {
  controllerWindow.FreeReadbackBuffers();
  treeWindow.FreeReadbackBuffers();
}

CSceneWindows* GetSceneWindows() {
  if (!g_sceneWindows) {
    g_sceneWindows = new CSceneWindows();
    RegisterSingleton(Singleton::kSceneWindows, DeleteSceneWindows);
  }
  return g_sceneWindows;
}

void DeleteSceneWindows() {
  delete g_sceneWindows;
  g_sceneWindows = nullptr;
}

void RepaintTreePane() { RepaintPane(GetSceneWindows()->treeWindow); }
