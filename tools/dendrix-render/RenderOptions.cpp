/*
 * Turns the command line of dendrix-render into a RenderOptions and plans every file a run will
 * write. Each option is an OptionSpec whose apply function edits a RenderOptions. The fixed
 * options come from kFixedOptions, and the options of the value table are built from TreeValues()
 * and inserted after --straight. Parsing and the help text both read that one list.
 * ParseRenderOptions applies each option to a fresh RenderOptions, then checks the combinations,
 * the seed range and that no two planned files coincide, and copies the result into the caller's
 * options only when every check passes. PlanOutputs, VariantName and the FramePattern functions
 * turn the names given to --out, --save, --export and --name into each tree's file names, by frame
 * number or by seed.
 */
#include "RenderOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "files/MeshExport.h"
#include "files/OutputFile.h"
#include "files/TreeFile.h"

namespace {

// Parses a whole number from low to high inclusive and writes value only on success. The whole
// text must be the digits of an int, because from_chars takes no leading '+' or space. For
// example, ParseInt("12", 0, 9, "a count", ...) fails with "'12' is not a count from 0 to 9".
bool ParseInt(const std::string& text, int low, int high, const char* what, int& value,
              std::string& error) {
  int parsed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, parsed);
  // A nonzero status covers both a text that is no number and one that overflows an int. stop !=
  // end rejects trailing characters, as in "12px".
  if (status != std::errc() || stop != end || parsed < low || parsed > high) {
    error = "'" + text + "' is not " + what + " from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  }
  value = parsed;
  return true;
}

// Reads a finite double from the whole text, and every decimal option uses it, not only
// coordinates. "1.5" and "-2e3" pass. "inf", "nan", "1.5x", " 1" and "+1" fail, because from_chars
// takes no plus sign or space and stop must reach the end.
bool ParseCoordinate(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc() && stop == end && std::isfinite(value);
}

// Splits text at every separator and keeps empty parts, so "1,,2" gives "1", "", "2" and ",1"
// gives "", "1". An empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  // getline yields no part after a final separator, so it is added here: "1,2," gives three parts,
  // the last empty, which every caller then rejects.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// "x,y[,z];x,y[,z];...": 2 to 10 points, no point equal to the one before.
bool ParseStroke(const std::string& text, std::vector<Vec3>& points, std::string& error) {
  // Points are collected in a local vector so that points is left as it was when any item fails.
  std::vector<Vec3> parsed;
  for (const std::string& item : Split(text, ';')) {
    const std::vector<std::string> parts = Split(item, ',');
    double c[3] = {0.0, 0.0, 0.0};
    // A point has two or three coordinates. c starts at zero, so a missing z reads as 0.
    bool valid = parts.size() == 2 || parts.size() == 3;
    for (std::size_t i = 0; valid && i < parts.size(); ++i) valid = ParseCoordinate(parts[i], c[i]);
    if (!valid) {
      error = "'" + item + "' is not a point x,y or x,y,z";
      return false;
    }
    const Vec3 point(c[0], c[1], c[2]);
    // Each point is compared only with the one just before it. "0,0;1,1;0,0" passes because every
    // step still has a direction, while "0,0;0,0,0" fails at point 2 because the comparison is
    // exact.
    if (!parsed.empty()) {
      const Vec3& last = parsed.back();
      if (last.x == point.x && last.y == point.y && last.z == point.z) {
        error = "point " + std::to_string(parsed.size() + 1) +
                " repeats the one before it, so that step has no direction";
        return false;
      }
    }
    parsed.push_back(point);
  }
  // The count is checked only after every item has parsed, so a malformed item is reported before
  // a wrong count. An empty text has no items and fails here with "not 0".
  if (parsed.size() < 2 || parsed.size() > 10) {
    error = "a stroke has 2 to 10 points, not " + std::to_string(parsed.size());
    return false;
  }
  points = parsed;
  return true;
}

// A number from low to high.
bool ParseNumber(const std::string& text, double low, double high, const char* what, double& value,
                 std::string& error) {
  // Applies the same whole-text, finite-number rule as ParseCoordinate, then an inclusive range
  // check. The ostringstream prints the bounds in its default form, so 0.01 and 1000 show as "0.01
  // to 1000".
  double parsed = 0.0;
  if (!ParseCoordinate(text, parsed) || parsed < low || parsed > high) {
    std::ostringstream range;
    range << low << " to " << high;
    error = "'" + text + "' is not " + what + " from " + range.str();
    return false;
  }
  value = parsed;
  return true;
}

// "none" or handle indices 0 to 3 separated by commas.
bool ParseHandles(const std::string& text, std::array<bool, 4>& active, std::string& error) {
  // active is cleared first, so any handle not listed ends up off and "none" leaves all four off.
  // Each part must be one digit from 0 to 3: "0,2" sets handles 0 and 2, "02", "4" and "0,,2"
  // fail, and a repeated digit simply sets the same flag again.
  active = {false, false, false, false};
  if (text == "none") return true;
  for (const std::string& part : Split(text, ',')) {
    if (part.size() != 1 || part[0] < '0' || part[0] > '3') {
      error = "'" + text + "' is not a list of handle numbers 0 to 3 (e.g. 0,2) or 'none'";
      return false;
    }
    active[part[0] - '0'] = true;
  }
  return true;
}

// One command-line option: its name, the placeholder of its value (empty for
// a switch), its help line, and what it does to the options.
struct OptionSpec {
  std::string name;
  std::string value;
  std::string help;
  // Receives the option's value, empty for a switch, edits only the RenderOptions it is given, and
  // on failure puts a problem into error without the option's name; ParseRenderOptions adds the
  // name.
  std::function<bool(RenderOptions& options, const std::string& value, std::string& error)> apply;
};

// The shortest text that reads back as value, in value's own precision (a
// float's 0.4, not the 0.4000000059604645 of the double it widens to).
template <typename Number>
std::string NumberText(Number value) {
  // to_chars with no format gives the shortest text that reads back to the same Number, so a float
  // 0.4f prints "0.4". 32 characters hold the longest such text of a double.
  char text[32];
  return std::string(text, std::to_chars(std::begin(text), std::end(text), value).ptr);
}

// The two words of a switch's option argument, on first: "on|off",
// "round|boxes".
struct SwitchWords {
  std::string on, off;
};
SwitchWords WordsOf(const TreeValue& row) {
  // With "on|off", bar is 2, so on is "on" and off is "off".
  const std::size_t bar = row.optionArgument.find('|');
  return {row.optionArgument.substr(0, bar), row.optionArgument.substr(bar + 1)};
}

// The option's text as the numbers of row: a switch's on or off; one number
// of its kind in its range; or as many numbers as it has, separated by
// commas ("R,G,B").
bool ParseValue(const TreeValue& row, const std::string& text, Numbers& numbers, std::string& error) {
  // A switch takes exactly its two words and becomes 1 for the first and 0 for the second; with
  // "round|boxes", "boxes" becomes 0.
  if (row.kind == ValueKind::kSwitch) {
    const SwitchWords words = WordsOf(row);
    if (text != words.on && text != words.off) {
      error = "'" + text + "' is not " + words.on + " or " + words.off;
      return false;
    }
    numbers = {text == words.on ? 1.0 : 0.0};
    return true;
  }
  const std::string range = NumberText(row.low) + " to " + NumberText(row.high);
  // Whole numbers are read as uint64, so a sign or a fraction ("-1", "2.5") fails before Accepts
  // bounds the value as a double.
  if (row.kind == ValueKind::kWhole) {
    std::uint64_t whole = 0;
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, whole);
    if (status != std::errc() || stop != end || !row.Accepts(static_cast<double>(whole))) {
      error = "'" + text + "' is not a whole number from " + range;
      return false;
    }
    numbers = {static_cast<double>(whole)};
    return true;
  }
  // Several numbers must come as exactly row.count comma-separated parts, each finite and accepted
  // by the row. With count 3, "0.2,0.5,0.1" gives three numbers and "0.2,0.5" fails. numbers is
  // sized first so that each part parses straight into its own slot.
  if (row.count > 1) {
    const std::vector<std::string> parts = Split(text, ',');
    numbers.assign(parts.size(), 0.0);
    bool valid = static_cast<int>(parts.size()) == row.count;
    for (std::size_t i = 0; valid && i < parts.size(); ++i) {
      valid = ParseCoordinate(parts[i], numbers[i]) && row.Accepts(numbers[i]);
    }
    if (!valid) {
      error = "'" + text + "' is not " + row.optionArgument + ": " + std::to_string(row.count) + " numbers from " +
              range;
      return false;
    }
    return true;
  }
  // A single number gets one message when the text is not a number and another when it is out of
  // range; the second echoes the number in its shortest form.
  double number = 0.0;
  if (!ParseCoordinate(text, number)) {
    error = "'" + text + "' is not a number";
    return false;
  }
  if (!row.Accepts(number)) {
    error = "must lie in " + range + ", not " + NumberText(number);
    return false;
  }
  numbers = {number};
  return true;
}

