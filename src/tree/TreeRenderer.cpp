/*
 * Draws the document's tree on each paint of the tree pane, either by walking the branching rule
 * in immediate mode (DrawTree, with DrawBranch recursing through the handles) or from buffered
 * meshes that are regenerated only when the document's shape revision changes. Draw places the
 * lights, draws the stroke guide, then DrawTreeBody picks a path: the reference walk when
 * referenceDrawing is set, the Smooth view's round buffers when they can be brought up to date,
 * otherwise DrawMeshTree. For a moving frame DrawMeshTree asks motion for a level of detail,
 * costing each level by its triangle count (cached per revision) and by whether its buffers
 * already hold it, and SourceOf picks the buffers and form serving that level. Failed updates fall
 * back to the still mesh, then to DrawTree.
 */
#include "tree/TreeRenderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "geometry/Matrix4.h"
#include "model/BranchModel.h"
#include "tree/TreeMeshBuffers.h"

namespace {

// Every step reads the current document's state afresh, so the renderer keeps no copy of the tree
// between paints.
const TreeState& Shown() { return TheDocument().State(); }

// The normal must be set before glVertex, which captures the current normal for that vertex.
void Vertex(const Vec3& normal, double x, double y, double z) {
  glNormal3d(normal.x, normal.y, normal.z);
  glVertex3d(x, y, z);
}

// The four side faces of a segment, each its own GL_QUADS primitive.
void EmitSegmentFaces(double bottomWidth, double topWidth, double length) {
  // Half widths, so that the corners sit at ±h at the bottom and ±e at the top: a bottomWidth of
  // 0.1 puts them at x, z = ±0.05.
  const double h = bottomWidth / 2.0;
  const double e = topWidth / 2.0;
  // The callers move up by length only, so reaching to kSegmentOverlap times length makes
  // consecutive segments overlap.
  const double top = CTreeRenderer::kSegmentOverlap * length;
  // The corners in the order the faces +Z, +X, −Z, −X walk round them: face f
  // runs from corner f to corner f + 1 at the bottom and back at the top.
  struct Corner {
    double sx, sz;
    const Vec3& normal;
  };
  // Corner f carries segmentNormals[(f + 3) % 4], and each vertex takes its corner's normal, so
  // the two edges of a face differ and smooth shading varies across it.
  const Corner corners[4] = {{-1.0, 1.0, CTreeRenderer::segmentNormals[3]},
                             {1.0, 1.0, CTreeRenderer::segmentNormals[0]},
                             {1.0, -1.0, CTreeRenderer::segmentNormals[1]},
                             {-1.0, -1.0, CTreeRenderer::segmentNormals[2]}};
  for (int f = 0; f < 4; ++f) {
    const Corner& a = corners[f];
    const Corner& b = corners[(f + 1) % 4];
    // Bottom edge from a to b, then back along the top from b to a, so the four vertices walk the
    // quad's outline.
    glBegin(GL_QUADS);
    Vertex(a.normal, a.sx * h, 0.0, a.sz * h);
    Vertex(b.normal, b.sx * h, 0.0, b.sz * h);
    Vertex(b.normal, b.sx * e, top, b.sz * e);
    // The last vertex of face 3 is corner 3 at the top, so segmentNormals[2] is the normal left
    // current, which DrawBuffers sets again after drawing from buffers.
    Vertex(a.normal, a.sx * e, top, a.sz * e);
    glEnd();
  }
}

}  // namespace

CTreeRenderer::CTreeRenderer() = default;
CTreeRenderer::~CTreeRenderer() = default;

bool CTreeRenderer::ReferenceDrawingRequested() {
  // The lambda runs once, on the first call, so changing the variable later in the process has no
  // effect.
  static const bool requested = [] {
    const char* value = std::getenv("DENDRIX_REFERENCE_RENDERER");
    // Any non-empty value other than "0" asks for it: "1" or "no" does, "" or "0" does not.
    return value && *value && std::string_view(value) != "0";
  }();
  return requested;
}

