#include "tree/TreeMesh.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "geometry/Matrix4.h"
#include "tree/TreeShape.h"
#include "tree/TreeSkeleton.h"

namespace {

// Trees with at least this many triangles (about 16 000 segments) are
// generated on several threads.
constexpr std::size_t kParallelTriangles = 131072;
constexpr unsigned kMaxThreads = 4;

// The corners of a segment in the order of its vertices, as signs of x and z,
// each with its normal in TreeShape::segmentNormals.
struct Corner {
  double sx, sz;
  int normal;
};
constexpr Corner kCorners[4] = {{-1.0, 1.0, 3}, {1.0, 1.0, 0}, {1.0, -1.0, 1}, {-1.0, -1.0, 2}};

// Where points lie against the view volume: within it, cut by its sides, or
// wholly beyond one side of it (nothing of them can show).
enum class Placement { kInside, kCut, kOutside };

// A point in clip coordinates.
using ClipPoint = std::array<double, 4>;

// The point (x, y, z, w) taken to clip coordinates by clip.
ClipPoint ToClip(const double (&clip)[16], double x, double y, double z, double w) {
  ClipPoint c;
  for (int r = 0; r < 4; ++r) c[r] = clip[r] * x + clip[4 + r] * y + clip[8 + r] * z + clip[12 + r] * w;
  return c;
}

Placement PlaceClipPoints(std::span<const ClipPoint> points) {
  unsigned beyondAll = 0x3f, beyondAny = 0;
  for (const ClipPoint& v : points) {
    unsigned beyond = 0;  // one bit per side: -x, +x, -y, +y, -z, +z
    for (int r = 0; r < 3; ++r) {
      if (v[r] < -v[3]) beyond |= 1u << (2 * r);
      if (v[r] > v[3]) beyond |= 2u << (2 * r);
    }
    beyondAll &= beyond;
    beyondAny |= beyond;
  }
  return beyondAll ? Placement::kOutside : beyondAny ? Placement::kCut : Placement::kInside;
}

// The sides of a view volume as planes in world coordinates, in the order
// of PlaceClipPoints's bits: a point lies beyond side s where plane[s] is
// below 0 there, as it does in clip coordinates. A set of sides is a mask of
// those bits.
struct ViewSides {
  static constexpr unsigned kAll = 0x3f;
  double plane[6][4];

  // From clip, the matrix (column-major) from world to clip coordinates:
  // beyond -x where x < -w, that is w + x < 0; beyond +x where w - x < 0.
  explicit ViewSides(const double (&clip)[16]) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        plane[2 * r][c] = clip[4 * c + 3] + clip[4 * c + r];
        plane[2 * r + 1][c] = clip[4 * c + 3] - clip[4 * c + r];
      }
    }
  }

  // Side s's plane at the point (w = 1) or direction (w = 0) v.
  template <class Number>
  double At(int s, const Number (&v)[3], double w) const {
    const double* p = plane[s];
    return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] * w;
  }
};

// Where a segment's vertices lie against the view volume of clip, the
// matrix that takes them to clip coordinates.
Placement PlaceVertices(const MeshVertex (&vertices)[kSegmentVertexCount], const double (&clip)[16]) {
  ClipPoint points[kSegmentVertexCount];
  for (int i = 0; i < kSegmentVertexCount; ++i) {
    const float* p = vertices[i].position;
    points[i] = ToClip(clip, p[0], p[1], p[2], 1.0);
  }
  return PlaceClipPoints(points);
}

}  // namespace

TreeDescription DescribeTree(const TreeState& state) {
  TreeDescription tree;
  tree.stroke = state.stroke;
  tree.treeScale = state.treeScale;
  tree.trunkLength = state.rule.trunkLength;
  tree.trunkWidth = state.rule.trunkWidth;
  tree.polygonMode = state.polygonMode;
  tree.axis = state.rule.AxisRecord();
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) tree.handles[k] = state.rule.Handle(k);
  tree.variation = state.variation;
  return tree;
}

// An affine frame: the linear part as columns X, Y, Z, then the origin, and
// the matrix that carries normals (the inverse transpose of the linear part).
// Every rotation the rule holds is affine, so nothing is lost.
struct CTreeMesh::Frame {
  double x[3] = {}, y[3] = {}, z[3] = {}, origin[3] = {};
  double nx[3] = {}, ny[3] = {}, nz[3] = {};

  static Frame FromMatrix(const Matrix4& m) {
    Frame f;
    for (int r = 0; r < 3; ++r) {
      f.x[r] = m.m[r];
      f.y[r] = m.m[4 + r];
      f.z[r] = m.m[8 + r];
      f.origin[r] = m.m[12 + r];
    }
    // A matrix without an inverse (no rotation is one) leaves normals as they are.
    Matrix4 inverse = m;
    Matrix4 normal;
    if (inverse.Invert()) normal = inverse.Transposed();
    for (int r = 0; r < 3; ++r) {
      f.nx[r] = normal.m[r];
      f.ny[r] = normal.m[4 + r];
      f.nz[r] = normal.m[8 + r];
    }
    return f;
  }

  // A rotation: normals turn with it.
  static Frame FromRotation(const Matrix4& m) {
    Frame f;
    for (int r = 0; r < 3; ++r) {
      f.x[r] = f.nx[r] = m.m[r];
      f.y[r] = f.ny[r] = m.m[4 + r];
      f.z[r] = f.nz[r] = m.m[8 + r];
    }
    return f;
  }

