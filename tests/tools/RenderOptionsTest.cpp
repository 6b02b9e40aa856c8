/*
 * Tests ParseRenderOptions, which turns a command line into a RenderOptions or fails with a
 * one-line reason. It also tests the helpers that read the result: frame patterns, variant seeds
 * and names, planned outputs and bitmap detection. Some options become plain fields, while others
 * are stored as number lists under addresses such as /dendrix/render/lighting and are read back
 * through ValueSet; the helpers below turn those lists into booleans. Several tests reuse one
 * RenderOptions across parses, and their later checks show each parse starting again from the
 * defaults rather than adding to the last one.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RenderOptions.h"

namespace {

using Args = std::vector<std::string>;

// What the options set polygon rendering and lighting to, as their values of
// the table of values say it.
std::optional<bool> PolygonMode(const RenderOptions& options) {
  // ValueSet gives nothing when the option was not set, so the helper returns nullopt instead of a
  // default. A first number of 0 means polygon mode, so --tree reads as false and --polygon as
  // true.
  const std::optional<Numbers> tree = options.ValueSet("/dendrix/render/tree");
  if (!tree) return std::nullopt;
  return (*tree)[0] == 0.0;
}
std::optional<bool> Lighting(const RenderOptions& options) {
  const std::optional<Numbers> on = options.ValueSet("/dendrix/render/lighting");
  if (!on) return std::nullopt;
  // Any non-zero first number counts as on, so --lighting off reads as false.
  return (*on)[0] != 0.0;
}
// The handles the options switch on, if they set any.
std::optional<std::array<bool, 4>> Handles(const RenderOptions& options) {
  // Handles are numbered 0 to 3. --handles 1,3 switches on the second and fourth, giving {false,
  // true, false, true}, and --handles none sets all four to false.
  std::array<bool, 4> active{};
  for (int k = 0; k < 4; ++k) {
    const std::optional<Numbers> on = options.ValueSet(HandleValueRow(k, HandleValue::kActive).address);
    // If any of the four rows is unset, the whole answer is nullopt, so a partly set table never
    // looks like a full one.
    if (!on) return std::nullopt;
    active[k] = (*on)[0] != 0.0;
  }
  return active;
}

TEST(RenderOptionsTest, DefaultsNeedOnlyTheOutput) {
  RenderOptions options;
  std::string error;
  // Only an output is required. Every other field keeps the default checked below, and demoSteps
  // starts at 9, the top of the 0 to 9 range that --steps accepts.
  ASSERT_TRUE(ParseRenderOptions({"--out", "tree.png"}, options, error)) << error;
  EXPECT_EQ(options.out, "tree.png");
  EXPECT_EQ(options.width, 900);
  EXPECT_EQ(options.height, 700);
  EXPECT_TRUE(options.stroke.empty());
  EXPECT_EQ(options.demoSteps, 9);
  EXPECT_FALSE(options.straightDemo);
  EXPECT_TRUE(options.values.empty());
  EXPECT_EQ(options.open, "");
  EXPECT_EQ(options.save, "");
  EXPECT_EQ(options.frames, 0);
  EXPECT_FALSE(options.reference);
  EXPECT_FALSE(options.help);
}

TEST(RenderOptionsTest, ReadsEveryOptionInBothSpellings) {
  RenderOptions options;
  std::string error;
  // Mixes the --name=value and --name value forms. The stroke is a list of points separated by
  // semicolons, with coordinates separated by commas; a two-number point such as -1e-3,2 gets z =
  // 0, and exponent notation is read as a number.
  ASSERT_TRUE(ParseRenderOptions({"--out=a.bmp", "--width=640", "--height", "8192", "--tree",
                                  "--lighting", "off", "--handles", "1,3", "--reference",
                                  "--stroke=0,0;0.5,1,-0.25;-1e-3,2"},
                                 options, error))
      << error;
  EXPECT_EQ(options.out, "a.bmp");
  EXPECT_EQ(options.width, 640);
  EXPECT_EQ(options.height, 8192);
  // --tree with no value is a switch, and it sets the render table rather than a field.
  EXPECT_EQ(PolygonMode(options), false);
  EXPECT_EQ(Lighting(options), false);
  EXPECT_TRUE(options.reference);
  ASSERT_TRUE(Handles(options).has_value());
  // ASSERT comes first so that the dereference on the next line never runs on an empty optional.
  EXPECT_EQ(*Handles(options), (std::array<bool, 4>{false, true, false, true}));
  ASSERT_EQ(options.stroke.size(), 3u);
  EXPECT_EQ(options.stroke[1].x, 0.5);
  EXPECT_EQ(options.stroke[1].y, 1.0);
  EXPECT_EQ(options.stroke[1].z, -0.25);
  EXPECT_EQ(options.stroke[2].x, -1e-3);
  EXPECT_EQ(options.stroke[2].z, 0.0);

  // --size gives both sides; a later --width or --height changes one.
  ASSERT_TRUE(ParseRenderOptions({"--size", "256", "--out", "t.png"}, options, error)) << error;
  EXPECT_EQ(options.width, 256);
  EXPECT_EQ(options.height, 256);
  // Options apply in order: --size=64 sets both sides to 64, then --height 48 changes only the
  // height.
  ASSERT_TRUE(ParseRenderOptions({"--size=64", "--height", "48", "--out", "t.png"}, options, error)) << error;
  EXPECT_EQ(options.width, 64);
  EXPECT_EQ(options.height, 48);

  ASSERT_TRUE(ParseRenderOptions({"--tree", "--polygon", "--handles", "none", "--steps", "0",
                                  "--straight", "--out", "b.png"},
                                 options, error))
      << error;
  EXPECT_EQ(PolygonMode(options), true);  // the last mode given counts
  // none is an explicit value: all four handles are set off, not left unset.
  EXPECT_EQ(*Handles(options), (std::array<bool, 4>{false, false, false, false}));
  EXPECT_EQ(options.demoSteps, 0);
  EXPECT_TRUE(options.straightDemo);

  ASSERT_TRUE(ParseRenderOptions({"--open", "a.dendrix", "--save=b.DENDRIX", "--frames", "36",
                                  "--turn=-90.5", "--out", "t-%03d.png"},
                                 options, error))
      << error;
  // File names are kept as typed, and the .dendrix check ignores case, so b.DENDRIX is accepted.
  EXPECT_EQ(options.open, "a.dendrix");
  EXPECT_EQ(options.save, "b.DENDRIX");
  EXPECT_EQ(options.frames, 36);
  EXPECT_EQ(options.turnDegrees, -90.5);
  // The frame pattern comes from --out, and %03d pads frame 7 to three digits.
  EXPECT_EQ(options.framePattern.Name(7), "t-007.png");

  // A tree file alone is output enough, and so is an export.
  ASSERT_TRUE(ParseRenderOptions({"--osc", "s.osc", "--save", "b.dendrix"}, options, error)) << error;
  // --out is empty here even though the previous parse set it, which shows that the parse starts
  // from the defaults.
  EXPECT_EQ(options.out, "");
  ASSERT_TRUE(ParseRenderOptions({"--export=t.OBJ"}, options, error)) << error;
  // An export alone is enough output, and its path keeps its case; .OBJ passes the extension
  // check.
  EXPECT_EQ(options.exportPath, "t.OBJ");
  EXPECT_EQ(options.out, "");
  EXPECT_FALSE(options.billboard);
  ASSERT_TRUE(ParseRenderOptions({"--export", "t.obj", "--billboard", "--lods", "2"}, options, error)) << error;
  EXPECT_TRUE(options.billboard);
  // Going by the message, the count is 1 material file + 3 pictures + 3 levels + 1 OBJ = 8.
  EXPECT_EQ(OutputsOf(options).size(), 8u) << "mtl, 3 pictures, 3 levels, obj";
  // Without --lod-ratio or --max-triangles, the ratio is 0.5 and the triangle limit is 0, and
  // neither a tree height nor any colour is set.
  EXPECT_EQ(options.lodRatio, 0.5);
  EXPECT_EQ(options.maxTriangles, 0u);
  EXPECT_FALSE(options.treeHeight || options.ValueSet("/dendrix/colour/bark") ||
               options.ValueSet("/dendrix/colour/leaf"));

  ASSERT_TRUE(ParseRenderOptions({"--export", "t.glb", "--name", "My oak", "--tree-height", "12.5",
                                  "--bark-colour", "0.5,0.25,1", "--leaf-colour=0,1,0.125", "--lod-ratio", "0.4",
                                  "--max-triangles", "20000", "--geometry", "boxes", "--sides", "7",
                                  "--bark-tiling", "0.25", "--leaves", "3", "--texture-size", "1024"},
                                 options, error))
      << error;
  // --geometry boxes is read back through ExportedGeometry, and --leaves sets leafCards.
  EXPECT_EQ(options.ExportedGeometry(), ExportGeometry::kBoxes);
  EXPECT_EQ(options.sides, 7);
  EXPECT_EQ(options.barkTiling, 0.25);
  EXPECT_EQ(options.leafCards, 3);
  EXPECT_EQ(options.textureSize, 1024);
  EXPECT_EQ(options.name, "My oak");
  EXPECT_EQ(options.treeHeight, 12.5);
  // Colours are stored as R,G,B number lists in the value table; both the spaced form and the =
  // form are accepted.
  EXPECT_EQ(options.ValueSet("/dendrix/colour/bark"), (Numbers{0.5, 0.25, 1.0}));
  EXPECT_EQ(options.ValueSet("/dendrix/colour/leaf"), (Numbers{0.0, 1.0, 0.125}));
  EXPECT_EQ(options.lodRatio, 0.4);
  EXPECT_EQ(options.maxTriangles, 20000u);
  // PlanOutputs carries --name into the export name of the first planned output.
  EXPECT_EQ(PlanOutputs(options).at(0).exportName, "My oak");
  // Without --wind-layout the layout is kSemantic, and collision, per-level files and compression
  // are all off.
  EXPECT_EQ(options.windLayout, WindLayout::kSemantic);
  EXPECT_FALSE(options.collision || options.lodFiles || options.compress);

  ASSERT_TRUE(ParseRenderOptions({"--export", "t.glb", "--wind-layout", "godot", "--collision", "6", "--lods", "2",
                                  "--billboard", "--lod-files", "--compress"},
                                 options, error))
      << error;
  // godot selects kGodot, and --collision keeps its capsule count, here 6.
  EXPECT_EQ(options.windLayout, WindLayout::kGodot);
  EXPECT_EQ(options.collision, 6);
  EXPECT_TRUE(options.lodFiles && options.compress);
  // With --lod-files, each level gets its own file, named by putting _LOD and the level number
  // before the extension, and these come before the main file. With --lods 2 and --billboard the
  // list holds three such files.
  EXPECT_EQ(PlanOutputs(options).at(0).exports,
            (std::vector<std::string>{"t_LOD1.glb", "t_LOD2.glb", "t_LOD3.glb", "t.glb"}));
}

TEST(RenderOptionsTest, HelpAndVersionNeedNothingElse) {
  // --help and its short form -h succeed without any output option, and whatever comes before them
  // does not matter.
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"--width", "5", "--help"}}) {
    RenderOptions options;
    std::string error;
    ASSERT_TRUE(ParseRenderOptions(args, options, error)) << error;
    EXPECT_TRUE(options.help);
  }
  // --version likewise needs no output and may follow other options.
  for (const Args& args : {Args{"--version"}, Args{"--size", "64", "--version"}}) {
    RenderOptions options;
    std::string error;
    ASSERT_TRUE(ParseRenderOptions(args, options, error)) << error;
    EXPECT_TRUE(options.version);
  }
  // The usage text must show every option with the placeholder for its value; a substring lookup
  // is enough to catch an option missing from the text.
  const std::string usage = RenderUsage();
  for (const char* name : {"--out FILE", "--width N", "--height N", "--size N", "--stroke POINTS",
                           "--steps N", "--straight", "--polygon", "--tree", "--lighting on|off",
                           "--handles LIST", "--reference", "--help", "--version", "--open FILE",
                           "--save FILE", "--export FILE", "--frames N", "--turn DEGREES",
                           "--vary-angle DEG", "--vary-length F", "--prune F", "--seed N",
                           "--variants N", "--lods N", "--bark-texture PNG", "--leaf-texture PNG",
                           "--no-textures", "--billboard", "--shard I/K", "--seed-range A:B",
                           "--resume", "--merge-manifests DIR", "--name NAME", "--tree-height METRES",
                           "--bark-colour R,G,B", "--leaf-colour R,G,B", "--lod-ratio R", "--max-triangles N",
                           "--geometry round|boxes", "--sides N", "--bark-tiling METRES", "--leaves N",
                           "--texture-size N", "--wind-layout unity|unreal|godot|none", "--collision N",
                           "--lod-files", "--compress"}) {
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  }
}

TEST(RenderOptionsTest, RejectsBadArgumentsWithAReason) {
  // Each case pairs arguments with a piece of the expected error. An output must be named, and
  // file kinds are checked by extension. Two outputs may not write the same file, compared after
  // dropping ./ and sub/.., so the message names both spellings. Files that an export adds, such
  // as a.mtl beside a.obj, a_LOD1.glb or a_billboard.png, count as written. Numeric options report
  // their allowed range, and batch options need a %d in each name.
  const struct {
    Args args;
    const char* reason;
  } cases[] = {
      {{}, "nothing to write: give --out FILE, --save FILE or --export FILE"},
      {{"--width", "5"}, "nothing to write"},
      {{"--out"}, "--out needs a value FILE"},
      {{"--out="}, "--out: the file name is empty"},
      {{"--out", "a.png", "--open="}, "--open: the file name is empty"},
      {{"--save", "a.json"}, "--save: 'a.json' does not end in .dendrix"},
      {{"--out", "a.dendrix", "--save", "a.dendrix"}, "--out and --save both write a.dendrix"},
      {{"--export", "a.stl"}, "--export: 'a.stl' does not end in .glb, .gltf or .obj"},
      {{"--export", "a.glb", "--out", "a.glb"}, "--out and --export both write a.glb"},
      {{"--out", "a.mtl", "--export", "a.obj"}, "--out and --export both write a.mtl"},
      {{"--export", "t.obj", "--out", "./t.mtl"}, "--out and --export both write t.mtl (as ./t.mtl)"},
      {{"--out", "t-%d.glb", "--frames", "2", "--export", "sub/../t-1.glb"},
       "--out and --export both write sub/../t-1.glb (as t-1.glb)"},
      {{"--out", "a.png", "--open", "a.dendrix", "--steps", "3"}, "cannot go with --open"},
      {{"--out", "a-%d.png", "--frames", "0"}, "--frames: '0' is not a number of frames from 1 to 10000"},
      {{"--out", "a-%d.png", "--frames", "10001"}, "is not a number of frames"},
      {{"--save", "a.dendrix", "--frames", "3"}, "--frames needs --out with a frame number in the name"},
      {{"--out", "a.png", "--frames", "3"}, "--out: 'a.png' has no frame number"},
      {{"--out", "a.png", "--turn", "90"}, "--turn goes with --frames"},
      {{"--out", "a%d.png", "--frames", "2", "--turn", "inf"}, "--turn: 'inf' is not a number of degrees"},
      {{"--out", "a.png", "--colour"}, "unknown option --colour"},
      {{"--out", "a.png", "b.png"}, "unexpected argument 'b.png'"},
      {{"--out", "a.png", "--width", "abc"}, "--width: 'abc' is not a width from 1 to 8192"},
      {{"--out", "a.png", "--width", "0"}, "--width: '0' is not a width from 1 to 8192"},
      {{"--out", "a.png", "--height", "8193"}, "--height: '8193' is not a height from 1 to 8192"},
      {{"--out", "a.png", "--height", "12px"}, "--height: '12px' is not a height from 1 to 8192"},
      {{"--out", "a.png", "--width", "-3"}, "--width: '-3' is not a width from 1 to 8192"},
      {{"--out", "a.png", "--width", "99999999999"}, "--width: '99999999999' is not a width"},
      {{"--out", "a.png", "--size", "0"}, "--size: '0' is not a size from 1 to 8192"},
      {{"--out", "a.png", "--size", "256x256"}, "--size: '256x256' is not a size from 1 to 8192"},
      {{"--out", "a.png", "--steps", "10"}, "--steps: '10' is not a number of steps from 0 to 9"},
      {{"--out", "a.png", "--stroke", "0,0;1"}, "--stroke: '1' is not a point x,y or x,y,z"},
      {{"--out", "a.png", "--stroke", "0,0;1,2,3,4"}, "'1,2,3,4' is not a point"},
      {{"--out", "a.png", "--stroke", "0,0;nan,1"}, "'nan,1' is not a point"},
      {{"--out", "a.png", "--stroke", "0,0;1,1;"}, "'' is not a point"},
      {{"--out", "a.png", "--stroke", "0,0"}, "a stroke has 2 to 10 points, not 1"},
      {{"--out", "a.png", "--stroke", "0,0;0,1;0,2;0,3;0,4;0,5;0,6;0,7;0,8;0,9;0,10"},
       "a stroke has 2 to 10 points, not 11"},
      {{"--out", "a.png", "--stroke", "0,0;0,1;0,1"}, "point 3 repeats the one before it"},
      {{"--out", "a.png", "--stroke", "0,0;0,1", "--steps", "3"}, "cannot go with --stroke"},
      {{"--out", "a.png", "--straight", "--stroke", "0,0;0,1"}, "cannot go with --stroke"},
      {{"--out", "a.png", "--lighting", "dim"}, "--lighting: 'dim' is not on or off"},
      {{"--out", "a.png", "--handles", "4"}, "--handles: '4' is not a list of handle numbers"},
      {{"--out", "a.png", "--handles", "0,,2"}, "'0,,2' is not a list of handle numbers"},
      {{"--out", "a.png", "--tree=yes"}, "--tree takes no value"},
      {{"--out", "a.png", "--vary-angle", "45.5"}, "--vary-angle: must lie in 0 to 45, not 45.5"},
      {{"--export", "a.glb", "--lods", "5"}, "--lods: '5' is not a number of levels from 0 to 4"},
      {{"--export", "a.glb", "--lod-ratio", "0.95"}, "--lod-ratio: '0.95' is not a ratio from 0.1 to 0.9"},
      {{"--export", "a.glb", "--geometry", "cones"}, "--geometry: 'cones' is not round or boxes"},
      {{"--export", "a.glb", "--sides", "3"}, "--sides: '3' is not a number of sides from 4 to 32"},
      {{"--export", "a.glb", "--leaves", "0"}, "--leaves: '0' is not a number of leaf cards from 1 to 16"},
      {{"--export", "a.glb", "--bark-tiling", "0"}, "--bark-tiling: '0' is not a length in metres from 0.01 to 100"},
      {{"--export", "a.glb", "--texture-size", "4096"}, "--texture-size: '4096' is not a texture size from 256 to 2048"},
      {{"--export", "a.glb", "--max-triangles", "99"}, "--max-triangles: '99' is not a number of triangles of at least 100"},
      {{"--export", "a.glb", "--max-triangles", "1e6"}, "--max-triangles: '1e6' is not a number of triangles"},
      {{"--export", "a.glb", "--tree-height", "0"}, "--tree-height: '0' is not a height in metres from 0.01 to 1000"},
      {{"--export", "a.glb", "--bark-colour", "1,0"}, "--bark-colour: '1,0' is not R,G,B: 3 numbers from 0 to 1"},
      {{"--export", "a.glb", "--leaf-colour", "0,1.5,0"}, "--leaf-colour: '0,1.5,0' is not R,G,B"},
      {{"--export", "a.glb", "--name="}, "--name: the name is empty"},
      {{"--export", "a.glb", "--wind-layout", "cryengine"},
       "--wind-layout: 'cryengine' is not a wind layout: unity, unreal, godot or none"},
      {{"--export", "a.glb", "--wind-layout", "unity", "--no-textures"}, "--no-textures cannot go with --wind-layout"},
      {{"--export", "a.glb", "--collision", "33"}, "--collision: '33' is not a number of capsules from 1 to 32"},
      {{"--export", "a.obj", "--compress"}, "go with a glTF export"},
      {{"--export", "a.glb", "--lods", "1", "--lod-files", "--out", "a_LOD1.glb"},
       "--out and --export both write a_LOD1.glb"},
      {{"--export", "a-%d.glb", "--name", "oak", "--variants", "2"}, "--name: 'oak' has no seed"},
      {{"--export", "a.obj", "--out", "a_LOD2.obj", "--lods", "2"}, "--out and --export both write a_LOD2.obj"},
      {{"--export", "a.obj", "--no-textures", "--bark-texture", "b.png"}, "--no-textures cannot go with"},
      {{"--export", "a.glb", "--billboard", "--no-textures"},
       "--no-textures cannot go with --billboard, whose pictures are textures"},
      {{"--export", "a.obj", "--billboard", "--out", "a_billboard.png"}, "--out and --export both write a_billboard.png"},
      {{"--out", "a.png", "--vary-angle", "-1"}, "--vary-angle: must lie in 0 to 45, not -1"},
      {{"--out", "a.png", "--vary-length", "0.6"}, "--vary-length: must lie in 0 to 0.5, not 0.6"},
      {{"--out", "a.png", "--prune", "nan"}, "--prune: 'nan' is not a number"},
      {{"--out", "a.png", "--prune", "1"}, "--prune: must lie in 0 to 0.5, not 1"},
      {{"--out", "a.png", "--seed", "-1"}, "--seed: '-1' is not a whole number from 0 to 4294967295"},
      {{"--out", "a.png", "--seed", "4294967296"}, "--seed: '4294967296' is not a whole number"},
      {{"--out", "a-%d.png", "--variants", "0"}, "--variants: '0' is not a number of variants from 1 to 10000"},
      {{"--out", "a.png", "--variants", "3"}, "--out: 'a.png' has no seed: put %d"},
      {{"--out", "a-%d.png", "--export", "a.glb", "--variants", "3"}, "--export: 'a.glb' has no seed"},
      {{"--out", "a-%d.png", "--frames", "3", "--variants", "3"}, "--frames and --variants cannot go together"},
      {{"--save", "a-%d.dendrix", "--seed", "4294967295", "--variants", "2"},
       "--variants: the seeds from 4294967295 on run past 4294967295"},
      {{"--export", "a-%d.glb", "--shard", "0/2"}, "--shard, --seed-range and --resume go with --variants"},
      {{"--export", "a.glb", "--resume"}, "--shard, --seed-range and --resume go with --variants"},
      {{"--export", "a-%d.glb", "--variants", "4", "--shard", "4/4"},
       "--shard: '4/4' is not a shard I/K, K from 1 to 10000 and I from 0 to K - 1"},
      {{"--export", "a-%d.glb", "--variants", "4", "--shard", "-1/4"}, "'-1/4' is not a shard"},
      {{"--export", "a-%d.glb", "--variants", "4", "--shard", "0/0"}, "'0/0' is not a shard"},
      {{"--export", "a-%d.glb", "--variants", "4", "--shard", "1"}, "'1' is not a shard"},
      {{"--export", "a-%d.glb", "--variants", "4", "--shard", "1/4x"}, "'1/4x' is not a shard"},
      {{"--export", "a-%d.glb", "--variants", "4", "--shard", "0/5"}, "--shard: 4 variants cannot fill 5 shards"},
      {{"--export", "a-%d.glb", "--variants", "4", "--seed-range", "3:2"},
       "--seed-range: '3:2' is not a range of seeds A:B, A no greater than B"},
      {{"--export", "a-%d.glb", "--variants", "4", "--seed-range", "3"}, "'3' is not a range of seeds"},
      {{"--export", "a-%d.glb", "--variants", "4", "--seed-range", ":3"}, "':3' is not a range of seeds"},
      {{"--export", "a-%d.glb", "--variants", "4", "--seed-range", "3:5"},
       "--seed-range: the seeds 3 to 5 are not all in the batch, whose seeds go from 1 to 4"},
      {{"--export", "a-%d.glb", "--variants", "4", "--seed", "3", "--seed-range", "1:4"},
       "the seeds 1 to 4 are not all in the batch, whose seeds go from 3 to 6"},
      {{"--export", "a-%d.glb", "--variants", "4", "--shard", "0/2", "--seed-range", "1:2"},
       "--shard and --seed-range cannot go together"},
      {{"--export", "a\xff-%d.glb", "--variants", "2"},
       "--export: the names of a batch's files, which its manifest lists, must be UTF-8 text"},
      {{"--out", "a\n%d.png", "--variants", "2"}, "--out: the names of a batch's files"},
      {{"--merge-manifests", "forest", "--out", "a.png"}, "--merge-manifests goes alone"},
      {{"--merge-manifests="}, "--merge-manifests: the file name is empty"},
  };
  // Every case must fail with an error that contains its reason and holds no newline. Matching a
  // substring lets a case give only the part of the message it checks.
  for (const auto& c : cases) {
    RenderOptions options;
    std::string error;
    EXPECT_FALSE(ParseRenderOptions(c.args, options, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// Frame names are made without printf: only the one number is formatted,
// and nothing else in the name can reach a formatting function.
TEST(RenderOptionsTest, FramePatternsHoldExactlyOneNumber) {
  // Each case gives a pattern and the name of frame 12, or part of the error when the pattern is
  // refused. Only %d with an optional 0 flag and a small width is accepted, and %% stands for one
  // percent sign: %4d pads with spaces to "  12", and %05d pads with zeros to 00012. The - flag,
  // the l length, * widths, positional $ arguments, other conversions, a trailing lone % and a
  // three-digit width are refused.
  const struct {
    const char* pattern;
    const char* frame12;  // the name of frame 12, or null when the pattern is refused
    // The part of the refusal message to look for; empty for accepted patterns.
    const char* error;
  } cases[] = {
      {"turn-%d.png", "turn-12.png", ""},
      {"turn-%03d.png", "turn-012.png", ""},
      {"%4d", "  12", ""},
      {"%0d.bmp", "12.bmp", ""},
      {"%1d", "12", ""},
      {"100%%-%02d%%.png", "100%-12%.png", ""},
      {"dir%%/%05d", "dir%/00012", ""},
      {"turn.png", nullptr, "has no frame number"},
      {"100%%.png", nullptr, "has no frame number"},
      {"%d-%d.png", nullptr, "has more than one frame number"},
      {"%s.png", nullptr, "may hold only one frame number"},
      {"%n%d", nullptr, "may hold only one frame number"},
      {"%d%", nullptr, "may hold only one frame number"},
      {"%-3d", nullptr, "may hold only one frame number"},
      {"%100d", nullptr, "may hold only one frame number"},
      {"%ld", nullptr, "may hold only one frame number"},
      {"%*d", nullptr, "may hold only one frame number"},
      {"%1$d", nullptr, "may hold only one frame number"},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the pattern to any failure reported in this iteration.
    SCOPED_TRACE(c.pattern);
    FramePattern pattern;
    std::string error;
    // Parsing must succeed exactly when the case gives a frame-12 name, and only then is the name
    // compared.
    ASSERT_EQ(ParseFramePattern(c.pattern, pattern, error), c.frame12 != nullptr) << error;
    if (c.frame12) {
      EXPECT_EQ(pattern.Name(12), c.frame12);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// --variants: one tree per seed from --seed on, each named by its seed.
TEST(RenderOptionsTest, VariantsAreNamedByTheirSeeds) {
  RenderOptions options;
  std::string error;
  // --vary-angle, --vary-length and --prune go into the variation values of the table. --variants
  // 3 starting from seed 4294967293 ends at 4294967295, the largest uint32_t, so the batch fits
  // without wrapping.
  ASSERT_TRUE(ParseRenderOptions({"--vary-angle", "15", "--vary-length=0.25", "--prune", "0.5",
                                  "--seed", "4294967293", "--variants", "3", "--export",
                                  "oak-%02d.glb", "--save", "oak-%d.dendrix"},
                                 options, error))
      << error;
  EXPECT_EQ(options.ValueSet("/dendrix/variation/angle"), Numbers{15.0});
  EXPECT_EQ(options.ValueSet("/dendrix/variation/length"), Numbers{0.25});
  EXPECT_EQ(options.ValueSet("/dendrix/variation/prune"), Numbers{0.5});
  EXPECT_EQ(VariantSeeds(options), (std::vector<std::uint32_t>{4294967293u, 4294967294u, 4294967295u}));
  // The seed replaces the whole %02d; the width is only a minimum, so the ten-digit seed is not
  // cut.
  EXPECT_EQ(VariantName(options, options.exportPath, 4294967294u), "oak-4294967294.glb");
  ASSERT_TRUE(ParseRenderOptions({"--variants", "2", "--out", "v%03d.png"}, options, error)) << error;
  // With no --seed, variant seeds begin at 1.
  EXPECT_EQ(VariantSeeds(options), (std::vector<std::uint32_t>{1, 2}));
  // Width 3 with zero padding names seed 2 v002.png.
  EXPECT_EQ(VariantName(options, options.out, 2), "v002.png");
  // --seed 0 on its own is stored as a variation value but makes no batch, so there are no variant
  // seeds.
  ASSERT_TRUE(ParseRenderOptions({"--seed", "0", "--out", "v%d.png"}, options, error)) << error;
  EXPECT_EQ(options.ValueSet("/dendrix/variation/seed"), Numbers{0.0});
  EXPECT_TRUE(VariantSeeds(options).empty());
  EXPECT_EQ(VariantName(options, options.out, 5), "v%d.png");  // no variants: the name as given
}

TEST(RenderOptionsTest, BitmapOutputByItsExtension) {
  // Only the last extension counts and case is ignored; a bare bmp with no dot is not a bitmap.
  EXPECT_TRUE(IsBitmapPath("tree.bmp"));
  EXPECT_TRUE(IsBitmapPath("dir/TREE.BMP"));
  EXPECT_FALSE(IsBitmapPath("tree.png"));
  EXPECT_FALSE(IsBitmapPath("tree.bmp.png"));
  EXPECT_FALSE(IsBitmapPath("bmp"));
}

}  // namespace