CTreeMotion::DrawnFrame CTreeRenderer::Draw(bool moving) {
  // An invisible tree gets no lights, guide or axes either, and a default DrawnFrame.
  if (!Shown().visible) return {};

  // Lights are placed while the modelview holds only the eye transform, which the tree's own
  // pushes and turns come after.
  PlaceLights();
  DrawStrokeGuide();
  const CTreeMotion::DrawnFrame drawn = DrawTreeBody(moving);

  // Coordinate axes: X red, Y and Z both blue.
  glDisable(GL_LIGHTING);
  // The axes come last with lighting off, which is why Draw leaves lighting off and the width at
  // 3.
  glLineWidth(3.0f);
  glBegin(GL_LINES);
  glColor3f(1.0f, 0.0f, 0.0f);
  glVertex3d(0.0, 0.0, 0.0);
  glVertex3d(0.2, 0.0, 0.0);
  glColor3f(0.0f, 0.0f, 1.0f);
  glVertex3d(0.0, 0.0, 0.0);
  glVertex3d(0.0, 0.2, 0.0);
  glColor3f(0.0f, 0.0f, 1.0f);
  glVertex3d(0.0, 0.0, 0.0);
  glVertex3d(0.0, 0.0, 0.2);
  glEnd();
  return drawn;
}

// Never a moving frame, and what it drew is not reported.
void CTreeRenderer::DrawTreeAlone() {
  PlaceLights();
  DrawTreeBody(false);
}

void CTreeRenderer::PlaceLights() const {
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  // GL_POSITION is transformed by the modelview current at this call; w = 1 makes both point
  // lights.
  glLightfv(GL_LIGHT0, GL_POSITION, lightPositions[0]);
  glLightfv(GL_LIGHT1, GL_POSITION, lightPositions[1]);
}

CTreeMotion::DrawnFrame CTreeRenderer::DrawTreeBody(bool moving) {
  // The reference drawing wins over the Smooth view and over motion, and reports an empty frame.
  if (referenceDrawing) {
    DrawTree();
    return {};
  }
  if (Shown().smooth) {
    // A Smooth view that cannot be drawn falls through to the box mesh.
    if (const std::optional<CTreeMotion::DrawnFrame> drawn = DrawRoundTree(moving)) return *drawn;
  }
  return DrawMeshTree(moving);
}

std::optional<CTreeMotion::DrawnFrame> CTreeRenderer::DrawRoundTree(bool moving) {
  const CTreeDocument& document = TheDocument();
  const TreeState& tree = document.State();
  const std::uint64_t revision = document.ShapeRevision();
  const CTreeMotion::Clock::time_point now = motion.clock();
  // roundShapeChanged_ keeps the clock time at which this function first saw the current revision,
  // for the stillness test below.
  if (revision != roundShape_) {
    roundShape_ = revision;
    roundShapeChanged_ = now;
  }
  if (!roundBuffers_) roundBuffers_ = std::make_unique<CTreeMeshBuffers>();
  // While the shape changes, the boxes' frames of the moving tree keep up
  // with it; the round tree follows once the shape has been still a while.
  if (moving && tree.motionDetail && !roundBuffers_->Holds(revision, 0, MeshForm::kRound) &&
      now - roundShapeChanged_ < CTreeMotion::kStillAfter) {
    CTreeMotion::DrawnFrame drawn = DrawMeshTree(true);
    // Marked as a motion picture even when DrawMeshTree drew it from the still mesh, since it is
    // not the Smooth view's picture.
    drawn.motionPicture = true;
    return drawn;
  }
  CTreeMotion::DrawnFrame drawn;
  // Failure returns nullopt, so DrawTreeBody draws the box mesh instead.
  if (!UpdateBuffers(*roundBuffers_, DescribeTree(tree), revision, MeshForm::kRound, drawn)) return std::nullopt;
  DrawBuffers(*roundBuffers_, tree, drawn);
  return drawn;
}

