// dendrix-render run as a user runs it: a separate process, its exit status,
// its standard streams and the files it leaves.

#include <gtest/gtest.h>
#include <png.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Version.h"
#include "files/MeshExport.h"
#include "files/Textures.h"
#include "files/TreeFile.h"
#include "support/TreeFileCases.h"
#include "support/ChildProcess.h"
#include "support/GltfReader.h"
#include "support/TempFolder.h"
#include "model/Singletons.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // the exit status, -1 when the program did not exit normally
  std::string out, err;
};

// An RGB image, top row first.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

Image ReadPng(const fs::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    ADD_FAILURE() << "not a PNG: " << path << ": " << png.message;
    return image;
  }
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "unreadable PNG: " << png.message;
  }
  return image;
}

std::uint32_t Little(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
  return value;
}

// A 24-bit BMP with rows bottom-up, blue-green-red, padded to 4 bytes.
Image ReadBmp(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  Image image;
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || Little(bytes, 28, 2) != 24) {
    ADD_FAILURE() << "not a 24-bit BMP: " << path;
    return image;
  }
  image.width = static_cast<int>(Little(bytes, 18, 4));
  image.height = static_cast<int>(Little(bytes, 22, 4));
  const std::size_t offset = Little(bytes, 10, 4);
  const std::size_t rowSize = (3 * static_cast<std::size_t>(image.width) + 3) / 4 * 4;
  EXPECT_EQ(bytes.size(), offset + rowSize * image.height);
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::size_t from = offset + (image.height - 1 - y) * rowSize + 3 * x;
      std::uint8_t* to = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      to[0] = static_cast<std::uint8_t>(bytes.at(from + 2));
      to[1] = static_cast<std::uint8_t>(bytes.at(from + 1));
      to[2] = static_cast<std::uint8_t>(bytes.at(from));
    }
  }
  return image;
}

// Pixels that pass the test.
template <typename Test>
int Count(const Image& image, Test test) {
  int n = 0;
  for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    n += test(image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]) ? 1 : 0;
  }
  return n;
}

int CountColour(const Image& image, int r, int g, int b) {
  return Count(image, [&](int pr, int pg, int pb) {
    return std::abs(pr - r) <= 1 && std::abs(pg - g) <= 1 && std::abs(pb - b) <= 1;
  });
}

class DendrixRenderTest : public TempFolderTest {
 protected:
  RunResult Run(const std::vector<std::string>& args) {
    ChildProcess program(DENDRIX_RENDER, args);
    EXPECT_TRUE(program.Started()) << DENDRIX_RENDER;
    program.Wait();
    return {program.Status(), program.Output(), program.Errors()};
  }

  // What the program left in the output folder.
  std::vector<std::string> OutputFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(output)) names.push_back(entry.path().filename());
    return names;
  }

  const fs::path output = dir / "out";  // the folder it writes to
};

