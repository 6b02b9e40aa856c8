// dendrix-bench: how long one frame of the tree pane takes, drawn by the
// reference renderer and from the tree mesh, in the same run on the headless
// context at 900 x 700. Prints Google Benchmark's lines, then the driver it
// ran on and a table of the ratio reference / fast for each case, of whole
// frames and of the drawing thread's CPU time alone (the rasterizer's threads
// of Mesa's llvmpipe work beside it), what an empty frame costs, and the
// drawing data that the four-handle tree in tree rendering holds, GPU buffers
// and CPU memory together; then how long generating the four-handle tree's
// mesh takes with and without natural variation, and a frame of the eye's
// rotation about the varied tree. Then the four-handle tree's frames while it
// moves, as the desktop program draws them with the motion detail on (a
// rule changed at every frame, plain and varied, and the eye turning), and
// how long after the last change the still picture is back; and the eye
// turning about both trees in the Smooth view (round branches, with bark and
// leaf pictures) against their boxes. Run it with
// GALLIUM_NOOP=1 for Mesa's no-op driver, which does all of OpenGL's work
// but draws nothing: the CPU's cost of a frame.

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gl/HeadlessSurface.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"
#include "model/Singletons.h"
#include "model/TreeDocument.h"
#include "tree/StrokeGrowth.h"
#include "tree/TreeMeshBuffers.h"
#include "tree/TreePane.h"
#include "tree/TreeRenderer.h"

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 700;
// One tick of the tree pane's auto-rotation timer.
constexpr double kEyeStep = 0.015;

CGLWindow* g_window = nullptr;
// The most drawing data the four-handle tree in tree rendering held.
std::size_t g_largestTreeBytes = 0;

struct TreeCase {
  const char* name;
  bool allHandles;
};
const TreeCase kTrees[] = {{"default rule", false}, {"all four handles", true}};

enum FrameKind { kEyeRotation, kRuleChange };

// Natural variation for the varied cases: turned and lengthened, the costly
// part; and pruned as well, which leaves out about a fifth of the branches.
const TreeVariation kTurned = {15.0, 0.25, 0.0, 1};
const TreeVariation kPruned = {15.0, 0.25, 0.2, 1};
struct VariationCase {
  const char* name;
  TreeVariation variation;
};
const VariationCase kVariations[] = {{"plain", {}}, {"turned and lengthened", kTurned},
                                     {"turned, lengthened, pruned", kPruned}};
// The four-handle tree's frames while it moves (the motion detail on).
struct MotionCase {
  bool polygonMode;
  FrameKind kind;
  bool varied;
  TreeVariation variation;
};
const MotionCase kMotionCases[] = {{true, kRuleChange, false, {}},
                                   {false, kRuleChange, false, {}},
                                   {false, kRuleChange, true, kTurned},
                                   {false, kEyeRotation, false, {}}};
constexpr const char* kGenerationPrefix = "generation of the four-handle tree, ";
constexpr const char* kVariedRotation = "all four handles, tree, varied, eye rotation/fast";

// A full stroke of 10 points, planted as the remote commands grow one, with
// the rule's defaults or all four handles active, and variation.
void PlantTree(bool allHandles, bool polygonMode, const TreeVariation& variation = {}) {
  ProcessWideTreeRenderer::Delete();
  TreeState tree;
  tree.SetPolygonMode(polygonMode);
  if (allHandles) {
    for (int k = 0; k < CBranchModel::kHandleCount; ++k) tree.rule.Handle(k).active = true;
  }
  TheDocument().Replace(tree);
  BeginStroke({-0.1, -0.1, 0.0});
  for (int i = 0; i < TreeState::kMaxStrokePoints - 1; ++i) GrowStroke({0.03 * i, 1.0, 0.0});
  EndStroke();
  const CTreeEdit edit(change::kVariation);
  edit.state.variation = variation;
}

// The four-handle tree's mesh in tree rendering, generated into CPU arrays.
void Generation(benchmark::State& state, const TreeVariation& variation) {
  PlantTree(true, false, variation);
  const TreeDescription tree = DescribeTree(TheDocument().State());
  for (auto _ : state) {
    TreeMeshArrays arrays;
    GenerateTreeMeshArrays(tree, arrays);
    benchmark::DoNotOptimize(arrays.positions.data());
  }
}

// The change before a frame of kind: one timer step of the eye, or a step of
// a length drag in the controller pane.
void Change(FrameKind kind, int frame) {
  if (kind == kEyeRotation) {
    const CTreeEdit edit(change::kCamera);
    edit.state.camera = edit.state.camera.Turned(kEyeStep, 0.0);
  } else {
    const CTreeEdit edit(change::kRule, EditKind::kGestureStep);
    edit.state.rule.Handle(0).lengthRatio = frame % 2 ? 0.8 : 0.79;
  }
}

