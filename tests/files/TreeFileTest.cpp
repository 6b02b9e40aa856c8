#include "files/TreeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "support/TempFolder.h"
#include "support/TreeFileCases.h"
#include "model/BranchModel.h"

namespace {

namespace fs = std::filesystem;

// A state that uses every field with values that are awkward to write:
// rotations of arbitrary angles, negative zero, the smallest and largest
// magnitudes allowed, colours that are not short decimals.
TreeState AwkwardState(unsigned seed) {
  std::mt19937_64 random(seed);
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  TreeState state;
  state.rule.trunkLength = uniform(1e-300, 100.0);
  state.rule.trunkWidth = std::numeric_limits<double>::denorm_min();
  for (HandleRecord& record : state.rule.records) {
    record.active = random() % 2 == 0;
    record.lengthRatio = uniform(0.2, 1.5);
    record.widthRatio = uniform(0.2, 1.0);
    record.rotation = HandleRotation(uniform(-10, 10), uniform(-10, 10), uniform(-10, 10));
  }
  state.stroke = {Vec3(-0.0, 1e-320, -1e50), Vec3(1e50, uniform(-1, 1), 0.1)};
  for (int i = 0; i < 8; ++i) state.stroke.push_back(Vec3(uniform(-1e10, 1e10), uniform(-1, 1), uniform(-1e-10, 1e-10)));
  state.lighting = false;
  state.polygonMode = false;
  state.variation = {uniform(0.0, 45.0), uniform(0.0, 0.5), uniform(0.0, 0.5),
                     static_cast<std::uint32_t>(random())};
  for (TreeColours::Rgba* colour : {&state.colours.barkAmbient, &state.colours.barkDiffuse,
                                  &state.colours.leafAmbient, &state.colours.leafDiffuse}) {
    for (float& c : *colour) c = static_cast<float>(uniform(0.0, 1.0));
  }
  state.colours.leafDiffuse = {0.0f, 1.0f, std::numeric_limits<float>::denorm_min(), 0.1f};
  state.camera.eye = Vec3(uniform(-5, 5), -0.0, 2.41);
  return state;
}

class TreeFileTest : public TempFolderTest {
 protected:
  std::string Write(const std::string& name, const std::string& text) const {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
};

// Every double and float comes back with the same bits: the text of what was
// read is the text that was written, and that text tells -0 from 0.
TEST_F(TreeFileTest, SavedStatesReadBackBitForBit) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const TreeState state = AwkwardState(seed);
    const std::string path = (dir / "awkward.dendrix").string();
    std::string error;
    ASSERT_TRUE(WriteTreeFile(path, state, error)) << error;
    TreeState read;
    ASSERT_TRUE(ReadTreeFile(path, read, error)) << error;
    EXPECT_EQ(read, state);
    EXPECT_EQ(TreeFileText(read), TreeFileText(state));
    EXPECT_TRUE(std::signbit(read.stroke[0].x));
    EXPECT_EQ(read.rule.trunkWidth, std::numeric_limits<double>::denorm_min());
  }
}

TEST_F(TreeFileTest, TheFileReadsAsTheReadmeDescribesIt) {
  TreeState state = GrownTreeState();
  state.colours.barkAmbient = {0.3f, 0.25f, 0.05f, 1.0f};
  const std::string text = TreeFileText(state);
  // Fields in their documented order; floats as the short decimals they
  // were chosen as, points and matrices on one line each.
  for (const char* part : {"{\n  \"format\": \"Dendrix tree\",\n  \"version\": 2,\n  \"rule\": {\n"
                           "    \"trunkLength\": 0.5,\n    \"trunkWidth\": 0.06,\n    \"records\": [\n"
                           "      {\n        \"active\": true,\n        \"lengthRatio\": 1.0,\n",
                           "\"rotation\": [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]",
                           "  \"stroke\": [\n    [-0.1, -0.1, 0.0],\n",
                           "  \"lighting\": true,\n  \"polygonMode\": false,\n  \"variation\": {\n"
                           "    \"angle\": 0.0,\n    \"length\": 0.0,\n    \"prune\": 0.0,\n    \"seed\": 1\n  },\n",
                           "\"barkAmbient\": [0.3, 0.25, 0.05, 1.0]",
                           "  \"camera\": {\n    \"eye\": [0.0, 0.8, 2.41],\n    \"center\": [0.0, 0.8, 0.0],\n"
                           "    \"up\": [0.0, 1.0, 0.0]\n  }\n}\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
  }
}

// A file that is not a valid tree file is refused with a message naming the
// field and what is wrong with it, and the state passed in is left alone.
TEST_F(TreeFileTest, MalformedFilesAreRefusedWithAMessageAndChangeNothing) {
  const TreeState before = AwkwardState(7);
  for (const TreeFileCase& c : MalformedTreeFiles()) {
    SCOPED_TRACE(c.name);
    TreeState state = before;
    std::string error;
    EXPECT_FALSE(ReadTreeFile(Write("bad.dendrix", c.text), state, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(state, before);
  }
  for (const TreeFileCase& c : ValidTreeFiles()) {
    SCOPED_TRACE(c.name);
    TreeState state;
    std::string error;
    EXPECT_TRUE(ParseTreeFile(c.text, state, error)) << error;
  }
}

// A file of the first version, written before trees had variation, opens
// as the same tree without variation.
TEST_F(TreeFileTest, FirstVersionFilesOpenWithoutVariation) {
  TreeState state;
  std::string error;
  ASSERT_TRUE(ReadTreeFile(Write("old.dendrix", FirstVersionTreeFile()), state, error)) << error;
  EXPECT_EQ(state, GrownTreeState());
  EXPECT_TRUE(state.variation.Off());
}

TEST_F(TreeFileTest, OnlyRegularFilesOfBoundedSizeAreRead) {
  const std::string valid = TreeFileText(GrownTreeState());
  TreeState state;
  std::string error;
  // Spaces up to the limit are still a tree file; one byte more is not.
  const std::string padded = valid + std::string(kMaxTreeFileBytes - valid.size(), ' ');
  EXPECT_TRUE(ReadTreeFile(Write("padded.dendrix", padded), state, error)) << error;
  EXPECT_EQ(state, GrownTreeState());
  EXPECT_FALSE(ReadTreeFile(Write("long.dendrix", padded + " "), state, error));
  EXPECT_EQ(error, "too large for a tree file (a tree file has at most 1048576 bytes)");

  const fs::path fifo = dir / "pipe.dendrix";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {(dir / "none.dendrix").string(), "No such file or directory"},
      {dir.string(), "it is a folder, not a file"},
      {fifo.string(), "it is not a regular file"},  // and no wait for a writer
      {"/dev/zero", "it is not a regular file"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadTreeFile(c.path, state, error)) << c.path;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(state, GrownTreeState());
}

TEST(TreeFilePathTest, TreeFilesAreKnownByTheirExtension) {
  for (const char* path : {"oak.dendrix", "/a/b/OAK.DENDRIX", ".dendrix", "x.Dendrix"}) {
    EXPECT_TRUE(IsTreeFilePath(path)) << path;
  }
  for (const char* path : {"oak.dendrix.bak", "oak.json", "dendrix", "oak.dendri", ""}) {
    EXPECT_FALSE(IsTreeFilePath(path)) << path;
  }
}

}  // namespace