// The help of a value's option: its description, range and default.
std::string ValueHelp(const TreeValue& row) {
  const std::string& help = row.description;
  // The default is the value the row reads from a freshly built TreeState.
  const Numbers initial = row.get(TreeState());
  if (row.kind == ValueKind::kSwitch) {
    // A switch with no option argument is a pair of flags and is called on/off here. Its default
    // is shown as the word of its initial value.
    const SwitchWords words = row.optionArgument.empty() ? SwitchWords{"on", "off"} : WordsOf(row);
    return help + " (default " + (initial[0] != 0.0 ? words.on : words.off) + ")";
  }
  // An empty unit and "ratio" are left out; any other unit follows the range, so a unit "m" gives
  // "(0 to 10 m, default 2)".
  const std::string unit = row.unit.empty() || row.unit == "ratio" ? "" : " " + row.unit;
  std::string defaults;
  // Defaults print through float so that a stored 0.4f shows as "0.4". Several numbers are joined
  // with commas, as in "0.2,0.5,0.1".
  for (double number : initial) defaults += (defaults.empty() ? "" : ",") + NumberText(static_cast<float>(number));
  return help + " (" + NumberText(row.low) + " to " + NumberText(row.high) + unit + ", default " + defaults + ")";
}

// The options that set values of the table: "--name ARG", or a switch's pair
// of flags "--name" (on) and "--off-name" (off).
std::vector<OptionSpec> ValueOptions() {
  // Builds one OptionSpec per option of the value table, in the table's order. Each apply appends
  // a setting that points at its row, so RenderOptions::ValueSet can later find the setting by the
  // row's address.
  std::vector<OptionSpec> specs;
  for (const TreeValue& row : TreeValues()) {
    // Rows with no option name are set only in other ways and get no command-line option.
    if (row.option.empty()) continue;
    const TreeValue* value = &row;
    // A row with an option argument takes a value, whose placeholder is that argument; ParseValue
    // checks the value against the row.
    if (!row.optionArgument.empty()) {
      specs.push_back({row.option, row.optionArgument, ValueHelp(row),
                       [value](RenderOptions& o, const std::string& v, std::string& error) {
                         Numbers numbers;
                         if (!ParseValue(*value, v, numbers, error)) return false;
                         o.values.push_back({value, numbers});
                         return true;
                       }});
      continue;
    }
    // A switch with no argument becomes two flags without values: option sets 1 and offOption sets
    // 0. The off flag's help adds "(the default)" when the row starts off.
    const bool onByDefault = row.get(TreeState())[0] != 0.0;
    for (const bool on : {true, false}) {
      specs.push_back({on ? row.option : row.offOption, "",
                       on ? ValueHelp(row)
                          : "the opposite of " + row.option + (onByDefault ? "" : " (the default)"),
                       [value, on](RenderOptions& o, const std::string&, std::string&) {
                         o.values.push_back({value, {on ? 1.0 : 0.0}});
                         return true;
                       }});
    }
  }
  return specs;
}