  static Frame Translation(const Vec3& p) {
    Matrix4 m;
    m.m[12] = p.x;
    m.m[13] = p.y;
    m.m[14] = p.z;
    return FromMatrix(m);
  }

  // this × o, for points, and for normals when kNormals.
  template <bool kNormals>
  Frame Then(const Frame& o) const {
    Frame f;
    for (int r = 0; r < 3; ++r) {
      f.x[r] = x[r] * o.x[0] + y[r] * o.x[1] + z[r] * o.x[2];
      f.y[r] = x[r] * o.y[0] + y[r] * o.y[1] + z[r] * o.y[2];
      f.z[r] = x[r] * o.z[0] + y[r] * o.z[1] + z[r] * o.z[2];
      f.origin[r] = x[r] * o.origin[0] + y[r] * o.origin[1] + z[r] * o.origin[2] + origin[r];
      if constexpr (kNormals) {
        f.nx[r] = nx[r] * o.nx[0] + ny[r] * o.nx[1] + nz[r] * o.nx[2];
        f.ny[r] = nx[r] * o.ny[0] + ny[r] * o.ny[1] + nz[r] * o.ny[2];
        f.nz[r] = nx[r] * o.nz[0] + ny[r] * o.nz[1] + nz[r] * o.nz[2];
      }
    }
    return f;
  }

  // Moves the origin by length along the frame's Y.
  void Advance(double length) {
    for (int r = 0; r < 3; ++r) origin[r] += length * y[r];
  }

  // Vertex v at the local point (px, py, pz), with the local normal n when kNormals.
  template <bool kNormals>
  void Put(MeshVertex& v, double px, double py, double pz, const Vec3& n) const {
    for (int r = 0; r < 3; ++r) {
      v.position[r] = static_cast<float>(origin[r] + px * x[r] + py * y[r] + pz * z[r]);
      if constexpr (kNormals) {
        v.normal[r] = static_cast<float>(n.x * nx[r] + n.y * ny[r] + n.z * nz[r]);
      }
    }
  }
};

// An axis-aligned box round points; empty at first.
struct CTreeMesh::Box {
  float low[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::infinity()};
  float high[3] = {-std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity()};

  static Box Around(std::span<const MeshVertex> vertices) {
    Box box;
    for (const MeshVertex& v : vertices) {
      for (int r = 0; r < 3; ++r) {
        box.low[r] = std::min(box.low[r], v.position[r]);
        box.high[r] = std::max(box.high[r], v.position[r]);
      }
    }
    return box;
  }

  void Add(const Box& other) {
    for (int r = 0; r < 3; ++r) {
      low[r] = std::min(low[r], other.low[r]);
      high[r] = std::max(high[r], other.high[r]);
    }
  }

  // Where everything in the box lies against the sides of view in sides,
  // and which of them cut it (cut). The least and the most a side's plane
  // comes to over the box lie at the corners that take, along each axis,
  // the low or the high end by the sign of the plane's part along it.
  Placement Place(const ViewSides& view, unsigned sides, unsigned& cut) const {
    cut = 0;
    for (int s = 0; s < 6; ++s) {
      if (!((sides >> s) & 1)) continue;
      const double* p = view.plane[s];
      double least = p[3], most = p[3];
      for (int r = 0; r < 3; ++r) {
        const double a = p[r] * low[r], b = p[r] * high[r];
        least += std::min(a, b);
        most += std::max(a, b);
      }
      if (most < 0.0) return Placement::kOutside;
      if (least < 0.0) cut |= 1u << s;
    }
    return cut ? Placement::kCut : Placement::kInside;
  }
};

// A side branch's own segment as a view places it, kept when the mesh is
// generated, so that finding the segments a view cuts needs neither the
// frames down to it nor the variation's turns: the centre of its bottom, the
// half of its bottom's width along its X and along its Z, and the way up its
// side to its top (the overlap included). The top's half-widths are the
// bottom's times the top's width over the bottom's.
struct CTreeMesh::SegmentShape {
  float base[3], x[3], z[3], up[3];

  static SegmentShape Of(const Frame& f, double bottomWidth, double length) {
    SegmentShape shape;
    const double h = bottomWidth / 2.0;
    const double top = TreeShape::kSegmentOverlap * length;
    for (int r = 0; r < 3; ++r) {
      shape.base[r] = static_cast<float>(f.origin[r]);
      shape.x[r] = static_cast<float>(h * f.x[r]);
      shape.z[r] = static_cast<float>(h * f.z[r]);
      shape.up[r] = static_cast<float>(top * f.y[r]);
    }
    return shape;
  }

  // Where the segment lies against the sides of view in sides. Its corners
  // are the base plus or minus each half-width, and the top's the same from
  // the base plus up with the half-widths times topRatio; so the least and
  // the most a side's plane comes to over each end is its value at the end's
  // centre less or plus the plane's lengths of the half-widths.
  Placement Place(const ViewSides& view, unsigned sides, double topRatio) const {
    bool cut = false;
    for (int s = 0; s < 6; ++s) {
      if (!((sides >> s) & 1)) continue;
      const double bottom = view.At(s, base, 1.0);
      const double top = bottom + view.At(s, up, 0.0);
      const double across = std::abs(view.At(s, x, 0.0)) + std::abs(view.At(s, z, 0.0));
      const double topAcross = std::abs(topRatio) * across;
      if (std::max(bottom + across, top + topAcross) < 0.0) return Placement::kOutside;
      cut = cut || std::min(bottom - across, top - topAcross) < 0.0;
    }
    return cut ? Placement::kCut : Placement::kInside;
  }
};