bool CTreeRenderer::UpdateBuffers(CTreeMeshBuffers& buffers, const TreeDescription& description,
                                  std::uint64_t revision, MeshForm form, CTreeMotion::DrawnFrame& drawn) {
  const std::size_t generations = buffers.Generations();
  const CTreeMotion::Clock::time_point start = motion.clock();
  if (!buffers.Update(description, revision, lightPositions, form)) return false;
  // Comparing the generation count tells a regeneration from buffers that were already current;
  // only a regeneration records its form and how long it took.
  if (buffers.Generations() != generations) {
    drawn.generated = form;
    drawn.generation = motion.clock() - start;
  }
  return true;
}

void CTreeRenderer::DrawStrokeGuide() {
  const CTreeDocument& document = TheDocument();
  const StrokeProgress& stroking = document.Stroking();
  const std::vector<Vec3>& stroke = document.State().stroke;
  // Only while a stroke is being drawn and has at least one point.
  if (!stroking.drawing || stroke.empty()) return;
  const Vec3& last = stroke.back();
  const Vec3& target = stroking.target;
  // Unlit and flat, which later primitives reset through BeginPrimitive.
  glDisable(GL_LIGHTING);
  glShadeModel(GL_FLAT);
  glColor3f(0.95f, 0.95f, 0.95f);
  glLineWidth(8.0f);
  glBegin(GL_LINES);
  glVertex3d(last.x, last.y, last.z);
  glVertex3d(target.x, target.y, target.z);
  glEnd();
}

void CTreeRenderer::DrawTree() {
  const TreeState& tree = Shown();
  const std::vector<Vec3>& strokePoints = tree.stroke;
  const int n = static_cast<int>(strokePoints.size());
  // Fewer than two points make no segment, hence no tree.
  if (n < 2) return;

  const CBranchModel& model = tree.rule;
  const TreeColours& colours = tree.colours;
  const TreeVariation& variation = tree.variation;
  const HandleRecord& axisRecord = model.AxisRecord();
  const double lengthRatio = axisRecord.lengthRatio;
  const double widthRatio = axisRecord.widthRatio;

  // One push for the whole walk, so the turns and moves along the axis are undone at the end.
  glPushMatrix();
  glTranslated(strokePoints[0].x, strokePoints[0].y, strokePoints[0].z);

  Vec3 previousDirection(0.0, 1.0, 0.0);
  Vec3 previousPoint = strokePoints[0];
  // Each node then multiplies length by lengthRatio and makes the top width the next base:
  // trunkLength 1, treeScale 2 and lengthRatio 0.8 give segments of 2, 1.6, 1.28.
  double length = model.trunkLength * tree.treeScale;
  double width = model.trunkWidth * tree.treeScale;
  Matrix4 twist;  // the axis record's rotation to the power of the node index
  for (int i = 1; i < n; ++i) {
    // The turns accumulate in the current frame, node after node; only the
    // stroke's directions matter, the segment lengths follow the rule.
    const Vec3 direction = strokePoints[i] - previousPoint;
    // The running direction starts at +Y, so the first turn aligns the trunk with the stroke's
    // first step.
    glMultMatrixd(TurnBetween(previousDirection, direction).m);

    const double topWidth = width * widthRatio;
    if (tree.polygonMode) {
      DrawSegment(width, topWidth, length, colours.trunkAmbient, colours.trunkDiffuse);
    } else {
      DrawBarkSegment(width, topWidth, length);
    }
    // Up by length, not by the overlapping top, to the next node.
    glTranslated(0.0, length, 0.0);

    // The twist applies to this node's side branches only.
    twist = twist.Multiply(axisRecord.rotation);
    glPushMatrix();
    glMultMatrixd(twist.m);
    for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
      if (!model.Handle(k).active) continue;
      // Nodes nearer the stroke's start get deeper branches: with 5 points, node 1 gets depth 5
      // and node 4 depth 2, one tip segment with its leaves.
      DrawBranch(n - i + 1, k, length, topWidth,
                 variation.Off() ? 0 : branch_random::FirstLevelKey(variation.seed, i, k));
    }
    glPopMatrix();

    length *= lengthRatio;
    width = topWidth;
    previousDirection = direction;
    previousPoint = strokePoints[i];
  }

  glPopMatrix();
}

