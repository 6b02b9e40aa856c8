/*
 * Tests the replacement of a file through a temporary: OutputFile::Create makes the temporary
 * beside the destination, and Commit puts it in the destination's place. WriteReplacing wraps that
 * sequence around a writer callback, and a failing writer's reason is prefixed with the
 * destination. Each test starts from a destination holding "kept" and counts the folder's entries
 * afterwards, so a leftover temporary or a changed destination is caught.
 */
#include "files/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempFolder.h"
#include "files/Picture.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    target = dir / "tree.png";
    std::ofstream(target) << "kept";
  }

  // Counts every entry in the folder, so a temporary left behind shows up as one entry too many.
  std::size_t FileCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  fs::path target;
};

TEST_F(OutputFileTest, AnUnfinishedFileLeavesTheDestinationAlone) {
  {
    OutputFile file(target.string());
    std::string error;
    ASSERT_TRUE(file.Create(error)) << error;
    EXPECT_EQ(fs::path(file.TemporaryPath()).parent_path(), dir);
    std::ofstream(file.TemporaryPath()) << "half";
  }
  EXPECT_EQ(ReadFile(target), "kept");
  // One entry means the temporary was removed when the uncommitted file went out of scope.
  EXPECT_EQ(FileCount(), 1u);

  // A writer that fails: the same, and the reason names the destination.
  std::string error;
  EXPECT_FALSE(WriteReplacing(
      target.string(),
      [](const std::string& temporary, std::string& why) {
        std::ofstream(temporary) << "half";
        why = "the disk is full";
        return false;
      },
      error));
  EXPECT_EQ(error, "cannot write " + target.string() + ": the disk is full");
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(OutputFileTest, CommitReplacesTheDestination) {
  OutputFile file(target.string());
  std::string error;
  ASSERT_TRUE(file.Create(error)) << error;
  // A 2 by 1 picture takes three bytes a pixel, so six values.
  ASSERT_TRUE(WritePng(file.TemporaryPath(), {2, 1, {255, 0, 0, 0, 0, 255}}, error)) << error;
  ASSERT_TRUE(file.Commit(error)) << error;
  // A PNG signature starts with one byte followed by "PNG".
  EXPECT_EQ(ReadFile(target).substr(1, 3), "PNG");
  EXPECT_EQ(FileCount(), 1u);
  // The new file gets the permissions of any new file, not a private mode.
  EXPECT_NE(fs::status(target).permissions() & fs::perms::others_read, fs::perms::none);
}

// A replaced file keeps its permissions; replaced through a symbolic link,
// the link stays and the file it names is replaced.
TEST_F(OutputFileTest, AReplacedFileKeepsItsPermissionsAndItsLinks) {
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path link = dir / "link.png";
  fs::create_symlink(target.filename(), link);
  // Writes once through the file itself and once through the link; each time the target's contents
  // show that writer's text.
  for (const fs::path& path : {target, link}) {
    std::string error;
    ASSERT_TRUE(WriteReplacing(
        path.string(),
        [&](const std::string& temporary, std::string& why) {
          return WriteFileBytes(temporary, "via " + path.filename().string(), why);
        },
        error))
        << error;
    EXPECT_EQ(ReadFile(target), "via " + path.filename().string());
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The target and the link are the only entries, with no temporaries.
  EXPECT_EQ(FileCount(), 2u);
}

TEST_F(OutputFileTest, ReportsWhyItCannotWrite) {
  std::string error;
  OutputFile missing((dir / "no" / "tree.png").string());
  EXPECT_FALSE(missing.Create(error));
  EXPECT_EQ(error, "cannot write " + (dir / "no" / "tree.png").string() + ": No such file or directory");
  OutputFile folder(dir.string());
  EXPECT_FALSE(folder.Create(error));
  EXPECT_EQ(error, "cannot write " + dir.string() + ": it is a directory");
  // The size here is right (one pixel, three values), so the failure comes from the missing
  // folder.
  EXPECT_FALSE(WritePng((dir / "no" / "tree.png").string(), {1, 1, {0, 0, 0}}, error));
  EXPECT_EQ(error, "No such file or directory");
  // A 2 by 2 picture needs twelve values, and only three are given.
  EXPECT_FALSE(WritePng(target.string(), {2, 2, {0, 0, 0}}, error));
  EXPECT_EQ(error, "the picture has the wrong size");
  // Every write to /dev/full fails with no space left.
  EXPECT_FALSE(WriteFileBytes("/dev/full", "bytes", error));
  EXPECT_EQ(error, "No space left on device");
}

}  // namespace
