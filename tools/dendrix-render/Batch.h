#pragma once

#include <cstdint>
#include <string>

// A batch of variants (--variants N from seed S) split into slices that
// separate runs write, on one machine or many, as a scheduler hands them
// out: --shard I/K for the I-th of K equal slices, --seed-range A:B for
// the seeds A to B. A slice writes the same files as the whole batch would
// for its seeds.

// The seeds first to last, both included.
struct SeedRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;

  std::uint64_t Count() const { return std::uint64_t{last} - first + 1; }
  bool Contains(std::uint32_t seed) const { return seed >= first && seed <= last; }
  bool operator==(const SeedRange&) const = default;
};

// Slice index of count, index from 0 as a scheduler's task numbers count.
struct Shard {
  int index = 0;
  int count = 1;
};

// "I/K" with K from 1 to max and I from 0 to K - 1; false with the reason.
bool ParseShard(const std::string& text, int max, Shard& shard, std::string& error);
// "A:B" with seeds A <= B; false with the reason.
bool ParseSeedRange(const std::string& text, SeedRange& range, std::string& error);

// The seeds of shard of batch: slice I of K holds the seeds from
// floor(I N / K) to floor((I + 1) N / K) - 1 after the first, N being the
// batch's count, so that the slices differ in size by one at most.
SeedRange ShardSeeds(const SeedRange& batch, const Shard& shard);

struct RenderOptions;

// The seeds of the whole batch that options ask for (--seed, --variants),
// and those of the slice this run writes (the whole batch, --shard or
// --seed-range). Only with --variants.
SeedRange BatchSeeds(const RenderOptions& options);
SeedRange RunSeeds(const RenderOptions& options);

// False, with the reason, when --shard, --seed-range and --resume do not
// fit the batch that options ask for.
bool CheckBatchOptions(const RenderOptions& options, std::string& error);

// Where a batch run's manifest goes: the folder that the name of the
// variants' meshes gives before their seed (--export), else that of their
// tree files (--save), else that of their pictures (--out).
std::string ManifestFolder(const RenderOptions& options);