// The vertices and triangles of a side branch of some depth with everything
// it carries, and the boxes of the side branches in it, its own included.
struct CTreeMesh::Size {
  std::uint32_t vertices = 0;
  std::uint32_t triangles = 0;
  std::size_t boxes = 0;
};

// Where the next primitive and the next box go.
struct CTreeMesh::Cursor {
  std::uint32_t vertex = 0;
  std::uint32_t triangle = 0;
  std::size_t box = 0;

  Cursor& operator+=(const Size& size) {
    vertex += size.vertices;
    triangle += size.triangles;
    box += size.boxes;
    return *this;
  }
};

// One stretch of the tree in drawing order: the axis segment at a node, or
// one side branch at a node with everything it carries.
struct CTreeMesh::Part {
  Frame frame;          // an axis segment's own frame; a side branch's node
  int depth = 0;        // 0 for an axis segment, else the side branch's depth
  int handle = 0;       // a side branch's handle
  std::uint64_t key = 0;  // a side branch's key for its variation
  double barkV = 0.0;     // the bark texture's v where the part starts
  double length = 0.0;  // the axis segment at this node: its length,
  double width = 0.0;   // its bottom width
  double topWidth = 0.0;  // and its top width
  Cursor first;
  Size size;
  Box box;  // round all of the part, once generated
};

// Whether a visitor of the walk draws side branches as copies of their shape
// (CTreeMesh::Copying): the walk offers it each side branch it comes to
// (Copy), and goes into those it does not take.
template <class Visitor>
concept DrawsCopies = requires { Visitor::kCopies; };

// The walk of DrawTree and DrawBranch through the rule, from the frames that
// the layout found along the main axis. Generating the tree and finding the
// segments that a view cuts both take it, each with its visitor:
//   static constexpr bool kFrames;   whether the walk makes the side branches' frames
//   static constexpr bool kNormals;  whether frames carry normals
//   Box Segment(frame, pair, bottomWidth, topWidth, length, barkV, at, depth);
//                          depth 0 for the main axis
//   Box Leaf(frame, at);
//   bool Enter(at, depth); whether to walk the side branch of depth at `at`
//   void Bound(at, box);   the box round the side branch at `at`, once walked
// and with kFrames
//   void Keep(at, shape);  the shape of the segment of the side branch at `at`
// or without it, for the side branches' segments in place of Segment
//   Box Shaped(at, depth, bottomWidth, topWidth);
// and where it DrawsCopies
//   bool Copy(parent, depth, handle, parentLength, parentWidth);
//                          whether it takes the side branch as a copy
// Segment, Shaped and Leaf return a box round what they produced, or an
// empty one.
// Without pruning every side branch of a depth has the same size
// (branchSizes); with it, each has its own (prunedSizes, by box).
class CTreeMesh::Walker {
 public:
  Walker(const TreeDescription& tree, std::uint32_t segmentVertices,
         const std::vector<Size>& branchSizes, const std::vector<Size>& prunedSizes)
      : tree_(tree), segmentVertices_(segmentVertices), branchSizes_(branchSizes),
        prunedSizes_(prunedSizes),
        varied_(!tree.variation.Off()), pruning_(tree.variation.prune > 0.0) {
    for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
      handleFrames_[k] = Frame::FromMatrix(tree.handles[k].rotation);
    }
  }

  ColourPair AxisPair() const { return tree_.polygonMode ? ColourPair::kTrunk : ColourPair::kBark; }

  template <class Visitor>
  Box Walk(const Part& part, Visitor& visitor) const {
    if (part.depth == 0) {
      return visitor.Segment(part.frame, AxisPair(), part.width, part.topWidth, part.length,
                             part.barkV, part.first, 0);
    }
    return Branch(part.frame, part.depth, part.handle, part.length, part.topWidth, part.key,
                  part.barkV, part.first, visitor);
  }

  // The side branch of depth and handle k that grows from a segment of
  // parentLength and parentWidth whose tip is at parent, with variation off.
  template <class Visitor>
  Box SideBranch(const Frame& parent, int depth, int k, double parentLength, double parentWidth,
                 Visitor& visitor) const {
    return Branch(parent, depth, k, parentLength, parentWidth, 0, 0.0, Cursor{}, visitor);
  }

 private:
  // DrawBranch for depth 2 and more, in frame parent.
  template <class Visitor>
  Box Branch(const Frame& parent, int depth, int k, double parentLength, double parentWidth,
             std::uint64_t key, double barkV, Cursor at, Visitor& visitor) const {
    const HandleRecord& handle = tree_.handles[k];
    const double length = handle.lengthRatio * parentLength;
    const double width = handle.widthRatio * parentWidth;
    const Cursor own = at;
    Frame f;
    Box box;
    if constexpr (Visitor::kFrames) {
      f = parent.Then<Visitor::kNormals>(handleFrames_[k]);
      double drawnLength = length;
      if (varied_) {
        const BranchChange change = VaryBranch(tree_.variation, key);
        if (change.turned) f = f.Then<Visitor::kNormals>(Frame::FromRotation(change.turn));
        drawnLength *= change.lengthFactor;
      }
      const ColourPair pair = !tree_.polygonMode ? ColourPair::kBark
                              : depth == 2       ? ColourPair::kTip
                                                 : ColourPair::kBranch;
      box = visitor.Segment(f, pair, width, width * handle.widthRatio, drawnLength, barkV, at, depth);
      visitor.Keep(own, SegmentShape::Of(f, width, drawnLength));
      f.Advance(drawnLength);
      barkV += BarkVAlong(drawnLength, width);
    } else {
      box = visitor.Shaped(own, depth, width, width * handle.widthRatio);
    }
    at.vertex += segmentVertices_;
    at.triangle += kSegmentTriangleCount;
    ++at.box;
    if (depth == 2) {
      // The children are the leaves at this tip, all the same one: it is made once.
      if (!tree_.polygonMode) box.Add(visitor.Leaf(f, at));
    } else {
      // Children get this segment's base width, not its top width.
      for (int j = 0; j < CBranchModel::kHandleCount; ++j) {
        if (!tree_.handles[j].active) continue;
        const std::uint64_t childKey = varied_ ? branch_random::Child(key, j) : 0;
        if (pruning_ && PrunedBranch(tree_.variation, childKey)) continue;
        const Size& size = pruning_ ? prunedSizes_[at.box] : branchSizes_[depth - 1];
        bool copied = false;
        if constexpr (DrawsCopies<Visitor>) copied = visitor.Copy(f, depth - 1, j, length, width);
        if (!copied && visitor.Enter(at, depth - 1)) {
          box.Add(Branch(f, depth - 1, j, length, width, childKey, barkV, at, visitor));
        }
        at += size;
      }
    }
    visitor.Bound(own, box);
    return box;
  }

  const TreeDescription& tree_;
  const std::uint32_t segmentVertices_;
  const std::vector<Size>& branchSizes_;
  const std::vector<Size>& prunedSizes_;
  const bool varied_;
  const bool pruning_;
  Frame handleFrames_[CBranchModel::kHandleCount];
};

