/*
 * Parses and checks the options that split a batch of seeded variants into slices, and works out
 * which seeds a run writes. ParseShard and ParseSeedRange accept I/K and A:B only when the whole
 * of each part is a number and the bounds hold; on failure they leave their output untouched.
 * CheckBatchOptions refuses combinations that conflict. RunSeeds picks the shard's slice, the
 * given range or the whole batch, and ManifestFolder chooses where the manifest goes.
 */
#include "Batch.h"

#include <charconv>
#include <filesystem>

#include "RenderOptions.h"
#include "remote/PrintableText.h"

namespace {

// The whole of text as a number of type T.
template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  // stop == end refuses trailing text such as "3x", the status refuses out-of-range values, and
  // from_chars also refuses leading spaces and '+'.
  return status == std::errc() && stop == end && !text.empty();
}

}  // namespace

bool ParseShard(const std::string& text, int max, Shard& shard, std::string& error) {
  const std::size_t slash = text.find('/');
  // Parsed into a local, so shard keeps its old value when the text is refused.
  Shard parsed;
  if (slash == std::string::npos || !ParseWhole(std::string_view(text).substr(0, slash), parsed.index) ||
      !ParseWhole(std::string_view(text).substr(slash + 1), parsed.count) || parsed.count < 1 ||
      parsed.count > max || parsed.index < 0 || parsed.index >= parsed.count) {
    error = "'" + text + "' is not a shard I/K, K from 1 to " + std::to_string(max) +
            " and I from 0 to K - 1";
    return false;
  }
  shard = parsed;
  return true;
}

bool ParseSeedRange(const std::string& text, SeedRange& range, std::string& error) {
  const std::size_t colon = text.find(':');
  SeedRange parsed;
  if (colon == std::string::npos || !ParseWhole(std::string_view(text).substr(0, colon), parsed.first) ||
      !ParseWhole(std::string_view(text).substr(colon + 1), parsed.last) || parsed.first > parsed.last) {
    error = "'" + text + "' is not a range of seeds A:B, A no greater than B, both from 0 to 4294967295";
    return false;
  }
  range = parsed;
  return true;
}

SeedRange ShardSeeds(const SeedRange& batch, const Shard& shard) {
  const std::uint64_t count = batch.Count();
  // The product is taken in 64 bits. Example: for seeds 10 to 19 (10 seeds) and 3 shards, shard 0
  // gets 10 to 12, shard 1 gets 13 to 15 and shard 2 gets 16 to 19.
  const auto start = [&](std::uint64_t index) { return batch.first + index * count / shard.count; };
  return {static_cast<std::uint32_t>(start(shard.index)), static_cast<std::uint32_t>(start(shard.index + 1) - 1)};
}

SeedRange BatchSeeds(const RenderOptions& options) {
  const std::uint32_t first = FirstSeed(options);
  // Example: seed 100 with 5 variants gives 100 to 104.
  return {first, first + static_cast<std::uint32_t>(options.variants - 1)};
}

SeedRange RunSeeds(const RenderOptions& options) {
  // A shard comes first; CheckBatchOptions refuses a shard and a seed range together.
  if (options.shard) return ShardSeeds(BatchSeeds(options), *options.shard);
  return options.seedRange.value_or(BatchSeeds(options));
}

bool CheckBatchOptions(const RenderOptions& options, std::string& error) {
  if (options.variants == 0) {
    if (options.shard || options.seedRange || options.resume) {
      error = "--shard, --seed-range and --resume go with --variants, which gives the batch";
      return false;
    }
    return true;
  }
  // The files' names go into the manifest as JSON text.
  for (const auto& [name, option] : {std::pair(&options.out, "--out"), std::pair(&options.save, "--save"),
                                     std::pair(&options.exportPath, "--export")}) {
    if (PrintableText(*name) != *name) {
      error = std::string(option) + ": the names of a batch's files, which its manifest lists, must be UTF-8 "
              "text without control characters";
      return false;
    }
  }
  if (options.shard && options.seedRange) {
    error = "--shard and --seed-range cannot go together: both choose the seeds";
    return false;
  }
  // With at least as many variants as shards, each slice gets at least one seed.
  if (options.shard && options.shard->count > options.variants) {
    error = "--shard: " + std::to_string(options.variants) + " variants cannot fill " +
            std::to_string(options.shard->count) + " shards";
    return false;
  }
  const SeedRange batch = BatchSeeds(options);
  // The range is contiguous, so both ends lying in the batch puts all of it there.
  if (options.seedRange && !(batch.Contains(options.seedRange->first) && batch.Contains(options.seedRange->last))) {
    error = "--seed-range: the seeds " + std::to_string(options.seedRange->first) + " to " +
            std::to_string(options.seedRange->last) + " are not all in the batch, whose seeds go from " +
            std::to_string(batch.first) + " to " + std::to_string(batch.last);
    return false;
  }
  return true;
}

std::string ManifestFolder(const RenderOptions& options) {
  // Tries export, save and out in that order, skipping empty names and names that
  // ParseFramePattern does not accept with the "seed" key.
  for (const std::string* name : {&options.exportPath, &options.save, &options.out}) {
    FramePattern pattern;
    std::string unused;
    if (name->empty() || !ParseFramePattern(*name, pattern, unused, "seed")) continue;
    // Appending a character makes the prefix's last part a file name, so the folder is what comes
    // before it: "out/tree-" gives "out", and a prefix with no folder gives ".".
    const std::filesystem::path folder = std::filesystem::path(pattern.prefix + "x").parent_path();
    return folder.empty() ? "." : folder.string();
  }
  return ".";
}
