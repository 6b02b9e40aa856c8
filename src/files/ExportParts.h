#pragma once

// What the mesh export's front (MeshExport.cpp) and its writers share: the
// names written, the pictures an export carries, and the meter of its
// progress.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "files/MeshExport.h"

namespace mesh_export {

// The pictures an export may carry, and their names (of glTF's images,
// textures and the billboard's material, and in OBJ's picture files).
enum class ExportPicture { kBark, kLeaf, kBillboard, kBarkNormal };
constexpr int kPictureCount = 4;
constexpr const char* kPictureNames[kPictureCount] = {"bark", "leaf", "billboard", "bark_normal"};
using PicturePngs = std::array<const std::vector<unsigned char>*, kPictureCount>;
inline const char* NameOf(ExportPicture picture) { return kPictureNames[static_cast<int>(picture)]; }
// The picture a colour pair's material carries.
inline ExportPicture PictureOf(int pair) {
  return pair == static_cast<int>(ColourPair::kLeaf) ? ExportPicture::kLeaf : ExportPicture::kBark;
}

class ExportLevels;

// What an export's writers are given besides the tree's mesh: the tree,
// its levels, its name (ExportName), the pictures it carries (those it does
// not carry null) and its billboard (null for none).
struct ExportJob {
  const ExportedTree& tree;
  const ExportLevels& levels;
  std::string name;
  PicturePngs pngs;
  const BillboardPicture* billboard;
};

// The steps of an export and the seconds each took for the four-handle tree
// in tree rendering (see docs/mesh-export.md), by which the meter shares out the
// progress: generating the mesh, then for glTF packing the buffer, the
// JSON's encoding (which reports nothing) and the writing (of a .gltf's
// buffer as base64 too), for OBJ the vertex, normal, texture coordinate and
// face lines.
using StepSeconds = std::array<double, 5>;
constexpr StepSeconds kGlbSteps = {0.23, 0.32, 0.01, 0.50, 0.0};
constexpr StepSeconds kGltfSteps = {0.30, 0.21, 0.01, 1.75, 0.0};
constexpr StepSeconds kObjSteps = {0.30, 1.40, 1.10, 0.70, 1.00};

// Items (vertices, triangles) between two reports, and the bytes written at
// once.
constexpr std::size_t kReportEvery = 1 << 16;
constexpr std::size_t kWriteSlice = 4 << 20;

// Reports the share of an export done as it goes through its steps.
class Meter {
 public:
  Meter(const ExportProgress& report, const StepSeconds& steps) : report_(report), steps_(steps) {
    for (double seconds : steps) total_ += seconds;
  }

  // Begins the next step (the first, at first) and reports its start.
  bool Next() {
    if (step_ >= 0) start_ += steps_[step_] / total_;
    ++step_;
    return Report(0.0);
  }
  // How much of the current step is done, from 0 to 1; false once the
  // export is cancelled.
  bool Report(double done) {
    if (!cancelled_ && report_) {
      const double share = steps_[step_] / total_;
      cancelled_ = !report_(std::min(1.0, start_ + share * std::clamp(done, 0.0, 1.0)));
    }
    return !cancelled_;
  }
  bool Cancelled() const { return cancelled_; }

 private:
  const ExportProgress& report_;
  const StepSeconds& steps_;
  double total_ = 0.0;
  int step_ = -1;
  double start_ = 0.0;
  bool cancelled_ = false;
};

// Frees a vector's memory, now.
template <typename T>
void Release(std::vector<T>& values) {
  std::vector<T>().swap(values);
}

constexpr const char* kNoMemory = "there is not enough memory for the tree's mesh";

// Calls put(i) for i from 0 to count - 1, reporting the share done every so
// often; false as soon as put fails or the export is cancelled.
template <typename Put>
bool ForEachReported(std::size_t count, Meter& meter, Put put) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!put(i)) return false;
    if ((i + 1) % kReportEvery == 0 && !meter.Report(static_cast<double>(i + 1) / count)) return false;
  }
  return meter.Report(1.0);
}

}  // namespace mesh_export
