/*
 * Writes and merges the JSON-lines manifests of batch runs. Each run's ShardManifest, named after
 * its slice of seeds, must be opened before Record is called; it keeps any verified lines from an
 * earlier run, then appends one line per finished variant, with each file's size and SHA-256 read
 * back from disk and the line flushed to the disk. MergeManifests reads every manifest-*.jsonl in
 * a folder and requires one line per seed of a single batch, one variation and one version, with
 * every file intact; only then does it write manifest.jsonl in seed order. Resuming and merging
 * both check lines with ParseManifestLine.
 */
#include "Manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "RenderOptions.h"
#include "Sha256.h"
#include "Version.h"
#include "files/OutputFile.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Does not start with "manifest-", so merging again never reads the merged file as a run's
// manifest.
constexpr const char* kMergedName = "manifest.jsonl";

// A line that is JSON but not a manifest's.
struct Invalid : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::uint64_t Unsigned(const Json& value, const std::string& name, std::uint64_t max) {
  // Accepts only non-negative JSON integers; a value such as 3.0 or -1 is refused.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) {
    throw Invalid(name + " is not a whole number from 0 to " + std::to_string(max));
  }
  return value.get<std::uint64_t>();
}

const std::string& String(const Json& value, const std::string& name) {
  // The reference points into value, so it stays valid only while that Json lives; callers copy
  // it.
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) throw Invalid(name + " is not a name");
  return value.get_ref<const std::string&>();
}

