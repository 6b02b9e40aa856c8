#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// A file written under a temporary name beside its destination and moved
// into place only when complete: a run that fails leaves whatever was at the
// destination untouched and no partial file behind. A file it replaces keeps
// its permissions, and a symbolic link keeps pointing at the new file.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)), destination_(path_) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;

  // Creates the temporary file; false with the reason in error, also when
  // the destination is a file that may not be written.
  bool Create(std::string& error);
  const std::string& Path() const { return path_; }
  // Where the content goes until Commit.
  const std::string& TemporaryPath() const { return temporary_; }
  // Flushes the written file to the disk and moves it to its destination;
  // false with the reason.
  bool Commit(std::string& error);

 private:
  std::string path_;
  std::string destination_;  // path_, or the file its symbolic link names
  std::string temporary_;
  unsigned mode_ = 0;  // the permissions the file gets
};

// Writes path through an OutputFile: write fills the temporary file whose
// name it is given, or returns false with the reason. False with the reason,
// naming path, in error.
bool WriteReplacing(const std::string& path,
                    const std::function<bool(const std::string& temporary, std::string& why)>& write,
                    std::string& error);

// A file written from start to end, piece by piece. After a write fails
// the later ones do nothing, and Close gives the first failure's reason.
class FileWriter {
 public:
  FileWriter() = default;
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Creates or empties the file at path; false with the reason in why.
  bool Open(const std::string& path, std::string& why);
  // Appends bytes; false once anything has failed.
  bool Write(const char* bytes, std::size_t size);
  // Closes the file; false with the reason of the first failure in why.
  bool Close(std::string& why);

 private:
  int fd_ = -1;
  int error_ = 0;  // errno of the first failure
};

// Writes bytes to the file at path, created or emptied; false with the
// reason in error.
bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string& error);

// The first of names that names the same file as one before it, as
// (earlier, later) indexes; none when each names a file of its own. Names
// are compared by where they lie: a file that exists by its device and inode
// (a hard link, a name spelt another way), one that does not yet by its
// folder and name once made absolute with symbolic links followed.
std::optional<std::pair<std::size_t, std::size_t>> FirstSharedFile(const std::vector<std::string>& names);
