/*
 * Turns the document's tree into mesh files. The format comes from the path's extension, and the
 * tree's shape and materials are captured from the document. ExportTreeMesh creates one OutputFile
 * for each name MeshExportFiles lists and hands their temporary paths to WriteTreeMesh. It commits
 * them only if that call returns kWritten, so a failure or a cancel commits nothing. WriteTreeMesh
 * checks the options, works on a prepared copy of the tree when one is needed, plans the levels
 * and draws the billboard. It then makes level 0 and passes the mesh to the OBJ or glTF writer.
 */
#include "files/MeshExport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <new>

#include "files/ExportParts.h"
#include "files/GltfWriter.h"
#include "files/MeshLevels.h"
#include "files/ObjWriter.h"
#include "files/OutputFile.h"
#include "files/Textures.h"
#include "model/BranchModel.h"
#include "tree/TreeRenderer.h"

using namespace mesh_export;

namespace {

// MaterialName indexes this by the ColourPair's integer value, so its order has to follow that of
// ColourPair.
constexpr const char* kMaterialNames[kColourPairCount] = {"trunk", "branch", "tip", "bark", "leaf"};

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char keeps std::tolower defined for bytes above 127, which a plain char
  // could pass as negative.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

std::optional<MeshFormat> MeshFormatOf(std::string_view path) {
  // extension() keeps the dot, and lowercasing lets "Oak.GLB" give kGlb; a path with no extension
  // gives an empty string and so nullopt.
  const std::string extension = Lowercase(std::filesystem::path(path).extension().string());
  if (extension == ".glb") return MeshFormat::kGlb;
  if (extension == ".gltf") return MeshFormat::kGltf;
  if (extension == ".obj") return MeshFormat::kObj;
  return std::nullopt;
}

// For each of the kColourPairCount pairs, the renderer's material for the document's colours gives
// four ambient and four diffuse floats, copied into tree.materials.
ExportedTree CaptureExportedTree() {
  ExportedTree tree;
  const TreeState& state = TheDocument().State();
  tree.shape = DescribeTree(state);
  for (int p = 0; p < kColourPairCount; ++p) {
    const CTreeRenderer::MaterialData data = CTreeRenderer::MaterialOf(static_cast<ColourPair>(p), state.colours);
    std::copy_n(data.ambient, 4, tree.materials[p].ambient.begin());
    std::copy_n(data.diffuse, 4, tree.materials[p].diffuse.begin());
  }
  return tree;
}

std::array<float, 3> UnitNormal(const float* normal) {
  // In double precision, where no float's square overflows or vanishes.
  const double x = normal[0], y = normal[1], z = normal[2];
  const double length = std::sqrt(x * x + y * y + z * z);
  // The negated comparison also catches NaN, so a zero, NaN or infinite length gives the up vector
  // (0, 1, 0); for (3, 0, 4) the length is 5 and the result is (0.6, 0, 0.8).
  if (!(length > 0.0) || !std::isfinite(length)) return {0.0f, 1.0f, 0.0f};
  return {static_cast<float>(x / length), static_cast<float>(y / length),
          static_cast<float>(z / length)};
}

const char* MaterialName(ColourPair pair) { return kMaterialNames[static_cast<int>(pair)]; }

// Gives one triangle count per planned level and then the billboard's, or an empty list when
// planning fails.
std::vector<std::size_t> LevelTriangleCounts(const ExportedTree& tree) {
  ExportLevels levels;
  std::string why;
  if (!levels.Plan(tree, why)) return {};
  std::vector<std::size_t> counts;
  for (int level = 0; level < levels.Count(); ++level) counts.push_back(levels.SizeOf(level).triangles);
  if (tree.billboard) counts.push_back(BillboardQuads::kTriangles);
  return counts;
}

// The order is the contract with the writers: the tree's own file is always last. For glTF,
// "oak.glb" with lods 2, a billboard and lodFiles gives LOD1.glb to LOD3.glb beside it and then
// oak.glb, four names; without lodFiles it gives oak.glb alone. OBJ always writes its level files.
std::vector<std::string> MeshExportFiles(const std::string& path, bool textures, int lods, bool billboard,
                                         bool lodFiles) {
  const std::optional<MeshFormat> format = MeshFormatOf(path);
  if (!format) return {};
  if (*format != MeshFormat::kObj) {
    std::vector<std::string> files;
    const std::string extension = std::filesystem::path(path).extension().string();
    for (int level = 1; lodFiles && level <= lods + (billboard ? 1 : 0); ++level) {
      files.push_back(BesideName(path, "LOD" + std::to_string(level) + extension));
    }
    files.push_back(path);
    return files;
  }
  // The material library and the pictures first: they are moved into place
  // before the meshes that name them.
  std::vector<std::string> files = {std::filesystem::path(path).replace_extension(".mtl").string()};
  if (textures) {
    files.insert(files.end(), {PictureName(path, NameOf(ExportPicture::kBark)),
                               PictureName(path, NameOf(ExportPicture::kLeaf))});
  }
  if (billboard) files.push_back(PictureName(path, NameOf(ExportPicture::kBillboard)));
  for (int level = 1; level <= lods + (billboard ? 1 : 0); ++level) {
    files.push_back(BesideName(path, "LOD" + std::to_string(level) + ".obj"));
  }
  files.push_back(path);
  return files;
}

// WriteTreeMesh compares its temporaries against this count, so both must be built from the same
// tree fields.
std::vector<std::string> MeshExportFiles(const std::string& path, const ExportedTree& tree) {
  return MeshExportFiles(path, tree.textures.enabled, tree.lods, tree.billboard, tree.lodFiles);
}

std::string ExportName(const ExportedTree& tree, const std::string& path) {
  // An empty name falls back to the file's stem: "/x/oak.glb" gives "oak".
  return tree.name.empty() ? std::filesystem::path(path).stem().string() : tree.name;
}

// An already encoded PNG is kept. Otherwise an empty file name encodes the built-in picture and a
// given file is read. The && chain stops at the first failure with error set, and the normal map
// is made only for the built-in bark.
bool PrepareExportTextures(ExportTextures& textures, std::string& error) {
  if (!textures.enabled) return true;
  const auto prepare = [&](const std::string& file, const char* what, const auto& own,
                           std::vector<unsigned char>& png) {
    std::string why;
    if (!png.empty() || (file.empty() ? EncodePng(own(), png, why) : ReadTextureFile(file, png, why))) {
      return true;
    }
    error = file.empty() ? std::string("cannot make the ") + what + " texture: " + why
                         : std::string("the ") + what + " texture " + file + " cannot be used: " + why;
    return false;
  };
  const int side = textures.ownBarkSide;
  return prepare(textures.barkFile, "bark", [side] { return DefaultBarkTexture(side); }, textures.barkPng) &&
         prepare(textures.leafFile, "leaf", DefaultLeafTexture, textures.leafPng) &&
         (!textures.barkFile.empty() ||
          prepare(textures.barkFile, "bark's normal", [side] { return DefaultBarkNormalMap(side); },
                  textures.barkNormalPng));
}

ExportOutcome WriteTreeMesh(const ExportedTree& tree, const std::string& path,
                            const std::vector<std::string>& temporaries,
                            const ExportProgress& progress, std::string& error) {
  const std::optional<MeshFormat> format = MeshFormatOf(path);
  // Each writer places its output by position in temporaries, so the list must match
  // MeshExportFiles one for one.
  if (!format || temporaries.size() != MeshExportFiles(path, tree).size()) {
    error = "the name does not end in .glb, .gltf or .obj";
    return ExportOutcome::kFailed;
  }
  if (tree.billboard && !tree.textures.enabled) {
    error = "a billboard is a picture, so it needs textures";
    return ExportOutcome::kFailed;
  }
  if (tree.wind > WindLayout::kSemantic && !tree.textures.enabled) {
    error = "an engine's packing of the wind needs textures (its texture coordinates come after the bark's)";
    return ExportOutcome::kFailed;
  }
  // The pictures, if they are not prepared yet; OBJ has no place for the
  // wind's data, so none is made.
  ExportedTree prepared;
  const ExportedTree* ready = &tree;
  // The copy is made only when pictures or the wind must change, so the caller's tree is never
  // altered; ready points at whichever tree is used.
  const bool unprepared = tree.textures.enabled && (tree.textures.barkPng.empty() || tree.textures.leafPng.empty());
  const bool windless = *format == MeshFormat::kObj && tree.wind != WindLayout::kNone;
  if (unprepared || windless) {
    prepared = tree;
    if (windless) prepared.wind = WindLayout::kNone;
    if (unprepared && !PrepareExportTextures(prepared.textures, error)) return ExportOutcome::kFailed;
    ready = &prepared;
  }
  // Each format has its own step count, so the meter's fraction stays right for the writer that
  // follows.
  Meter meter(progress, *format == MeshFormat::kGlb    ? kGlbSteps
                       : *format == MeshFormat::kGltf ? kGltfSteps
                                                      : kObjSteps);
  // The mesh's generation reports a lack of memory itself; its packing into
  // glTF's buffer, tinygltf's encoding and the text buffers throw.
  try {
    if (!meter.Next()) return ExportOutcome::kCancelled;
    ExportLevels levels;
    if (!levels.Plan(*ready, error)) return ExportOutcome::kFailed;
    ExportJob job{*ready, levels, ExportName(tree, path), {}, nullptr};
    // The two null slots are filled below only when a bark normal map or a billboard is written.
    if (tree.textures.enabled) job.pngs = {&ready->textures.barkPng, &ready->textures.leafPng, nullptr, nullptr};
    // The bark's relief goes with the round geometry's tangents, in glTF
    // (OBJ's material library has no normal map that readers agree on).
    if (tree.textures.enabled && tree.geometry == ExportGeometry::kRound && *format != MeshFormat::kObj &&
        !ready->textures.barkNormalPng.empty()) {
      job.pngs[static_cast<int>(ExportPicture::kBarkNormal)] = &ready->textures.barkNormalPng;
    }
    // job keeps pointers to these two, so they must stay in scope until the writer returns, which
    // they do here.
    BillboardPicture billboard;
    std::vector<unsigned char> billboardPng;
    if (tree.billboard) {
      if (!MakeBillboardPicture(*ready, levels, billboard, error) ||
          !EncodePng(billboard.image, billboardPng, error)) {
        error = "cannot draw the billboard: " + error;
        return ExportOutcome::kFailed;
      }
      job.pngs[static_cast<int>(ExportPicture::kBillboard)] = &billboardPng;
      job.billboard = &billboard;
    }
    // A cancel takes effect once the mesh is made.
    ExportMesh mesh;
    // Progress of level 0's generation goes through the meter; its cancel is only looked at after
    // Make returns.
    if (!levels.Make(0, mesh, [&](double done) { meter.Report(done); }, error)) return ExportOutcome::kFailed;
    if (meter.Cancelled()) return ExportOutcome::kCancelled;
    if (*format == MeshFormat::kObj) return WriteObj(job, mesh, path, temporaries, meter, error);
    return WriteGltf(job, mesh, *format == MeshFormat::kGlb, temporaries, meter, error);
  } catch (const std::bad_alloc&) {
    error = kNoMemory;
    return ExportOutcome::kFailed;
  }
}

ExportOutcome ExportTreeMesh(const ExportedTree& tree, const std::string& path,
                             const ExportProgress& progress, std::string& error) {
  std::vector<OutputFile> files;
  std::vector<std::string> temporaries;
  for (const std::string& name : MeshExportFiles(path, tree)) {
    // Temporaries follow MeshExportFiles' order, which is the order the writers expect.
    if (!files.emplace_back(name).Create(error)) return ExportOutcome::kFailed;
    temporaries.push_back(files.back().TemporaryPath());
  }
  std::string why;
  const ExportOutcome outcome = WriteTreeMesh(tree, path, temporaries, progress, why);
  // Only a failure gets the path prefix; a cancel returns with error untouched.
  if (outcome == ExportOutcome::kFailed) error = "cannot write " + path + ": " + why;
  if (outcome != ExportOutcome::kWritten) return outcome;
  // Commits run in list order; a failed Commit stops there, leaving the files before it already in
  // place.
  for (OutputFile& file : files) {
    if (!file.Commit(error)) return ExportOutcome::kFailed;
  }
  return ExportOutcome::kWritten;
}