std::size_t CTreeRenderer::LevelTriangles(const TreeDescription& tree, std::uint64_t revision, int level) {
  // A new revision empties the cache: one entry per stroke point, at least one, so level must be
  // below that count.
  if (revision != levelsRevision_) {
    levelsRevision_ = revision;
    levelTriangles_.assign(std::max<std::size_t>(tree.stroke.size(), 1), 0);
  }
  std::size_t& triangles = levelTriangles_[static_cast<std::size_t>(level)];
  // Zero marks an uncounted level, so a level with no triangles is counted again on each call.
  if (triangles == 0) {
    TreeDescription lighter = tree;
    lighter.droppedLevels = level;
    triangles = CTreeMesh(lighter).TriangleCount();  // the layout alone
  }
  return triangles;
}

CTreeRenderer::LevelSource CTreeRenderer::SourceOf(int level, const TreeDescription& tree,
                                                   std::uint64_t revision) {
  // The still mesh, when already current, serves the whole tree's level without generating
  // anything.
  if (level == 0 && meshBuffers_->Holds(revision, 0, MeshForm::kWhole)) {
    return {meshBuffers_.get(), MeshForm::kWhole};
  }
  // Copies need variation off, buffers that draw copies, and at least copiesFrom triangles in the
  // whole tree, whatever level is asked for.
  if (tree.variation.Off() && CTreeMeshBuffers::DrawsCopies() && LevelTriangles(tree, revision, 0) >= copiesFrom) {
    return {motionBuffers_.get(), MeshForm::kCopies};
  }
  // Reduced levels go to the motion buffers, so they never replace the still picture's mesh.
  return {level == 0 ? meshBuffers_.get() : motionBuffers_.get(), MeshForm::kWhole};
}

CTreeMotion::DrawnFrame CTreeRenderer::DrawMeshTree(bool moving) {
  const CTreeDocument& document = TheDocument();
  const TreeState& tree = document.State();
  const std::uint64_t revision = document.ShapeRevision();
  // Both buffer sets are made on the first draw, even a still one.
  if (!meshBuffers_) meshBuffers_ = std::make_unique<CTreeMeshBuffers>();
  if (!motionBuffers_) motionBuffers_ = std::make_unique<CTreeMeshBuffers>();
  TreeDescription description = DescribeTree(tree);
  LevelSource source{meshBuffers_.get(), MeshForm::kWhole};
  if (moving) {
    int level = 0;
    if (tree.motionDetail) {
      const int levels = static_cast<int>(std::max<std::size_t>(description.stroke.size(), 1));
      // For each level, motion gets its triangle count and the form it would still have to
      // generate, none when its buffers already hold it.
      level = motion.Level(
          [&](int l) {
            const LevelSource s = SourceOf(l, description, revision);
            return CTreeMotion::LevelCost{LevelTriangles(description, revision, l),
                                          s.buffers->Holds(revision, l, s.form) ? std::nullopt
                                                                                : std::optional(s.form)};
          },
          levels);
    }
    source = SourceOf(level, description, revision);
    // The update below generates the chosen level.
    description.droppedLevels = level;
  }
  CTreeMotion::DrawnFrame drawn;
  const auto update = [&] { return UpdateBuffers(*source.buffers, description, revision, source.form, drawn); };
  if (!update()) {
    // The still picture's mesh, where the moving tree's could not be made.
    if (source.buffers == meshBuffers_.get()) {
      DrawTree();
      return drawn;
    }
    // The moving tree's buffers failed: retry with the still mesh at the whole tree's level.
    source = {meshBuffers_.get(), MeshForm::kWhole};
    description.droppedLevels = 0;
    if (!update()) {
      DrawTree();
      return drawn;
    }
  }
  // A moving frame served by the still mesh counts as the still picture.
  drawn.motionPicture = source.buffers == motionBuffers_.get();
  DrawBuffers(*source.buffers, tree, drawn);
  return drawn;
}