TEST_F(DendrixRenderTest, DefaultRunWritesAPictureOfTheDemoTree) {
  fs::create_directories(output);
  const RunResult run = Run({"--out", (output / "tree.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"tree.png"});

  const Image image = ReadPng(output / "tree.png");
  EXPECT_EQ(image.width, 900);
  EXPECT_EQ(image.height, 700);
  // Lit: a yellow trunk, grey branches, cyan tips on black.
  const int yellow = Count(image, [](int r, int g, int b) { return r > 120 && g > 120 && b < r / 2; });
  const int grey = Count(image, [](int r, int g, int b) {
    return r > 60 && std::abs(r - g) < 8 && std::abs(g - b) < 8;
  });
  const int cyan = Count(image, [](int r, int g, int b) { return r < 60 && g > 100 && b > 100; });
  EXPECT_GT(yellow, 1000);
  EXPECT_GT(grey, 5000);
  EXPECT_GT(cyan, 1000);
  EXPECT_GT(CountColour(image, 0, 0, 0), image.width * image.height / 2);  // the background
}

// A stroke in view is drawn without a word; one wholly outside it is drawn
// too (the picture shows no tree), with a warning that says why.
TEST_F(DendrixRenderTest, AStrokeOutsideTheViewIsWarnedOf) {
  fs::create_directories(output);
  const std::string png = (output / "t.png").string();
  const RunResult seen = Run({"--out", png, "--stroke", "0,0;0,0.5"});
  ASSERT_EQ(seen.status, 0) << seen.err;
  EXPECT_EQ(seen.err, "");
  const RunResult unseen = Run({"--out", png, "--stroke", "40,0;40,0.5"});
  ASSERT_EQ(unseen.status, 0) << unseen.err;
  EXPECT_EQ(unseen.err.rfind("dendrix-render: warning: the stroke lies wholly outside the view", 0), 0u)
      << unseen.err;
  EXPECT_TRUE(fs::exists(png));
}

// The same scene through both writers, in flat colours that are known exactly.
TEST_F(DendrixRenderTest, BitmapAndPngHoldTheSamePixels) {
  fs::create_directories(output);
  const std::vector<std::string> scene = {"--width", "301", "--height", "203", "--lighting", "off",
                                          "--handles", "0,1,2,3", "--steps", "5"};
  for (const char* name : {"tree.png", "tree.BMP"}) {
    std::vector<std::string> args = scene;
    args.insert(args.end(), {"--out", (output / name).string()});
    const RunResult run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const Image png = ReadPng(output / "tree.png");
  const Image bmp = ReadBmp(output / "tree.BMP");
  ASSERT_EQ(png.width, 301);
  ASSERT_EQ(png.height, 203);
  ASSERT_EQ(bmp.width, png.width);
  ASSERT_EQ(bmp.height, png.height);
  EXPECT_TRUE(bmp.rgb == png.rgb);

  EXPECT_GT(CountColour(png, 242, 242, 0), 50);    // trunk
  EXPECT_GT(CountColour(png, 179, 179, 179), 50);  // branches
  EXPECT_GT(CountColour(png, 0, 204, 204), 50);    // tips
  // Upright: the trunk starts in the lower part of the picture, red axis at the origin.
  int trunkBottom = -1;
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) {
      const std::uint8_t* p = png.At(x, y);
      if (p[0] == 242 && p[1] == 242 && p[2] == 0) trunkBottom = y;
    }
  }
  EXPECT_GT(trunkBottom, png.height * 3 / 4);
}

TEST_F(DendrixRenderTest, TreeRenderingShowsBarkAndLeaves) {
  fs::create_directories(output);
  const RunResult run = Run({"--out", (output / "t.png").string(), "--tree", "--lighting", "off",
                             "--width", "300", "--height", "240"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Image image = ReadPng(output / "t.png");
  EXPECT_GT(CountColour(image, 77, 64, 13), 50);   // bark
  EXPECT_GT(CountColour(image, 102, 204, 0), 50);  // leaves
  EXPECT_EQ(CountColour(image, 242, 242, 0), 0);   // no polygon colours
}

// --geometry round draws the Smooth view: round branches under the bark's
// picture and leaf cards under the leaf's, both multiplying the colours;
// --geometry boxes is the picture drawn without it.
TEST_F(DendrixRenderTest, TheSmoothViewDrawsRoundBranchesUnderTheirPictures) {
  fs::create_directories(output);
  const std::vector<std::string> tree = {"--tree", "--lighting", "off", "--width", "300", "--height", "240"};
  const auto draw = [&](const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> args = tree;
    args.insert(args.end(), {"--out", (output / name).string()});
    args.insert(args.end(), more.begin(), more.end());
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadFile((output / name).string());
  };
  const std::string plain = draw("plain.png", {});
  EXPECT_EQ(draw("boxes.png", {"--geometry", "boxes"}), plain);
  EXPECT_NE(draw("round.png", {"--geometry", "round"}), plain);
  const Image image = ReadPng(output / "round.png");
  int bark = 0, leaf = 0, shades = 0;
  std::set<std::uint32_t> seen;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.At(x, y);
      bark += p[0] > p[1] && p[1] > p[2] && p[0] <= 77;  // at most the bark's flat colour
      leaf += p[1] > p[0] && p[1] > p[2] && p[1] <= 204;  // at most the leaves'
      shades += seen.insert((p[0] << 16) | (p[1] << 8) | p[2]).second;
    }
  }
  EXPECT_GT(bark, 50);
  EXPECT_GT(leaf, 50);
  EXPECT_GT(shades, 50) << "the pictures do not show";
  EXPECT_EQ(CountColour(image, 242, 242, 0), 0);  // no polygon colours

  // The wind sways the round tree from frame to frame, a tick of the
  // rotation's timer apart; without it, frames that do not turn are alike.
  for (const char* wind : {"0", "2"}) {
    const std::string pattern = (output / (std::string("wind") + wind + "-%d.png")).string();
    std::vector<std::string> args = tree;
    args.insert(args.end(), {"--geometry", "round", "--wind", wind, "--frames", "2", "--turn", "0", "--out", pattern});
    const RunResult run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const bool alike = ReadFile((output / (std::string("wind") + wind + "-0.png")).string()) ==
                       ReadFile((output / (std::string("wind") + wind + "-1.png")).string());
    EXPECT_EQ(alike, std::string(wind) == "0") << "--wind " << wind;
  }
}

TEST_F(DendrixRenderTest, HelpAndVersionGoToStandardOutput) {
  RunResult run = Run({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Usage: dendrix-render --out FILE"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  run = Run({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "dendrix-render " DENDRIX_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

// The thumbnailer that is installed, run as a file manager runs it: its Exec
// line with the tree file, the picture and the size put in, and the programs
// found on the PATH. A tree file gives a square picture of its tree; a
// broken or hostile file gives a failure and no picture.
TEST_F(DendrixRenderTest, TheThumbnailerDrawsTreeFilesAndNothingElse) {
  std::ifstream entry(DENDRIX_THUMBNAILER);
  std::string exec;
  for (std::string line; std::getline(entry, line);) {
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  }
  ASSERT_NE(exec, "") << DENDRIX_THUMBNAILER;
  fs::create_directories(output);
  const fs::path picture = output / "thumbnail.png";
  auto thumbnail = [&](const fs::path& input, int size) {
    std::vector<std::string> args = {"PATH=" + fs::path(DENDRIX_RENDER).parent_path().string() + ":" +
                                     std::getenv("PATH")};
    std::istringstream words(exec);
    for (std::string word; words >> word;) {
      if (word == "%i") word = input.string();
      if (word == "%o") word = picture.string();
      if (word == "%s") word = std::to_string(size);
      args.push_back(word);
    }
    ChildProcess program("/usr/bin/env", args);
    EXPECT_TRUE(program.Started());
    program.Wait();
    return RunResult{program.Status(), program.Output(), program.Errors()};
  };

  // The picture of the tree file, as its camera shows it.
  const fs::path tree = dir / "grown.dendrix";
  ASSERT_TRUE(WriteFile(tree, TreeFileText(GrownTreeState())));
  const RunResult run = thumbnail(tree, 128);
  ASSERT_EQ(run.status, 0) << run.err;
  const RunResult direct = Run({"--open", tree.string(), "--width", "128", "--height", "128", "--out",
                                (dir / "direct.png").string()});
  ASSERT_EQ(direct.status, 0) << direct.err;
  const Image image = ReadPng(picture);
  EXPECT_EQ(image.width, 128);
  EXPECT_EQ(image.height, 128);
  EXPECT_GT(128 * 128 - CountColour(image, 0, 0, 0), 100);  // not just the background
  EXPECT_TRUE(image.rgb == ReadPng(dir / "direct.png").rgb);
  fs::remove(picture);

  // Broken and hostile files, under a tree file's name.
  std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11)},
      {"too-long", "{\"format\": \"Dendrix tree\"" + std::string(kMaxTreeFileBytes, ' ') + "}"},
  };
  for (const TreeFileCase& c : MalformedTreeFiles()) files.emplace_back(c.name, c.text);
  std::vector<fs::path> inputs;
  for (const auto& [name, text] : files) {
    inputs.push_back(dir / (name + ".dendrix"));
    ASSERT_TRUE(WriteFile(inputs.back(), text));
  }
  inputs.push_back(dir / "folder.dendrix");
  fs::create_directory(inputs.back());
  inputs.push_back(dir / "zeros.dendrix");
  fs::create_symlink("/dev/zero", inputs.back());
  inputs.push_back(dir / "pipe.dendrix");  // a named pipe that no one writes to
  ASSERT_EQ(mkfifo(inputs.back().c_str(), 0600), 0);
  inputs.push_back(dir / "missing.dendrix");
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    EXPECT_NE(thumbnail(input, 128).status, 0);
    EXPECT_TRUE(OutputFiles().empty());
  }
}

// Bad arguments and outputs that cannot be written: one line on standard
// error, exit status 2, and no file at all.
TEST_F(DendrixRenderTest, BadArgumentsExitWithStatus2AndWriteNothing) {
  fs::create_directories(output);
  const std::string png = (output / "tree.png").string();
  const std::string bad = (dir / "bad.dendrix").string();
  for (const TreeFileCase& c : MalformedTreeFiles()) {
    if (c.name == std::string("length-ratio")) std::ofstream(bad) << c.text;
  }
  // Other names of the output folder and of a file outside it: a link to
  // the folder, and a second (hard) link to the file.
  fs::create_directory_symlink(output, dir / "alias");
  const fs::path kept = dir / "kept.dendrix";
  std::ofstream(kept) << "kept";
  fs::create_hard_link(kept, dir / "kept-too.dendrix");
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{}, "nothing to write"},
      {{"--out", png, "--frobnicate"}, "unknown option --frobnicate"},
      {{"--out", png, "--width", "wide"}, "'wide' is not a width"},
      {{"--out", png, "--width", "0"}, "'0' is not a width from 1 to 8192"},
      {{"--out", png, "--height", "8193"}, "'8193' is not a height from 1 to 8192"},
      {{"--out", png, "--stroke", "0,0;x,1"}, "'x,1' is not a point"},
      {{"--out", png, "--lighting"}, "--lighting needs a value"},
      {{"--out", png, "--stroke", "0,0;1e308,-1e308"}, "--stroke: a step between these points"},
      {{"--out", (output / "missing" / "tree.png").string()}, "cannot write"},
      {{"--out", output.string()}, "it is a directory"},
      {{"--out", png, "--osc", (dir / "none.osc").string()}, "none.osc: No such file or directory"},
      {{"--out", png, "--osc", "s.osc", "--steps", "3"}, "cannot go with --osc"},
      {{"--out", png, "--open", (dir / "none.dendrix").string()}, "none.dendrix: No such file or directory"},
      {{"--out", png, "--open", bad}, bad + ": rule.records[3].lengthRatio: must lie in 0.2 to 1.5, not 1.7"},
      {{"--out", png, "--save", (output / "missing" / "t.dendrix").string()}, "cannot write"},
      {{"--export", (output / "tree.stl").string()}, "--export: '" + (output / "tree.stl").string() +
                                                         "' does not end in .glb, .gltf or .obj"},
      {{"--out", png, "--export", (output / "missing" / "t.glb").string()}, "cannot write"},
      {{"--export", (output / "t.obj").string(), "--out", (output / "t.mtl").string()},
       "--out and --export both write"},
      {{"--export", (output / "t.obj").string(), "--out", (output / "." / "t.mtl").string()},
       "--out and --export both write"},
      {{"--out", (output / "t.glb").string(), "--export", (dir / "alias" / "t.glb").string()},
       "--out and --export both write"},
      {{"--out", kept.string(), "--save", (dir / "kept-too.dendrix").string()},
       "--out and --save both write"},
      {{"--out", (output / "t-%s.png").string(), "--frames", "2"}, "may hold only one frame number"},
      {{"--out", (output / "t-%d.png").string(), "--turn", "90"}, "--turn goes with --frames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("dendrix-render: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(OutputFiles().empty());
  }
}

