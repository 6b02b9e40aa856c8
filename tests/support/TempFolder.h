#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A test with a temporary folder of its own, dir.
class TempFolderTest : public ::testing::Test {
 protected:
  TempFolder folder;
  const std::filesystem::path dir = folder.Path();
};

// The bytes of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes contents as the whole file; false when it cannot.
bool WriteFile(const std::filesystem::path& path, const std::string& contents);