// A file name option's value: anything but empty.
bool SetName(std::string& name, const std::string& value, std::string& error) {
  // Each file name option rejects only the empty string, which "--out=" would give. Clashes
  // between names are found later by CheckOutputsDistinct.
  if (value.empty()) {
    error = "the file name is empty";
    return false;
  }
  name = value;
  return true;
}

// The options that are not built from the value table, in the order --help lists them. Each lambda
// edits its own fields of RenderOptions and reports a problem without the option's name.
const std::vector<OptionSpec> kFixedOptions = {
    {"--out", "FILE",
     "write the picture to FILE: a BMP when it ends in .bmp, else a PNG (needed unless --save or "
     "--export is given); with --frames, the pattern of the pictures' names",
     [](RenderOptions& o, const std::string& v, std::string& error) { return SetName(o.out, v, error); }},
    {"--open", "FILE",
     "start from the tree file FILE: its rule, stroke, switches, colours and camera; no demo tree "
     "is planted, and the options below and --osc then edit it",
     [](RenderOptions& o, const std::string& v, std::string& error) { return SetName(o.open, v, error); }},
    {"--save", "FILE",
     "write the tree file of what was built (before any turn of --frames) to FILE, a name ending in "
     ".dendrix",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       // Only the name's extension is checked here, against kTreeFileExtension.
       if (!IsTreeFilePath(v)) {
         error = "'" + v + "' does not end in " + std::string(kTreeFileExtension);
         return false;
       }
       o.save = v;
       return true;
     }},
    {"--export", "FILE",
     "write the tree's mesh to FILE: binary glTF (.glb), glTF with its data inside (.gltf) or "
     "Wavefront OBJ (.obj, with its materials in the .mtl file of the same name beside it); its "
     "branches are round, each a closed tube welded to the branch it grows on with smooth normals, "
     "tangents, bark by the metre and several leaf cards round each tip, unless --geometry boxes "
     "asks for the tree pane's boxes, each face shaded flat, with one leaf card a tip",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       // MeshFormatOf yields no format for any other extension, and the option is refused before
       // exportPath is touched.
       if (!MeshFormatOf(v)) {
         error = "'" + v + "' does not end in .glb, .gltf or .obj";
         return false;
       }
       o.exportPath = v;
       return true;
     }},
    {"--name", "NAME",
     "with --export: the tree's name in the file, its node and mesh NAME and its levels "
     "NAME_LOD0 and on (OBJ: its objects, spaces as underscores), instead of the file's name "
     "without its extension; with --variants it holds the seed's %d as the file names do",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       if (v.empty()) {
         error = "the name is empty";
         return false;
       }
       o.name = v;
       return true;
     }},
    {"--tree-height", "METRES",
     "with --export: scale the tree to this height (0.01 to 1000), from its foot, which an "
     "export puts at the origin, to its top; without it one unit of the tree pane is one metre",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       double metres = 0.0;
       // Bounds 0.01 and 1000 are inclusive, so "--tree-height 0.01" passes and "0.009" fails.
       if (!ParseNumber(v, 0.01, 1000.0, "a height in metres", metres, error)) return false;
       o.treeHeight = metres;
       return true;
     }},
    {"--bark-texture", "PNG",
     "with --export: the bark's texture, a PNG picture that tiles (at most 4096 pixels a side and "
     "64 MiB), instead of Dendrix's own, which the bark colour tints",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return SetName(o.barkTexture, v, error);
     }},
    {"--leaf-texture", "PNG",
     "with --export: the leaf's texture, a PNG picture of one leaf standing upright, transparent "
     "round it, instead of Dendrix's own, which the leaf colour tints",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return SetName(o.leafTexture, v, error);
     }},
    {"--no-textures", "",
     "with --export: plain colours, no textures and no texture coordinates",
     [](RenderOptions& o, const std::string&, std::string&) {
       o.textures = false;
       return true;
     }},
    {"--lods", "N",
     "with --export: also write N lighter levels of detail (0 to 4, default 0), each with "
     "--lod-ratio of the triangles of the one before, made by leaving out the finest side "
     "branches first and giving their leaves to the tips that stay, as fewer, larger leaves: "
     "glTF nodes NAME_LOD0 to NAME_LODN, or OBJ files NAME_LOD1.obj and so on beside NAME.obj",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       // Levels run from 0 to ExportedTree::kMaxLods inclusive.
       return ParseInt(v, 0, ExportedTree::kMaxLods, "a number of levels", o.lods, error);
     }},
    {"--lod-ratio", "R",
     "with --lods: each level's triangles over the one before's, 0.1 to 0.9 (default 0.5)",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseNumber(v, ExportedTree::kMinLodRatio, ExportedTree::kMaxLodRatio, "a ratio", o.lodRatio,
                          error);
     }},
    {"--max-triangles", "N",
     "with --export: at most N triangles (100 or more) in the tree itself, made lighter as the "
     "levels are (default: the whole tree)",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       std::size_t count = 0;
       const char* end = v.data() + v.size();
       const auto [stop, status] = std::from_chars(v.data(), end, count);
       // The count is read as a size_t from the whole text, so a negative, a fraction or trailing
       // text fails, as does a count below ExportedTree::kMinTriangles.
       if (status != std::errc() || stop != end || count < ExportedTree::kMinTriangles) {
         error = "'" + v + "' is not a number of triangles of at least " +
                 std::to_string(ExportedTree::kMinTriangles);
         return false;
       }
       o.maxTriangles = count;
       return true;
     }},
    {"--billboard", "",
     "with --export: also write a billboard impostor as the last level, for the far distance: two "
     "crossed upright quads the size of the tree carrying pictures of it from the front and the "
     "side (512 x 512 pixels each, transparent round the tree, side by side in one 1024 x 512 "
     "picture): glTF node NAME_LODn after the levels, or OBJ file NAME_LODn.obj with "
     "NAME_billboard.png beside it, n being one more than --lods",
     [](RenderOptions& o, const std::string&, std::string&) {
       o.billboard = true;
       return true;
     }},
    {"--sides", "N",
     "in a round export: the sides of the trunk's rings, 4 to 32 (default 12); thinner "
     "branches have fewer, down to 4",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseInt(v, ExportedTree::kMinSides, ExportedTree::kMaxSides, "a number of sides", o.sides,
                       error);
     }},
    {"--bark-tiling", "METRES",
     "in a round export: the metres of bark that each repeat of the bark's picture covers, "
     "round a branch and along it, 0.01 to 100 (default 0.5), the same on the trunk and the twigs",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseNumber(v, ExportedTree::kMinBarkTiling, ExportedTree::kMaxBarkTiling, "a length in metres",
                          o.barkTiling, error);
     }},
    {"--leaves", "N",
     "in a round export: the leaf cards for each leaf of the tree pane, 1 to 16 (default 4), "
     "spread round the branch's tip, each turned its own way by the variation's seed",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseInt(v, ExportedTree::kMinLeafCards, ExportedTree::kMaxLeafCards, "a number of leaf cards",
                       o.leafCards, error);
     }},
    {"--wind-layout", "unity|unreal|godot|none",
     "with a glTF --export: besides the wind's own attributes (_BRANCH_ORDER, _WIND_BEND, "
     "_WIND_PHASE, _WIND_FLUTTER, _WIND_PIVOT, written by default), pack them again into vertex "
     "colours and texture coordinate sets the way that engine's foliage shaders read them (needs "
     "textures); none: no wind data at all",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       // The value must match a name exactly, so "Unity" is refused. The first matching entry sets
       // windLayout.
       constexpr std::pair<const char*, WindLayout> kLayouts[] = {{"unity", WindLayout::kUnity},
                                                                  {"unreal", WindLayout::kUnreal},
                                                                  {"godot", WindLayout::kGodot},
                                                                  {"none", WindLayout::kNone}};
       for (const auto& [name, layout] : kLayouts) {
         if (v == name) {
           o.windLayout = layout;
           return true;
         }
       }
       error = "'" + v + "' is not a wind layout: unity, unreal, godot or none";
       return false;
     }},
    {"--collision", "N",
     "with a glTF --export: also write capsules round the trunk and the N - 1 thickest branches "
     "(1 to 32), each a node UCP_NAME_NN (NN from 00, the trunk's first) beside the tree's, as "
     "Unreal's importer takes collision",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseInt(v, 1, ExportedTree::kMaxCollision, "a number of capsules", o.collision, error);
     }},
    {"--lod-files", "",
     "with a glTF --export and --lods or --billboard: write each level to a file of its own, "
     "NAME_LOD1.glb and on beside NAME.glb, which holds the tree itself, each complete alone",
     [](RenderOptions& o, const std::string&, std::string&) {
       o.lodFiles = true;
       return true;
     }},
    {"--compress", "",
     "with a glTF --export: smaller files, the vertex data quantized (KHR_mesh_quantization) and "
     "compressed by meshoptimizer (EXT_meshopt_compression); some importers cannot read them",
     [](RenderOptions& o, const std::string&, std::string&) {
       o.compress = true;
       return true;
     }},
    {"--texture-size", "N",
     "with --export: the side in pixels of Dendrix's own bark picture and of its normal map "
     "(which glTF exports of the round geometry carry), 256 to 2048 (default 256)",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseInt(v, kMinOwnTextureSide, kMaxOwnTextureSide, "a texture size", o.textureSize, error);
     }},
    {"--frames", "N",
     "write N pictures (1 to 10000) of the turn the desktop program shows after a stroke: picture "
     "k after k timer ticks of 0.015 radians about the camera's up vector, named by the --out "
     "pattern with k (from 0) in place of its %d, %Nd or %0Nd, e.g. turn-%03d.png",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseInt(v, 1, RenderOptions::kMaxFrames, "a number of frames", o.frames, error);
     }},
    {"--turn", "DEGREES",
     "with --frames N: turn by DEGREES in N equal steps instead, picture k by k x DEGREES / N "
     "(so --turn 360 gives a turntable that loops)",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       double degrees = 0.0;
       if (!ParseCoordinate(v, degrees)) {
         error = "'" + v + "' is not a number of degrees";
         return false;
       }
       o.turnDegrees = degrees;
       return true;
     }},
    {"--width", "N", "picture width in pixels, 1 to 8192 (default 900)",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseInt(v, 1, RenderOptions::kMaxSide, "a width", o.width, error);
     }},
    {"--height", "N", "picture height in pixels, 1 to 8192 (default 700)",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseInt(v, 1, RenderOptions::kMaxSide, "a height", o.height, error);
     }},
    {"--size", "N",
     "a square picture N by N pixels, 1 to 8192, as a thumbnail is (the same as --width N "
     "--height N)",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       // --size writes width and copies it into height, so a later --width or --height changes one
       // side: "--size 64 --width 128" gives 128 by 64.
       if (!ParseInt(v, 1, RenderOptions::kMaxSide, "a size", o.width, error)) return false;
       o.height = o.width;
       return true;
     }},
    {"--stroke", "POINTS",
     "the stroke as 2 to 10 points \"x,y[,z];x,y[,z];...\" (z defaults to 0) in the tree "
     "pane's world coordinates, y up, where the default view of 900 x 700 shows x from about "
     "-1.3 to 1.3 and y from -0.2 to 1.8 at z = 0: the tree starts at the first point and turns "
     "towards each next one; its segment lengths follow the rule",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseStroke(v, o.stroke, error);
     }},
    {"--steps", "N", "steps of the demo stroke, 0 to 9 (default 9, a full tree)",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseInt(v, 0, RenderOptions::kMaxDemoSteps, "a number of steps", o.demoSteps, error);
     }},
    {"--straight", "", "draw the demo stroke straight up instead of in a gentle curve",
     [](RenderOptions& o, const std::string&, std::string&) {
       o.straightDemo = true;
       return true;
     }},
    {"--handles", "LIST", "the active side branches: handle numbers 0 to 3, e.g. 0,2 (the default), or none",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       std::array<bool, 4> active;
       if (!ParseHandles(v, active, error)) return false;
       for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
         // Pushes one active setting per handle, 1 for listed handles and 0 for the rest. A later
         // --handles or handle option wins because ValueSet reads the last setting.
         o.values.push_back({&HandleValueRow(k, HandleValue::kActive), {active[k] ? 1.0 : 0.0}});
       }
       return true;
     }},
    {"--osc", "FILE",
     "replay the OSC messages of the script FILE (- for standard input) before drawing, as the "
     "program receives them: one message a line, ADDRESS [TYPES [VALUE...]], e.g. "
     "\"/lsystem sfff initlsystem 0 -0.1 0\"; # starts a comment. No demo tree is planted; the "
     "picture shows the tree and eye the script leaves",
     [](RenderOptions& o, const std::string& v, std::string& error) { return SetName(o.osc, v, error); }},
    {"--variants", "N",
     "write N trees (1 to 10000) with the seeds S, S+1, ..., S+N-1 (S from --seed), each to the "
     "names of --out, --save and --export with its seed in place of their %d, %Nd or %0Nd, e.g. "
     "--export oak-%02d.glb",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseInt(v, 1, RenderOptions::kMaxVariants, "a number of variants", o.variants, error);
     }},
    {"--shard", "I/K",
     "with --variants N: write only the I-th of K equal slices of the N seeds (I from 0 to K - 1, "
     "as a scheduler's task numbers go), the same files the whole batch writes for them",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       // The shard is emplaced before parsing; a failure stops the whole parse, so a half-set
       // shard is never used.
       return ParseShard(v, RenderOptions::kMaxVariants, o.shard.emplace(), error);
     }},
    {"--seed-range", "A:B",
     "with --variants: write only the variants of the seeds A to B of the batch",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       return ParseSeedRange(v, o.seedRange.emplace(), error);
     }},
    {"--resume", "",
     "with --variants: skip the variants that the run's manifest lists with their files as listed "
     "(see below), writing only the others",
     [](RenderOptions& o, const std::string&, std::string&) {
       o.resume = true;
       return true;
     }},
    {"--merge-manifests", "DIR",
     "join the manifests of a batch's runs in the folder DIR into DIR/manifest.jsonl, checking that "
     "every seed of the batch is listed once with its files present and matching their checksums; "
     "says which seeds are missing or damaged and exits with status 1 if any are",
     [](RenderOptions& o, const std::string& v, std::string& error) {
       // The folder is checked only for being non-empty here; ParseRenderOptions then requires
       // --merge-manifests to be the only option.
       return SetName(o.mergeManifests, v, error);
     }},
    {"--reference", "",
     "draw with the reference renderer, which walks the rule on every frame, instead of the cached "
     "tree (the picture is the same; DENDRIX_REFERENCE_RENDERER=1 does the same)",
     [](RenderOptions& o, const std::string&, std::string&) {
       o.reference = true;
       return true;
     }},
    {"--help", "", "show this help and exit",
     [](RenderOptions& o, const std::string&, std::string&) {
       o.help = true;
       return true;
     }},
    {"--version", "", "show the version and exit",
     [](RenderOptions& o, const std::string&, std::string&) {
       o.version = true;
       return true;
     }},
};

