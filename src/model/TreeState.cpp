/*
 * Carries out TreeState's colour setters, its render-mode switch and the copying of the program's
 * switches from a running state, and compares two states field by field. Differences turns that
 * comparison into change flags, and the header builds operator== and SameTree on those flags.
 */
#include "model/TreeState.h"

#include <algorithm>

namespace {

constexpr float k300 = 0.0033333334f;  // 1/300: the bark's ambient is at most 0.85
constexpr float k255 = 0.003921569f;   // 1/255

// Alpha is always written as 1, so a setter never leaves a translucent colour behind.
void SetColour(TreeColours::Rgba& colour, float red, float green, float blue, float scale) {
  colour = {red * scale, green * scale, blue * scale, 1.0f};
}

// Exact comparison: the active flag, both ratios and every element of the rotation matrix must
// match bit for bit, so a record recomputed to a nearly equal value still counts as a change of
// the rule.
bool SameRecord(const HandleRecord& a, const HandleRecord& b) {
  return a.active == b.active && a.lengthRatio == b.lengthRatio && a.widthRatio == b.widthRatio &&
         std::equal(std::begin(a.rotation.m), std::end(a.rotation.m), std::begin(b.rotation.m));
}

}  // namespace

void TreeColours::SetBark(float red, float green, float blue) {
  // 255 * k300 is 0.85, so bark red 1.0 gives an ambient red of 0.85 and a diffuse red of 1.0.
  SetColour(barkAmbient, red, green, blue, 255 * k300);
  SetColour(barkDiffuse, red, green, blue, 1.0f);
}

void TreeColours::SetLeaf(float red, float green, float blue) {
  SetColour(leafAmbient, red, green, blue, 1.0f);
  SetColour(leafDiffuse, red, green, blue, 1.0f);
}

void TreeColours::SetBarkBytes(unsigned char red, unsigned char green, unsigned char blue) {
  // Byte 255 gives an ambient of 255/300 = 0.85 and a diffuse of 1.0, the same pair SetBark makes
  // from 1.0.
  SetColour(barkAmbient, red, green, blue, k300);
  SetColour(barkDiffuse, red, green, blue, k255);
}

void TreeColours::SetLeafBytes(unsigned char red, unsigned char green, unsigned char blue) {
  SetColour(leafAmbient, red, green, blue, k255);
  SetColour(leafDiffuse, red, green, blue, k255);
}

void TreeState::SetPolygonMode(bool polygon) {
  // Returning early keeps whatever trunk width the rule has when the mode does not really change.
  if (polygonMode == polygon) return;
  polygonMode = polygon;
  rule.trunkWidth = polygon ? kPolygonTrunkWidth : kTreeTrunkWidth;
}

void TreeState::KeepSwitchesOf(const TreeState& running) {
  visible = running.visible;
  motionDetail = running.motionDetail;
  smooth = running.smooth;
  wind = running.wind;
}

// Each kind is tested on its own, so one call can return several flags together. kStrokeGuide,
// kRotation and kShow are never set here.
Changes TreeState::Differences(const TreeState& other) const {
  Changes differences = 0;
  const auto differ = [&](bool same, Changes kind) {
    if (!same) differences |= kind;
  };
  // The tree's scale changes it as the rule does.
  differ(rule.trunkLength == other.rule.trunkLength && rule.trunkWidth == other.rule.trunkWidth &&
             std::equal(std::begin(rule.records), std::end(rule.records), std::begin(other.rule.records),
                        SameRecord) &&
             treeScale == other.treeScale,
         change::kRule);
  differ(stroke == other.stroke,
         change::kStroke);
  differ(lighting == other.lighting, change::kLighting);
  differ(polygonMode == other.polygonMode, change::kRenderMode);
  differ(variation == other.variation, change::kVariation);
  differ(colours == other.colours, change::kColours);
  differ(camera == other.camera, change::kCamera);
  differ(visible == other.visible, change::kVisible);
  differ(motionDetail == other.motionDetail, change::kMotionDetail);
  differ(smooth == other.smooth, change::kGeometry);
  differ(wind == other.wind, change::kWind);
  return differences;
}
