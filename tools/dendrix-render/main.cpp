// dendrix-render: draws what the tree pane shows, without any window, into
// PNG or BMP files, writes tree files and exports the tree's mesh.

#include <GL/gl.h>
#include <GL/glu.h>
#include <oscpack/osc/OscException.h>

#include <algorithm>
#include <iostream>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Manifest.h"
#include "RenderOptions.h"
#include "Stroke.h"
#include "Version.h"
#include "files/MeshExport.h"
#include "files/OutputFile.h"
#include "files/Picture.h"
#include "files/TreeFile.h"
#include "gl/HeadlessSurface.h"
#include "gl/SceneWindows.h"
#include "model/Singletons.h"
#include "model/TreeDocument.h"
#include "model/TreeValues.h"
#include "remote/OscListener.h"
#include "remote/OscScript.h"
#include "tree/StrokeGrowth.h"
#include "tree/TreeRenderer.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(int status, const std::string& message) {
  std::cerr << "dendrix-render: " << message << std::endl;
  return status;
}

// The document's tree as the options ask, starting from the opened tree file
// if there is one, the tree planted; false when the stroke's points give a
// step without a direction.
bool PrepareTree(const RenderOptions& options, const std::optional<TreeState>& opened) {
  CTreeDocument& document = TheDocument();
  if (opened) document.Replace(*opened);
  if (options.reference) GetTreeRenderer()->referenceDrawing = true;
  for (const RenderOptions::ValueSetting& setting : options.values) {
    SetValue(document, *setting.value, setting.numbers);
  }
  if (options.stroke.empty()) {
    if (!opened && options.osc.empty()) DragDemoStroke(options.demoSteps, options.straightDemo);
    return true;
  }
  // The points were checked while parsing, but a step between coordinates
  // far apart can still overflow.
  return GrowStrokeThrough(options.stroke);
}

// Whether any point of the tree's stroke shows in window's view of it.
bool StrokeInView(CGLWindow& window) {
  window.ShowCamera(TheDocument().State().camera);
  if (!window.MakeCurrent()) return true;  // nothing to tell
  GLdouble modelview[16], projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  const auto inView = [&](const Vec3& p) {
    GLdouble x = 0, y = 0, z = 0;
    return gluProject(p.x, p.y, p.z, modelview, projection, viewport, &x, &y, &z) == GL_TRUE &&
           x >= viewport[0] && x <= viewport[0] + viewport[2] && y >= viewport[1] &&
           y <= viewport[1] + viewport[3] && z >= 0.0 && z <= 1.0;
  };
  const std::vector<Vec3>& points = TheDocument().State().stroke;
  return std::any_of(points.begin(), points.end(), inView);
}

// Hands each message of the script to the OSC listener, as the desktop
// program hands it what it receives. A stroke the script leaves open is then
// ended, as --stroke ends its stroke, so that no guide line shows.
bool ReplayScript(const std::vector<OscScriptPacket>& script, std::string& error) {
  COscListener* listener = GetOscListener();
  for (const OscScriptPacket& packet : script) {
    try {
      if (listener) listener->ProcessPacket(packet.bytes.data(), static_cast<int>(packet.bytes.size()));
    } catch (const osc::Exception& e) {
      error = "script line " + std::to_string(packet.line) + ": " + e.what();
      return false;
    }
  }
  EndStroke();
  return true;
}

// Paints the tree pane's scene on window into each picture's temporary file:
// the first as the tree stands, each further one with the camera turned one
// step on about its up vector and the wind's gusts a tick of the
// auto-rotation's timer later.
bool RenderPictures(CGLWindow& window, const RenderOptions& options,
                    std::span<const OutputFile> pictures, std::string& error) {
  const double step = options.turnDegrees
                          ? *options.turnDegrees * std::numbers::pi / 180.0 / options.frames
                          : CSceneWindows::kAutoRotateStep;
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    GetTreeRenderer()->windClock = [seconds = k * CSceneWindows::kAutoRotatePeriodMs / 1000.0] { return seconds; };
    if (k > 0) {
      const CTreeEdit edit(change::kCamera);
      edit.state.camera = edit.state.camera.Turned(step, 0.0);
    }
    Picture picture;
    std::string why;
    const std::string& path = pictures[k].TemporaryPath();
    if (!RenderTreePicture(picture, why)) {
      error = why;
      return false;
    }
    const bool written = IsBitmapPath(pictures[k].Path()) ? window.SaveBitmap(path)
                                                          : WritePng(path, picture, why);
    if (!written) {
      error = "cannot write " + pictures[k].Path() + (why.empty() ? "" : ": " + why);
      return false;
    }
  }
  return true;
}

