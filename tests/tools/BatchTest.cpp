// The parts of a batch split across runs: the checksums, the slices of the
// seeds, where the manifest goes and what its lines hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Batch.h"
#include "Manifest.h"
#include "RenderOptions.h"
#include "Sha256.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace {

using Args = std::vector<std::string>;

// The published examples of FIPS 180-2, fed whole and in pieces of awkward
// sizes across the 64-byte blocks.
TEST(BatchTest, Sha256GivesThePublishedDigests) {
  // Each case pairs a message with its expected digest as lowercase hex; EXPECT_EQ compares the
  // std::string from Sha256Hex with this C string by content.
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmn"
       "opqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters go into the trace, so the million-byte case does not flood a
    // failure message.
    SCOPED_TRACE(c.message.substr(0, 20));
    EXPECT_EQ(Sha256Hex(c.message), c.digest);
    // Pieces of 63 and 65 bytes straddle the 64-byte block, so Update must carry partial blocks
    // from call to call; pieces of 1 feed a byte at a time. For the empty message the inner loop
    // never runs, and Finish is called with no Update at all.
    for (std::size_t piece : {1, 63, 65, 1000}) {
      Sha256 hash;
      for (std::size_t at = 0; at < c.message.size(); at += piece) {
        // The last piece is cut short: for "abc" with pieces of 63, at = 0 takes min(63, 3) = 3
        // bytes and the loop ends.
        hash.Update(c.message.data() + at, std::min(piece, c.message.size() - at));
      }
      EXPECT_EQ(HexDigest(hash.Finish()), c.digest) << "in pieces of " << piece;
    }
  }
}