// A script that plants and grows a tree draws what the same stroke given on
// the command line draws, and its diagnostic lines reach standard output.
TEST_F(DendrixRenderTest, OscScriptDrawsTheTreeItPlantsWithTheEyeItLeaves) {
  fs::create_directories(output);
  const std::string plant =
      "# plant and grow\n"
      "/lsystem sfff initlsystem 0 -0.125 0\n"
      "/lsystem sfff drawlsystem 0 1 0\n"
      "/lsystem sfff drawlsystem 0.25 1 0\n"
      "/lsystem sfff drawlsystem -0.25 1 0\n"
      "/an_int i 7\n";
  ASSERT_TRUE(WriteFile(dir / "plant.osc", plant));
  ASSERT_TRUE(WriteFile(dir / "turn.osc", plant + "/lsystem sii eyerotation 20 -10\n"));
  const std::vector<std::string> scene = {"--width", "240", "--height", "200", "--lighting", "off"};
  auto render = [&](std::vector<std::string> args, const std::string& name) {
    args.insert(args.end(), scene.begin(), scene.end());
    args.insert(args.end(), {"--out", (output / name).string()});
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run;
  };
  EXPECT_EQ(render({"--osc", (dir / "plant.osc").string()}, "script.png").out, "received '/an_int' message: 7\n");
  render({"--stroke", "0,-0.125;0,0.875;0.25,1.875;0,2.875"}, "stroke.png");
  render({"--osc", (dir / "turn.osc").string()}, "turned.png");

  const Image script = ReadPng(output / "script.png");
  const Image stroke = ReadPng(output / "stroke.png");
  ASSERT_EQ(script.width, 240);
  ASSERT_EQ(stroke.width, 240);
  EXPECT_GT(CountColour(script, 242, 242, 0), 50);  // a trunk
  EXPECT_TRUE(script.rgb == stroke.rgb);
  EXPECT_FALSE(ReadPng(output / "turned.png").rgb == script.rgb);
}

