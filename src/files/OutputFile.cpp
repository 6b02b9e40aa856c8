/*
 * Writes a file under a temporary name beside its destination and renames it into place, and also
 * does plain sequential POSIX writes and finds names that share one file. OutputFile::Create
 * resolves symbolic links, picks the permissions and makes an empty temporary. The caller fills
 * TemporaryPath, and Commit sets the mode, syncs and renames. A temporary that is never committed
 * is removed by the destructor. FileWriter keeps the first error so later writes are skipped, and
 * Close reports it.
 */
#include "files/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

OutputFile::~OutputFile() {
  // Commit and the move constructor clear temporary_, so only an uncommitted file is removed.
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)),
      mode_(other.mode_) {
  // Only one object may remove the temporary.
  other.temporary_.clear();
}

bool OutputFile::Create(std::string& error) {
  const auto fail = [&](const std::string& why) {
    error = "cannot write " + path_ + ": " + why;
    return false;
  };
  // realpath fails for a file that does not exist yet; destination_ then stays path_.
  if (char* linked = realpath(path_.c_str(), nullptr)) {
    destination_ = linked;
    std::free(linked);
  }
  struct stat info;
  if (stat(destination_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail("it is a directory");
    if (access(destination_.c_str(), W_OK) != 0) return fail(std::strerror(errno));
    mode_ = info.st_mode & 07777;
  } else {
    // The mode a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
  }
  // mkstemp replaces the X's. The temporary sits in the destination's folder, so the rename stays
  // on one file system.
  std::string name = destination_ + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return fail(std::strerror(errno));
  // Only the name is kept; the writer reopens it.
  close(fd);
  temporary_ = name;
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (temporary_.empty()) {
    error = "cannot write " + path_ + ": nothing was written";
    return false;
  }
  // Its permissions, and on the disk, before the name points at it: after a
  // crash the name gives the old file or the whole new one.
  const int fd = open(temporary_.c_str(), O_WRONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fchmod(fd, mode_) == 0 && fsync(fd) == 0;
  // errno is saved before close can overwrite it.
  const int syncError = errno;
  if (fd >= 0) close(fd);
  if (!synced || std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(synced ? errno : syncError);
    return false;
  }
  // Cleared so the destructor leaves the renamed file alone.
  temporary_.clear();
  return true;
}

bool WriteReplacing(const std::string& path,
                    const std::function<bool(const std::string& temporary, std::string& why)>& write,
                    std::string& error) {
  OutputFile file(path);
  if (!file.Create(error)) return false;
  std::string why;
  // On failure the OutputFile's destructor removes the temporary.
  if (!write(file.TemporaryPath(), why)) {
    error = "cannot write " + path + ": " + why;
    return false;
  }
  return file.Commit(error);
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) close(fd_);
}

bool FileWriter::Open(const std::string& path, std::string& why) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) why = std::strerror(errno);
  return fd_ >= 0;
}

bool FileWriter::Write(const char* bytes, std::size_t size) {
  while (size > 0 && error_ == 0) {
    const ssize_t written = write(fd_, bytes, size);
    // An interrupted write is retried.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes counts as EIO, so the loop cannot spin.
      error_ = written < 0 ? errno : EIO;
      break;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return error_ == 0;
}

bool FileWriter::Close(std::string& why) {
  // Closing can report a failed write too (on network file systems).
  if (close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ != 0) why = std::strerror(error_);
  return error_ == 0;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string& error) {
  FileWriter file;
  if (!file.Open(path, error)) return false;
  // Write's result is not needed; Close reports its failure.
  file.Write(bytes.data(), bytes.size());
  return file.Close(error);
}

namespace {

// Where name lies: its device and inode if it exists, else its resolved
// path (the name as given when even that fails).
std::string FileIdentity(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0) {
    // For example "inode 2049:1234"; two names of one file give the same text.
    return "inode " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }
  std::error_code failed;
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(name, failed), failed);
  return "path " + (failed ? name : resolved.string());
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> FirstSharedFile(const std::vector<std::string>& names) {
  std::map<std::string, std::size_t> seen;
  for (std::size_t later = 0; later < names.size(); ++later) {
    // emplace fails when the identity is already present. Names a, b, a give (0, 2).
    const auto [at, added] = seen.emplace(FileIdentity(names[later]), later);
    if (!added) return std::pair(at->second, later);
  }
  return std::nullopt;
}
