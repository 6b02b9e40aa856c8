// Batches split across runs, as a scheduler runs dendrix-render: slices of
// the seeds, their manifests, a run stopped part way and resumed, and the
// merge that checks the whole batch.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiny_gltf.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Version.h"
#include "support/ChildProcess.h"
#include "support/GltfReader.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Json = nlohmann::json;

struct RunResult {
  int status = -1;  // the exit status, -1 when a signal ended the program
  std::string out, err;
};

// Runs the renderer with args and any extra environment variables, waits for it to end, and
// returns its exit status and both output streams; a program that does not start is a test
// failure.
RunResult Render(const Args& args, const std::map<std::string, std::string>& environment = {}) {
  ChildProcess program(DENDRIX_RENDER, args, environment);
  EXPECT_TRUE(program.Started()) << DENDRIX_RENDER;
  program.Wait();
  return {program.Status(), program.Output(), program.Errors()};
}

// Shard manifests and the merged manifest.jsonl both start with "manifest", so this sorts every
// file of a batch folder into one of the two groups.
bool IsManifest(const fs::path& file) { return file.filename().string().starts_with("manifest"); }

// The files of folder with their bytes: the variants' files, or the
// manifests.
std::map<std::string, std::string> Files(const fs::path& folder, bool manifests = false) {
  // Keyed by file name, so two folders compare equal only when the same names hold the same bytes,
  // whatever order the directory lists them in.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (IsManifest(entry.path()) == manifests) files[entry.path().filename()] = ReadFile(entry.path());
  }
  return files;
}

std::vector<Json> ManifestLines(const fs::path& manifest) {
  std::vector<Json> lines;
  std::ifstream in(manifest);
  // Each line of a .jsonl manifest is one JSON object; a line that does not parse throws and fails
  // the test.
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

std::vector<std::uint32_t> ListedSeeds(const fs::path& manifest) {
  std::vector<std::uint32_t> seeds;
  // at throws when a line has no seed.
  for (const Json& line : ManifestLines(manifest)) seeds.push_back(line.at("seed"));
  return seeds;
}

// The tests compare inodes to tell a file left in place from one replaced by a new file of the
// same name.
ino_t Inode(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
  return info.st_ino;
}

// What coreutils' sha256sum says of file.
std::string Sha256sum(const fs::path& file) {
  ChildProcess program("sha256sum", {file.string()});
  EXPECT_TRUE(program.Started());
  program.Wait();
  // sha256sum prints the 64 hex digits of the digest before the file name, and only the digits are
  // kept.
  return program.Output().substr(0, 64);
}

class BatchRunTest : public TempFolderTest {};

// The batch written whole, in three shards and in two ranges of seeds: the
// same files, byte for byte, and manifests that merge into the same one.
TEST_F(BatchRunTest, SlicesWriteWhatTheWholeBatchWrites) {
  // Seed 3 and 7 variants give seeds 3 to 9, each with a .glb, a .dendrix and a .png: 21 files.
  const Args batch = {"--tree", "--steps", "5", "--vary-angle", "20", "--prune", "0.3", "--seed", "3",
                      "--variants", "7", "--size", "48", "--lods", "1"};
  const auto write = [&](const fs::path& folder, const Args& slice) {
    fs::create_directories(folder);
    Args args = batch;
    args.insert(args.end(), slice.begin(), slice.end());
    args.insert(args.end(), {"--export", (folder / "oak-%02d.glb").string(), "--save",
                             (folder / "oak-%d.dendrix").string(), "--out", (folder / "oak-%d.png").string()});
    const RunResult run = Render(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  };
  write(dir / "whole", {});
  // The three shard runs share one folder, as do the two range runs, so each folder gathers the
  // files of all its runs.
  for (const char* shard : {"0/3", "1/3", "2/3"}) write(dir / "sharded", {"--shard", shard});
  // Ranges are given out of order and include both ends: 3:7 covers five seeds and yields
  // manifest-3-7.
  for (const char* range : {"8:9", "3:7"}) write(dir / "ranged", {"--seed-range", range});

  const auto whole = Files(dir / "whole");
  EXPECT_EQ(whole.size(), 21u);
  // The %02d pattern pads seed 9 to 09 while %d does not, so the three names differ in form.
  EXPECT_EQ(whole.count("oak-09.glb") + whole.count("oak-9.png") + whole.count("oak-9.dendrix"), 3u);
  EXPECT_TRUE(Files(dir / "sharded") == whole);
  EXPECT_TRUE(Files(dir / "ranged") == whole);
  const auto names = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Files(folder, true)) names.push_back(name);
    return names;
  };
  EXPECT_EQ(names(dir / "whole"), (std::vector<std::string>{"manifest-3-9.jsonl"}));
  // Seven seeds in three shards split 2, 2 and 3, with the remainder going to the last shard.
  EXPECT_EQ(names(dir / "sharded"),
            (std::vector<std::string>{"manifest-3-4.jsonl", "manifest-5-6.jsonl", "manifest-7-9.jsonl"}));
  EXPECT_EQ(names(dir / "ranged"), (std::vector<std::string>{"manifest-3-7.jsonl", "manifest-8-9.jsonl"}));

  for (const char* folder : {"whole", "sharded", "ranged"}) {
    // The merge writes manifest.jsonl into the folder it is given and prints one summary line.
    const RunResult merge = Render({"--merge-manifests", (dir / folder).string()});
    EXPECT_EQ(merge.status, 0) << merge.err;
    EXPECT_EQ(merge.out, (dir / folder / "manifest.jsonl").string() +
                             ": 7 variants, seeds 3 to 9, 21 files present with their checksums\n");
    EXPECT_EQ(ListedSeeds(dir / folder / "manifest.jsonl"), (std::vector<std::uint32_t>{3, 4, 5, 6, 7, 8, 9}));
  }
  // Byte-equal merged manifests show that a line's content does not depend on how the batch was
  // split.
  EXPECT_EQ(ReadFile(dir / "sharded" / "manifest.jsonl"), ReadFile(dir / "whole" / "manifest.jsonl"));
  EXPECT_EQ(ReadFile(dir / "ranged" / "manifest.jsonl"), ReadFile(dir / "whole" / "manifest.jsonl"));
}