// inMotion: the tree pane follows the tree's motion, as in the desktop
// program, and draws the level of detail that its last frames' times allow.
// smooth: in the Smooth view.
void Frame(benchmark::State& state, bool allHandles, bool polygonMode, FrameKind kind,
           bool reference, const TreeVariation& variation, bool inMotion, bool smooth) {
  PlantTree(allHandles, polygonMode, variation);
  if (smooth) {
    const CTreeEdit edit(change::kGeometry);
    edit.state.smooth = true;
  }
  CTreeRenderer& renderer = *GetTreeRenderer();
  renderer.referenceDrawing = reference;
  renderer.motion.following = inMotion;
  PaintTreePane();  // the frame that plants the tree, not timed
  int frame = 0;
  for (auto _ : state) {
    Change(kind, frame++);
    PaintTreePane();
  }
  if (const CTreeMeshBuffers* motion = renderer.MotionBuffers(); inMotion && motion && motion->Mesh()) {
    state.counters["triangles"] = static_cast<double>(motion->Mesh()->TriangleCount());
  }
  const CTreeMeshBuffers* buffers = renderer.MeshBuffers();
  if (buffers && allHandles && !polygonMode) {
    g_largestTreeBytes = std::max(g_largestTreeBytes, buffers->PeakMemoryBytes());
  }
}

// From the last change of a drag on the four-handle tree in tree rendering
// until the still picture is on the screen: the pause after which the tree
// counts as still, and the frame that generates and draws the whole tree.
void StillPictureBack(benchmark::State& state) {
  PlantTree(true, false);
  CTreeRenderer& renderer = *GetTreeRenderer();
  renderer.motion.following = true;
  PaintTreePane();
  int frame = 0;
  for (auto _ : state) {
    // A few frames of the drag, so that motion has timed its frames.
    for (int i = 0; i < 3; ++i) {
      Change(kRuleChange, frame++);
      PaintTreePane();
    }
    const auto stopped = CTreeMotion::Clock::now();
    Change(kRuleChange, frame++);
    PaintTreePane();
    if (const auto due = renderer.motion.StillPictureDue()) std::this_thread::sleep_until(*due);
    PaintTreePane();
    state.SetIterationTime(std::chrono::duration<double>(CTreeMotion::Clock::now() - stopped).count());
  }
}
constexpr const char* kStillPictureBack = "all four handles, tree, still picture back after a drag";

// A frame that draws nothing: the clear, glFinish and swap that every frame
// of the tree pane pays, whoever draws it.
void EmptyFrame(benchmark::State& state) {
  for (auto _ : state) {
    g_window->BeginScene();
    g_window->EndScene();
  }
}
constexpr const char* kEmptyFrame = "empty frame";

std::string CaseName(const TreeCase& tree, bool polygonMode, FrameKind kind) {
  return std::string(tree.name) + (polygonMode ? ", polygon" : ", tree") +
         (kind == kEyeRotation ? ", eye rotation" : ", rule change");
}

std::string SmoothCaseName(const TreeCase& tree) { return CaseName(tree, false, kEyeRotation) + "/smooth"; }

std::string MotionCaseName(const MotionCase& c) {
  return CaseName(kTrees[1], c.polygonMode, c.kind) + (c.varied ? ", varied" : "") + "/in motion";
}

// Google Benchmark's console lines, and the time per frame of every run
// kept: the whole frame (wall clock) and the drawing thread's CPU time.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    std::vector<double> real, thread;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Times& times = perCase[run.run_name.function_name];
      times.real.push_back(run.GetAdjustedRealTime());
      times.thread.push_back(run.GetAdjustedCPUTime());
    }
  }
  std::map<std::string, Times> perCase;
};