TEST_F(DendrixRenderTest, AScriptLineThatCannotBeEncodedExitsWithStatus2) {
  fs::create_directories(output);
  ASSERT_TRUE(WriteFile(dir / "bad.osc", "/lsystem s turnoff\n/x q 1\n"));
  const RunResult run = Run({"--osc", (dir / "bad.osc").string(), "--out", (output / "t.png").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "dendrix-render: " + (dir / "bad.osc").string() +
                         ":2: unknown type tag 'q' (known: i h f d s S c r m t b T F N I)\n");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(OutputFiles().empty());
}

// A tree saved by one run draws the same picture in the next, where
// options and a script can edit it before it is saved again.
TEST_F(DendrixRenderTest, TreeFilesCarryATreeFromRunToRun) {
  fs::create_directories(output);
  const std::string saved = (output / "saved.dendrix").string();
  const std::vector<std::string> tree = {"--stroke", "0,-0.1;0,0.3;0.2,0.6", "--tree", "--handles",
                                         "0,1", "--lighting", "off"};
  const std::vector<std::string> size = {"--width", "240", "--height", "200"};
  auto run = [&](std::vector<std::string> args) {
    const RunResult result = Run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  };
  std::vector<std::string> args = tree;
  args.insert(args.end(), {"--save", saved});
  run(args);
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"saved.dendrix"});
  TreeState state;
  std::string error;
  ASSERT_TRUE(ReadTreeFile(saved, state, error)) << error;
  EXPECT_EQ(state.stroke.size(), 3u);
  EXPECT_FALSE(state.polygonMode);
  EXPECT_FALSE(state.lighting);
  EXPECT_EQ(state.rule.trunkWidth, 0.06);
  EXPECT_TRUE(state.rule.records[3].active);
  EXPECT_EQ(state.camera, Camera());

  args = tree;
  args.insert(args.end(), size.begin(), size.end());
  args.insert(args.end(), {"--out", (output / "direct.png").string()});
  run(args);
  args = size;
  args.insert(args.end(), {"--open", saved, "--out", (output / "opened.png").string()});
  run(args);
  const Image direct = ReadPng(output / "direct.png");
  EXPECT_GT(CountColour(direct, 102, 204, 0), 20);  // leaves
  EXPECT_TRUE(ReadPng(output / "opened.png").rgb == direct.rgb);

  // Edited by the options and a script, then saved again.
  std::ofstream(dir / "edit.osc") << "/lsystem siT sethandleisactive 2\n"
                                     "/lsystem sfff drawlsystem 0 1 0\n";
  const std::string edited = (output / "edited.dendrix").string();
  run({"--open", saved, "--polygon", "--osc", (dir / "edit.osc").string(), "--save", edited});
  TreeState after;
  ASSERT_TRUE(ReadTreeFile(edited, after, error)) << error;
  EXPECT_TRUE(after.polygonMode);
  EXPECT_EQ(after.rule.trunkWidth, 0.04);  // as "Polygon Rendering" sets it
  EXPECT_TRUE(after.rule.records[4].active);
  ASSERT_EQ(after.stroke.size(), 4u);
  EXPECT_EQ(std::vector(after.stroke.begin(), after.stroke.end() - 1), state.stroke);
}