namespace {

// DrawSegment's corners in frame f, with their normals when kNormals.
template <bool kNormals, class Frame>
void SegmentVertices(const Frame& f, double bottomWidth, double topWidth, double length,
                     MeshVertex (&v)[kSegmentVertexCount]) {
  const double h = bottomWidth / 2.0;
  const double e = topWidth / 2.0;
  const double top = TreeShape::kSegmentOverlap * length;
  for (int c = 0; c < 4; ++c) {
    const Corner& corner = kCorners[c];
    const Vec3& n = TreeShape::segmentNormals[corner.normal];
    f.template Put<kNormals>(v[c], corner.sx * h, 0.0, corner.sz * h, n);
    f.template Put<kNormals>(v[4 + c], corner.sx * e, top, corner.sz * e, n);
  }
}

// DrawLeaf with the width and length DrawBranch hands it, in frame f.
template <class Frame>
void LeafVertices(const Frame& f, MeshVertex (&v)[kLeafVertexCount]) {
  const auto& points = TreeShape::leafPoints;
  for (int i = 0; i < kLeafVertexCount; ++i) {
    f.template Put<true>(v[i], points[i][0], points[i][1], points[i][2], TreeShape::leafNormals[i]);
  }
}

}  // namespace

// Hands every primitive to the sink and keeps the boxes and the side
// branches' segments.
struct CTreeMesh::Generating {
  static constexpr bool kFrames = true;
  static constexpr bool kNormals = true;
  TreeMeshSink& sink;
  std::vector<Box>& boxes;
  std::vector<SegmentShape>& shapes;

  Box Segment(const Frame& f, ColourPair pair, double bottomWidth, double topWidth, double length,
              double barkV, const Cursor& at, int) const {
    MeshVertex v[kSegmentVertexCount];
    SegmentVertices<true>(f, bottomWidth, topWidth, length, v);
    sink.Put({pair, v, kSegmentTriangles, at.vertex, at.triangle,
              {barkV, barkV + TreeShape::kSegmentOverlap * BarkVAlong(length, bottomWidth)}});
    return Box::Around(v);
  }
  Box Leaf(const Frame& f, const Cursor& at) const {
    MeshVertex v[kLeafVertexCount];
    LeafVertices(f, v);
    sink.Put({ColourPair::kLeaf, v, kLeafTriangles, at.vertex, at.triangle});
    return Box::Around(v);
  }
  bool Enter(const Cursor&, int) const { return true; }
  void Bound(const Cursor& at, const Box& box) const { boxes[at.box] = box; }
  void Keep(const Cursor& at, const SegmentShape& shape) const { shapes[at.box] = shape; }
};

// Collects the segments that the sides of the view volume cut, walking only
// into side branches whose boxes those sides cut; the side branches'
// segments are placed as they were kept. What lies in a box lies within
// every side that does not cut the box: a side branch is placed against
// only the sides that cut the box round the branch it grows from.
struct CTreeMesh::FindingCuts {
  static constexpr bool kFrames = false;
  static constexpr bool kNormals = false;
  // The sides that cut the box of the side branch of each depth being walked.
  using SidesByDepth = std::array<unsigned, TreeShape::kMaxStrokePoints + 1>;
  const double (&clip)[16];
  const ViewSides& view;
  const std::vector<Box>& boxes;
  const std::vector<SegmentShape>& shapes;
  SidesByDepth& sides;
  std::vector<MeshInView::Cut>& cut;

