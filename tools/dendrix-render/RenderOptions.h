#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "geometry/Vec3.h"

// The names of a turntable's pictures: a name with one frame number in it,
// written as printf would write an int with %d, %Nd or %0Nd.
struct FramePattern {
  std::string prefix;
  std::string suffix;
  int width = 0;          // the least number of characters of the number
  bool zeroPadded = false;  // padded with zeros, else with spaces

  std::string Name(int frame) const;
};

// Reads a pattern: exactly one %d, %Nd or %0Nd (N up to 99), and %% for a
// percent sign; no other % is allowed. False with the reason in error.
bool ParseFramePattern(const std::string& text, FramePattern& pattern, std::string& error);

// What dendrix-render is asked to draw and where it writes it.
struct RenderOptions {
  static constexpr int kMaxSide = 8192;
  static constexpr int kMaxDemoSteps = 9;
  static constexpr int kMaxFrames = 10000;

  std::string out;  // .bmp: a 24-bit BMP; any other name: PNG
  std::string open;  // a tree file to start from
  std::string save;  // where the tree file of what was built goes
  std::string exportPath;  // where the tree's mesh goes: .glb, .gltf or .obj
  int frames = 0;  // 0: one picture; else that many of the auto-rotation, named by framePattern
  FramePattern framePattern;  // the names of the frames, from out
  std::optional<double> turnDegrees;  // spread over the frames instead of a timer tick each
  int width = 900;
  int height = 700;
  std::vector<Vec3> stroke;  // explicit stroke points; empty: the demo stroke
  int demoSteps = kMaxDemoSteps;
  bool straightDemo = false;
  std::optional<bool> polygonMode;  // unset: as the tree starts (polygon rendering)
  std::optional<bool> lighting;     // unset: as the tree starts (lit)
  bool reference = false;  // draw with the reference renderer
  std::optional<std::array<bool, 4>> handles;  // unset: the rule's defaults
  std::string osc;  // an OSC script replayed before drawing, "-" for standard input
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name into options. On bad
// arguments returns false with a one-line message in error.
bool ParseRenderOptions(const std::vector<std::string>& args, RenderOptions& options,
                        std::string& error);

// A file that a run writes, and the option that asks for it.
struct NamedOutput {
  std::string name;
  const char* option;
};

// Every file a run with options writes, in the order they are written: the
// pictures (--out, one for each frame), the tree file (--save), the mesh
// export's files (--export).
std::vector<NamedOutput> OutputsOf(const RenderOptions& options);

// False, saying which options, when two of outputs write the same file
// (FirstSharedFile: compared where they lie, not as spelt).
bool CheckOutputsDistinct(const std::vector<NamedOutput>& outputs, std::string& error);

// The --help text.
std::string RenderUsage();

// Whether path names a BMP file (ends in ".bmp", any case).
bool IsBitmapPath(const std::string& path);
