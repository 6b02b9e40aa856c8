#pragma once

#include <cstdint>
#include <string>

#include "geometry/Matrix4.h"

// Natural variation of a tree: every side branch turned a little further,
// its segment a little longer or shorter, and some side branches below the
// first level left out, all from a seed. With all three amounts 0 (the
// default) the tree is exactly the one the rule gives.
//
// The random numbers of a side branch come from the seed and the branch's
// own path in the tree, never from the order in which branches are made, so
// the same description gives the same tree on every machine and build and
// on any number of threads, and changing one handle or extending the stroke
// leaves the variation of every other branch as it was. The hash and the
// generator are our own (SplitMix64), not the standard library's
// distributions, which differ between implementations:
//
//   Mix(z)           z ^= z >> 30; z *= 0xBF58476D1CE4E5B9; z ^= z >> 27;
//                    z *= 0x94D049BB133111EB; z ^= z >> 31   (64-bit, wrapping)
//   Child(key, i)    Mix(key + (i + 1) * 0xD1B54A32D192ED03)
//   the tree's key   Mix(seed)
//   a first-level side branch of handle k at stroke node i (1 to n - 1):
//                    Child(Child(tree's key, i), k)
//   the side branch of handle j on a side branch with key K:  Child(K, j)
//
// A branch's numbers u0, u1, ... in [0, 1) are the SplitMix64 generator
// started at its key: state += 0x9E3779B97F4A7C15, u = (Mix(state) >> 11)
// / 2^53. They are used the same way whatever the amounts are:
//   u0  the branch is left out when u0 < prune (below the first level only);
//   u1  the extra turn's angle, u1 × angle;
//   u2, u3  the turn's axis, uniform on the sphere: y = 2 u2 − 1,
//           azimuth 2π u3, in the branch's own frame;
//   u4  the segment's length factor, 1 + length × (2 u4 − 1).
// The children of a branch take their lengths from the length the rule
// gives it, not from the varied one, so lengths do not drift down a branch.
struct TreeVariation {
  static constexpr double kMaxAngle = 45.0;  // degrees
  static constexpr double kMaxLength = 0.5;
  static constexpr double kMaxPrune = 0.5;
  static constexpr std::uint32_t kDefaultSeed = 1;

  double angle = 0.0;   // degrees, 0 to kMaxAngle
  double length = 0.0;  // 0 to kMaxLength
  double prune = 0.0;   // 0 to kMaxPrune
  std::uint32_t seed = kDefaultSeed;

  bool Off() const { return angle == 0.0 && length == 0.0 && prune == 0.0; }
  bool operator==(const TreeVariation&) const = default;
};

// The three amounts by name, with their ranges, for everything that reads
// them from outside (tree files, the command line, remote commands).
enum class VariationAmount { kAngle, kLength, kPrune };
struct VariationAmountInfo {
  VariationAmount amount;
  const char* name;  // "angle", "length", "prune"
  double max;
};
inline constexpr VariationAmountInfo kVariationAmounts[] = {
    {VariationAmount::kAngle, "angle", TreeVariation::kMaxAngle},
    {VariationAmount::kLength, "length", TreeVariation::kMaxLength},
    {VariationAmount::kPrune, "prune", TreeVariation::kMaxPrune},
};
const VariationAmountInfo& InfoOf(VariationAmount amount);
double& AmountOf(TreeVariation& variation, VariationAmount amount);

// Sets amount to value when value is a finite number in its range; else
// false with the reason ("must lie in 0 to 45, not 50") in error and
// variation untouched.
bool SetVariationAmount(TreeVariation& variation, VariationAmount amount, double value,
                        std::string& error);

// The keys and random numbers of the side branches, as described above.
namespace branch_random {
std::uint64_t Mix(std::uint64_t z);
std::uint64_t Child(std::uint64_t key, unsigned index);
std::uint64_t TreeKey(std::uint32_t seed);
std::uint64_t FirstLevelKey(std::uint32_t seed, int node, int handle);
// u_index of the branch with key.
double Uniform(std::uint64_t key, unsigned index);
}  // namespace branch_random

// What variation does to one side branch.
struct BranchChange {
  bool turned = false;  // turn is more than the identity
  Matrix4 turn;         // applied after the handle's rotation, in the branch's frame
  double lengthFactor = 1.0;
};
BranchChange VaryBranch(const TreeVariation& variation, std::uint64_t key);
// Whether the side branch with key, below the first level, is left out.
bool PrunedBranch(const TreeVariation& variation, std::uint64_t key);
