#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/Textures.h"
#include "tree/RoundMesh.h"
#include "tree/TreeMesh.h"

// The tree's mesh written out for other programs: glTF 2.0 (binary .glb, or
// .gltf with the buffer inside as a data URI) and Wavefront OBJ with its
// material library (.mtl beside it). The triangles are made from the tree's
// skeleton, the segments of the one walk that also draws the tree pane
// (TreeSkeleton), with the foot of the trunk at the origin, Y up, one unit a
// metre, and normals of unit length; one material for each colour pair that
// occurs; lighter levels of detail by leaving out the finest side branches
// first (CLevelPlanner).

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

// The textures of an export: with them, every vertex has texture
// coordinates, the segments' materials carry the bark texture and the
// leaf's the leaf texture. Dendrix's own textures are tinted by the
// materials' colours; the user's are written as they are (a white colour)
// unless asked. Without textures the export has plain colours and no
// texture coordinates.
struct ExportTextures {
  bool enabled = true;
  std::string barkFile, leafFile;  // the user's PNG files; empty: Dendrix's own
  bool tintBark = false, tintLeaf = false;  // the user's file tinted by its material's colour
  // The side in pixels of Dendrix's own bark and its normal map
  // (kMinOwnTextureSide to kMaxOwnTextureSide).
  int ownBarkSide = kMinOwnTextureSide;
  // The pictures, by PrepareExportTextures; the bark's normal map with
  // Dendrix's own bark only (the round geometry's glTF carries it).
  std::vector<unsigned char> barkPng, leafPng, barkNormalPng;

  // Whether the bark's (or the leaf's) picture is tinted by its colour.
  bool Tinted(bool leaf) const {
    return leaf ? leafFile.empty() || tintLeaf : barkFile.empty() || tintBark;
  }
};

// Reads the user's texture files, or makes Dendrix's own, into textures'
// pictures that are still empty (nothing without textures). False, with the
// reason naming the file, when a file cannot be read as a texture (see
// ReadTextureFile). An export prepares what is not prepared yet itself; a
// program prepares them first to refuse a bad file before anything is
// written.
bool PrepareExportTextures(ExportTextures& textures, std::string& error);

// How an export makes the branches: round (each branch one closed tube
// welded to the leader it grows on into, the bark by the metre, several leaf
// cards round each tip; see RoundMesh.h), or as the tree pane's boxes, each
// face shaded flat, one leaf card a tip (see LevelMesh.h).
enum class ExportGeometry { kRound, kBoxes };

// How a glTF export writes the wind's data
// (WindVertex): not at all; as attributes of its own (_BRANCH_ORDER,
// _WIND_BEND, _WIND_PHASE, _WIND_FLUTTER, _WIND_PIVOT); or those and the same
// data packed again into vertex colours and texture coordinate sets the way
// an engine's foliage shaders read them (see docs/mesh-export.md).
enum class WindLayout { kNone, kSemantic, kUnity, kUnreal, kGodot };