// Every option, as --help lists them: the values' options after the stroke's.
const std::vector<OptionSpec>& Options() {
  // Built once, on the first call, as a function-local static. kFixedOptions is copied, then the
  // table's options are inserted right after --straight, so --help shows them after the stroke's
  // options.
  static const std::vector<OptionSpec> options = [] {
    std::vector<OptionSpec> all = kFixedOptions;
    const auto after = std::find_if(all.begin(), all.end(), [](const OptionSpec& o) { return o.name == "--straight"; });
    const std::vector<OptionSpec> values = ValueOptions();
    all.insert(after + 1, values.begin(), values.end());
    return all;
  }();
  return options;
}

// Searches Options() in order for an exact name; the first match is returned, or null.
const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& spec : Options()) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

}  // namespace

// Parses args into options and returns false with one message in error at the first problem.
// options is assigned only when every check passes, so a failed parse leaves the caller's options
// untouched.
bool ParseRenderOptions(const std::vector<std::string>& args, RenderOptions& options,
                        std::string& error) {
  RenderOptions parsed;
  bool demoShaped = false;  // --steps or --straight given
  int optionCount = 0;
  // optionCount counts options, not arguments: the inner ++i that takes a separate value does not
  // add to it, so "--merge-manifests DIR" counts 1.
  for (std::size_t i = 0; i < args.size(); ++i, ++optionCount) {
    // Both "--name value" and "--name=value".
    std::string name = args[i] == "-h" ? "--help" : args[i];
    std::optional<std::string> value;
    // Only an argument beginning "--" is split, at its first '=', so "--out=a=b.png" gives the
    // name --out and the value "a=b.png". "-h=1" is not split and is reported as an unknown
    // option.
    if (const std::size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const OptionSpec* spec = FindOption(name);
    if (!spec) {
      // An argument that does not begin with '-' is quoted whole as unexpected.
      error = name.rfind("-", 0) == 0 ? "unknown option " + name
                                      : "unexpected argument '" + args[i] + "'";
      return false;
    }
    // An option that takes a value, given without '=', takes the next argument whatever it is, so
    // "--out --help" sets out to "--help". A switch given "=value" fails.
    if (!spec->value.empty() && !value) {
      if (i + 1 == args.size()) {
        error = name + " needs a value " + spec->value;
        return false;
      }
      value = args[++i];
    } else if (spec->value.empty() && value) {
      error = name + " takes no value";
      return false;
    }
    std::string problem;
    // value_or gives switches an empty value. The problem is prefixed with the option's name, as
    // in "--lods: '9' is not a number of levels from 0 to ...".
    if (!spec->apply(parsed, value.value_or(""), problem)) {
      error = name + ": " + problem;
      return false;
    }
    demoShaped = demoShaped || name == "--steps" || name == "--straight";
  }
  // --help and --version skip every check below, so "--help --frames 5" still shows the help.
  if (parsed.help || parsed.version) {
    options = parsed;
    return true;
  }
  // --merge-manifests must stand alone; any other option alongside it fails, even one that would
  // change nothing.
  if (!parsed.mergeManifests.empty()) {
    if (optionCount > 1) {
      error = "--merge-manifests goes alone";
      return false;
    }
    options = parsed;
    return true;
  }
  // --steps and --straight shape only the demo stroke, which is not planted with --stroke, --osc
  // or --open, so combining them with any of these fails.
  if (demoShaped) {
    for (const auto& [given, name] : {std::pair(!parsed.stroke.empty(), "--stroke"),
                                      std::pair(!parsed.osc.empty(), "--osc"),
                                      std::pair(!parsed.open.empty(), "--open")}) {
      if (given) {
        error = std::string("--steps and --straight shape the demo stroke and cannot go with ") + name;
        return false;
      }
    }
  }
  // One output option is needed, and no two files written may be the same.
  if (!parsed.textures && !(parsed.barkTexture.empty() && parsed.leafTexture.empty())) {
    error = "--no-textures cannot go with --bark-texture or --leaf-texture";
    return false;
  }
  // The billboard's pictures are textures, so they cannot be written without them.
  if (!parsed.textures && parsed.billboard) {
    error = "--no-textures cannot go with --billboard, whose pictures are textures";
    return false;
  }
  // The layouts ordered after kSemantic in WindLayout are the engine layouts named in the message.
  // They pack data into texture coordinate sets after the bark's, so they need textures.
  if (!parsed.textures && parsed.windLayout > WindLayout::kSemantic) {
    error = "--no-textures cannot go with --wind-layout unity, unreal or godot, whose texture coordinates "
            "come after the bark's";
    return false;
  }
  // MeshFormatOf yields an optional, so comparing it with kObj is false when there is no export,
  // and these flags alone pass this check.
  if ((parsed.collision > 0 || parsed.lodFiles || parsed.compress) && MeshFormatOf(parsed.exportPath) == MeshFormat::kObj) {
    error = "--collision, --lod-files and --compress go with a glTF export (.glb or .gltf)";
    return false;
  }
  // At least one output is needed, and an --export path counts only when its extension names a
  // mesh format.
  if (parsed.out.empty() && parsed.save.empty() && !MeshFormatOf(parsed.exportPath)) {
    error = "nothing to write: give --out FILE, --save FILE or --export FILE";
    return false;
  }
  // A --turn that set turnDegrees without --frames fails, since the turn is split over the frames.
  if (parsed.turnDegrees && parsed.frames == 0) {
    error = "--turn goes with --frames";
    return false;
  }
  // With --frames, --out is a pattern, parsed into framePattern for PlanOutputs; "turn-%03d.png"
  // passes and "turn.png" fails because it has no number.
  if (parsed.frames > 0) {
    if (parsed.variants > 0) {
      error = "--frames and --variants cannot go together: both number the pictures";
      return false;
    }
    if (parsed.out.empty()) {
      error = "--frames needs --out with a frame number in the name, e.g. --out turn-%03d.png";
      return false;
    }
    std::string problem;
    if (!ParseFramePattern(parsed.out, parsed.framePattern, problem)) {
      error = "--out: " + problem;
      return false;
    }
  }
  if (parsed.variants > 0) {
    // The last seed is first + variants - 1 and must fit in 32 bits; the test uses a subtraction
    // so the test itself cannot overflow. With first 4294967290, 10 variants give 9 > 5 and fail,
    // while 6 variants give 5 > 5, which is false, so the seeds end at 4294967295.
    const std::uint32_t first = FirstSeed(parsed);
    if (static_cast<std::uint32_t>(parsed.variants - 1) > std::numeric_limits<std::uint32_t>::max() - first) {
      error = "--variants: the seeds from " + std::to_string(first) + " on run past 4294967295";
      return false;
    }
    // Each name that is given must hold exactly one number slot, filled with the seed ("seed"
    // names it in the messages), so that the variants' files differ.
    for (const auto& [name, option] : {std::pair(parsed.out, "--out"), std::pair(parsed.save, "--save"),
                                       std::pair(parsed.exportPath, "--export"), std::pair(parsed.name, "--name")}) {
      FramePattern pattern;
      std::string problem;
      if (!name.empty() && !ParseFramePattern(name, pattern, problem, "seed")) {
        error = std::string(option) + ": " + problem + " (--variants names each tree's files by its seed)";
        return false;
      }
    }
  }
  // The batch checks and the collision check run last, on a plan built from options that already
  // passed every check above.
  if (!CheckBatchOptions(parsed, error) || !CheckOutputsDistinct(OutputsOf(parsed), error)) return false;
  options = parsed;
  return true;
}

// Lists, per tree, every file the run will write. Without --variants there is one tree; with it,
// there is one tree per seed of this run's slice, each with its seed filled into the names.
std::vector<TreeOutputs> PlanOutputs(const RenderOptions& options) {
  const auto exports = [&](const std::string& path) {
    return MeshExportFiles(path, options.textures, options.lods, options.billboard, options.lodFiles);
  };
  std::vector<TreeOutputs> trees;
  if (options.variants == 0) {
    TreeOutputs& tree = trees.emplace_back();
    // Without --frames, --out is the one picture. With --frames, --out is only the pattern and the
    // pictures are its names for 0 to frames - 1; for example, 36 frames at "turn-%03d.png" give
    // turn-000.png to turn-035.png.
    if (options.frames == 0 && !options.out.empty()) tree.pictures.push_back(options.out);
    for (int k = 0; k < options.frames; ++k) tree.pictures.push_back(options.framePattern.Name(k));
    tree.save = options.save;
    tree.exportPath = options.exportPath;
    tree.exportName = options.name;
    tree.exports = exports(options.exportPath);
    return trees;
  }
  // VariantName leaves an empty name empty, so a tree with no --save has an empty save.
  for (std::uint32_t seed : VariantSeeds(options)) {
    TreeOutputs& tree = trees.emplace_back();
    tree.seed = seed;
    if (!options.out.empty()) tree.pictures.push_back(VariantName(options, options.out, seed));
    tree.save = VariantName(options, options.save, seed);
    tree.exportPath = VariantName(options, options.exportPath, seed);
    tree.exportName = VariantName(options, options.name, seed);
    // exports lists every file the export writes, as MeshExportFiles names them from the path and
    // the texture, level, billboard and level-file options.
    tree.exports = exports(tree.exportPath);
  }
  return trees;
}

// Puts the pictures first, then the tree file if any, then the export's files.
std::vector<std::string> TreeOutputs::Files() const {
  std::vector<std::string> files = pictures;
  if (!save.empty()) files.push_back(save);
  files.insert(files.end(), exports.begin(), exports.end());
  return files;
}

// Pairs each planned file with the option that named it, in the order of PlanOutputs, so that a
// clash can be reported by option.
std::vector<NamedOutput> OutputsOf(const RenderOptions& options) {
  std::vector<NamedOutput> outputs;
  for (const TreeOutputs& tree : PlanOutputs(options)) {
    for (const std::string& name : tree.pictures) outputs.push_back({name, "--out"});
    if (!tree.save.empty()) outputs.push_back({tree.save, "--save"});
    for (const std::string& name : tree.exports) outputs.push_back({name, "--export"});
  }
  return outputs;
}

bool CheckOutputsDistinct(const std::vector<NamedOutput>& outputs, std::string& error) {
  std::vector<std::string> names;
  for (const NamedOutput& output : outputs) names.push_back(output.name);
  // FirstSharedFile gives the indices of the first two outputs it takes to be the same file, the
  // earlier one first; with none, the outputs are distinct.
  const auto shared = FirstSharedFile(names);
  if (!shared) return true;
  const NamedOutput& earlier = outputs[shared->first];
  const NamedOutput& later = outputs[shared->second];
  error = std::string(earlier.option) + " and " + later.option + " both write " + later.name;
  // When FirstSharedFile pairs two names that are spelt differently, the earlier spelling is added
  // so that the clash can be seen.
  if (later.name != earlier.name) error += " (as " + earlier.name + ")";
  return false;
}

std::string FramePattern::Name(std::uint64_t frame) const {
  std::string number = std::to_string(frame);
  // Pads on the left up to width. At width 3, 7 becomes "007" when zero-padded and "  7"
  // otherwise; a number already that wide or wider, like 1234, is kept whole.
  if (static_cast<int>(number.size()) < width) {
    number.insert(0, width - number.size(), zeroPadded ? '0' : ' ');
  }
  return prefix + number + suffix;
}

// Splits text at its one number slot into prefix, flag, width and suffix: "turn-%03d.png" gives
// the prefix "turn-", zero padding, width 3 and the suffix ".png". number names the slot in the
// messages. pattern is written only on success.
bool ParseFramePattern(const std::string& text, FramePattern& pattern, std::string& error,
                       const char* number) {
  constexpr std::size_t kMaxWidthDigits = 2;
  FramePattern parsed;
  bool numbered = false;
  // part is where literal characters go: the prefix until the slot is met, the suffix after it.
  std::string* part = &parsed.prefix;  // before the number, then after it
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *part += text[i];
      continue;
    }
    // "%%" puts one '%' into the current part and is not a slot.
    if (i + 1 < text.size() && text[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    // An optional '0' flag, then at most two width digits, then 'd': "%03d" is zero-padded at
    // width 3, "%d" has width 0, and "%0d" is zero-padded at width 0. A third digit, as in
    // "%100d", leaves end on a digit rather than a 'd' and fails, as does any other use of '%'.
    parsed.zeroPadded = end < text.size() && text[end] == '0';
    if (parsed.zeroPadded) ++end;
    const std::size_t digits = end;
    while (end < text.size() && end - digits < kMaxWidthDigits && std::isdigit(static_cast<unsigned char>(text[end]))) {
      ++end;
    }
    if (end >= text.size() || text[end] != 'd') {
      error = "'" + text + "' may hold only one " + number + ", written %d, %Nd or %0Nd with N up to " +
              "99, and %% for a percent sign";
      return false;
    }
    // A second well-formed slot fails as well, since one number cannot fill two places.
    if (numbered) {
      error = "'" + text + "' has more than one " + number;
      return false;
    }
    // At most two digits reach stoi, so it cannot overflow. With no digits the width is 0, which
    // means no padding.
    parsed.width = end > digits ? std::stoi(text.substr(digits, end - digits)) : 0;
    numbered = true;
    part = &parsed.suffix;
    // i is set to the 'd', and the loop's ++i steps past it.
    i = end;
  }
  if (!numbered) {
    error = "'" + text + "' has no " + number + ": put %d (or %03d for 000, 001, ...) where it goes";
    return false;
  }
  pattern = parsed;
  return true;
}

// Builds the --help text: the usage lines, every option from Options() with its help wrapped into
// a column, then examples and notes on batches and exit status.
std::string RenderUsage() {
  std::ostringstream text;
  text << "Usage: dendrix-render --out FILE [options]\n"
          "  or:  dendrix-render --save FILE.dendrix [options]\n"
          "  or:  dendrix-render --export FILE.glb|FILE.gltf|FILE.obj [options]\n"
          "Draws what the tree pane shows, without any window, and writes it to FILE;\n"
          "writes the tree file of the tree; exports the tree's mesh; or any of them at\n"
          "once. Without --stroke, --open or --osc it draws a demo tree, grown by a drag\n"
          "upward from near the bottom of the pane, seen through the pane's default\n"
          "camera.\n\nOptions:\n";
  // Each option's help, in a column from kHelpColumn, wrapped before kLineWidth.
  constexpr std::size_t kHelpColumn = 22, kLineWidth = 79;
  // Each option's name and placeholder start the line and its help follows in a column from
  // kHelpColumn, wrapped before kLineWidth.
  for (const OptionSpec& spec : Options()) {
    std::string line = "  " + spec.name + (spec.value.empty() ? "" : " " + spec.value);
    std::istringstream words(spec.help);
    std::string word;
    bool first = true;
    while (words >> word) {
      // The first word always starts the help column. A later word that would pass kLineWidth ends
      // the line, and the next line starts at the column.
      if (first || line.size() + 1 + word.size() > kLineWidth) {
        // The name and placeholder keep a line of their own when they would leave fewer than two
        // spaces before the column. "  --merge-manifests DIR" is 23 characters, so its help starts
        // on the next line, while "  --out FILE" is 12 characters and is padded to 22.
        if (!first || line.size() + 2 > kHelpColumn) {
          text << line << "\n";
          line.clear();
        }
        line.resize(kHelpColumn, ' ');
        line += word;
        first = false;
      } else {
        line += " " + word;
      }
    }
    // Writes the option's last line, or only its name if the help had no words.
    text << line << "\n";
  }
  // The examples as shell commands ("$ "), which help2man keeps line by line
  // in the manual page.
  text << "\nExamples:\n"
          "  $ dendrix-render --out tree.png --tree --handles 0,1,2,3 --steps 6\n"
          "  $ dendrix-render --open oak.dendrix --out oak.png --width 1600 --height 1200\n"
          "  $ dendrix-render --osc grow.osc --save grown.dendrix\n"
          "  $ dendrix-render --open oak.dendrix --frames 36 --turn 360 --out turn-%02d.png\n"
          "  $ dendrix-render --tree --handles 0,1,2,3 --export tree.glb\n"
          "  $ dendrix-render --open oak.dendrix --export oak.obj --out oak.png\n"
          "  $ dendrix-render --open oak.dendrix --vary-angle 15 --variants 20 --export oak-%02d.glb\n"
          "  $ dendrix-render --open oak.dendrix --tree-height 12 --lods 3 --billboard --export oak.glb\n"
          "  $ dendrix-render --open oak.dendrix --vary-angle 15 --variants 1000 --shard 3/20 --resume --export forest/oak-%04d.glb\n"
          "  $ dendrix-render --merge-manifests forest\n"
          "\nBatches: a run with --variants also writes the manifest manifest-A-B.jsonl for\n"
          "its seeds A to B, in the folder of the variants' meshes (else of their tree\n"
          "files, else of their pictures): one JSON line per variant with its seed, the\n"
          "variation's amounts, the program's version, each file's path (relative to the\n"
          "manifest), size and SHA-256, and the triangles of each level of detail. Each\n"
          "variant's files are moved into place as soon as they are complete, and its\n"
          "line is written after them, so that a run that fails or is stopped part way\n"
          "lists exactly the variants it finished; --resume then writes the others.\n"
          "\nExit status: 0 on success; 2 for bad arguments, an unreadable tree file or\n"
          "script, or an output file that cannot be created, and then no file is written;\n"
          "1 when rendering or writing fails later (no OpenGL context, a full disk, no\n"
          "tree to export), and then no file is written either (but for the variants of\n"
          "a batch finished before), unless moving the finished files into place fails\n"
          "part way, which is reported with the files that were written; 1 too when\n"
          "--merge-manifests finds seeds missing or damaged. Every file is written\n"
          "beside its name and renamed into place when complete.\n";
  return text.str();
}

// Searches the settings from the last one, so the last option that set an address wins: "--handles
// 0 --handles none" leaves handle 0 off. Returns nullopt when no option set the address.
std::optional<Numbers> RenderOptions::ValueSet(std::string_view address) const {
  for (auto setting = values.rbegin(); setting != values.rend(); ++setting) {
    if (setting->value->address == address) return setting->numbers;
  }
  return std::nullopt;
}

ExportGeometry RenderOptions::ExportedGeometry() const {
  // Round unless the geometry row was set to 0: with no setting, or with a nonzero one, the export
  // is round.
  const std::optional<Numbers> round = ValueSet("/dendrix/render/geometry");
  return !round || (*round)[0] != 0.0 ? ExportGeometry::kRound : ExportGeometry::kBoxes;
}

std::uint32_t FirstSeed(const RenderOptions& options) {
  // Without a seed option, the first seed is TreeVariation::kDefaultSeed.
  const std::optional<Numbers> seed = options.ValueSet("/dendrix/variation/seed");
  return seed ? static_cast<std::uint32_t>((*seed)[0]) : TreeVariation::kDefaultSeed;
}

std::vector<std::uint32_t> VariantSeeds(const RenderOptions& options) {
  std::vector<std::uint32_t> seeds;
  // Without --variants there are no seeds. Otherwise the seeds run from run.first to run.last
  // inclusive, as RunSeeds gives them for this run's slice.
  if (options.variants == 0) return seeds;
  const SeedRange run = RunSeeds(options);
  // The counter is 64-bit, so a range ending at 4294967295 stops there instead of wrapping to 0
  // and looping.
  for (std::uint64_t seed = run.first; seed <= run.last; ++seed) seeds.push_back(static_cast<std::uint32_t>(seed));
  return seeds;
}

// Fills seed into the number slot of name: "oak-%02d.glb" with seed 7 gives "oak-07.glb", and with
// seed 123 gives "oak-123.glb".
std::string VariantName(const RenderOptions& options, const std::string& name, std::uint32_t seed) {
  FramePattern pattern;
  std::string unused;
  // Without --variants, with an empty name, or with a name that has no valid slot, the name is
  // returned unchanged and the parser's message is dropped.
  if (options.variants == 0 || name.empty() || !ParseFramePattern(name, pattern, unused)) return name;
  return pattern.Name(seed);
}

bool IsBitmapPath(const std::string& path) {
  // A name shorter than four characters cannot end in ".bmp".
  if (path.size() < 4) return false;
  std::string extension = path.substr(path.size() - 4);
  // The extension is lowercased, so "TREE.BMP" counts as a bitmap. Each byte passes through
  // unsigned char before tolower.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".bmp";
}