// The median of the repetitions.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string CpuName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  CTreeDocument document;
  HeadlessSurface surface(kWidth, kHeight);
  CGLWindow& window = GetSceneWindows()->treeWindow;
  if (!window.Create(&surface)) {
    std::cerr << "dendrix-bench: no headless OpenGL context: " << surface.Error() << std::endl;
    return 1;
  }
  window.Resize(kWidth, kHeight);
  g_window = &window;
  const std::string driver = std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))) +
                             ", OpenGL " +
                             reinterpret_cast<const char*>(glGetString(GL_VERSION));

  for (const TreeCase& tree : kTrees) {
    for (bool polygonMode : {true, false}) {
      for (FrameKind kind : {kEyeRotation, kRuleChange}) {
        for (bool reference : {true, false}) {
          const std::string name =
              CaseName(tree, polygonMode, kind) + (reference ? "/reference" : "/fast");
          // The fast frames, short enough for a shared machine to upset, are
          // timed three times and their median taken. The reference's are
          // long, and timed once: Mesa's no-op driver keeps the memory of every
          // immediate-mode frame, about half a GiB for the four-handle tree.
          benchmark::RegisterBenchmark(name.c_str(), Frame, tree.allHandles, polygonMode, kind,
                                       reference, TreeVariation{}, false, false)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime()
              ->MinTime(2.0)
              ->Repetitions(reference ? 1 : 3);
        }
      }
    }
  }
  for (const VariationCase& c : kVariations) {
    benchmark::RegisterBenchmark((kGenerationPrefix + std::string(c.name)).c_str(), Generation, c.variation)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0)
        ->Repetitions(3);
  }
  benchmark::RegisterBenchmark(kVariedRotation, Frame, true, false, kEyeRotation, false, kTurned, false, false)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(2.0)
      ->Repetitions(3);
  for (const MotionCase& c : kMotionCases) {
    benchmark::RegisterBenchmark(MotionCaseName(c).c_str(), Frame, true, c.polygonMode, c.kind, false,
                                 c.variation, true, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0)
        ->Repetitions(3);
  }
  for (const TreeCase& tree : kTrees) {
    benchmark::RegisterBenchmark(SmoothCaseName(tree).c_str(), Frame, tree.allHandles, false, kEyeRotation, false,
                                 TreeVariation{}, false, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0)
        ->Repetitions(3);
  }
  benchmark::RegisterBenchmark(kStillPictureBack, StillPictureBack)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(5)
      ->Repetitions(3);
  benchmark::RegisterBenchmark(kEmptyFrame, EmptyFrame)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(2.0)
      ->Repetitions(3);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nOne frame at %d x %d, %s, %u hardware threads\nDriver: %s\n", kWidth, kHeight,
              CpuName().c_str(), std::thread::hardware_concurrency(), driver.c_str());
  std::printf("%-40s %13s %13s %9s %14s\n", "case", "reference", "fast", "ratio",
              "drawing thread");
  for (const TreeCase& tree : kTrees) {
    for (bool polygonMode : {true, false}) {
      for (FrameKind kind : {kEyeRotation, kRuleChange}) {
        const std::string name = CaseName(tree, polygonMode, kind);
        const auto reference = reporter.perCase.find(name + "/reference");
        const auto fast = reporter.perCase.find(name + "/fast");
        if (reference == reporter.perCase.end() || fast == reporter.perCase.end()) continue;
        const double referenceMs = Median(reference->second.real);
        const double fastMs = Median(fast->second.real);
        std::printf("%-40s %10.3f ms %10.3f ms %8.1fx %13.1fx\n", name.c_str(), referenceMs, fastMs,
                    referenceMs / fastMs,
                    Median(reference->second.thread) / Median(fast->second.thread));
      }
    }
  }
  if (const auto empty = reporter.perCase.find(kEmptyFrame); empty != reporter.perCase.end()) {
    std::printf("An empty frame (clear, glFinish, swap), the least any frame costs: %.3f ms\n",
                Median(empty->second.real));
  }
  std::printf("Drawing data of the four-handle tree in tree rendering: %.1f MiB\n",
              g_largestTreeBytes / (1024.0 * 1024.0));
  const auto plain = reporter.perCase.find(kGenerationPrefix + std::string("plain"));
  for (const VariationCase& c : kVariations) {
    const auto varied = reporter.perCase.find(kGenerationPrefix + std::string(c.name));
    if (plain == reporter.perCase.end() || varied == reporter.perCase.end()) continue;
    std::printf("Generating the four-handle tree's mesh, %s: %.1f ms (%.2fx plain)\n", c.name,
                Median(varied->second.real), Median(varied->second.real) / Median(plain->second.real));
  }
  const auto plainRotation = reporter.perCase.find(CaseName(kTrees[1], false, kEyeRotation) + "/fast");
  const auto variedRotation = reporter.perCase.find(kVariedRotation);
  if (plainRotation != reporter.perCase.end() && variedRotation != reporter.perCase.end()) {
    std::printf("Eye rotation of the four-handle tree in tree rendering: %.3f ms plain, %.3f ms varied\n",
                Median(plainRotation->second.real), Median(variedRotation->second.real));
  }

  std::printf("The four-handle tree while it moves (the motion detail on; full detail: the fast column above):\n");
  for (const MotionCase& c : kMotionCases) {
    const auto moving = reporter.perCase.find(MotionCaseName(c));
    if (moving == reporter.perCase.end()) continue;
    std::printf("%-56s %10.3f ms\n", MotionCaseName(c).c_str(), Median(moving->second.real));
  }
  if (const auto back = reporter.perCase.find(kStillPictureBack); back != reporter.perCase.end()) {
    std::printf("From the last change of a drag to the still picture: %.1f ms\n", Median(back->second.real));
  }
  std::printf("The eye turning about the tree in tree rendering, a frame in the Smooth view and of the boxes:\n");
  for (const TreeCase& tree : kTrees) {
    const auto smooth = reporter.perCase.find(SmoothCaseName(tree));
    const auto boxes = reporter.perCase.find(CaseName(tree, false, kEyeRotation) + "/fast");
    if (smooth == reporter.perCase.end() || boxes == reporter.perCase.end()) continue;
    const double smoothMs = Median(smooth->second.real), boxesMs = Median(boxes->second.real);
    std::printf("%-24s %10.3f ms smooth %10.3f ms boxes: %.2fx as fast\n", tree.name, smoothMs, boxesMs,
                boxesMs / smoothMs);
  }

  window.Destroy();
  DeleteSingletons();
  benchmark::Shutdown();
  return 0;
}
