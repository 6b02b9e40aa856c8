/*
 * Times how much of a moving tree a frame can draw. Moving stamps the time of each new motion
 * revision. Shown stores each paint's drawing time and each form's generating time per triangle in
 * rings of three. Level compares the medians of those rings with the frame budget to pick a level.
 * StillPictureDue gives the time the whole tree is owed again. The pane calls Moving at a paint's
 * start and Shown after it presents.
 */
#include "tree/TreeMotion.h"

#include <algorithm>

namespace {

double Seconds(CTreeMotion::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void CTreeMotion::Samples::Add(double secondsPerTriangle) {
  values_[next_] = secondsPerTriangle;
  // The ring wraps, so a fourth sample overwrites the oldest.
  next_ = (next_ + 1) % values_.size();
  count_ = std::min(count_ + 1, values_.size());
}

std::optional<double> CTreeMotion::Samples::Median() const {
  const double a = values_[0], b = values_[1], c = values_[2];
  switch (count_) {
    case 0: return std::nullopt;
    case 1: return a;
    case 2: return std::max(a, b);  // of two, the one that chooses the lighter level
    // Median of three, whatever their order: for a=3, b=1, c=2, min(a,b)=1 and
    // min(max(a,b),c)=min(3,2)=2, giving max(1,2)=2.
    default: return std::max(std::min(a, b), std::min(std::max(a, b), c));
  }
}

bool CTreeMotion::Moving(std::uint64_t motionRevision) {
  const Clock::time_point now = clock();
  // The first paint sees the tree as it was made: no change.
  if (seen_ != 0 && motionRevision != seen_) changed_ = now;
  seen_ = motionRevision;
  // True only while following and within kStillAfter of the last change.
  return following && changed_ && now - *changed_ < kStillAfter;
}

int CTreeMotion::Level(const std::function<LevelCost(int)>& cost, int levels) const {
  const std::optional<double> drawing = drawing_.Median();
  if (!drawing) return 0;
  // The last level is never tested; it is the fallback when none before it fits.
  for (int level = 0; level + 1 < levels; ++level) {
    const LevelCost c = cost(level);
    double perTriangle = *drawing;
    if (c.generated) perTriangle += generating_[static_cast<std::size_t>(*c.generated)].Median().value_or(0.0);
    // For example, 1e-7 s per triangle × 400000 triangles = 0.04 s, which fits the 0.05 s budget.
    if (perTriangle * static_cast<double>(c.triangles) <= Seconds(kFrameBudget) || c.triangles < kFewTriangles) {
      return level;
    }
  }
  // With levels at 0 or below this still gives level 0.
  return std::max(levels - 1, 0);
}

void CTreeMotion::Shown(const DrawnFrame& frame, Clock::duration took) {
  showedMotionPicture_ = frame.motionPicture;
  // A frame with no triangles gives no sample, which avoids dividing by zero, but the picture flag
  // is still kept.
  if (frame.triangles == 0) return;
  const auto triangles = static_cast<double>(frame.triangles);
  if (frame.generated) {
    generating_[static_cast<std::size_t>(*frame.generated)].Add(Seconds(frame.generation) / triangles);
  }
  // Generation is taken out of the paint's time; if it exceeds took, the sample is clamped to 0.
  drawing_.Add(std::max(0.0, Seconds(took - frame.generation)) / triangles);
}

std::optional<CTreeMotion::Clock::time_point> CTreeMotion::StillPictureDue() const {
  if (!showedMotionPicture_ || !changed_) return std::nullopt;
  return *changed_ + kStillAfter;
}