// --frames: pictures of the turn after a stroke, the first one the single
// picture; the tree file saved alongside keeps the unturned camera.
TEST_F(DendrixRenderTest, FramesShowTheAutoRotation) {
  fs::create_directories(output);
  const std::vector<std::string> scene = {"--width", "160", "--height", "120", "--handles",
                                          "0,1,2,3", "--steps", "5"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), scene.begin(), scene.end());
    const RunResult result = Run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  };
  run({"--out", (output / "single.png").string()});
  run({"--frames", "3", "--out", (output / "turn-%02d.png").string(), "--save",
       (output / "turn.dendrix").string()});
  run({"--frames", "2", "--turn", "180", "--out", (output / "half-%d.png").string()});
  std::vector<std::string> files = OutputFiles();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"half-0.png", "half-1.png", "single.png", "turn-00.png",
                                             "turn-01.png", "turn-02.png", "turn.dendrix"}));

  const Image single = ReadPng(output / "single.png");
  const Image frames[] = {ReadPng(output / "turn-00.png"), ReadPng(output / "turn-01.png"),
                          ReadPng(output / "turn-02.png")};
  EXPECT_TRUE(frames[0].rgb == single.rgb);
  EXPECT_FALSE(frames[1].rgb == frames[0].rgb);
  EXPECT_FALSE(frames[2].rgb == frames[1].rgb);
  EXPECT_TRUE(ReadPng(output / "half-0.png").rgb == single.rgb);
  EXPECT_FALSE(ReadPng(output / "half-1.png").rgb == single.rgb);
  TreeState saved;
  std::string error;
  ASSERT_TRUE(ReadTreeFile((output / "turn.dendrix").string(), saved, error)) << error;
  EXPECT_EQ(saved.camera, Camera());
}