// Everything an export writes, taken whole from the program so that the
// writing may go on elsewhere (another thread) while the tree changes.
struct ExportedTree {
  static constexpr int kMaxLods = 4;
  static constexpr double kMinLodRatio = 0.1, kMaxLodRatio = 0.9;
  static constexpr std::size_t kMinTriangles = 100;
  TreeDescription shape;
  std::array<MeshMaterial, kColourPairCount> materials{};
  ExportTextures textures;
  // The name of the tree's node and mesh in the file (glTF: "<name>", the
  // levels "<name>_LOD0" and on; OBJ: the objects, spaces as underscores).
  // Empty: the file's name without its extension.
  std::string name;
  // The height in metres that the tree is scaled to, from its foot (the
  // stroke's first point, at the origin) to the top of the tree itself (its
  // LOD0); none: one unit of the tree pane is one metre.
  std::optional<double> height;
  // Lighter levels of detail written besides the tree, 0 to kMaxLods: each
  // has lodRatio (kMinLodRatio to kMaxLodRatio) of the triangles of the one
  // before, or as near as the tree allows (CLevelPlanner). glTF: the levels
  // are the nodes "<name>_LOD0" to "<name>_LODk" under the tree's node;
  // OBJ: NAME_LOD1.obj and so on beside NAME.obj.
  int lods = 0;
  double lodRatio = 0.5;
  // At most this many triangles in the tree itself (LOD0), made lighter the
  // same way; 0: the whole tree (at least kMinTriangles when given).
  std::size_t maxTriangles = 0;
  // The billboard impostor, the last level after the lods: two upright
  // quads crossing at the middle of the tree's box (LOD0's), the front one
  // across x, the side one across z, each spanning the box from its base to
  // its top and carrying its half of a picture of the tree (see
  // BillboardPicture) drawn by the export, with the exported materials, from
  // the tree itself (or from a lighter level of at most kBillboardTriangles).
  // It needs textures. glTF: the node and mesh "<name>_LOD<lods + 1>",
  // material "billboard"; OBJ: NAME_LOD<lods + 1>.obj, and the picture as
  // NAME_billboard.png.
  bool billboard = false;
  static constexpr std::size_t kBillboardTriangles = 200000;
  ExportGeometry geometry = ExportGeometry::kRound;
  // The round geometry's: the sides of the trunk's rings (the thinner a
  // branch, the fewer its rings have, down to kMinSides); the metres of bark
  // each repeat of its picture covers, round a branch and along it; the leaf
  // cards for each leaf of the tree pane.
  static constexpr int kMinSides = kMinRingSides, kMaxSides = kMaxRingSides;
  static constexpr double kMinBarkTiling = 0.01, kMaxBarkTiling = 100.0;
  static constexpr int kMinLeafCards = 1, kMaxLeafCards = 16;
  int sides = 12;
  double barkTiling = 0.5;
  int leafCards = 4;
  // The wind's data, in glTF; the engines' packings need textures (their
  // texture coordinate sets come after the bark's).
  WindLayout wind = WindLayout::kSemantic;
  // glTF: capsules round the trunk and the thickest branches, up to this
  // many, as nodes "UCP_<name>_NN" beside the tree's (see
  // docs/mesh-export.md); 0: none.
  static constexpr int kMaxCollision = 32;
  int collision = 0;
  // glTF: each level in a file of its own, NAME_LOD1.glb and on beside
  // NAME.glb (which holds the tree itself), each complete alone.
  bool lodFiles = false;
  // glTF: the vertex data quantized (KHR_mesh_quantization) and the buffer
  // views compressed by meshoptimizer (EXT_meshopt_compression).
  bool compress = false;
};

// The tree the tree pane shows now, and its colours. The lighting switch
// does not matter: the materials are written either way (see docs/mesh-export.md).
ExportedTree CaptureExportedTree();

// The name an export of tree to path gives the tree: tree.name, or path's
// file name without its extension.
std::string ExportName(const ExportedTree& tree, const std::string& path);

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
// material library, path with the extension .mtl, and with textures the
// bark's and the leaf's pictures, NAME_bark.png and NAME_leaf.png for
// NAME.obj, with a billboard its picture NAME_billboard.png, and the lighter
// levels NAME_LOD1.obj to NAME_LODlods.obj (and the billboard's
// NAME_LOD<lods + 1>.obj) before it; glTF with lodFiles the same levels'
// files, NAME_LOD1.glb and on (or .gltf), before it. Empty when path names
// no export format.
std::vector<std::string> MeshExportFiles(const std::string& path, bool textures = true, int lods = 0,
                                         bool billboard = false, bool lodFiles = false);
// The same for tree's textures, levels and billboard.
std::vector<std::string> MeshExportFiles(const std::string& path, const ExportedTree& tree);

// The triangles of each level an export of tree writes: the tree, its
// lighter levels, and the billboard's quads when there is one (its picture
// does not matter). Only the levels' plan is worked out; empty when there is
// no tree to export.
std::vector<std::size_t> LevelTriangleCounts(const ExportedTree& tree);

// Writes tree's mesh for an export to path (whose extension gives the
// format) into the files named by temporaries, one for each of
// MeshExportFiles(path, tree), in that order; tree's
// textures prepared (PrepareExportTextures); the files refer to each other by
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