// The tree as it stands, to be exported as the options ask (without its
// textures and name, which each variant's files give).
ExportedTree TreeToExport(const RenderOptions& options) {
  ExportedTree tree = CaptureExportedTree();
  tree.height = options.treeHeight;
  tree.lods = options.lods;
  tree.lodRatio = options.lodRatio;
  tree.maxTriangles = options.maxTriangles;
  tree.billboard = options.billboard;
  tree.geometry = options.ExportedGeometry();
  tree.sides = options.sides;
  tree.barkTiling = options.barkTiling;
  tree.leafCards = options.leafCards;
  tree.wind = options.windLayout;
  tree.collision = options.collision;
  tree.lodFiles = options.lodFiles;
  tree.compress = options.compress;
  return tree;
}

// Writes the mesh of the tree as it stands, with its name, size, textures,
// levels and billboard as the options ask, into the export's temporary
// files, if there is an export.
bool ExportMesh(const TreeOutputs& outputs, const RenderOptions& options, const ExportTextures& textures,
                std::span<const OutputFile> files, std::string& error) {
  const std::string& path = outputs.exportPath;
  if (path.empty()) return true;
  std::vector<std::string> temporaries;
  for (const OutputFile& file : files) temporaries.push_back(file.TemporaryPath());
  ExportedTree tree = TreeToExport(options);
  tree.textures = textures;
  tree.name = outputs.exportName;
  std::string why;
  if (WriteTreeMesh(tree, path, temporaries, nullptr, why) == ExportOutcome::kWritten) return true;
  error = "cannot write " + path + ": " + why;
  return false;
}

// Moves every finished file into place. If one cannot be moved, says which
// were written before it.
bool CommitAll(std::vector<OutputFile>& files, std::string& error) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].Commit(error)) continue;
    if (i > 0) {
      error += " (" + files[0].Path() + (i > 1 ? " to " + files[i - 1].Path() + " were" : " was") +
               " written; " + files[i].Path() + (i + 1 < files.size() ? " and the files after it were" : " was") +
               " not)";
    }
    return false;
  }
  return true;
}

// Writes tree's files into the temporary files of outputs, which are its
// pictures, its tree file and its export's files, in that order. The tree
// file and the export are written before the turns of any frames.
bool WriteTree(CGLWindow& window, const RenderOptions& options, const ExportTextures& textures,
               const TreeOutputs& tree, std::span<const OutputFile> outputs, std::string& error) {
  if (tree.seed) {
    const CTreeEdit edit(change::kVariation);
    edit.state.variation.seed = *tree.seed;
  }
  const std::span<const OutputFile> pictures = outputs.first(tree.pictures.size());
  outputs = outputs.subspan(tree.pictures.size());
  std::string why;
  if (!tree.save.empty()) {
    if (!WriteFileBytes(outputs[0].TemporaryPath(), TreeFileText(TheDocument().State()), why)) {
      error = "cannot write " + tree.save + ": " + why;
      return false;
    }
    outputs = outputs.subspan(1);
  }
  return ExportMesh(tree, options, textures, outputs, error) &&
         RenderPictures(window, options, pictures, error);
}

// Creates the temporary files of names; false with the reason when one
// cannot be created.
bool CreateOutputs(const std::vector<std::string>& names, std::vector<OutputFile>& outputs, std::string& error) {
  outputs.clear();
  outputs.reserve(names.size());
  for (const std::string& name : names) {
    if (!outputs.emplace_back(name).Create(error)) return false;
  }
  return true;
}

// The triangles of each level of the tree as it stands, as its export has
// them (the tree alone without an export).
std::vector<std::size_t> TreeTriangles(const RenderOptions& options) {
  ExportedTree tree = TreeToExport(options);
  if (options.exportPath.empty()) {
    tree.lods = 0;
    tree.billboard = false;
  }
  return LevelTriangleCounts(tree);
}