void CTreeRenderer::DrawBuffers(CTreeMeshBuffers& buffers, const TreeState& tree, CTreeMotion::DrawnFrame& drawn) {
  drawn.triangles = buffers.TriangleCount();
  // Empty buffers set no GL state, though their triangle count is still reported.
  if (buffers.Empty()) return;
  // The state that the reference's last primitive leaves: its material or
  // flat colour (which the vertex program does not read), and the shade
  // model and culling that the mesh is drawn with.
  const ColourPair last = buffers.LastPair();
  const MaterialData data = MaterialOf(last, tree.colours);
  BeginPrimitive(data.ambient, data.diffuse, data.specular, data.shininess, data.flatColor);
  CTreeMeshBuffers::PairColours colours;
  // One table of ambient, diffuse and flat colour per colour pair, handed to the buffers for their
  // draw.
  for (int p = 0; p < kColourPairCount; ++p) {
    const MaterialData pair = MaterialOf(static_cast<ColourPair>(p), tree.colours);
    std::copy_n(pair.ambient, 4, colours.ambient[p]);
    std::copy_n(pair.diffuse, 4, colours.diffuse[p]);
    std::copy_n(pair.flatColor, 4, colours.flat[p]);
  }
  // The wind clock is read once per draw.
  buffers.Draw(colours, tree.lighting, {tree.wind, windClock()});
  // The normal of the last vertex the reference sends stays current: the
  // tip of a leaf, or the last corner of a segment's last face.
  const Vec3& normal = last == ColourPair::kLeaf ? leafNormals[4] : segmentNormals[2];
  glNormal3d(normal.x, normal.y, normal.z);
}

void CTreeRenderer::DrawBranch(int depth, int handleIndex, double parentLength,
                               double parentWidth, std::uint64_t key) {
  // Depth 0 or below draws nothing.
  if (depth <= 0) return;
  const TreeState& tree = Shown();
  if (depth == 1) {
    // The leaf sits at the tip of the calling segment, once per active handle.
    if (!tree.polygonMode) DrawLeaf(kLeafWidth, kLeafLength);
    return;
  }
  if (!CBranchModel::IsHandleIndex(handleIndex)) return;

  const CBranchModel& model = tree.rule;
  const TreeVariation& variation = tree.variation;
  const TreeColours& colours = tree.colours;
  const HandleRecord& handle = model.Handle(handleIndex);
  // Length and width come from the parent's rule values, so variation never compounds down the
  // branch.
  const double length = handle.lengthRatio * parentLength;
  const double width = handle.widthRatio * parentWidth;
  const bool varied = !variation.Off();

  glPushMatrix();
  glMultMatrixd(handle.rotation.m);
  double drawnLength = length;
  if (varied) {
    const BranchChange change = VaryBranch(variation, key);
    // The varied turn comes after the handle's rotation, and the length factor stretches only this
    // drawn segment and the move to its tip.
    if (change.turned) glMultMatrixd(change.turn.m);
    drawnLength *= change.lengthFactor;
  }
  if (tree.polygonMode) {
    // Depth 2 is the last segment before the leaves, drawn in the tip colours.
    if (depth == 2) {
      DrawSegment(width, width * handle.widthRatio, drawnLength, colours.tipAmbient, colours.tipDiffuse);
    } else {
      DrawSegment(width, width * handle.widthRatio, drawnLength, colours.branchAmbient, colours.branchDiffuse);
    }
  } else {
    DrawBarkSegment(width, width * handle.widthRatio, drawnLength);
  }
  glTranslated(0.0, drawnLength, 0.0);
  // Children get this segment's base width, not its top width, and their
  // lengths from the rule's length, not the varied one. Leaves are never
  // left out.
  for (int j = 0; j < CBranchModel::kHandleCount; ++j) {
    if (!model.Handle(j).active) continue;
    const std::uint64_t childKey = varied ? branch_random::Child(key, j) : 0;
    // Pruning only above depth 2, so the leaf calls from a depth-2 branch are never pruned.
    if (depth > 2 && PrunedBranch(variation, childKey)) continue;
    DrawBranch(depth - 1, j, length, width, childKey);
  }
  glPopMatrix();
}

