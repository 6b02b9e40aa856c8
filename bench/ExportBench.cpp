// dendrix-export-bench: how long the four-handle tree's export to .glb takes
// and how much memory it holds at its peak, in the box geometry and in the
// round one (each with the wind's data, as exports write it by default, and
// without; the round one also compressed and with three lighter levels),
// each export in a child process of its own, so that its peak is its own
// (the maximum resident set size). Prints Google Benchmark's lines (wall
// time, the peak as a counter), then the ratios to the boxes.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "files/MeshExport.h"
#include "model/BranchModel.h"

namespace {

// The four-handle tree in tree rendering on the full demo-like stroke of 10
// points: 640,000 segments.
ExportedTree FourHandleTree(ExportGeometry geometry, int lods, WindLayout wind, bool compress) {
  const CBranchModel model;
  ExportedTree tree;
  TreeDescription& shape = tree.shape;
  shape.polygonMode = false;
  shape.trunkLength = model.trunkLength;
  shape.trunkWidth = 0.06;
  shape.axis = model.records[CBranchModel::kAxisRecord];
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
    shape.handles[k] = model.records[k + 2];
    shape.handles[k].active = true;
  }
  for (int i = 0; i < 10; ++i) shape.stroke.emplace_back(0.03 * i - 0.1, 0.19 * i - 0.1, 0.0);
  tree.geometry = geometry;
  tree.lods = lods;
  tree.wind = wind;
  tree.compress = compress;
  return tree;
}

struct Measured {
  double seconds = 0.0;
  double peakMiB = 0.0;
};
std::map<std::string, Measured> g_medians;

// Exports in a child process; its wall time and peak memory.
Measured ExportInChild(const ExportedTree& tree, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    std::string error;
    std::_Exit(ExportTreeMesh(tree, path, nullptr, error) == ExportOutcome::kWritten ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::filesystem::remove(path);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {wall.count(), usage.ru_maxrss / 1024.0};
}

void BM_Export(benchmark::State& state, ExportGeometry geometry, int lods, WindLayout wind, bool compress,
               const char* name) {
  const ExportedTree tree = FourHandleTree(geometry, lods, wind, compress);
  const std::string path = (std::filesystem::temp_directory_path() / "dendrix-export-bench.glb").string();
  double peak = 0.0;
  for (auto _ : state) {
    const Measured measured = ExportInChild(tree, path);
    if (measured.seconds == 0.0) {
      state.SkipWithError("the export failed");
      return;
    }
    state.SetIterationTime(measured.seconds);
    peak = std::max(peak, measured.peakMiB);
  }
  state.counters["peak_MiB"] = peak;
  g_medians[name].peakMiB = peak;
}

// Keeps each case's median wall time.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") {
        g_medians[run.run_name.function_name].seconds = run.GetAdjustedRealTime() / 1e3;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  constexpr WindLayout kWind = WindLayout::kSemantic;
  const struct {
    const char* name;
    ExportGeometry geometry;
    int lods;
    WindLayout wind;
    bool compress;
  } cases[] = {{"boxes", ExportGeometry::kBoxes, 0, kWind, false},
               {"boxes, no wind data", ExportGeometry::kBoxes, 0, WindLayout::kNone, false},
               {"round, no wind data", ExportGeometry::kRound, 0, WindLayout::kNone, false},
               {"round", ExportGeometry::kRound, 0, kWind, false},
               {"round, compressed", ExportGeometry::kRound, 0, kWind, true},
               {"round, 3 lighter levels", ExportGeometry::kRound, 3, kWind, false}};
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark(c.name, BM_Export, c.geometry, c.lods, c.wind, c.compress, c.name)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  }
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nThe four-handle tree exported to .glb, each export in a process of its own (medians of 3):\n");
  std::printf("%-28s %10s %12s %14s %14s\n", "case", "time", "peak memory", "time / boxes", "memory / boxes");
  const Measured& boxes = g_medians["boxes"];
  for (const auto& c : cases) {
    const Measured& m = g_medians[c.name];
    std::printf("%-28s %8.2f s %8.0f MiB %13.2fx %13.2fx\n", c.name, m.seconds, m.peakMiB,
                boxes.seconds > 0.0 ? m.seconds / boxes.seconds : 0.0,
                boxes.peakMiB > 0.0 ? m.peakMiB / boxes.peakMiB : 0.0);
  }
  return 0;
}