bool IsHexDigest(const std::string& text) {
  // Lowercase only: a digest with uppercase letters is refused.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// nlohmann's message without its "[json.exception.parse_error.101] " tag.
std::string Untagged(const std::string& message) {
  const std::size_t tagEnd = message.find("] ");
  // The tag ends at the first "] ", so "[json.exception.parse_error.101] parse error at ..."
  // becomes "parse error at ...".
  return tagEnd == std::string::npos ? message : message.substr(tagEnd + 2);
}

// Writes all of text to fd, then flushes it to the disk.
bool AppendSynced(int fd, const std::string& text) {
  // Loops over short writes and retries after EINTR; any other error stops the loop, which may
  // leave a line without its end.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  // Without fsync, a crash could lose a line after the run had counted it as recorded.
  return fsync(fd) == 0;
}

// For testing how a batch resumes: the run kills itself when the files of
// the seed that DENDRIX_RENDER_KILL_AT_SEED names are in place and its line
// is not yet written, as a scheduler's kill or a lost machine can stop it.
void KillWhenAskedAt(std::uint32_t seed) {
  const char* asked = std::getenv("DENDRIX_RENDER_KILL_AT_SEED");
  // SIGKILL cannot be caught, so no cleanup runs, as when a machine is lost.
  if (asked && std::to_string(seed) == asked) std::raise(SIGKILL);
}

// The seeds of a list as ranges: "3, 5 to 8, 12".
std::string Ranges(const std::vector<std::uint32_t>& seeds) {
  std::string text;
  // Expects seeds in ascending order: {3, 5, 6, 7, 8, 12} gives "3, 5 to 8, 12".
  for (std::size_t i = 0; i < seeds.size();) {
    std::size_t j = i;
    while (j + 1 < seeds.size() && seeds[j + 1] == seeds[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(seeds[i]) +
            (j > i ? " to " + std::to_string(seeds[j]) : "");
    i = j + 1;
  }
  return text;
}

}  // namespace

std::string ManifestLine(const ManifestEntry& entry) {
  TreeVariation amounts = entry.variation;
  Json variation = Json::object();
  // One key per entry of kVariationAmounts; the variation's seed is left out because it is the
  // line's seed.
  for (const VariationAmountInfo& info : kVariationAmounts) variation[info.name] = AmountOf(amounts, info.amount);
  Json files = Json::array();
  for (const ManifestFile& file : entry.files) {
    files.push_back({{"path", file.path}, {"bytes", file.bytes}, {"sha256", file.sha256}});
  }
  // ordered_json keeps these keys in the order written. The batch is stored as first and count,
  // and the parser derives last from them.
  const Json line = {{"seed", entry.seed},
                     {"batch", {{"first", entry.batch.first}, {"count", entry.batch.Count()}}},
                     {"variation", variation},
                     {"version", entry.version},
                     {"files", files},
                     {"triangles", entry.triangles}};
  return line.dump();
}

bool ParseManifestLine(std::string_view line, ManifestEntry& entry, std::string& error) {
  constexpr std::uint64_t kMaxSeed = 0xffffffff;
  try {
    const Json root = Json::parse(line);
    ManifestEntry parsed;
    parsed.seed = static_cast<std::uint32_t>(Unsigned(root.at("seed"), "seed", kMaxSeed));
    const Json& batch = root.at("batch");
    parsed.batch.first = static_cast<std::uint32_t>(Unsigned(batch.at("first"), "batch.first", kMaxSeed));
    // The count may not pass kMaxVariants or the seeds left up to kMaxSeed, so first + count - 1
    // fits in 32 bits; for first = 4294967290 that allows at most 6.
    const std::uint64_t count =
        Unsigned(batch.at("count"), "batch.count",
                 std::min<std::uint64_t>(RenderOptions::kMaxVariants, kMaxSeed - parsed.batch.first + 1));
    if (count == 0) throw Invalid("batch.count is 0");
    parsed.batch.last = static_cast<std::uint32_t>(parsed.batch.first + count - 1);
    if (!parsed.batch.Contains(parsed.seed)) throw Invalid("seed is not one of the batch's");
    // The seed is taken from the line, as EntryOf does, so the variations compare equal when
    // resuming.
    parsed.variation.seed = parsed.seed;
    for (const VariationAmountInfo& info : kVariationAmounts) {
      const Json& amount = root.at("variation").at(info.name);
      std::string why;
      // SetVariationAmount checks the range; a non-number never reaches it and leaves why empty,
      // which gives "is not a number".
      if (!amount.is_number() ||
          !SetVariationAmount(parsed.variation, info.amount, amount.get<double>(), why)) {
        throw Invalid(std::string("variation.") + info.name + (why.empty() ? " is not a number" : ": " + why));
      }
    }
    parsed.version = String(root.at("version"), "version");
    for (const Json& file : root.at("files")) {
      ManifestFile& listed = parsed.files.emplace_back();
      listed.path = String(file.at("path"), "files[].path");
      listed.bytes = Unsigned(file.at("bytes"), "files[].bytes", std::numeric_limits<std::uint64_t>::max());
      listed.sha256 = String(file.at("sha256"), "files[].sha256");
      if (!IsHexDigest(listed.sha256)) throw Invalid("files[].sha256 is not a SHA-256 in hexadecimal");
    }
    for (const Json& triangles : root.at("triangles")) {
      parsed.triangles.push_back(Unsigned(triangles, "triangles[]", std::numeric_limits<std::size_t>::max()));
    }
    // entry changes only when the whole line is valid.
    entry = parsed;
    return true;
  } catch (const Json::exception& e) {
    error = Untagged(e.what());
  } catch (const Invalid& e) {
    error = e.what();
  }
  return false;
}

std::string ManifestName(const SeedRange& seeds) {
  // Seeds 10 to 19 give "manifest-10-19.jsonl", so each slice writes its own file.
  return "manifest-" + std::to_string(seeds.first) + "-" + std::to_string(seeds.last) + ".jsonl";
}

bool CheckManifestFiles(const std::string& folder, const ManifestEntry& entry, std::vector<std::string>& problems) {
  // Adds one problem per file that is unreadable, of the wrong size or with the wrong checksum,
  // and returns true only when this entry added none; size is checked before the checksum.
  const std::size_t before = problems.size();
  for (const ManifestFile& file : entry.files) {
    const std::string path = (fs::path(folder) / file.path).string();
    const std::string seed = "seed " + std::to_string(entry.seed) + ": ";
    std::uint64_t bytes = 0;
    std::string sha256, why;
    if (!HashFile(path, bytes, sha256, why)) {
      problems.push_back(seed + path + ": " + why);
    } else if (bytes != file.bytes) {
      problems.push_back(seed + path + " has " + std::to_string(bytes) + " bytes, not the " +
                         std::to_string(file.bytes) + " listed");
    } else if (sha256 != file.sha256) {
      problems.push_back(seed + path + " does not match its checksum");
    }
  }
  return problems.size() == before;
}

ShardManifest::ShardManifest(std::string folder, SeedRange batch, SeedRange seeds)
    : folder_(std::move(folder)), batch_(batch), seeds_(seeds) {}

ShardManifest::~ShardManifest() {
  // Closes the descriptor that Open opened.
  if (fd_ >= 0) close(fd_);
}

std::string ShardManifest::Path() const { return (fs::path(folder_) / ManifestName(seeds_)).string(); }

ManifestEntry ShardManifest::EntryOf(const TreeOutputs& tree) const {
  ManifestEntry entry;
  entry.seed = tree.seed.value_or(0);
  entry.batch = batch_;
  entry.variation = variation_;
  entry.variation.seed = entry.seed;
  entry.version = DENDRIX_VERSION;
  // Relative to the folder, as written: a batch's folder may move.
  fs::path base = fs::absolute(folder_).lexically_normal();
  // A folder given with a trailing slash normalizes to an empty file name; going to the parent
  // makes the paths relative to the folder itself. With folder "out/", "out/a/t-7.obj" is listed
  // as "a/t-7.obj".
  if (!base.has_filename()) base = base.parent_path();
  for (const std::string& name : tree.Files()) {
    entry.files.emplace_back().path = fs::absolute(name).lexically_normal().lexically_relative(base).generic_string();
  }
  return entry;
}

// When resuming, keeps an earlier line only if its seed is among trees, no earlier line for that
// seed was kept, and its batch, variation, version and file paths match what this run would write,
// with the files on disk matching. The file is then replaced by the kept lines (or emptied) and
// opened for appending.
bool ShardManifest::Open(bool resume, const TreeVariation& variation, const std::vector<TreeOutputs>& trees,
                         std::string& error) {
  variation_ = variation;
  std::string kept;
  if (resume) {
    std::map<std::uint32_t, const TreeOutputs*> bySeed;
    for (const TreeOutputs& tree : trees) bySeed[tree.seed.value_or(0)] = &tree;
    std::ifstream in(Path());
    // A last line without its end was being written when its run stopped.
    for (std::string line; std::getline(in, line) && !in.eof();) {
      ManifestEntry listed;
      std::string unused;
      if (!ParseManifestLine(line, listed, unused) || listed_.contains(listed.seed)) continue;
      const auto tree = bySeed.find(listed.seed);
      if (tree == bySeed.end()) continue;
      const ManifestEntry wanted = EntryOf(*tree->second);
      // Only paths are compared here; sizes and checksums are checked against the disk by
      // CheckManifestFiles.
      const auto samePath = [](const ManifestFile& a, const ManifestFile& b) { return a.path == b.path; };
      std::vector<std::string> problems;
      if (listed.batch == wanted.batch && listed.variation == wanted.variation &&
          listed.version == wanted.version &&
          std::ranges::equal(listed.files, wanted.files, samePath) &&
          CheckManifestFiles(folder_, listed, problems)) {
        kept += line + '\n';
        listed_.insert(listed.seed);
      }
    }
  }
  const auto write = [&](const std::string& temporary, std::string& why) {
    return WriteFileBytes(temporary, kept, why);
  };
  if (!WriteReplacing(Path(), write, error)) return false;
  // O_APPEND puts each Record's line after the kept ones.
  fd_ = open(Path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot write " + Path() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool ShardManifest::Record(const TreeOutputs& tree, const std::vector<std::size_t>& triangles,
                           std::string& error) {
  ManifestEntry entry = EntryOf(tree);
  entry.triangles = triangles;
  for (ManifestFile& file : entry.files) {
    const std::string path = (fs::path(folder_) / file.path).string();
    std::string why;
    // Fills in the size and checksum from the files as actually written.
    if (!HashFile(path, file.bytes, file.sha256, why)) {
      error = "cannot read " + path + " back: " + why;
      return false;
    }
  }
  // The kill comes after the files are in place and before their line is written, which is the gap
  // that resuming must handle.
  KillWhenAskedAt(entry.seed);
  if (!AppendSynced(fd_, ManifestLine(entry) + '\n')) {
    error = "cannot write " + Path() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool MergeManifests(const std::string& folder, std::string& summary, std::vector<std::string>& problems) {
  // Every manifest line, by the name of its file.
  struct Line {
    std::string where;  // "FILE:LINE"
    std::string text;
    ManifestEntry entry;
  };
  std::vector<fs::path> manifests;
  std::error_code failure;
  // Errors go to failure instead of throwing and are reported after the loop.
  for (const fs::directory_entry& file : fs::directory_iterator(folder, failure)) {
    const std::string name = file.path().filename().string();
    if (name.starts_with("manifest-") && name.ends_with(".jsonl")) manifests.push_back(file.path());
  }
  if (failure) {
    problems.push_back("cannot read the folder " + folder + ": " + failure.message());
    return false;
  }
  if (manifests.empty()) {
    problems.push_back(folder + " holds no manifest (manifest-*.jsonl) of a batch's run");
    return false;
  }
  // Sorted so that the order of lines, and with it the reference first line, does not depend on
  // the directory's listing order.
  std::sort(manifests.begin(), manifests.end());
  std::vector<Line> lines;
  for (const fs::path& manifest : manifests) {
    std::ifstream in(manifest);
    int number = 0;
    for (std::string text; std::getline(in, text);) {
      Line line{manifest.filename().string() + ":" + std::to_string(++number), text, {}};
      std::string why;
      // eof right after getline means the line had no newline.
      if (in.eof()) {
        problems.push_back(line.where + ": the line has no end: its run stopped while writing it");
      } else if (!ParseManifestLine(text, line.entry, why)) {
        problems.push_back(line.where + ": not a manifest line: " + why);
      } else {
        lines.push_back(std::move(line));
      }
    }
    if (in.bad()) problems.push_back("cannot read " + manifest.string());
  }
  if (lines.empty()) {
    problems.push_back("the manifests in " + folder + " list no variant");
    return false;
  }

  // One line per seed of the batch that the first line names, all made with
  // its variation's amounts and by its version.
  const Line& first = lines.front();
  // The first line's batch, variation and version are the reference for every other line.
  const SeedRange batch = first.entry.batch;
  std::map<std::uint32_t, const Line*> bySeed;
  for (const Line& line : lines) {
    const std::uint32_t seed = line.entry.seed;
    TreeVariation amounts = line.entry.variation;
    // Each line's variation seed is its own seed, so the seed is set aside before comparing.
    amounts.seed = first.entry.variation.seed;
    if (line.entry.batch != batch) {
      problems.push_back(line.where + ": seed " + std::to_string(seed) + " of the batch of seeds " +
                         std::to_string(line.entry.batch.first) + " to " + std::to_string(line.entry.batch.last) +
                         " is not of the batch of seeds " + std::to_string(batch.first) + " to " +
                         std::to_string(batch.last) + " (" + first.where + ")");
    } else if (amounts != first.entry.variation || line.entry.version != first.entry.version) {
      problems.push_back(line.where + ": seed " + std::to_string(seed) +
                         " was made with other variation amounts or by another version than " + first.where);
    } else if (const auto [listed, added] = bySeed.emplace(seed, &line); !added) {
      problems.push_back("seed " + std::to_string(seed) + " is listed twice: " + listed->second->where +
                         " and " + line.where);
    }
  }
  std::vector<std::uint32_t> missing, damaged;
  std::size_t files = 0;
  // A 64-bit counter, so a batch ending at 4294967295 does not wrap.
  for (std::uint64_t seed = batch.first; seed <= batch.last; ++seed) {
    const auto line = bySeed.find(static_cast<std::uint32_t>(seed));
    if (line == bySeed.end()) {
      missing.push_back(static_cast<std::uint32_t>(seed));
      continue;
    }
    files += line->second->entry.files.size();
    if (!CheckManifestFiles(folder, line->second->entry, problems)) damaged.push_back(static_cast<std::uint32_t>(seed));
  }
  // Gives problems such as "missing seeds: 3, 5 to 8 (5 of the batch's 20)".
  const std::string ofTheBatch = " of the batch's " + std::to_string(batch.Count()) + ")";
  if (!missing.empty()) {
    problems.push_back("missing seeds: " + Ranges(missing) + " (" + std::to_string(missing.size()) + ofTheBatch);
  }
  if (!damaged.empty()) {
    problems.push_back("damaged seeds: " + Ranges(damaged) + " (" + std::to_string(damaged.size()) + ofTheBatch);
  }
  // Any problem, including a bad line in any manifest, prevents the merged file from being
  // written.
  if (!problems.empty()) return false;

  std::string merged;
  // The map's order writes the lines in ascending seed order, each with its original text.
  for (const auto& [seed, line] : bySeed) merged += line->text + '\n';
  const auto write = [&](const std::string& temporary, std::string& why) {
    return WriteFileBytes(temporary, merged, why);
  };
  std::string error;
  if (!WriteReplacing((fs::path(folder) / kMergedName).string(), write, error)) {
    problems.push_back(error);
    return false;
  }
  summary = (fs::path(folder) / kMergedName).string() + ": " + std::to_string(bySeed.size()) +
            " variants, seeds " + std::to_string(batch.first) + " to " + std::to_string(batch.last) + ", " +
            std::to_string(files) + " files present with their checksums";
  return true;
}
