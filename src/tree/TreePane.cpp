#include "tree/TreePane.h"

#include "gl/SceneWindows.h"
#include "model/BranchModel.h"
#include "tree/TreeRenderer.h"

namespace {

constexpr float k300 = 0.0033333334f;  // 1/300: the bark's ambient is at most 0.85
constexpr float k255 = 0.003921569f;   // 1/255

void SetColour(float (&colour)[4], unsigned char red, unsigned char green, unsigned char blue,
               float scale) {
  colour[0] = red * scale;
  colour[1] = green * scale;
  colour[2] = blue * scale;
  colour[3] = 1.0f;
}

}  // namespace

bool PaintTreePane(const std::function<void()>& beforePresent) {
  CGLWindow& window = GetSceneWindows()->treeWindow;
  window.MakeCurrent();
  window.BeginScene();
  GetTreeRenderer()->Draw();
  if (beforePresent) beforePresent();
  return window.EndScene();
}

void SetPolygonMode(bool polygonMode) {
  CTreeRenderer& renderer = *GetTreeRenderer();
  if (renderer.polygonMode == polygonMode) return;
  renderer.polygonMode = polygonMode;
  GetBranchModel()->trunkWidth = polygonMode ? kPolygonTrunkWidth : kTreeTrunkWidth;
}

void SetBarkColour(unsigned char red, unsigned char green, unsigned char blue) {
  SetColour(CTreeRenderer::barkAmbient, red, green, blue, k300);
  SetColour(CTreeRenderer::barkDiffuse, red, green, blue, k255);
}

void SetLeafColour(unsigned char red, unsigned char green, unsigned char blue) {
  SetColour(CTreeRenderer::leafAmbient, red, green, blue, k255);
  SetColour(CTreeRenderer::leafDiffuse, red, green, blue, k255);
}