  // The main axis's segments.
  Box Segment(const Frame& f, ColourPair, double bottomWidth, double topWidth, double length,
              double, const Cursor& at, int) const {
    MeshVertex v[kSegmentVertexCount];
    SegmentVertices<false>(f, bottomWidth, topWidth, length, v);
    if (PlaceVertices(v, clip) == Placement::kCut) cut.push_back({at.vertex, at.triangle});
    return {};
  }
  Box Shaped(const Cursor& at, int depth, double bottomWidth, double topWidth) const {
    const double topRatio = bottomWidth != 0.0 ? topWidth / bottomWidth : 0.0;
    if (shapes[at.box].Place(view, sides[depth], topRatio) == Placement::kCut) {
      cut.push_back({at.vertex, at.triangle});
    }
    return {};
  }
  Box Leaf(const Frame&, const Cursor&) const { return {}; }
  bool Enter(const Cursor& at, int depth) const {
    return boxes[at.box].Place(view, sides[depth + 1], sides[depth]) == Placement::kCut;
  }
  void Bound(const Cursor&, const Box&) const {}
};

// Appends every segment to the skeleton in drawing order, with the segment
// it grows from: the latest segment one level deeper, or for the first
// level of side branches the main axis's segment at their node.
struct CTreeMesh::Skeletonizing {
  static constexpr bool kFrames = true;
  static constexpr bool kNormals = false;
  std::vector<SkeletonSegment>& segments;
  // The latest segment of each depth, all of them the main axis's latest
  // segment while a node's side branches begin.
  std::array<std::int32_t, TreeShape::kMaxStrokePoints + 2>& latest;

  Box Segment(const Frame& f, ColourPair pair, double bottomWidth, double topWidth, double length,
              double barkV, const Cursor&, int depth) const {
    SkeletonSegment& s = segments.emplace_back();
    for (int r = 0; r < 3; ++r) {
      s.origin[r] = static_cast<float>(f.origin[r]);
      s.x[r] = static_cast<float>(f.x[r]);
      s.y[r] = static_cast<float>(f.y[r]);
      s.z[r] = static_cast<float>(f.z[r]);
    }
    s.bottomWidth = static_cast<float>(bottomWidth);
    s.topWidth = static_cast<float>(topWidth);
    s.length = static_cast<float>(length);
    s.barkV = static_cast<float>(barkV);
    s.depth = static_cast<std::uint8_t>(depth);
    s.pair = pair;
    const auto own = static_cast<std::int32_t>(segments.size() - 1);
    if (depth == 0) {
      s.parent = own == 0 ? -1 : latest[0];
      latest.fill(own);
    } else {
      s.parent = latest[depth + 1];
      latest[depth] = own;
    }
    return {};
  }
  Box Leaf(const Frame&, const Cursor&) const { return {}; }
  bool Enter(const Cursor&, int) const { return true; }
  void Bound(const Cursor&, const Box&) const {}
  void Keep(const Cursor&, const SegmentShape&) const {}
};

double BarkVAlong(double length, double bottomWidth) {
  const double girth = 4.0 * bottomWidth;
  return girth > 0.0 ? length / girth : 0.0;
}