// Files of every length round the padding's edges, hashed here and by
// coreutils' sha256sum.
TEST(BatchTest, FileChecksumsAgreeWithSha256sum) {
  TempFolder folder;
  Args names;
  // Lengths 0 to 130 pass each place where SHA-256 padding changes, such as 55 and 56 bytes (one
  // block or two) and 64 and 128 (whole blocks).
  for (int length = 0; length <= 130; ++length) {
    std::string bytes;
    // Byte 0 equals the length, so no file's contents are a prefix of a longer file's.
    for (int i = 0; i < length; ++i) bytes += static_cast<char>(i * 37 + length);
    names.push_back((folder / ("f" + std::to_string(length))).string());
    ASSERT_TRUE(WriteFile(names.back(), bytes));
  }
  // All 131 names go to one sha256sum call, which prints one "digest name" line per file in
  // argument order; the next loop relies on that order to pair each line with names[length].
  ChildProcess sha256sum("sha256sum", names);
  ASSERT_TRUE(sha256sum.Started());
  sha256sum.Wait();
  ASSERT_EQ(sha256sum.Status(), 0) << sha256sum.Errors();
  std::istringstream lines(sha256sum.Output());
  for (int length = 0; length <= 130; ++length) {
    std::string digest, name;
    // Each line splits on whitespace into the digest and the file name; the name serves only the
    // failure message.
    lines >> digest >> name;
    std::uint64_t size = 0;
    std::string sha256, error;
    // HashFile reports through out-parameters: the byte count, the hex digest, and on failure the
    // error text.
    ASSERT_TRUE(HashFile(names[length], size, sha256, error)) << error;
    EXPECT_EQ(size, static_cast<std::uint64_t>(length));
    EXPECT_EQ(sha256, digest) << name;
  }
  std::uint64_t size = 0;
  std::string sha256, error;
  // A missing path and a folder both make HashFile fail, each with its own wording.
  EXPECT_FALSE(HashFile((folder / "none").string(), size, sha256, error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(HashFile(folder.Path().string(), size, sha256, error));
  EXPECT_EQ(error, "Is a directory");
}

// Every split of every batch up to 40 variants: the slices follow each
// other without a gap or an overlap and differ in size by one at most; and
// at the top of the seeds, nothing runs over.
TEST(BatchTest, ShardsSplitTheBatchIntoEqualSlices) {
  for (std::uint32_t count = 1; count <= 40; ++count) {
    // Shards never outnumber the seeds, so every slice can hold at least one seed.
    for (int shards = 1; shards <= static_cast<int>(count); ++shards) {
      // The batch starts at seed 5, not 0, so the slices are checked as offsets into the range;
      // last is inclusive, giving count seeds from 5 to 4 + count.
      const SeedRange batch{5, 5 + count - 1};
      // next is where the following slice must begin; smallest starts at count and largest at 0 so
      // that the first slice sets both.
      std::uint64_t next = batch.first, smallest = count, largest = 0;
      for (int index = 0; index < shards; ++index) {
        const SeedRange slice = ShardSeeds(batch, {index, shards});
        ASSERT_EQ(slice.first, next) << count << " in " << shards;
        smallest = std::min(smallest, slice.Count());
        largest = std::max(largest, slice.Count());
        // last is inclusive, and it is widened to 64 bits before adding 1 so that a slice ending
        // at 4294967295 does not wrap to 0.
        next = std::uint64_t{slice.last} + 1;
      }
      EXPECT_EQ(next, std::uint64_t{batch.last} + 1) << count << " in " << shards;
      // For example, 10 seeds in 3 shards give slices of 3, 3 and 4 (the next test's seeds 5 to 7
      // and 11 to 14).
      EXPECT_LE(largest - smallest, 1u) << count << " in " << shards;
    }
  }
  const SeedRange top{4294967290u, 4294967295u};
  // The six top seeds split 1, 1, 2, 2, so shard 3 of 4 is the last two, and computing its end
  // must not overflow 32 bits.
  EXPECT_EQ(ShardSeeds(top, {3, 4}), (SeedRange{4294967294u, 4294967295u}));
}

// The seeds a run writes, as --shard and --seed-range choose them.
TEST(BatchTest, ARunWritesTheSeedsOfItsSlice) {
  // Seeds are listed in order. Here --seed 5 with 10 variants covers 5 to 14; without --seed,
  // shard 9/10 is seed 10, so that batch runs from 1 to 10; --seed-range picks its seeds
  // inclusively, whatever --variants says.
  const struct {
    Args args;
    std::vector<std::uint32_t> seeds;
  } cases[] = {
      {{"--variants", "10", "--seed", "5"}, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {{"--variants", "10", "--seed", "5", "--shard", "0/3"}, {5, 6, 7}},
      {{"--variants", "10", "--seed", "5", "--shard", "2/3"}, {11, 12, 13, 14}},
      {{"--variants", "10", "--shard", "9/10"}, {10}},
      {{"--variants", "10", "--seed-range", "4:6"}, {4, 5, 6}},
      {{"--variants=3", "--seed-range=2:2", "--resume"}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Args args = c.args;
    // A %d export path is appended so that each seed gets a plan; the last plan substitutes the
    // last seed, as in "t-14.glb".
    args.insert(args.end(), {"--export", "t-%d.glb"});
    RenderOptions options;
    std::string error;
    ASSERT_TRUE(ParseRenderOptions(args, options, error)) << error;
    EXPECT_EQ(VariantSeeds(options), c.seeds);
    ASSERT_EQ(PlanOutputs(options).size(), c.seeds.size());
    EXPECT_EQ(PlanOutputs(options).back().exportPath, "t-" + std::to_string(c.seeds.back()) + ".glb");
  }
}

// The folder comes from --export, else --save, else --out; it is the part of the path above the
// first component holding %d ("a/b" for "a/b/%d/tree.glb"), "." for a bare name, and --shard does
// not change it.
TEST(BatchTest, TheManifestGoesWhereTheMeshesGo) {
  const struct {
    Args args;
    const char* folder;
  } cases[] = {
      {{"--export", "forest/oak-%04d.glb", "--out", "pictures/oak-%d.png", "--save", "trees/%d.dendrix"}, "forest"},
      {{"--out", "pictures/oak-%d.png", "--save", "trees/%d.dendrix"}, "trees"},
      {{"--out", "pictures/oak-%d.png"}, "pictures"},
      {{"--export", "oak-%d.obj"}, "."},
      {{"--export", "a/b/%d/tree.glb"}, "a/b"},
      {{"--export", "/batches/%d.gltf"}, "/batches"},
      {{"--export", "a/%d.gltf", "--shard", "1/2"}, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Args args = c.args;
    args.insert(args.end(), {"--variants", "4"});
    RenderOptions options;
    std::string error;
    ASSERT_TRUE(ParseRenderOptions(args, options, error)) << error;
    EXPECT_EQ(ManifestFolder(options), c.folder);
  }
}

// A line is read back as written; a line that is not a whole manifest line
// is refused with the reason.
TEST(BatchTest, ManifestLinesReadBackAsWritten) {
  ManifestEntry entry;
  entry.seed = 4294967295u;
  // The batch ends at the top seed and the entry's seed is its last, which puts the count at the
  // edge of what the parser allows.
  entry.batch = {4294967290u, 4294967295u};
  entry.variation = {15.0, 0.1, 0.2, entry.seed};
  entry.version = "1.0";
  entry.files = {{"a/oak-7.glb", 48213, std::string(64, 'c')}, {"oak-7.png", 0, Sha256Hex("")}};
  entry.triangles = {5128, 1736, 4};
  // The batch is written as first and count: 4294967295 − 4294967290 + 1 = 6.
  const std::string line = ManifestLine(entry);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // rfind(prefix, 0) returns 0 only when the line begins with the prefix, so this is a starts-with
  // test; the angle keeps its ".0".
  EXPECT_EQ(line.rfind("{\"seed\":4294967295,\"batch\":{\"first\":4294967290,\"count\":6},"
                       "\"variation\":{\"angle\":15.0,\"length\":0.1,\"prune\":0.2},\"version\":\"1.0\",",
                       0),
            0u)
      << line;
  ManifestEntry read;
  std::string error;
  ASSERT_TRUE(ParseManifestLine(line, read, error)) << error;
  EXPECT_EQ(read.seed, entry.seed);
  EXPECT_EQ(read.batch, entry.batch);
  EXPECT_EQ(read.variation, entry.variation);
  EXPECT_EQ(read.version, entry.version);
  EXPECT_EQ(read.files, entry.files);
  EXPECT_EQ(read.triangles, entry.triangles);

  // Each case replaces the first text in the line with the second.
  const struct {
    const char* was;
    const char* becomes;
    // The reason is matched as a substring of the error, not the whole error.
    const char* reason;
  } cases[] = {
      {"{\"seed\"", "[\"seed\"", "syntax error"},
      {"\"seed\":4294967295", "\"seed\":4294967296", "seed is not a whole number from 0 to 4294967295"},
      {"\"seed\":4294967295", "\"seed\":-1", "seed is not a whole number"},
      {"\"seed\":4294967295", "\"seed\":\"7\"", "seed is not a whole number"},
      {"\"seed\"", "\"sid\"", "key 'seed' not found"},
      {"\"count\":6", "\"count\":7", "batch.count is not a whole number from 0 to 6"},
      {"\"count\":6", "\"count\":0", "batch.count is 0"},
      {"\"first\":4294967290,\"count\":6", "\"first\":4294967290,\"count\":5", "seed is not one of the batch's"},
      {"\"angle\":15.0", "\"angle\":46", "variation.angle: must lie in 0 to 45, not 46"},
      {"\"prune\":0.2", "\"prune\":null", "variation.prune is not a number"},
      {"\"version\":\"1.0\"", "\"version\":\"\"", "version is not a name"},
      {"\"path\":\"oak-7.png\"", "\"path\":7", "files[].path is not a name"},
      {"\"bytes\":48213", "\"bytes\":4.5", "files[].bytes is not a whole number"},
      {"\"sha256\":\"ccc", "\"sha256\":\"Ccc", "files[].sha256 is not a SHA-256 in hexadecimal"},
      {"[5128,", "[-5128,", "triangles[] is not a whole number"},
  };
  // A count of 7 would carry the batch past 4294967295, and a count of 5 ends it at 4294967294,
  // leaving the seed outside the batch.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.becomes);
    std::string bad = line;
    ASSERT_NE(bad.find(c.was), std::string::npos);
    // Only the first occurrence is replaced, so each "was" text is chosen to appear first at the
    // field under test.
    bad.replace(bad.find(c.was), std::string(c.was).size(), c.becomes);
    EXPECT_FALSE(ParseManifestLine(bad, read, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // The name uses the batch's first and last seeds, both inclusive.
  EXPECT_EQ(ManifestName({41, 60}), "manifest-41-60.jsonl");
}

}  // namespace