// One frame name that cannot be written refuses the whole set before any
// picture is drawn.
TEST_F(DendrixRenderTest, AFrameThatCannotBeWrittenWritesNoFrameAtAll) {
  fs::create_directories(output / "turn-2.png");
  const RunResult run = Run({"--frames", "4", "--out", (output / "turn-%d.png").string(), "--save",
                             (output / "t.dendrix").string(), "--width", "40", "--height", "30"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "dendrix-render: cannot write " + (output / "turn-2.png").string() +
                         ": it is a directory\n");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"turn-2.png"});
}

// --export writes the mesh of the tree that was built, with or without a
// picture: with --geometry boxes the triangles of the tree pane's mesh, as
// the tree file saved alongside gives it, in the materials of its colour
// pairs.
TEST_F(DendrixRenderTest, ExportWritesTheMeshOfTheTree) {
  fs::create_directories(output);
  const std::string saved = (output / "t.dendrix").string();
  const std::vector<std::string> tree = {"--stroke", "0,-0.1;0,0.3;0.2,0.6", "--tree", "--handles", "1,3",
                                         "--geometry", "boxes"};
  std::vector<std::string> args = tree;
  args.insert(args.end(), {"--export", (output / "t.glb").string(), "--save", saved});
  RunResult run = Run(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> files = OutputFiles();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"t.dendrix", "t.glb"}));

  TreeState state;
  std::string error;
  ASSERT_TRUE(ReadTreeFile(saved, state, error)) << error;
  TreeMeshArrays arrays;
  ASSERT_TRUE(GenerateTreeMeshArrays(DescribeTree(state), arrays));
  GltfReader loader;
  tinygltf::Model model;
  std::string warning;
  ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, (output / "t.glb").string())) << error;
  std::size_t triangles = 0;
  std::vector<std::string> materials;
  for (const tinygltf::Primitive& primitive : model.meshes.at(0).primitives) {
    triangles += model.accessors.at(primitive.indices).count / 3;
    materials.push_back(model.materials.at(primitive.material).name);
  }
  EXPECT_EQ(triangles, arrays.trianglePairs.size());
  EXPECT_EQ(materials, (std::vector<std::string>{"bark", "leaf"}));

  // With a picture, to OBJ: one face line for each triangle.
  args = tree;
  args.insert(args.end(), {"--export", (output / "t.obj").string(), "--out", (output / "t.png").string(),
                           "--width", "80", "--height", "60"});
  run = Run(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadPng(output / "t.png").width, 80);
  std::ifstream obj(output / "t.obj");
  std::size_t faces = 0;
  for (std::string line; std::getline(obj, line);) faces += line.rfind("f ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(faces, arrays.trianglePairs.size());
  EXPECT_NE(ReadFile(output / "t.mtl").find("newmtl leaf"), std::string::npos);

  // With the billboard, whatever the picture's size: the last level's node.
  args = tree;
  args.insert(args.end(), {"--export", (output / "b.gltf").string(), "--billboard", "--size", "16"});
  run = Run(args);
  ASSERT_EQ(run.status, 0) << run.err;
  model = tinygltf::Model();
  ASSERT_TRUE(loader.LoadASCIIFromFile(&model, &error, &warning, (output / "b.gltf").string())) << error;
  const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(model.nodes.at(root.children[0]).name, "b_LOD0");
  EXPECT_EQ(model.nodes.at(root.children[1]).name, "b_LOD1");
  EXPECT_EQ(model.images.back().name, "billboard");
}