CTreeMesh::CTreeMesh(const TreeDescription& tree, MeshLayout layout)
    : tree_(std::make_unique<const TreeDescription>(tree)),
      segmentVertices_(layout == MeshLayout::kTextured ? kTexturedSegmentVertexCount
                                                       : kSegmentVertexCount) {
  const TreeDescription& in = *tree_;
  const int n = static_cast<int>(in.stroke.size());
  if (n > TreeShape::kMaxStrokePoints) return;
  valid_ = true;
  if (n < 2) return;

  // The sizes of side branches by depth, from the tips up. With at most
  // kMaxStrokePoints nodes and four handles a tree has about 5.5 million
  // vertices: the counts fit 32 bits.
  std::size_t active = 0;
  for (const HandleRecord& handle : in.handles) active += handle.active ? 1 : 0;
  branchSizes_.resize(n + 1);
  for (int d = 2; d <= n; ++d) {
    Size& size = branchSizes_[d];
    size.vertices = segmentVertices_;
    size.triangles = kSegmentTriangleCount;
    size.boxes = 1;
    if (d == 2) {
      if (!in.polygonMode) {
        size.vertices += kLeafVertexCount;
        size.triangles += kLeafTriangleCount;
      }
    } else {
      size.vertices += static_cast<std::uint32_t>(active) * branchSizes_[d - 1].vertices;
      size.triangles += static_cast<std::uint32_t>(active) * branchSizes_[d - 1].triangles;
      size.boxes += active * branchSizes_[d - 1].boxes;
    }
  }
  walker_ = std::make_unique<Walker>(in, segmentVertices_, branchSizes_, prunedSizes_);
  const bool varied = !in.variation.Off();

  // The main axis, as DrawTree walks it: an axis segment and then a side
  // branch per active handle at each node.
  const HandleRecord& axis = in.axis;
  Frame frame = Frame::Translation(in.stroke[0]);
  Vec3 previousDirection(0.0, 1.0, 0.0);
  Vec3 previousPoint = in.stroke[0];
  double length = in.trunkLength * in.treeScale;
  double width = in.trunkWidth * in.treeScale;
  Matrix4 twist;
  Cursor at;
  double barkV = 0.0;
  parts_.reserve((n - 1) * (1 + active));
  for (int i = 1; i < n; ++i) {
    const Vec3 direction = in.stroke[i] - previousPoint;
    frame = frame.Then<true>(Frame::FromMatrix(TreeShape::TurnBetween(previousDirection, direction)));
    Part segment;
    segment.frame = frame;
    segment.length = length;
    segment.width = width;
    segment.topWidth = width * axis.widthRatio;
    segment.barkV = barkV;
    segment.first = at;
    segment.size = {segmentVertices_, kSegmentTriangleCount, 0};
    at += segment.size;
    parts_.push_back(segment);

    frame.Advance(length);
    barkV += BarkVAlong(length, width);
    twist = twist.Multiply(axis.rotation);
    const Frame node = frame.Then<true>(Frame::FromMatrix(twist));
    for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
      if (!in.handles[k].active) continue;
      if (n - i + 1 - in.droppedLevels < 2) continue;
      Part branch = segment;
      branch.frame = node;
      branch.depth = n - i + 1 - in.droppedLevels;
      branch.handle = k;
      branch.key = varied ? branch_random::FirstLevelKey(in.variation.seed, i, k) : 0;
      branch.barkV = barkV;
      branch.first = at;
      branch.size = in.variation.prune > 0.0 ? CountPruned(branch.depth, branch.key)
                                             : branchSizes_[branch.depth];
      at += branch.size;
      parts_.push_back(branch);
    }
    length *= axis.lengthRatio;
    width = segment.topWidth;
    previousDirection = direction;
    previousPoint = in.stroke[i];
  }
  vertexCount_ = at.vertex;
  triangleCount_ = at.triangle;
  boxCount_ = at.box;
  // The last node's side branches have depth 2: a tip segment, and its
  // leaf; with levels dropped it has none.
  lastPair_ = active == 0 || in.droppedLevels > 0 ? walker_->AxisPair()
              : in.polygonMode ? ColourPair::kTip
                               : ColourPair::kLeaf;
}

CTreeMesh::~CTreeMesh() = default;

CTreeMesh::Size CTreeMesh::CountPruned(int depth, std::uint64_t key) {
  const TreeDescription& in = *tree_;
  const std::size_t own = prunedSizes_.size();
  prunedSizes_.emplace_back();
  Size size{segmentVertices_, kSegmentTriangleCount, 1};
  if (depth == 2) {
    if (!in.polygonMode) {
      size.vertices += kLeafVertexCount;
      size.triangles += kLeafTriangleCount;
    }
  } else {
    for (int j = 0; j < CBranchModel::kHandleCount; ++j) {
      if (!in.handles[j].active) continue;
      const std::uint64_t childKey = branch_random::Child(key, j);
      if (PrunedBranch(in.variation, childKey)) continue;
      const Size child = CountPruned(depth - 1, childKey);
      size.vertices += child.vertices;
      size.triangles += child.triangles;
      size.boxes += child.boxes;
    }
  }
  prunedSizes_[own] = size;
  return size;
}

void CTreeMesh::Generate(TreeMeshSink& sink, unsigned maxThreads) {
  if (parts_.empty()) return;
  boxes_.assign(boxCount_, Box{});
  shapes_.resize(boxCount_);
  const Generating generating{sink, boxes_, shapes_};
  // The parts on as many threads as pay, each taking the next part that no
  // one has taken; the parts come largest first.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t q; (q = next.fetch_add(1)) < parts_.size();) {
      parts_[q].box = walker_->Walk(parts_[q], generating);
    }
  };
  unsigned threads = 1;
  if (triangleCount_ >= kParallelTriangles) {
    threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  }
  if (maxThreads > 0) threads = std::min(threads, maxThreads);
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

void CTreeMesh::Place(const double (&clip)[16], MeshInView& view) const {
  view.visible.clear();
  view.cut.clear();
  const ViewSides sides(clip);
  FindingCuts::SidesByDepth cutSides{};
  const FindingCuts finding{clip, sides, boxes_, shapes_, cutSides, view.cut};
  for (const Part& part : parts_) {
    // What lies wholly outside could not change a pixel.
    const Placement placement = part.box.Place(sides, ViewSides::kAll, cutSides[part.depth]);
    if (placement == Placement::kOutside) continue;
    if (placement == Placement::kCut) walker_->Walk(part, finding);
    const std::uint32_t lastVertex = part.first.vertex + part.size.vertices - 1;
    if (!view.visible.empty() && view.visible.back().lastVertex + 1 == part.first.vertex) {
      view.visible.back().lastVertex = lastVertex;
      view.visible.back().triangleCount += part.size.triangles;
    } else {
      view.visible.push_back({part.first.vertex, lastVertex, part.first.triangle, part.size.triangles});
    }
  }
}