// Each line: the seed, the batch, the variation, the version, each file
// relative to the manifest's folder with its size and the checksum that
// sha256sum gives, and the triangles of each level that the glTF file
// holds.
TEST_F(BatchRunTest, TheManifestListsEachVariantsFilesAndTriangles) {
  // Each kind of output goes to its own folder, so the manifest beside the meshes must reach the
  // others with ../ paths.
  for (const char* folder : {"meshes", "trees", "pictures"}) fs::create_directories(dir / folder);
  const RunResult run =
      Render({"--tree", "--handles", "0,1,2,3", "--steps", "4", "--vary-length", "0.3", "--prune", "0.25",
           "--seed", "41", "--variants", "2", "--size", "32", "--lods", "2", "--billboard", "--export",
           (dir / "meshes" / "oak-%d.glb").string(), "--save", (dir / "trees" / "oak-%d.dendrix").string(),
           "--out", (dir / "pictures" / "oak-%d.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The manifest sits beside the --export files and is named by the batch's first and last seed.
  const std::vector<Json> lines = ManifestLines(dir / "meshes" / "manifest-41-42.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  for (std::uint32_t seed : {41u, 42u}) {
    SCOPED_TRACE(seed);
    const Json& line = lines[seed - 41];
    const std::string name = "oak-" + std::to_string(seed);
    EXPECT_EQ(line.at("seed"), seed);
    EXPECT_EQ(line.at("batch"), Json({{"first", 41}, {"count", 2}}));
    // No --vary-angle was given, so the angle is 0.
    EXPECT_EQ(line.at("variation"), Json({{"angle", 0.0}, {"length", 0.3}, {"prune", 0.25}}));
    EXPECT_EQ(line.at("version"), DENDRIX_VERSION);
    std::vector<std::string> paths;
    for (const Json& file : line.at("files")) {
      paths.push_back(file.at("path"));
      const fs::path path = dir / "meshes" / paths.back();
      EXPECT_EQ(file.at("bytes"), fs::file_size(path)) << path;
      EXPECT_EQ(file.at("sha256"), Sha256sum(path)) << path;
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"../pictures/" + name + ".png", "../trees/" + name + ".dendrix",
                                               name + ".glb"}));

    GltfReader reader;
    tinygltf::Model model;
    std::string error, warning;
    ASSERT_TRUE(reader.LoadBinaryFromFile(&model, &error, &warning, (dir / "meshes" / (name + ".glb")).string()))
        << error;
    // The first scene's first node is the root, and each of its children holds one level or the
    // billboard.
    const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
    std::vector<std::size_t> triangles;
    for (int child : root.children) {
      std::size_t count = 0;
      for (const tinygltf::Primitive& primitive : model.meshes.at(model.nodes.at(child).mesh).primitives) {
        // Every three indices make one triangle, so 300 indices count as 100.
        count += model.accessors.at(primitive.indices).count / 3;
      }
      triangles.push_back(count);
    }
    ASSERT_EQ(triangles.size(), 4u) << "the tree, two lighter levels and the billboard";
    EXPECT_EQ(line.at("triangles"), Json(triangles));
    // The full tree holds more triangles than the first lighter level.
    EXPECT_GT(triangles[0], triangles[1]);
  }
  EXPECT_NE(lines[0].at("triangles"), lines[1].at("triangles")) << "pruned differently";
}

// A run killed after a variant's files are in place but before its line:
// the manifest lists the variants before it, and --resume writes the rest,
// and again a variant whose file was damaged since, leaving the others as
// they were. The seeds come out as the uninterrupted run writes them.
TEST_F(BatchRunTest, AStoppedRunResumesWhereItStopped) {
  // Seed 10 and 5 variants give seeds 10 to 14. --resume is the last argument, so it can be popped
  // further down.
  const fs::path manifest = dir / "manifest-10-14.jsonl";
  const Args args = {"--steps", "4", "--vary-angle", "30", "--seed", "10", "--variants", "5",
                     "--no-textures", "--export", (dir / "oak-%d.obj").string(), "--resume"};
  // With this variable the run ends by a signal at seed 12.
  const RunResult killed = Render(args, {{"DENDRIX_RENDER_KILL_AT_SEED", "12"}});
  EXPECT_EQ(killed.status, -1) << "killed by a signal";
  EXPECT_EQ(ListedSeeds(manifest), (std::vector<std::uint32_t>{10, 11}));
  EXPECT_TRUE(fs::exists(dir / "oak-12.obj"));
  EXPECT_FALSE(fs::exists(dir / "oak-13.obj"));
  // Seed 12's file exists but has no line, so the merge counts it as missing along with 13 and 14.
  const RunResult partial = Render({"--merge-manifests", dir.string()});
  EXPECT_EQ(partial.status, 1);
  EXPECT_EQ(partial.err, "dendrix-render: missing seeds: 12 to 14 (3 of the batch's 5)\n");
  EXPECT_FALSE(fs::exists(dir / "manifest.jsonl"));

  // Kept to check that resuming writes seeds 11 and 12 again with the same bytes as before.
  const std::string eleven = ReadFile(dir / "oak-11.obj"), twelve = ReadFile(dir / "oak-12.obj");
  // The appended line changes the file's checksum, so the resume must write seed 11 again.
  std::ofstream(dir / "oak-11.obj", std::ios::app) << "# damaged\n";
  // Seed 10's files are left alone, so their inodes must stay the same through the resume.
  const ino_t ten = Inode(dir / "oak-10.obj"), tenMaterials = Inode(dir / "oak-10.mtl");
  const RunResult resumed = Render(args);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.err, "");
  EXPECT_EQ(ListedSeeds(manifest), (std::vector<std::uint32_t>{10, 11, 12, 13, 14}));
  EXPECT_EQ(Inode(dir / "oak-10.obj"), ten) << "written again";
  EXPECT_EQ(Inode(dir / "oak-10.mtl"), tenMaterials) << "written again";
  EXPECT_EQ(ReadFile(dir / "oak-11.obj"), eleven);
  EXPECT_EQ(ReadFile(dir / "oak-12.obj"), twelve);
  const RunResult merged = Render({"--merge-manifests", dir.string()});
  EXPECT_EQ(merged.status, 0) << merged.err;

  // Once more: nothing left to write.
  const std::map<std::string, std::string> before = Files(dir);
  const ino_t fourteen = Inode(dir / "oak-14.obj");
  // With every seed listed and its files matching, the run writes nothing, and seed 14's inode
  // stays.
  const RunResult again = Render(args);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Inode(dir / "oak-14.obj"), fourteen);
  EXPECT_TRUE(Files(dir) == before);
  EXPECT_EQ(ListedSeeds(manifest), (std::vector<std::uint32_t>{10, 11, 12, 13, 14}));

  // Without --resume the run writes every variant again.
  Args fresh = args;
  // Dropping --resume, the last argument, leaves the same batch.
  fresh.pop_back();
  EXPECT_EQ(Render(fresh).status, 0);
  EXPECT_NE(Inode(dir / "oak-14.obj"), fourteen);
  // Still five lines: the fresh run replaces the manifest rather than adding to it.
  EXPECT_EQ(ListedSeeds(manifest), (std::vector<std::uint32_t>{10, 11, 12, 13, 14}));
}

