#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "geometry/Vec3.h"
#include "model/BranchModel.h"
#include "model/TreeState.h"
#include "model/TreeVariation.h"

// The tree as triangles: the single walk through the branching rule that
// produces the tree's primitives for drawing, and its segments (the
// skeleton, TreeSkeleton), from which other geometry is built.
//
//   TreeDescription tree = DescribeTree(TheDocument().State());
//   TreeMeshArrays arrays;
//   GenerateTreeMeshArrays(tree, arrays);  // positions, normals, triangles, pairs
//
// CTreeRenderer::MaterialOf gives the colours of each pair.
//
// The primitives come in the order in which CTreeRenderer::DrawTree, the
// reference drawing, draws them: the axis segment of each node, then the side
// branches at that node, each segment followed by what grows from it. Their
// vertices and normals are the reference's, with the frames multiplied out in
// double precision into world coordinates. Two things differ from the
// reference's calls: each segment's 8 corners are shared by the faces that
// meet there (each corner has one normal on both of its faces there too), and
// a tip carries one leaf instead of one per active handle (the copies would
// be the same leaf at the same place). With variation on (TreeVariation) both
// vary each side branch the same way.

// Everything a tree's shape is generated from: the walk reads nothing else.
struct TreeDescription {
  std::vector<Vec3> stroke;  // the nodes of the main axis
  double treeScale = 0.7;    // from the rule's trunk size to world units
  double trunkLength = 0.5;  // the rule's first axis segment, before treeScale
  double trunkWidth = 0.04;
  bool polygonMode = true;   // plain coloured boxes; false: bark and leaves
  HandleRecord axis;         // the axis record: its ratios and the twist of each node's branches
  HandleRecord handles[CBranchModel::kHandleCount];
  TreeVariation variation;   // off: exactly the tree the rule gives
  // The finest levels of side branches left out, for the tree pane's frames
  // while the tree moves (CTreeMotion): the side branches at stroke node i
  // have the depth n - i + 1 - droppedLevels instead of n - i + 1, and those
  // that would have less than 2 are left out. Such a level costs nothing to
  // plan, where an export's levels (CLevelPlanner) need the whole tree's
  // skeleton. The reference drawing does not read it.
  int droppedLevels = 0;
};

// What the tree of state is generated from.
TreeDescription DescribeTree(const TreeState& state);

struct TreeSkeleton;

// The colour pair (ambient, diffuse) a primitive is drawn in. In polygon
// rendering the main axis takes the trunk pair, the side branches the branch
// pair and their last level the tip pair; in tree rendering every segment
// takes the bark pair and every leaf the leaf pair.
enum class ColourPair : std::uint8_t { kTrunk, kBranch, kTip, kBark, kLeaf };
inline constexpr int kColourPairCount = 5;

// One vertex in world coordinates. The normal is the reference's normal
// carried into world coordinates, not of unit length: the lighting takes it
// as it is.
struct MeshVertex {
  float position[3];
  float normal[3];
};