void CTreeMesh::Skeleton(TreeSkeleton& skeleton) const {
  skeleton.segments.clear();
  skeleton.leaves = !tree_->polygonMode;
  skeleton.segments.reserve(boxCount_ + tree_->stroke.size());
  std::array<std::int32_t, TreeShape::kMaxStrokePoints + 2> latest{};
  Skeletonizing skeletonizing{skeleton.segments, latest};
  for (const Part& part : parts_) walker_->Walk(part, skeletonizing);
}

bool CTreeMesh::Bounds(Vec3& low, Vec3& high) const {
  Box all;
  for (const Part& part : parts_) all.Add(part.box);
  if (!(all.low[0] <= all.high[0])) return false;
  low = Vec3(all.low[0], all.low[1], all.low[2]);
  high = Vec3(all.high[0], all.high[1], all.high[2]);
  return true;
}

std::size_t CTreeMesh::MemoryBytes() const {
  return sizeof(*this) + sizeof(TreeDescription) + tree_->stroke.capacity() * sizeof(Vec3) +
         parts_.capacity() * sizeof(Part) +
         (branchSizes_.capacity() + prunedSizes_.capacity()) * sizeof(Size) +
         boxes_.capacity() * sizeof(Box) + shapes_.capacity() * sizeof(SegmentShape) +
         (walker_ ? sizeof(Walker) : 0);
}

// Appends the primitives to the arrays of copies: shape 0's in world
// coordinates, another shape's in its own.
struct CTreeMesh::Appending {
  static constexpr bool kFrames = true;
  static constexpr bool kNormals = true;
  TreeCopies& copies;

  Box Segment(const Frame& f, ColourPair pair, double bottomWidth, double topWidth, double length, double,
              const Cursor&, int) const {
    MeshVertex v[kSegmentVertexCount];
    SegmentVertices<true>(f, bottomWidth, topWidth, length, v);
    Append(pair, v, kSegmentTriangles);
    return {};
  }
  Box Leaf(const Frame& f, const Cursor&) const {
    MeshVertex v[kLeafVertexCount];
    LeafVertices(f, v);
    Append(ColourPair::kLeaf, v, kLeafTriangles);
    return {};
  }
  bool Enter(const Cursor&, int) const { return true; }
  void Bound(const Cursor&, const Box&) const {}
  void Keep(const Cursor&, const SegmentShape&) const {}

  void Append(ColourPair pair, std::span<const MeshVertex> vertices,
              std::span<const std::uint32_t> triangles) const {
    const auto first = static_cast<std::uint32_t>(copies.vertices.size());
    for (const MeshVertex& v : vertices) copies.vertices.push_back({v, static_cast<std::uint8_t>(pair), {}});
    for (const std::uint32_t index : triangles) copies.indices.push_back(first + index);
  }
};

// Shape 0 and the copies: the walk takes each side branch of copyDepth or
// less as a copy of the shape of its depth, handle and parent segment's
// length and width. Lengths and widths that are the same products of ratios
// multiplied in another order may differ in their last bits; they make one
// shape, as their keys leave out the last 16 bits of 52.
struct CTreeMesh::Copying : Appending {
  static constexpr bool kCopies = true;
  struct Key {
    int depth;
    int handle;
    std::uint64_t length;
    std::uint64_t width;
    auto operator<=>(const Key&) const = default;
  };
  // A shape as its first copy gives it.
  struct Shape {
    int depth;
    int handle;
    double parentLength;
    double parentWidth;
  };
  int copyDepth;
  std::map<Key, std::size_t>& keys;
  std::vector<Shape>& shapes;
  std::vector<std::vector<TreeCopies::Copy>>& copiesByShape;  // shape 0's among them

  bool Copy(const Frame& parent, int depth, int handle, double parentLength, double parentWidth) const {
    if (depth > copyDepth) return false;
    const auto bits = [](double number) { return std::bit_cast<std::uint64_t>(number) >> 16; };
    const auto [at, added] =
        keys.try_emplace(Key{depth, handle, bits(parentLength), bits(parentWidth)}, shapes.size());
    if (added) {
      shapes.push_back({depth, handle, parentLength, parentWidth});
      copiesByShape.emplace_back();
    }
    TreeCopies::Copy& copy = copiesByShape[at->second].emplace_back();
    for (int r = 0; r < 3; ++r) {
      copy.origin[r] = static_cast<float>(parent.origin[r]);
      copy.x[r] = static_cast<float>(parent.x[r]);
      copy.y[r] = static_cast<float>(parent.y[r]);
      copy.z[r] = static_cast<float>(parent.z[r]);
    }
    return true;
  }
};

