#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Batch.h"
#include "files/MeshExport.h"
#include "geometry/Vec3.h"
#include "model/TreeValues.h"

// The names of a turntable's pictures or of a batch of variants: a name with
// one number in it (a frame's, a seed's), written as printf would write it
// with %d, %Nd or %0Nd.
struct FramePattern {
  std::string prefix;
  std::string suffix;
  int width = 0;          // the least number of characters of the number
  bool zeroPadded = false;  // padded with zeros, else with spaces

  std::string Name(std::uint64_t number) const;
};

// Reads a pattern: exactly one %d, %Nd or %0Nd (N up to 99), and %% for a
// percent sign; no other % is allowed. False with the reason in error.
// number names what the number is in messages.
bool ParseFramePattern(const std::string& text, FramePattern& pattern, std::string& error,
                       const char* number = "frame number");

// What dendrix-render is asked to draw and where it writes it.
struct RenderOptions {
  static constexpr int kMaxSide = 8192;
  static constexpr int kMaxDemoSteps = 9;
  static constexpr int kMaxFrames = 10000;
  static constexpr int kMaxVariants = 10000;

  std::string out;  // .bmp: a 24-bit BMP; any other name: PNG
  std::string open;  // a tree file to start from
  std::string save;  // where the tree file of what was built goes
  std::string exportPath;  // where the tree's mesh goes: .glb, .gltf or .obj
  bool textures = true;    // the export's textures and texture coordinates
  std::string barkTexture, leafTexture;  // the user's PNG files for them
  int textureSize = kMinOwnTextureSide;  // the side of Dendrix's own bark picture
  int lods = 0;  // the export's lighter levels of detail
  double lodRatio = 0.5;  // the triangles of each level over the one before's
  std::size_t maxTriangles = 0;  // at most this many in the export's tree itself; 0: no cap
  bool billboard = false;  // the export's billboard impostor after them
  // With round branches (ExportedGeometry):
  int sides = 12;            // the sides of the trunk's rings
  double barkTiling = 0.5;   // the metres of bark a repeat of its picture covers
  int leafCards = 4;         // the leaf cards for each leaf
  WindLayout windLayout = WindLayout::kSemantic;  // the export's wind data
  int collision = 0;      // the export's collision capsules
  bool lodFiles = false;  // each of the export's levels in a file of its own
  bool compress = false;  // the export compressed
  std::string name;  // the export's name for the tree; empty: its file's
  std::optional<double> treeHeight;  // the export's tree scaled to this many metres
  // The bark's and the leaf's colours, 0 to 1, as the tree pane shows them;
  // given, they also tint the user's texture of their own.
  int frames = 0;  // 0: one picture; else that many of the auto-rotation, named by framePattern
  FramePattern framePattern;  // the names of the frames, from out
  std::optional<double> turnDegrees;  // spread over the frames instead of a timer tick each
  int width = 900;
  int height = 700;
  std::vector<Vec3> stroke;  // explicit stroke points; empty: the demo stroke
  int demoSteps = kMaxDemoSteps;
  bool straightDemo = false;
  bool reference = false;  // draw with the reference renderer
  std::string osc;  // an OSC script replayed before drawing, "-" for standard input
  // The values of the table of values that the options set (rendering,
  // lighting, handles, variation), in the order given; a value not set is
  // as the tree starts or as the opened file has it.
  struct ValueSetting {
    const TreeValue* value;
    Numbers numbers;
  };
  std::vector<ValueSetting> values;
  // The numbers the options set last for the value of address, if any.
  std::optional<Numbers> ValueSet(std::string_view address) const;
  // The export's branches: round, unless --geometry boxes asks for the
  // tree pane's boxes.
  ExportGeometry ExportedGeometry() const;
  // 0: one tree. Else that many trees with the seeds seed, seed + 1, ...
  // (seed 1 when unset), each written to the output names with its seed in
  // place of their %d.
  int variants = 0;
  // With --variants: the slice of the batch this run writes (unset: all of
  // it), and whether it skips the variants its manifest lists whole.
  std::optional<Shard> shard;
  std::optional<SeedRange> seedRange;
  bool resume = false;
  std::string mergeManifests;  // a folder whose slices' manifests are merged and checked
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

// One tree that a run writes, and its files: the tree as the options build
// it, or one of the variants with its seed.
struct TreeOutputs {
  std::optional<std::uint32_t> seed;
  std::vector<std::string> pictures;  // none, --out, or the frames
  std::string save;                   // the tree file, if any
  std::string exportPath;             // the export's name, if any
  std::string exportName;             // the tree's name in it (--name); empty: its file's
  std::vector<std::string> exports;   // the files the export writes

  // Its files: its pictures, its tree file, its export's files.
  std::vector<std::string> Files() const;
};

// The trees a run with options writes, in the order they are written.
std::vector<TreeOutputs> PlanOutputs(const RenderOptions& options);

// Every file a run with options writes, in the order they are written: for
// each tree its pictures (--out, one for each frame), its tree file (--save)
// and its mesh export's files (--export).
std::vector<NamedOutput> OutputsOf(const RenderOptions& options);

// False, saying which options, when two of outputs write the same file
// (FirstSharedFile: compared where they lie, not as spelt).
bool CheckOutputsDistinct(const std::vector<NamedOutput>& outputs, std::string& error);

// The --help text.
std::string RenderUsage();

// The seed --seed gives, or the variation's default.
std::uint32_t FirstSeed(const RenderOptions& options);
// The seeds of the trees that options ask for: none without --variants,
// else those of the slice of the batch that the run writes.
std::vector<std::uint32_t> VariantSeeds(const RenderOptions& options);
// name with seed in place of its %d; name itself without --variants.
std::string VariantName(const RenderOptions& options, const std::string& name, std::uint32_t seed);

// Whether path names a BMP file (ends in ".bmp", any case).
bool IsBitmapPath(const std::string& path);
