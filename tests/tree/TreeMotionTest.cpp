// The tree's motion as the tree pane follows it, on a simulated clock: when
// the tree moves, when the still picture is due, and which level a frame of
// the moving tree draws after frames of given times.

#include "tree/TreeMotion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = CTreeMotion::Clock;
using DrawnFrame = CTreeMotion::DrawnFrame;
using LevelCost = CTreeMotion::LevelCost;

// A motion on a clock that moves only when told.
struct SimulatedMotion {
  Clock::time_point now{};
  CTreeMotion motion;
  SimulatedMotion() {
    motion.following = true;
    motion.clock = [this] { return now; };
  }
};

// A four-handle tree's levels: each leaves out the finest level of side
// branches, about three quarters of the triangles.
std::vector<std::size_t> FourHandleLevels() {
  return {5'100'000, 1'280'000, 320'000, 80'000, 20'000, 5'000, 1'300, 300, 80, 20};
}

// The levels as the pane tells them: each to be generated in `generated`
// (none: held already).
std::function<LevelCost(int)> Costs(const std::vector<std::size_t>& levels,
                                    std::optional<MeshForm> generated = std::nullopt) {
  return [levels, generated](int level) { return LevelCost{levels[static_cast<std::size_t>(level)], generated}; };
}

DrawnFrame Drawn(std::size_t triangles, std::optional<MeshForm> generated = std::nullopt,
                 Clock::duration generation = {}) {
  DrawnFrame frame;
  frame.motionPicture = true;
  frame.triangles = triangles;
  frame.generated = generated;
  frame.generation = generation;
  return frame;
}

// The level follows the time per triangle of the last frames: the finest
// whose frame fits 50 ms, generation included where the level must be made
// first; not lighter than the first level under 65 536 triangles; the
// median of the last three frames decides, so one upset frame does not.
TEST(TreeMotionTest, TheLevelIsTheFinestWhoseFrameFitsTheBudget) {
  struct Case {
    const char* name;
    std::vector<std::pair<DrawnFrame, Clock::duration>> frames;  // shown before, with their times
    std::vector<std::size_t> levels;
    std::optional<MeshForm> generated;  // what each level must be made in
    int level;
  };
  const auto levels = FourHandleLevels();
  const std::vector<Case> cases = {
      {"no frame timed yet", {}, levels, std::nullopt, 0},
      {"a graphics card: the whole tree in 2 ms", {{Drawn(5'100'000), 2ms}}, levels, std::nullopt, 0},
      {"the whole tree fits", {{Drawn(5'100'000), 49ms}}, levels, std::nullopt, 0},
      {"the whole tree does not", {{Drawn(5'100'000), 51ms}}, levels, std::nullopt, 1},
      {"a software rasteriser: the whole tree in 2.4 s", {{Drawn(5'100'000), 2400ms}}, levels, std::nullopt, 3},
      {"its lighter frames confirm the level",
       {{Drawn(5'100'000), 2400ms}, {Drawn(80'000), 40ms}, {Drawn(80'000), 38ms}}, levels, std::nullopt, 3},
      {"lighter still, and no lighter than the first level under 65 536",
       {{Drawn(5'100'000), 60000ms}}, levels, std::nullopt, 4},
      {"a small tree is drawn whole however slow",
       {{Drawn(50'000), 900ms}}, {50'000, 12'000, 3'000}, std::nullopt, 0},
      {"one upset frame among quick ones does not decide",
       {{Drawn(5'100'000), 5ms}, {Drawn(5'100'000), 900ms}, {Drawn(5'100'000), 6ms}}, levels, std::nullopt, 0},
      {"the latest three frames decide",
       {{Drawn(5'100'000), 5ms}, {Drawn(5'100'000), 900ms}, {Drawn(5'100'000), 700ms}, {Drawn(5'100'000), 6ms}},
       levels, std::nullopt, 2},
      {"quick to draw, but the whole mesh takes 65 ms to make",
       {{Drawn(5'100'000, MeshForm::kWhole, 65ms), 66ms}}, levels, MeshForm::kWhole, 1},
      {"the same tree as copies, made in 3 ms",
       {{Drawn(5'100'000, MeshForm::kWhole, 65ms), 66ms}, {Drawn(5'100'000, MeshForm::kCopies, 3ms), 4ms}},
       levels, MeshForm::kCopies, 0},
      {"a level held already costs its drawing alone",
       {{Drawn(5'100'000, MeshForm::kWhole, 65ms), 66ms}}, levels, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedMotion simulated;
    for (const auto& [frame, took] : c.frames) simulated.motion.Shown(frame, took);
    EXPECT_EQ(simulated.motion.Level(Costs(c.levels, c.generated), static_cast<int>(c.levels.size())), c.level);
  }
}

// The tree moves from a change until 0.3 s after the last one; the still
// picture is due then, once another picture of the moving tree has been
// shown, and no longer once the still picture has. Without following,
// nothing moves.
TEST(TreeMotionTest, TheTreeMovesUntilNothingHasChangedForAWhile) {
  SimulatedMotion simulated;
  CTreeMotion& motion = simulated.motion;
  Clock::time_point& now = simulated.now;
  const auto paint = [&](std::uint64_t revision) {
    const bool moving = motion.Moving(revision);
    DrawnFrame shown = Drawn(1000);
    shown.motionPicture = moving;
    motion.Shown(shown, 1ms);
    return moving;
  };

  EXPECT_FALSE(paint(7)) << "the tree as it was made";
  EXPECT_FALSE(motion.StillPictureDue());
  now += 1s;
  EXPECT_FALSE(paint(7));
  EXPECT_TRUE(paint(8)) << "changed";
  EXPECT_EQ(motion.StillPictureDue(), now + 300ms);
  now += 200ms;
  EXPECT_TRUE(paint(8)) << "within 0.3 s of the change";
  EXPECT_TRUE(paint(9)) << "changed again";
  const Clock::time_point due = now + 300ms;
  EXPECT_EQ(motion.StillPictureDue(), due);
  now += 299ms;
  EXPECT_TRUE(paint(9));
  now = due;
  EXPECT_FALSE(paint(9)) << "nothing changed for 0.3 s";
  EXPECT_FALSE(motion.StillPictureDue()) << "the still picture is shown";

  motion.following = false;
  EXPECT_FALSE(paint(10));
  EXPECT_FALSE(motion.StillPictureDue());
}

}  // namespace
