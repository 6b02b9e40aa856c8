#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Batch.h"
#include "model/TreeVariation.h"

struct TreeOutputs;

// A batch's manifest: a text file of one JSON object a line, one line for
// each variant written whole, with its seed, the variation's amounts, the
// version of the program, its files and the triangles of its levels:
//
//   {"seed":7,"batch":{"first":1,"count":24},
//    "variation":{"angle":15.0,"length":0.0,"prune":0.2},"version":"1.0",
//    "files":[{"path":"oak-0007.glb","bytes":48213,"sha256":"9f86d0..."}],
//    "triangles":[5128,1736]}
//
// (on one line). A file's path is relative to the manifest's folder.

struct ManifestFile {
  std::string path;
  std::uint64_t bytes = 0;
  std::string sha256;  // lower-case hexadecimal

  bool operator==(const ManifestFile&) const = default;
};

struct ManifestEntry {
  std::uint32_t seed = 0;
  SeedRange batch;          // the seeds of the whole batch the variant is of
  TreeVariation variation;  // its amounts; its seed is seed
  std::string version;
  std::vector<ManifestFile> files;  // in the order written
  // Each level's triangles: the tree, then its export's lighter levels and
  // billboard.
  std::vector<std::size_t> triangles;
};

std::string ManifestLine(const ManifestEntry& entry);
// False with the reason when line is not a manifest line.
bool ParseManifestLine(std::string_view line, ManifestEntry& entry, std::string& error);

// The manifest of the slice seeds of a batch: "manifest-<first>-<last>.jsonl".
std::string ManifestName(const SeedRange& seeds);

// Whether entry's files lie in folder with their sizes and checksums; each
// that does not adds a sentence to problems.
bool CheckManifestFiles(const std::string& folder, const ManifestEntry& entry, std::vector<std::string>& problems);

// The manifest of the slice of a batch that a run writes, filled as the run
// goes: a variant's line is appended (and flushed to the disk) only once all
// of its files are in place, so that a run that stops lists only whole
// variants.
class ShardManifest {
 public:
  ShardManifest(std::string folder, SeedRange batch, SeedRange seeds);
  ~ShardManifest();
  ShardManifest(const ShardManifest&) = delete;
  ShardManifest& operator=(const ShardManifest&) = delete;

  std::string Path() const;

  // Starts the manifest for trees (their files named as given) of
  // variation's amounts: empty, or with resume keeping the lines of the
  // variants written whole before: of this batch, amounts and version, with
  // the files trees name, as large as listed and matching their checksums.
  // False with the reason when it cannot be written.
  bool Open(bool resume, const TreeVariation& variation, const std::vector<TreeOutputs>& trees,
            std::string& error);
  // Whether Open kept seed's line.
  bool Listed(std::uint32_t seed) const { return listed_.contains(seed); }
  // Appends tree's line, its files in place, with each level's triangles.
  bool Record(const TreeOutputs& tree, const std::vector<std::size_t>& triangles, std::string& error);

 private:
  // What tree's line says before its files are measured.
  ManifestEntry EntryOf(const TreeOutputs& tree) const;

  std::string folder_;
  SeedRange batch_, seeds_;
  TreeVariation variation_;
  std::set<std::uint32_t> listed_;
  int fd_ = -1;  // the manifest, open for appending
};

// Joins the manifests of a batch's slices in folder (manifest-*.jsonl) into
// folder/manifest.jsonl, one line per seed in the order of the seeds, after
// checking that every seed of the batch is listed exactly once, with its
// files present and matching their checksums. True with a line saying what
// was checked in summary; false, writing nothing, with each missing or
// damaged seed and each line that is not a manifest's in problems.
bool MergeManifests(const std::string& folder, std::string& summary, std::vector<std::string>& problems);