// The export's own options: the tree's name, its height, its colours (which
// the tree file saved with it holds too, as the pictures show them) tinting
// the user's texture, and its levels' budget: a cap on the tree's triangles
// and the ratio from level to level.
TEST_F(DendrixRenderTest, ExportOptionsNameSizeColourAndLevelsTheTree) {
  fs::create_directories(output);
  std::vector<unsigned char> png;
  std::string error;
  ASSERT_TRUE(EncodePng({1, 1, {200, 200, 200, 255}}, png, error)) << error;
  ASSERT_TRUE(WriteFile(dir / "grey.png", std::string(png.begin(), png.end())));
  const std::string saved = (output / "t.dendrix").string();
  const RunResult run =
      Run({"--tree", "--handles", "0,1,2,3", "--steps", "5", "--export", (output / "t.glb").string(), "--save",
           saved, "--name", "Tall oak", "--tree-height", "12.5", "--bark-colour", "0.5,0.25,1", "--leaf-colour",
           "0,1,0", "--bark-texture", (dir / "grey.png").string(), "--lods", "2", "--lod-ratio", "0.4",
           "--max-triangles", "5000"});
  ASSERT_EQ(run.status, 0) << run.err;
  TreeState state;
  ASSERT_TRUE(ReadTreeFile(saved, state, error)) << error;
  EXPECT_EQ(state.colours.barkDiffuse, (std::array<float, 4>{0.5f, 0.25f, 1.0f, 1.0f}));
  EXPECT_EQ(state.colours.leafDiffuse, (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f}));

  GltfReader loader;
  tinygltf::Model model;
  std::string warning;
  ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, (output / "t.glb").string())) << error;
  const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
  EXPECT_EQ(root.name, "Tall oak");
  ASSERT_EQ(root.children.size(), 3u);
  std::vector<std::size_t> triangles;
  for (int level = 0; level < 3; ++level) {
    const tinygltf::Node& node = model.nodes.at(root.children[level]);
    EXPECT_EQ(node.name, "Tall oak_LOD" + std::to_string(level));
    std::size_t count = 0;
    for (const tinygltf::Primitive& primitive : model.meshes.at(node.mesh).primitives) {
      count += model.accessors.at(primitive.indices).count / 3;
    }
    triangles.push_back(count);
  }
  EXPECT_LE(triangles[0], 5000u);
  EXPECT_GT(triangles[0], 4500u);
  for (int level = 1; level < 3; ++level) {
    EXPECT_NEAR(static_cast<double>(triangles[level]) / triangles[level - 1], 0.4, 0.1) << level;
  }
  const tinygltf::Primitive& first = model.meshes.at(model.nodes.at(root.children[0]).mesh).primitives.at(0);
  EXPECT_NEAR(model.accessors.at(first.attributes.at("POSITION")).maxValues.at(1), 12.5, 1e-4);
  EXPECT_NEAR(model.accessors.at(first.attributes.at("POSITION")).minValues.at(1), 0.0, 0.05);
  for (const tinygltf::Material& material : model.materials) {
    const std::vector<double>& factor = material.pbrMetallicRoughness.baseColorFactor;
    if (material.name == "bark") {
      // The user's texture, tinted as asked, by the colour's linear values.
      EXPECT_NEAR(factor[0], 0.2140411, 1e-6);
      EXPECT_NEAR(factor[1], 0.0508761, 1e-6);
      EXPECT_EQ(factor[2], 1.0);
    } else {
      EXPECT_EQ(material.name, "leaf");
      EXPECT_EQ(factor, (std::vector<double>{0.0, 1.0, 0.0, 1.0}));
    }
  }
}

