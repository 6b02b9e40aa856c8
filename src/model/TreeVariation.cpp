/*
 * Checks and sets the three variation amounts by name, and derives each side branch's random
 * numbers from a key made by hashing the seed and the branch's path. VaryBranch and PrunedBranch
 * read a branch's numbers at fixed indices (Draw), so each number keeps its use whichever amounts
 * are on.
 */
#include "model/TreeVariation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kChildStep = 0xD1B54A32D192ED03ull;

// The numbers of a branch by their use.
enum Draw : unsigned { kPrune, kAngle, kAxisY, kAzimuth, kLength };

std::string NumberText(double value) {
  char text[32];
  // The pointer to_chars returns marks the end of the shortest text that reads back as value, so
  // no terminator is needed.
  return std::string(text, std::to_chars(std::begin(text), std::end(text), value).ptr);
}

}  // namespace

const VariationAmountInfo& InfoOf(VariationAmount amount) {
  return kVariationAmounts[static_cast<int>(amount)];
}

double& AmountOf(TreeVariation& variation, VariationAmount amount) {
  switch (amount) {
    case VariationAmount::kAngle: return variation.angle;
    case VariationAmount::kLength: return variation.length;
    case VariationAmount::kPrune: break;
  }
  // kPrune, and any value outside the three, falls through to prune.
  return variation.prune;
}

bool SetVariationAmount(TreeVariation& variation, VariationAmount amount, double value,
                        std::string& error) {
  const double max = InfoOf(amount).max;
  // Written as a negated test so that NaN fails too.
  if (!(value >= 0.0 && value <= max)) {
    error = "must lie in 0 to " + NumberText(max) + ", not " +
            (std::isfinite(value) ? NumberText(value) : std::string("a number without a value"));
    return false;
  }
  AmountOf(variation, amount) = value;
  return true;
}

namespace branch_random {

std::uint64_t Mix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t Child(std::uint64_t key, unsigned index) {
  // The +1 keeps child 0 from hashing the parent's key unchanged.
  return Mix(key + (std::uint64_t{index} + 1) * kChildStep);
}

std::uint64_t TreeKey(std::uint32_t seed) { return Mix(seed); }

std::uint64_t FirstLevelKey(std::uint32_t seed, int node, int handle) {
  return Child(Child(TreeKey(seed), static_cast<unsigned>(node)), static_cast<unsigned>(handle));
}

double Uniform(std::uint64_t key, unsigned index) {
  const std::uint64_t state = key + (std::uint64_t{index} + 1) * kGolden;
  // The top 53 bits, scaled by 2^-53, land in [0, 1); all ones gives 2^53−1 over 2^53, just below
  // 1.
  return static_cast<double>(Mix(state) >> 11) * 0x1.0p-53;
}

}  // namespace branch_random

BranchChange VaryBranch(const TreeVariation& variation, std::uint64_t key) {
  using branch_random::Uniform;
  BranchChange change;
  if (variation.angle > 0.0) {
    const double angle = Uniform(key, kAngle) * variation.angle * std::numbers::pi / 180.0;
    const double y = 2.0 * Uniform(key, kAxisY) - 1.0;
    const double azimuth = 2.0 * std::numbers::pi * Uniform(key, kAzimuth);
    const double r = std::sqrt(std::max(0.0, 1.0 - y * y));
    const Vec3 axis(r * std::cos(azimuth), y, r * std::sin(azimuth));
    // With angle 45 and u1 = 0.5 the turn is 22.5 degrees; u1 = 0 gives angle 0, which counts as
    // no turn.
    change.turned = change.turn.SetAxisRotation(axis, std::cos(angle), std::sin(angle)) && angle != 0.0;
  }
  if (variation.length > 0.0) {
    // With length 0.5 and u4 = 0.75 the factor is 1.25; factors span [0.5, 1.5).
    change.lengthFactor = 1.0 + variation.length * (2.0 * Uniform(key, kLength) - 1.0);
  }
  return change;
}

bool PrunedBranch(const TreeVariation& variation, std::uint64_t key) {
  // The strict < means prune 0.2 drops a branch only when u0 falls below 0.2.
  return variation.prune > 0.0 && branch_random::Uniform(key, kPrune) < variation.prune;
}