bool CTreeMesh::GenerateCopies(TreeCopies& copies) const {
  copies = {};
  if (!tree_->variation.Off()) return false;
  // The side branches of the least depth whose shapes have this many
  // triangles are copies: smaller ones would make more copies than they
  // spare vertices.
  constexpr std::uint32_t kShapeTriangles = 128;
  for (std::size_t d = 3; d < branchSizes_.size() && !copies.copyDepth; ++d) {
    if (branchSizes_[d].triangles >= kShapeTriangles) copies.copyDepth = static_cast<int>(d);
  }
  std::map<Copying::Key, std::size_t> keys;
  std::vector<Copying::Shape> shapes(1);  // shape 0 stands for itself
  std::vector<std::vector<TreeCopies::Copy>> copiesByShape(1);
  const Copying copying{{copies}, copies.copyDepth, keys, shapes, copiesByShape};
  for (const Part& part : parts_) {
    if (part.depth > 0 && copying.Copy(part.frame, part.depth, part.handle, part.length, part.topWidth)) {
      continue;
    }
    walker_->Walk(part, copying);
  }
  const TreeCopies::Copy inPlace = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  copiesByShape[0].push_back(inPlace);

  const Appending appending{copies};
  const Frame identity = Frame::FromMatrix(Matrix4());
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    const auto firstIndex = static_cast<std::uint32_t>(s == 0 ? 0 : copies.indices.size());
    if (s > 0) {
      const Copying::Shape& shape = shapes[s];
      walker_->SideBranch(identity, shape.depth, shape.handle, shape.parentLength, shape.parentWidth, appending);
    }
    const auto firstCopy = static_cast<std::uint32_t>(copies.copies.size());
    copies.copies.insert(copies.copies.end(), copiesByShape[s].begin(), copiesByShape[s].end());
    copies.shapes.push_back({firstIndex, static_cast<std::uint32_t>(copies.indices.size()) - firstIndex, firstCopy,
                             static_cast<std::uint32_t>(copiesByShape[s].size())});
  }
  return true;
}

namespace {

// Writes the primitives into arrays sized for the whole mesh; in the
// textured layout with the seams' vertices and the texture coordinates.
class ArraysSink : public TreeMeshSink {
 public:
  ArraysSink(TreeMeshArrays& arrays, MeshLayout layout, std::size_t triangleCount,
             const MeshProgress& progress)
      : arrays_(arrays), layout_(layout), meter_(progress, triangleCount) {}

  void Put(const MeshPrimitive& primitive) override {
    const bool segment = primitive.vertices.size() == kSegmentVertexCount;
    const bool textured = layout_ == MeshLayout::kTextured;
    for (std::size_t i = 0; i < primitive.vertices.size(); ++i) {
      PutVertex(primitive.firstVertex + i, primitive.vertices[i]);
    }
    std::span<const std::uint32_t> triangles = primitive.triangles;
    if (textured && segment) {
      // The seam: corners 0 and 4 again, at u = 1.
      PutVertex(primitive.firstVertex + 8, primitive.vertices[0]);
      PutVertex(primitive.firstVertex + 9, primitive.vertices[4]);
      for (std::uint32_t i = 0; i < kTexturedSegmentVertexCount; ++i) {
        const std::uint32_t corner = i < 8 ? i % 4 : 4;
        float* uv = &arrays_.texcoords[2 * (std::size_t{primitive.firstVertex} + i)];
        uv[0] = static_cast<float>(corner) / 4.0f;
        uv[1] = static_cast<float>(primitive.barkV[(i >= 4 && i < 8) || i == 9 ? 1 : 0]);
      }
      triangles = kTexturedSegmentTriangles;
    } else if (textured) {
      for (std::size_t i = 0; i < kLeafVertexCount; ++i) {
        std::copy_n(kLeafTexcoords[i], 2, &arrays_.texcoords[2 * (primitive.firstVertex + i)]);
      }
    }
    for (std::size_t i = 0; i < triangles.size(); ++i) {
      arrays_.indices[3 * std::size_t{primitive.firstTriangle} + i] =
          primitive.firstVertex + triangles[i];
    }
    const std::size_t triangleCount = triangles.size() / 3;
    std::fill_n(&arrays_.trianglePairs[primitive.firstTriangle], triangleCount, primitive.pair);
    meter_.Done(triangleCount);
  }

 private:
  void PutVertex(std::size_t index, const MeshVertex& v) {
    std::copy_n(v.position, 3, &arrays_.positions[3 * index]);
    std::copy_n(v.normal, 3, &arrays_.normals[3 * index]);
  }

  TreeMeshArrays& arrays_;
  const MeshLayout layout_;
  MeshProgressMeter meter_;  // counting triangles
};

}  // namespace

bool GenerateTreeMeshArrays(const TreeDescription& tree, TreeMeshArrays& arrays,
                            const MeshArraysOptions& options) {
  arrays = {};
  try {
    CTreeMesh mesh(tree, options.layout);
    if (!mesh.Valid()) return false;
    arrays.positions.resize(3 * mesh.VertexCount());
    arrays.normals.resize(3 * mesh.VertexCount());
    if (options.layout == MeshLayout::kTextured) arrays.texcoords.resize(2 * mesh.VertexCount());
    arrays.indices.resize(3 * mesh.TriangleCount());
    arrays.trianglePairs.resize(mesh.TriangleCount());
    ArraysSink sink(arrays, options.layout, mesh.TriangleCount(), options.progress);
    mesh.Generate(sink, options.maxThreads);
    if (options.progress) options.progress(1.0);
  } catch (const std::bad_alloc&) {
    arrays = {};
    return false;
  }
  return true;
}

void MeshProgressMeter::Done(std::size_t steps) {
  if (!progress_) return;
  const std::size_t before = done_.fetch_add(steps);
  if (before / kReportEvery == (before + steps) / kReportEvery) return;
  const std::lock_guard<std::mutex> lock(reporting_);
  const std::size_t done = done_;
  if (done <= reported_) return;  // another thread told more already
  reported_ = done;
  progress_(static_cast<double>(done) / static_cast<double>(total_));
}
