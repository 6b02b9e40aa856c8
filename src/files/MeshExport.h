#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree/TreeMesh.h"

// The tree's mesh written out for other programs: glTF 2.0 (binary .glb, or
// .gltf with the buffer inside as a data URI) and Wavefront OBJ with its
// material library (.mtl beside it). The triangles are the tree pane's, from
// the one walk that also draws them (GenerateTreeMeshArrays), in world
// coordinates with Y up, the normals of unit length, one material for each
// colour pair that occurs.

enum class MeshFormat { kGlb, kGltf, kObj };

// The format that path's extension asks for (".glb", ".gltf" or ".obj", in
// any case), or none.
std::optional<MeshFormat> MeshFormatOf(std::string_view path);

// The colours a colour pair is written with. The tree pane's specular colour
// is black, so no highlight is written either.
struct MeshMaterial {
  std::array<float, 4> ambient{};
  std::array<float, 4> diffuse{};
};

// Everything an export writes, taken whole from the program so that the
// writing may go on elsewhere (another thread) while the tree changes.
struct ExportedTree {
  TreeDescription shape;
  std::array<MeshMaterial, kColourPairCount> materials{};
};

// The tree the tree pane shows now, and its colours. The lighting switch
// does not matter: the materials are written either way (see the README).
ExportedTree CaptureExportedTree();

// The name of a colour pair's material: "trunk", "branch", "tip", "bark" or
// "leaf".
const char* MaterialName(ColourPair pair);

// normal (x, y, z) scaled to unit length, as the exports write normals; one
// without a direction (zero, or not finite) becomes +Y, up.
std::array<float, 3> UnitNormal(const float* normal);

// How far an export has come: done goes from 0 to 1 (in steps that are not
// evenly timed, but that never go back). Returning false cancels it.
using ExportProgress = std::function<bool(double done)>;

enum class ExportOutcome { kWritten, kCancelled, kFailed };

// The files that an export to path writes: path itself and, for OBJ, its
// material library, path with the extension .mtl. Empty when path names no
// export format.
std::vector<std::string> MeshExportFiles(const std::string& path);

// Writes tree's mesh for an export to path (whose extension gives the
// format) into the files named by temporaries, one for each of
// MeshExportFiles(path), in that order; the files refer to each other by
// the names of MeshExportFiles. Nothing is moved into place. kFailed with
// the reason in error; kCancelled when progress asked to stop.
ExportOutcome WriteTreeMesh(const ExportedTree& tree, const std::string& path,
                            const std::vector<std::string>& temporaries,
                            const ExportProgress& progress, std::string& error);

// Exports tree's mesh to path: each file is written beside its name and
// moved into place once all are complete, so that a failed or cancelled
// export leaves no file behind and every file there before as it was.
// kFailed with the reason, naming path, in error.
ExportOutcome ExportTreeMesh(const ExportedTree& tree, const std::string& path,
                             const ExportProgress& progress, std::string& error);