// --variants writes one tree per seed, each file named by its seed: the
// tree files hold the seeds and the variation, the exports differ from each
// other, and a tree file opened again exports the same bytes.
TEST_F(DendrixRenderTest, VariantsWriteOneTreePerSeed) {
  fs::create_directories(output);
  const RunResult run =
      Run({"--tree", "--steps", "5", "--vary-angle", "15", "--prune", "0.2", "--seed", "8", "--no-textures",
           "--variants", "3", "--export", (output / "oak-%02d.obj").string(), "--save",
           (output / "oak-%d.dendrix").string(), "--out", (output / "oak-%d.png").string(),
           "--width", "60", "--height", "40"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> files = OutputFiles();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"manifest-8-10.jsonl", "oak-08.mtl", "oak-08.obj", "oak-09.mtl", "oak-09.obj",
                                             "oak-10.dendrix", "oak-10.mtl", "oak-10.obj",
                                             "oak-10.png", "oak-8.dendrix", "oak-8.png",
                                             "oak-9.dendrix", "oak-9.png"}));
  std::set<std::string> exports;
  for (const char* seed : {"08", "09", "10"}) {
    const std::string obj = ReadFile(output / ("oak-" + std::string(seed) + ".obj"));
    exports.insert(obj);
    // Each named after its own file.
    EXPECT_NE(obj.find("\no oak-" + std::string(seed) + "\n"), std::string::npos) << seed;
  }
  EXPECT_EQ(exports.size(), 3u);
  TreeState state;
  std::string error;
  ASSERT_TRUE(ReadTreeFile((output / "oak-9.dendrix").string(), state, error)) << error;
  EXPECT_EQ(state.variation, (TreeVariation{15.0, 0.0, 0.2, 9}));

  const RunResult again = Run({"--open", (output / "oak-9.dendrix").string(), "--no-textures",
                               "--export", (dir / "again.obj").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  // The same vertices and faces; only the name of the material library differs.
  const auto mesh = [](const std::string& obj) { return obj.substr(obj.find("\nv ")); };
  EXPECT_EQ(mesh(ReadFile(dir / "again.obj")), mesh(ReadFile(output / "oak-09.obj")));
}

// A run that builds no tree exports nothing, and writes none of its other
// files either.
TEST_F(DendrixRenderTest, AnExportWithoutATreeFailsAndWritesNothing) {
  fs::create_directories(output);
  std::ofstream(dir / "none.osc") << "# plants nothing\n";
  const RunResult run = Run({"--osc", (dir / "none.osc").string(), "--export", (output / "t.gltf").string(),
                             "--out", (output / "t.png").string(), "--width", "40", "--height", "30"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "dendrix-render: cannot write " + (output / "t.gltf").string() +
                         ": there is no tree to export\n");
  EXPECT_TRUE(OutputFiles().empty());
}

// The examples of dendrix-render in the README's tour and in the
// command-line reference run as written, with nothing on standard error, from
// a folder laid out as the repository's root is (its examples/ folder); and
// the OSC script the remote control's page shows is examples/grow.osc as it
// stands.
TEST_F(DendrixRenderTest, TheDocumentedExamplesRunAsWritten) {
  const fs::path root = DENDRIX_SOURCE_DIR;
  const std::string osc = ReadFile((root / "docs" / "osc.md").string());
  EXPECT_NE(osc.find("```\n" + ReadFile((root / "examples" / "grow.osc").string()) + "```\n"), std::string::npos)
      << "docs/osc.md does not show examples/grow.osc";

  // On each page, the fenced block after the words that say a test runs it
  // (indented where it stands in a list).
  const struct {
    const char* page;
    std::size_t least;
  } pages[] = {{"README.md", 3}, {"docs/command-line.md", 6}};
  std::vector<std::vector<std::string>> examples;
  for (const auto& [page, least] : pages) {
    const std::string text = ReadFile((root / page).string());
    const std::size_t said = text.find("(a test runs each of these lines as written)");
    ASSERT_NE(said, std::string::npos) << page;
    std::istringstream lines(text.substr(said));
    const std::size_t first = examples.size();
    int fences = 0;
    for (std::string line; fences < 2 && std::getline(lines, line);) {
      std::istringstream words(line);
      std::vector<std::string> example{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
      if (example == std::vector<std::string>{"```"}) {
        ++fences;
      } else if (fences == 1) {
        examples.push_back(std::move(example));
      }
    }
    ASSERT_GE(examples.size() - first, least) << page;
  }

  fs::create_directory_symlink(root / "examples", dir / "examples");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  for (const std::vector<std::string>& example : examples) {
    ASSERT_EQ(example.at(0), "dendrix-render");
    const RunResult run = Run(std::vector<std::string>(example.begin() + 1, example.end()));
    EXPECT_EQ(run.status, 0) << testing::PrintToString(example) << ": " << run.err;
    EXPECT_EQ(run.err, "") << testing::PrintToString(example);
  }
  fs::current_path(before);
}

}  // namespace
