#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "tree/TreeMeshBuffers.h"

// What the tree pane knows of the tree's motion: whether the tree moves (it
// turns, or changes under a drag, a fader or a stroke being drawn), and how
// much of it a frame can show then. While it moves, a frame shows a lighter
// level of the tree (TreeDescription::droppedLevels: the finest levels of
// side branches left out) when the last frames' times say that the whole
// tree would not fit kFrameBudget: the finest level that would. Once nothing
// has changed for kStillAfter, the pane shows the whole tree again, the
// picture it shows of a still tree.
//
// Only a program that shows the tree as it moves follows the motion (the
// desktop program sets following); elsewhere every paint is the still
// picture. Every time comes from clock, which tests simulate.
class CTreeMotion {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kStillAfter = std::chrono::milliseconds(300);
  static constexpr Clock::duration kFrameBudget = std::chrono::milliseconds(50);
  // A level of fewer triangles than this spares too little of a frame to be
  // worth its twigs: no level after the first one this light is chosen.
  static constexpr std::size_t kFewTriangles = 65536;

  // What a level costs the next frame: the triangles it draws, and the form
  // the tree must be generated in first, if it must.
  struct LevelCost {
    std::size_t triangles = 0;
    std::optional<MeshForm> generated;
  };
  // What a paint did: whether it showed a picture of the moving tree other
  // than the still one (a lighter level, or copies), the triangles it drew,
  // and the form it generated them in first, if it did, and in how long (a
  // part of the paint's time). Copies count as the triangles they stand
  // for, so that a level's cost is its triangles times a time per triangle
  // however it is made.
  struct DrawnFrame {
    bool motionPicture = false;
    std::size_t triangles = 0;
    std::optional<MeshForm> generated;
    Clock::duration generation{};
  };

  bool following = false;
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };

  // At the start of a paint: whether the tree moves. motionRevision is the
  // document's revision of what moves the tree (its shape, the camera, the
  // stroke's guide): a new one is a change, made now.
  bool Moving(std::uint64_t motionRevision);
  // The level a frame of the moving tree draws: the finest (from 0, the
  // whole tree, to levels - 1) that the last frames' times per triangle
  // expect to fit kFrameBudget, drawing and generating; cost(level) tells
  // what each costs. The whole tree while no frame has been timed.
  int Level(const std::function<LevelCost(int)>& cost, int levels) const;
  // After the paint: what it did, in took.
  void Shown(const DrawnFrame& frame, Clock::duration took);
  // When the still picture is due: kStillAfter after the last change, if the
  // last paint showed another picture of the moving tree; none otherwise.
  std::optional<Clock::time_point> StillPictureDue() const;

 private:
  // Seconds per triangle of the last three frames; their median keeps one
  // upset frame from deciding.
  class Samples {
   public:
    void Add(double secondsPerTriangle);
    std::optional<double> Median() const;

   private:
    std::array<double, 3> values_{};
    std::size_t next_ = 0;  // where the next one goes
    std::size_t count_ = 0;
  };

  std::uint64_t seen_ = 0;
  std::optional<Clock::time_point> changed_;
  bool showedMotionPicture_ = false;
  Samples drawing_;
  std::array<Samples, kMeshForms> generating_;  // by MeshForm
};
