/*
 * Creates and removes the per-test scratch folder and reads or writes whole files; when the folder
 * cannot be made, its path stays empty and the destructor removes nothing.
 */
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dendrix-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the new folder's name.
  if (mkdtemp(pattern.data())) {
    path_ = pattern;
  } else {
    ADD_FAILURE() << "no temporary folder";
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  return static_cast<bool>(out.flush());
}
