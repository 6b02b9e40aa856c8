/*
 * Checks OutputFile, which hands out a temporary path in the destination's own folder and replaces
 * the destination only when Commit succeeds. It also checks the error text that Create and
 * WritePng give. SetUp writes "kept" into the destination before each test, so a test can tell
 * whether the destination was touched. FileCount shows whether a temporary file was left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OutputFile.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WriteFile(target, "kept")); }

  std::size_t FileCount() const {
    // Counts every entry in the temporary folder; after each test only the destination should
    // remain, so every test expects 1.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  TempFolder folder;
  const fs::path dir = folder.Path();
  const fs::path target = dir / "tree.png";
};

TEST_F(OutputFileTest, AnUnfinishedFileLeavesTheDestinationAlone) {
  {
    OutputFile file(target.string());
    std::string error;
    ASSERT_TRUE(file.Create(error)) << error;
    EXPECT_EQ(fs::path(file.TemporaryPath()).parent_path(), dir);
    std::ofstream(file.TemporaryPath()) << "half";
  }
  // Leaving the scope without Commit must keep the old contents and take away the temporary file
  // that holds "half".
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(OutputFileTest, CommitReplacesTheDestination) {
  OutputFile file(target.string());
  std::string error;
  ASSERT_TRUE(file.Create(error)) << error;
  // Six values, three per pixel, for the 2-by-1 image.
  ASSERT_TRUE(WritePng(file.TemporaryPath(), 2, 1, {255, 0, 0, 0, 0, 255}, error)) << error;
  ASSERT_TRUE(file.Commit(error)) << error;
  // A PNG file begins with one byte followed by the letters PNG, so bytes 1 to 3 show that the
  // destination now holds the new image.
  EXPECT_EQ(ReadFile(target).substr(1, 3), "PNG");
  EXPECT_EQ(FileCount(), 1u);
  // The new file gets the permissions of any new file, not a private mode.
  EXPECT_NE(fs::status(target).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(OutputFileTest, ReportsWhyItCannotWrite) {
  std::string error;
  OutputFile missing((dir / "no" / "tree.png").string());
  EXPECT_FALSE(missing.Create(error));
  // The message carries the system's reason for the failure, not just a generic failure.
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_FALSE(WritePng((dir / "no" / "tree.png").string(), 1, 1, {0, 0, 0}, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