// The merge of a batch of four seeds in two shards, whole and damaged each
// way in turn: each problem named, exit status 1 and no merged manifest.
TEST_F(BatchRunTest, MergingSaysWhichSeedsAreMissingOrDamaged) {
  // No --seed is given and the manifests come out as 1-2 and 3-4, so the batch is seeds 1 to 4 in
  // two shards of two.
  const fs::path whole = dir / "whole";
  fs::create_directories(whole);
  for (const char* shard : {"0/2", "1/2"}) {
    const RunResult run = Render({"--steps", "3", "--variants", "4", "--shard", shard, "--no-textures", "--export",
                               (whole / "oak-%d.obj").string()});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Replaces the first match of was in file, and fails when was is absent.
  const auto replace = [](const fs::path& file, const std::string& was, const std::string& becomes) {
    std::string text = ReadFile(file);
    ASSERT_NE(text.find(was), std::string::npos) << was;
    text.replace(text.find(was), was.size(), becomes);
    ASSERT_TRUE(WriteFile(file, text));
  };
  // The first line with its newline, for appending to another manifest.
  const auto firstLine = [](const fs::path& file) {
    const std::string text = ReadFile(file);
    return text.substr(0, text.find('\n') + 1);
  };
  // Each case holds a label, the damage done to a copy of the batch, and fragments that must all
  // appear in the merge's errors. {} stands for the damaged folder's path.
  const struct {
    const char* damage;
    std::function<void(const fs::path&)> apply;
    std::vector<std::string> reasons;
  } cases[] = {
      {"a shard's manifest lost", [](const fs::path& f) { fs::remove(f / "manifest-3-4.jsonl"); },
       {"missing seeds: 3 to 4 (2 of the batch's 4)"}},
      {"a file lost", [](const fs::path& f) { fs::remove(f / "oak-2.mtl"); },
       {"seed 2: {}/oak-2.mtl: No such file or directory", "damaged seeds: 2 (1 of the batch's 4)"}},
      {"a byte changed", [&](const fs::path& f) { replace(f / "oak-3.obj", "v ", "w "); },
       {"seed 3: {}/oak-3.obj does not match its checksum", "damaged seeds: 3 (1 of the batch's 4)"}},
      {"a file grown",
       [](const fs::path& f) {
         // Both files grow by one byte, so both seeds show a size mismatch.
         std::ofstream(f / "oak-1.obj", std::ios::app) << "#";
         std::ofstream(f / "oak-4.obj", std::ios::app) << "#";
       },
       {"seed 1: {}/oak-1.obj has ", " bytes, not the ", "damaged seeds: 1, 4 (2 of the batch's 4)"}},
      {"a line cut short",
       [](const fs::path& f) {
         // Dropping the last 20 bytes cuts seed 4's line, the second one, before its newline.
         const std::string text = ReadFile(f / "manifest-3-4.jsonl");
         WriteFile(f / "manifest-3-4.jsonl", text.substr(0, text.size() - 20));
       },
       {"manifest-3-4.jsonl:2: the line has no end: its run stopped while writing it",
        "missing seeds: 4 (1 of the batch's 4)"}},
      {"a line garbled", [&](const fs::path& f) { replace(f / "manifest-1-2.jsonl", "{\"seed\":1", "{seed:1"); },
       {"manifest-1-2.jsonl:1: not a manifest line: parse error", "missing seeds: 1 (1 of the batch's 4)"}},
      {"a seed listed twice",
       [&](const fs::path& f) {
         // Seed 1's line becomes the third line of manifest-3-4.jsonl.
         std::ofstream(f / "manifest-3-4.jsonl", std::ios::app) << firstLine(f / "manifest-1-2.jsonl");
       },
       {"seed 1 is listed twice: manifest-1-2.jsonl:1 and manifest-3-4.jsonl:3"}},
      {"a seed of another batch",
       [&](const fs::path& f) { replace(f / "manifest-3-4.jsonl", "\"count\":4", "\"count\":5"); },
       {"manifest-3-4.jsonl:1: seed 3 of the batch of seeds 1 to 5 is not of the batch of seeds 1 to 4 "
        "(manifest-1-2.jsonl:1)",
        "missing seeds: 3 (1 of the batch's 4)"}},
      {"a seed of other amounts",
       [&](const fs::path& f) { replace(f / "manifest-3-4.jsonl", "\"prune\":0.0", "\"prune\":0.1"); },
       {"manifest-3-4.jsonl:1: seed 3 was made with other variation amounts or by another version than "
        "manifest-1-2.jsonl:1",
        "missing seeds: 3 (1 of the batch's 4)"}},
  };
  // Each case starts from a fresh copy of the whole batch, so damage never piles up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const fs::path folder = dir / "damaged";
    fs::remove_all(folder);
    fs::copy(whole, folder);
    c.apply(folder);
    const RunResult merge = Render({"--merge-manifests", folder.string()});
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(merge.out, "");
    std::istringstream lines(merge.err);
    // rfind from position 0 matches only at the start, so every error line must begin with the
    // program's prefix.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("dendrix-render: ", 0), 0u) << line;
    for (std::string reason : c.reasons) {
      if (const std::size_t at = reason.find("{}"); at != std::string::npos) reason.replace(at, 2, folder.string());
      EXPECT_NE(merge.err.find(reason), std::string::npos) << reason << "\nin: " << merge.err;
    }
    EXPECT_FALSE(fs::exists(folder / "manifest.jsonl"));
  }

  const RunResult merge = Render({"--merge-manifests", whole.string()});
  EXPECT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(merge.err, "");
  EXPECT_EQ(ListedSeeds(whole / "manifest.jsonl"), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  // The merged manifest is the two shard manifests one after the other, in seed order.
  EXPECT_EQ(ReadFile(whole / "manifest.jsonl"),
            ReadFile(whole / "manifest-1-2.jsonl") + ReadFile(whole / "manifest-3-4.jsonl"));

  // A folder holding no manifest-*.jsonl fails the merge too.
  fs::create_directories(dir / "empty");
  const RunResult none = Render({"--merge-manifests", (dir / "empty").string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "dendrix-render: " + (dir / "empty").string() +
                          " holds no manifest (manifest-*.jsonl) of a batch's run\n");
}

}  // namespace