int Run(const RenderOptions& options, const std::optional<TreeState>& opened,
        const std::vector<OscScriptPacket>& script) {
  std::vector<TreeOutputs> trees = PlanOutputs(options);
  std::string error;
  // The textures are read and every output is created once before anything
  // is drawn, so that a file that cannot be one and a name that cannot be
  // written are refused with nothing written. A colour given tints the
  // user's texture.
  ExportTextures textures;
  textures.enabled = options.textures;
  textures.barkFile = options.barkTexture;
  textures.leafFile = options.leafTexture;
  textures.ownBarkSide = options.textureSize;
  textures.tintBark = options.ValueSet("/dendrix/colour/bark").has_value();
  textures.tintLeaf = options.ValueSet("/dendrix/colour/leaf").has_value();
  if (!options.exportPath.empty() && !PrepareExportTextures(textures, error)) return Fail(kExitUsage, error);
  for (const NamedOutput& name : OutputsOf(options)) {
    if (!OutputFile(name.name).Create(error)) return Fail(kExitUsage, error);
  }

  HeadlessSurface surface(options.width, options.height);
  CGLWindow& window = GetSceneWindows()->treeWindow;
  if (!window.Create(&surface)) {
    return Fail(kExitFailure, "no OpenGL context: " + surface.Error());
  }
  window.Resize(options.width, options.height);
  int status = 0;
  if (!PrepareTree(options, opened)) {
    status = Fail(kExitUsage, "--stroke: a step between these points has no direction");
    window.Destroy();
    return status;
  }
  // Drawn all the same: the picture may be wanted as it is.
  if (!options.out.empty() && !options.stroke.empty() && !StrokeInView(window)) {
    Fail(0, "warning: the stroke lies wholly outside the view, which shows no tree "
            "(--stroke takes the tree pane's world coordinates; see --help)");
  }
  if (!ReplayScript(script, error)) {
    status = Fail(kExitUsage, error);
    window.Destroy();
    return status;
  }
  // A batch lists each variant in its manifest once its files are in place;
  // with --resume the variants listed already are not written again.
  std::optional<ShardManifest> manifest;
  if (options.variants > 0) {
    manifest.emplace(ManifestFolder(options), BatchSeeds(options), RunSeeds(options));
    if (!manifest->Open(options.resume, TheDocument().State().variation, trees, error)) {
      status = Fail(kExitFailure, error);
      window.Destroy();
      return status;
    }
    std::erase_if(trees, [&](const TreeOutputs& tree) { return manifest->Listed(*tree.seed); });
  }
  // Each tree's files, created and written, then moved into place.
  for (const TreeOutputs& tree : trees) {
    std::vector<OutputFile> outputs;
    if (!CreateOutputs(tree.Files(), outputs, error) || !WriteTree(window, options, textures, tree, outputs, error) ||
        !CommitAll(outputs, error) || (manifest && !manifest->Record(tree, TreeTriangles(options), error))) {
      status = Fail(kExitFailure, error);
      break;
    }
  }
  window.Destroy();
  return status;
}

// Merges and checks the manifests of a batch's runs in folder.
int MergeManifestsIn(const std::string& folder) {
  std::string summary;
  std::vector<std::string> problems;
  if (!MergeManifests(folder, summary, problems)) {
    for (const std::string& problem : problems) Fail(0, problem);
    return kExitFailure;
  }
  std::cout << summary << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RenderOptions options;
  std::string error;
  if (!ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    return Fail(kExitUsage, error + " (see --help)");
  }
  if (options.help) {
    std::cout << RenderUsage();
    return 0;
  }
  if (options.version) {
    std::cout << "dendrix-render " DENDRIX_VERSION "\n";
    return 0;
  }
  if (!options.mergeManifests.empty()) return MergeManifestsIn(options.mergeManifests);
  std::optional<TreeState> opened;
  if (!options.open.empty()) {
    TreeState state;
    if (!ReadTreeFile(options.open, state, error)) return Fail(kExitUsage, options.open + ": " + error);
    opened = state;
  }
  std::vector<OscScriptPacket> script;
  if (!options.osc.empty() && !ReadOscScriptFile(options.osc, script, error)) return Fail(kExitUsage, error);
  int status = 0;
  {
    CTreeDocument document;
    status = Run(options, opened, script);
    DeleteSingletons();
  }
  return status;
}