void CTreeRenderer::BeginPrimitive(const float* ambient, const float* diffuse,
                                   const float* specular, float shininess,
                                   const float* flatColor) const {
  // Culling is off so both sides of each face and leaf show; materials are set for front faces
  // only.
  glDisable(GL_CULL_FACE);
  if (Shown().lighting) {
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, shininess);
  } else {
    glShadeModel(GL_FLAT);
    glDisable(GL_LIGHTING);
    // Unlit, the flat colour with its alpha is the only colour.
    glColor4fv(flatColor);
  }
}

// The flat colour is the ambient for trunk, branch, tip and bark, but the diffuse for leaves.
CTreeRenderer::MaterialData CTreeRenderer::MaterialOf(ColourPair pair, const TreeColours& c) {
  switch (pair) {
    case ColourPair::kTrunk:
      return {c.trunkAmbient.data(), c.trunkDiffuse.data(), segmentSpecular, segmentShininess,
              c.trunkAmbient.data()};
    case ColourPair::kBranch:
      return {c.branchAmbient.data(), c.branchDiffuse.data(), segmentSpecular, segmentShininess,
              c.branchAmbient.data()};
    case ColourPair::kTip:
      return {c.tipAmbient.data(), c.tipDiffuse.data(), segmentSpecular, segmentShininess, c.tipAmbient.data()};
    case ColourPair::kBark:
      return {c.barkAmbient.data(), c.barkDiffuse.data(), barkSpecular, barkShininess, c.barkAmbient.data()};
    case ColourPair::kLeaf:
      // Leaves share the final return, which also serves any value outside the enumerators.
      break;
  }
  return {c.leafAmbient.data(), c.leafDiffuse.data(), leafSpecular, leafShininess, c.leafDiffuse.data()};
}

void CTreeRenderer::DrawSegment(double bottomWidth, double topWidth, double length, const Rgba& ambient,
                                const Rgba& diffuse) {
  BeginPrimitive(ambient.data(), diffuse.data(), segmentSpecular, segmentShininess, ambient.data());
  EmitSegmentFaces(bottomWidth, topWidth, length);
}

void CTreeRenderer::DrawBarkSegment(double bottomWidth, double topWidth, double length) {
  // Bark material for every segment outside polygon mode, trunk and branch alike.
  const MaterialData bark = MaterialOf(ColourPair::kBark, Shown().colours);
  BeginPrimitive(bark.ambient, bark.diffuse, bark.specular, bark.shininess, bark.flatColor);
  EmitSegmentFaces(bottomWidth, topWidth, length);
}

void CTreeRenderer::DrawLeaf(double width, double length) {
  const MaterialData leaf = MaterialOf(ColourPair::kLeaf, Shown().colours);
  BeginPrimitive(leaf.ambient, leaf.diffuse, leaf.specular, leaf.shininess, leaf.flatColor);
  // For c = 0.03, b sits at (0, 0.03, 0.0075), the side points at height 0.03 and z 0.015, and the
  // tip at (0, 0.06, 0).
  const double d = std::min(width, kLeafWidthCap);
  const double c = std::min(length, kLeafLengthCap);
  const Vec3 a(0.0, 0.0, 0.0), b(0.0, c, c / 4.0), left(-2.0 * d, c, c / 2.0),
      right(2.0 * d, c, c / 2.0), tip(0.0, 2.0 * c, 0.0);
  struct LeafVertex {
    const Vec3& point;
    const Vec3& normal;
  };
  // Two lower triangles from the stalk a and two upper ones to the tip; each point always keeps
  // one normal, and the tip's comes last, which DrawBuffers reproduces.
  const LeafVertex vertices[12] = {
      {a, leafNormals[0]},     {b, leafNormals[2]},     {left, leafNormals[1]},
      {a, leafNormals[0]},     {right, leafNormals[3]}, {b, leafNormals[2]},
      {b, leafNormals[2]},     {tip, leafNormals[4]},   {left, leafNormals[1]},
      {b, leafNormals[2]},     {right, leafNormals[3]}, {tip, leafNormals[4]},
  };
  glBegin(GL_TRIANGLES);
  for (const LeafVertex& v : vertices) Vertex(v.normal, v.point.x, v.point.y, v.point.z);
  glEnd();
}