// A segment's 8 vertices: bottom corners 0 to 3, then the top corners 4 to 7
// above them, walking round in the order of the faces +Z, +X, −Z, −X. Face f
// is the quad (f, f + 1, 4 + (f + 1), 4 + f) (corners mod 4), as the
// reference sends it. The mesh splits each quad (v0, v1, v2, v3) into the
// triangles (v0, v1, v2) and (v0, v2, v3), as OpenGL does with a quad it
// draws whole.
inline constexpr int kSegmentVertexCount = 8;
inline constexpr int kSegmentTriangleCount = 8;
inline constexpr std::array<std::uint32_t, 3 * kSegmentTriangleCount> kSegmentTriangles = {
    0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
// The other split, (v0, v1, v3) and (v1, v2, v3): the one OpenGL takes for a
// quad of a segment that the sides of the view volume cut.
inline constexpr std::array<std::uint32_t, 3 * kSegmentTriangleCount> kCutSegmentTriangles = {
    0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 6, 5, 2, 3, 6, 3, 7, 6, 3, 0, 7, 0, 4, 7};
// A leaf's 5 vertices: base A, left corner C, centre B, right corner D, tip
// E; its triangles (A, B, C), (A, D, B), (B, E, C), (B, D, E).
inline constexpr int kLeafVertexCount = 5;
inline constexpr int kLeafTriangleCount = 4;
inline constexpr std::array<std::uint32_t, 3 * kLeafTriangleCount> kLeafTriangles = {
    0, 2, 1, 0, 3, 2, 2, 4, 1, 2, 3, 4};

// How a generation numbers the vertices. For drawing, a segment has its 8
// corners. For textures, a segment has 10 vertices: its 8 corners, then
// corners 0 and 4 again, where the bark texture's u comes round to 1 (the
// seam); the −X face ends on those, so that a texture does not smear across
// the face. A sink of a textured generation still gets the 8 corners and
// adds the seam's copies itself (kTexturedSegmentTriangles).
enum class MeshLayout { kDrawing, kTextured };
inline constexpr int kTexturedSegmentVertexCount = 10;
inline constexpr std::array<std::uint32_t, 3 * kSegmentTriangleCount> kTexturedSegmentTriangles = {
    0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 8, 9, 3, 9, 7};
// Texture coordinates (u, v) of the leaf's vertices: its fan laid on the
// unit square, the base A at v = 0, the tip E at v = 1, the corners at the
// sides halfway up.
inline constexpr float kLeafTexcoords[kLeafVertexCount][2] = {
    {0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f}, {1.0f, 0.5f}, {0.5f, 1.0f}};
// How far the bark texture's v runs along a segment: one unit per girth
// (4 × the segment's bottom width) of length, so that a texture keeps its
// texel size on thick and thin branches. It continues from segment to
// segment: a segment starts where the one it grows from reaches at its tip
// (its length, not the overlap beyond), the main axis at 0.
double BarkVAlong(double length, double bottomWidth);

// One segment or leaf as the walk hands it over, with the place its vertices
// and triangles take in the whole mesh.
struct MeshPrimitive {
  ColourPair pair;
  std::span<const MeshVertex> vertices;
  std::span<const std::uint32_t> triangles;  // three indices into vertices per triangle
  std::uint32_t firstVertex;
  std::uint32_t firstTriangle;
  // A segment's bark texture v at its bottom and its top.
  double barkV[2] = {0.0, 0.0};
};

// Where a generation puts the primitives.
class TreeMeshSink {
 public:
  virtual ~TreeMeshSink() = default;
  // Called once per primitive, from several threads at once for large trees
  // (each primitive from one of them), so it must neither throw nor write
  // anything two primitives share.
  virtual void Put(const MeshPrimitive& primitive) = 0;
};

// The segments of a mesh that the sides of a view volume cut, and the
// stretches of it to draw there.
struct MeshInView {
  struct Range {
    std::uint32_t firstVertex;
    std::uint32_t lastVertex;
    std::uint32_t firstTriangle;
    std::uint32_t triangleCount;
  };
  struct Cut {
    std::uint32_t firstVertex;
    std::uint32_t firstTriangle;
  };
  std::vector<Range> visible;  // in drawing order, merged where they meet
  std::vector<Cut> cut;        // in drawing order
};

// The tree as shapes drawn in several places, so that a tree of millions of
// vertices that changes at every frame (a handle dragged) is made of a few
// thousand: with variation off, two side branches of the same depth and
// handle that grow from segments of the same length and width are the same
// shape, only moved and turned (their lengths and widths are the same
// products of the handles' ratios, in whatever order the handles come).
// Every side branch of copyDepth or less is drawn as a copy of its shape;
// the rest of the tree (the main axis and the first levels of the large side
// branches) is shape 0, in world coordinates, drawn once where it stands.
// The copies' vertices are those of the mesh up to rounding: a shape's
// vertices and its copy's frame are multiplied out in single precision where
// the mesh multiplies out in double.
struct TreeCopies {
  // A vertex of a shape, in the shape's coordinates, and its colour pair in
  // four bytes, a format that every GPU fetches as it is.
  struct Vertex {
    MeshVertex vertex;
    std::uint8_t pair;
    std::uint8_t unused[3];
  };
  // Where a copy stands: its shape's point (x, y, z) is drawn at
  // origin + x X + y Y + z Z, and its normals turn with X, Y and Z (every
  // frame of the walk is a rotation and a move).
  struct Copy {
    float origin[3], x[3], y[3], z[3];
  };
  struct Shape {
    std::uint32_t firstIndex;  // its triangles, three indices into vertices each
    std::uint32_t indexCount;
    std::uint32_t firstCopy;   // its copies
    std::uint32_t copyCount;
  };

  int copyDepth = 0;  // 0: no side branch is a copy
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<Shape> shapes;  // shape 0 first, in drawing order after it
  std::vector<Copy> copies;   // shape by shape; shape 0's is the one in place
};

// The layout of one tree's mesh and its generation. Laying out is cheap:
// it walks the main axis only, and tells how many vertices and triangles
// there are and where each stretch of the tree goes. Generate produces them.
class CTreeMesh {
 public:
  explicit CTreeMesh(const TreeDescription& tree, MeshLayout layout = MeshLayout::kDrawing);
  ~CTreeMesh();
  CTreeMesh(const CTreeMesh&) = delete;
  CTreeMesh& operator=(const CTreeMesh&) = delete;

  // False for a stroke of more points than the stroke operations build
  // (TreeShape::kMaxStrokePoints): such a tree is not laid out and has no
  // primitives.
  bool Valid() const { return valid_; }
  const TreeDescription& Description() const { return *tree_; }
  std::size_t VertexCount() const { return vertexCount_; }
  std::size_t TriangleCount() const { return triangleCount_; }
  // The pair of the last primitive in drawing order; only with triangles.
  ColourPair LastPair() const { return lastPair_; }

  // Hands every primitive to sink, on as many threads as pay for the tree's
  // size (at most maxThreads, unless 0); also keeps the bounds of the tree's
  // parts and the side branches' segments for Place. The primitives are the
  // same on any number of threads. Throws std::bad_alloc when there is no
  // memory for what it keeps.
  void Generate(TreeMeshSink& sink, unsigned maxThreads = 0);

  // The tree as shapes and their copies (TreeCopies), on this thread.
  // False, with copies empty, for a tree with variation on, whose side
  // branches are all different. Throws std::bad_alloc when there is no
  // memory for them.
  bool GenerateCopies(TreeCopies& copies) const;

  // Where the generated mesh lies against the view volume of clip, the
  // matrix (column-major) from world to clip coordinates: the stretches
  // to draw, leaving out parts wholly outside the volume, and the segments
  // its sides cut, whose quads OpenGL splits the other way.
  void Place(const double (&clip)[16], MeshInView& view) const;

  // Fills skeleton with the tree's segments (see TreeSkeleton), walking it
  // on this thread. Throws std::bad_alloc when there is no memory for them.
  void Skeleton(TreeSkeleton& skeleton) const;

  // After Generate: the corners of the axis-aligned box round every vertex.
  // False, with low and high untouched, when there is no vertex.
  bool Bounds(Vec3& low, Vec3& high) const;

  // Bytes held for the layout, the bounds and the segments kept.
  std::size_t MemoryBytes() const;

 private:
  struct Frame;
  struct Box;
  struct SegmentShape;
  struct Part;
  struct Cursor;
  struct Size;
  class Walker;
  struct Generating;
  struct FindingCuts;
  struct Skeletonizing;
  struct Appending;
  struct Copying;

  // With pruning: the size of the side branch of depth with key, its own
  // and those in it appended to prunedSizes_ in drawing order.
  Size CountPruned(int depth, std::uint64_t key);

  bool valid_ = false;
  std::unique_ptr<const TreeDescription> tree_;
  std::uint32_t segmentVertices_ = kSegmentVertexCount;  // as the layout numbers them
  std::vector<Part> parts_;        // the tree in drawing order
  std::vector<Size> branchSizes_;  // a side branch of depth d with all it carries
  std::vector<Size> prunedSizes_;  // with pruning: each side branch with all it carries, by box
  std::unique_ptr<Walker> walker_;
  std::size_t boxCount_ = 0;
  std::vector<Box> boxes_;         // round every side branch, in drawing order
  std::vector<SegmentShape> shapes_;  // every side branch's own segment, by box
  std::size_t vertexCount_ = 0;
  std::size_t triangleCount_ = 0;
  ColourPair lastPair_ = ColourPair::kTrunk;
};

// What a wind shader needs of a vertex, from the walk that makes its
// branch: the branch's order (0 the trunk, 1 its side branches, and so on),
// how much the vertex bends with it (0 at the branch's base growing to 1 at
// its tip, squared), the branch's phase (one value from 0 to 1 for the whole
// branch, from the variation's seed), how much a leaf card flutters (0 at
// its base to 1 at its top, 0 on bark), and the branch's pivot (its base
// point, placed).
struct WindVertex {
  float order;
  float bend;
  float phase;
  float flutter;
  float pivot[3];
};

// A mesh in CPU arrays: the whole tree pane's (GenerateTreeMeshArrays), or a
// level of an export (GenerateBoxLevel).
struct TreeMeshArrays {
  std::vector<float> positions;          // x, y, z per vertex, world coordinates (an export's placed)
  std::vector<float> normals;            // x, y, z per vertex: the pane's, not of unit length; an export's unit
  std::vector<float> texcoords;          // u, v per vertex, with MeshLayout::kTextured only
  std::vector<float> tangents;           // x, y, z, handedness per vertex of the round geometry
  std::vector<WindVertex> wind;          // per vertex of an export's level, when asked for
  std::vector<std::uint32_t> indices;    // three per triangle, in drawing order
  std::vector<ColourPair> trianglePairs;  // one per triangle
};

// How much of a mesh has been generated, from 0 to 1: told every so often,
// from whichever thread got there, one call at a time and never less than
// the call before, and 1 at the end.
using MeshProgress = std::function<void(double done)>;

// Tells a MeshProgress how many of total steps are done, as the threads of a
// generation count theirs: once every kReportEvery steps at most, one call
// at a time, never less than the call before.
class MeshProgressMeter {
 public:
  static constexpr std::size_t kReportEvery = 1 << 16;

  MeshProgressMeter(const MeshProgress& progress, std::size_t total) : progress_(progress), total_(total) {}
  // steps more are done; from any thread.
  void Done(std::size_t steps);

 private:
  const MeshProgress& progress_;
  const std::size_t total_;
  std::atomic<std::size_t> done_{0};
  std::mutex reporting_;
  std::size_t reported_ = 0;
};

struct MeshArraysOptions {
  MeshLayout layout = MeshLayout::kDrawing;  // kTextured: with texture coordinates
  unsigned maxThreads = 0;                   // 0: as many as pay
  MeshProgress progress = nullptr;           // when given, told how far it has come
};

// Fills arrays with the tree's mesh. False, with the arrays empty, when the
// tree cannot be laid out (see CTreeMesh::Valid) or there is no memory.
bool GenerateTreeMeshArrays(const TreeDescription& tree, TreeMeshArrays& arrays,
                            const MeshArraysOptions& options = {});
