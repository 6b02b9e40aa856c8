/*
 * Checks CTreeRenderer's OpenGL output by running draw calls under the fixture's Feedback, which
 * returns primitives with positions and colours, and comparing them with corners computed here
 * from the rule's lengths, tapers and handle angles. SegmentCorners builds the expected eight
 * corners of a segment and ExpectCorners matches drawn vertices against them in both directions.
 * Counts are scaled by how many polygons one segment or one leaf gives on this GL implementation.
 * Further tests read back the GL state that primitives and Draw leave behind, and the last one
 * inspects the painted pane's pixels. Every tree change goes through EditTree with its change kind
 * before drawing.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Feedback.h"
#include "support/TreePane.h"

namespace {

// Feedback positions come back through float window coordinates.
constexpr double kTol = 2e-5;
// Each branch generation turns by this angle about Z: node 1's branch leans at kTwist - kAlpha and
// its tip at kTwist - 2 * kAlpha.
constexpr double kAlpha = 0.5235987755982984;  // the lean of a default handle

using Handles = std::array<bool, 4>;

// The polyline (0, 0, 0), (0, 0.35, 0), (0, 0.6475, 0), ... of n points
// straight up, one main-axis segment apart.
std::vector<Vec3> VerticalStroke(int n) {
  // Each step is 0.85 of the last, giving y = 0, 0.35, 0.6475, 0.900375, ..., which matches the
  // axis segment lengths under the default 0.85 length ratio.
  std::vector<Vec3> points;
  double y = 0.0, step = 0.35;
  for (int i = 0; i < n; ++i, y += step, step *= 0.85) points.emplace_back(0.0, y, 0.0);
  return points;
}

// The tolerance applies per coordinate, a box test rather than a distance test.
bool Near(const Vec3& a, const Vec3& b, double tol = kTol) {
  return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol && std::abs(a.z - b.z) <= tol;
}

std::string Str(const Vec3& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// Every drawn vertex is one of the expected corners and every corner is drawn.
void ExpectCorners(const std::vector<FeedbackVertex>& drawn, const std::vector<Vec3>& corners) {
  // Repeated vertices shared by neighbouring polygons are fine; only a stray vertex or a missing
  // corner fails.
  for (const FeedbackVertex& v : drawn) {
    bool known = false;
    for (const Vec3& c : corners) known = known || Near(v.position, c);
    EXPECT_TRUE(known) << "unexpected vertex " << Str(v.position);
  }
  for (const Vec3& c : corners) {
    bool hit = false;
    for (const FeedbackVertex& v : drawn) hit = hit || Near(v.position, c);
    EXPECT_TRUE(hit) << "corner not drawn " << Str(c);
  }
}

// The eight corners of a segment standing at base along the unit direction u
// in the plane z = 0 (its frame turned about Z, so its local X is (u.y, -u.x, 0)).
std::vector<Vec3> SegmentCorners(const Vec3& base, const Vec3& u, double bottomWidth,
                                 double topWidth, double length) {
  // The side vector is u turned a quarter turn about Z, so u = (0, 1, 0) gives side (1, 0, 0). The
  // top face sits at 1.05 times the length, which overlaps the next segment, since the next base
  // is placed at exactly length along u.
  const Vec3 side(u.y, -u.x, 0.0), depth(0.0, 0.0, 1.0);
  std::vector<Vec3> corners;
  for (double sx : {-1.0, 1.0}) {
    for (double sz : {-1.0, 1.0}) {
      corners.push_back(base + (sx * bottomWidth / 2) * side + (sz * bottomWidth / 2) * depth);
      corners.push_back(base + (1.05 * length) * u + (sx * topWidth / 2) * side +
                        (sz * topWidth / 2) * depth);
    }
  }
  return corners;
}

// Colours count as equal when each of the four components is within 1e-3.
bool SameColour(const std::array<float, 4>& rgba, const TreeColours::Rgba& colour) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(rgba[i] - colour[i]) > 1e-3f) return false;
  }
  return true;
}

class TreeRendererTest : public TreePaneFixture {
 protected:
  TreeRendererTest() : TreePaneFixture(160, 120) {}

  // How many polygons one primitive gives in feedback here (a quad may come
  // back as two triangles).
  std::size_t PolygonsPerSegment() {
    // Measured once per fixture so that the expected counts hold whether a quad comes back as one
    // polygon or two.
    return Feedback([&] { renderer->DrawBarkSegment(0.1, 0.05, 1.0); }).size();
  }
  std::size_t PolygonsPerLeaf() {
    return Feedback([&] { renderer->DrawLeaf(0.02, 0.025); }).size();
  }
};

struct AxisCase {
  const char* name;
  std::vector<Vec3> stroke;
  // The stroke is replaced first and this ratio applied afterwards, so each case is drawn with its
  // own ratio.
  double axisLengthRatio;  // set after the stroke was drawn
};

// The main axis follows the directions of the stroke with the rule's lengths
// and tapers, whatever the distances between the stroke points are.
TEST_F(TreeRendererTest, MainAxisFollowsTheStrokeDirections) {
  // The second point of "turn onto +X" lies 0.2975 away, exactly the second segment's length.
  // "half turn back" is only 0.25 apart yet still expects 0.2975, because the length comes from
  // the rule and not from the distance between points.
  const AxisCase cases[] = {
      {"turn onto +X", {{0, 0, 0}, {0, 0.35, 0}, {0.2975, 0.35, 0}}, 0.85},
      {"straight column", VerticalStroke(4), 0.85},
      {"shorter axis ratio", VerticalStroke(4), 0.5},
      {"half turn back", {{0, 0, 0}, {0, 0.35, 0}, {0, 0.1, 0}}, 0.85},
      {"first step down", {{0, 0, 0}, {0, -0.35, 0}}, 0.85},
      {"curve from off the origin",
       {{0.1, -0.2, 0}, {0.3, 0.0, 0}, {0.3, 0.9, 0}, {-0.5, 1.5, 0}, {-0.5, 1.0, 0}},
       0.85},
  };
  // With lighting off, each vertex carries its flat colour, trunkAmbient for axis segments; with
  // no handles, only the main axis is drawn.
  EditTree(change::kLighting, [&](TreeState& t) { t.lighting = false; });
  SetHandles({false, false, false, false});
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditTree(change::kStroke, [&](TreeState& t) { t.stroke = c.stroke; });
    EditTree(change::kRule, [&](TreeState& t) { t.rule.AxisRecord().lengthRatio = c.axisLengthRatio; });

    const std::vector<FeedbackVertex> drawn =
        PolygonVertices(Feedback([&] { renderer->DrawTree(); }));
    std::vector<Vec3> corners;
    // Expected axis: it starts at the first stroke point, length starts at 0.35 and is multiplied
    // by the ratio at each segment, width starts at 0.028 and tapers to 0.8 at each top, and each
    // segment's bottom width equals the previous segment's top.
    Vec3 base = c.stroke[0];
    double length = 0.35, width = 0.028;
    for (std::size_t i = 1; i < c.stroke.size(); ++i) {
      Vec3 u = c.stroke[i] - c.stroke[i - 1];
      u.Normalize();
      for (const Vec3& corner : SegmentCorners(base, u, width, 0.8 * width, length)) {
        corners.push_back(corner);
      }
      base = base + length * u;
      length *= c.axisLengthRatio;
      width *= 0.8;
    }
    ExpectCorners(drawn, corners);
    for (const FeedbackVertex& v : drawn) {
      ASSERT_TRUE(SameColour(v.rgba, Tree().colours.trunkAmbient));
    }
  }
}

// axis is always points - 1; branches and tips count segments by polygon-mode colour; leaves
// counts leaf shapes in tree mode.
struct CountCase {
  const char* name;
  int points;
  Handles handles;
  int axis, branches, tips, leaves;
};

// Segments by colour in polygon rendering; bark segments and leaves in tree
// rendering. The side branches at node i recurse to depth n - i + 1.
TEST_F(TreeRendererTest, DrawsOneSegmentPerBranchAndLeavesAtTheTips) {
  // In every case, leaves equal tips times the number of handles set: 2 × 1 = 2 for a single
  // handle, 14 × 2 = 28 for two, and 20 × 4 = 80 for four.
  const CountCase cases[] = {
      {"one node, two handles", 2, {true, false, true, false}, 1, 0, 2, 4},
      {"no handles", 5, {false, false, false, false}, 4, 0, 0, 0},
      {"single handle 1", 3, {false, true, false, false}, 2, 1, 2, 2},
      {"four nodes, two handles", 4, {true, false, true, false}, 3, 8, 14, 28},
      {"all four handles", 3, {true, true, true, true}, 2, 4, 20, 80},
      {"full default stroke", 10, {true, false, true, false}, 9, 1004, 1022, 2044},
  };
  const std::size_t perSegment = PolygonsPerSegment();
  const std::size_t perLeaf = PolygonsPerLeaf();
  ASSERT_GT(perSegment, 0u);
  ASSERT_GT(perLeaf, 0u);
  EditTree(change::kLighting, [&](TreeState& t) { t.lighting = false; });
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditTree(change::kStroke, [&](TreeState& t) { t.stroke = VerticalStroke(c.points); });
    SetHandles(c.handles);

    // Polygon mode colours segments by role (trunk, branch, tip), so each count can be checked
    // separately, and any colour outside the three roles fails.
    EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = true; });
    std::size_t trunk = 0, branch = 0, tip = 0, other = 0;
    for (const FeedbackPrimitive& p : Feedback([&] { renderer->DrawTree(); })) {
      const auto& rgba = p.vertices.at(0).rgba;
      if (SameColour(rgba, Tree().colours.trunkAmbient)) {
        ++trunk;
      } else if (SameColour(rgba, Tree().colours.branchAmbient)) {
        ++branch;
      } else if (SameColour(rgba, Tree().colours.tipAmbient)) {
        ++tip;
      } else {
        ++other;
      }
    }
    EXPECT_EQ(trunk, c.axis * perSegment);
    EXPECT_EQ(branch, c.branches * perSegment);
    EXPECT_EQ(tip, c.tips * perSegment);
    EXPECT_EQ(other, 0u);

    // Tree mode draws every segment in bark colour and leaves in leafDiffuse, so bark must add up
    // to axis + branches + tips.
    EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = false; });
    std::size_t bark = 0, leaf = 0;
    other = 0;
    for (const FeedbackPrimitive& p : Feedback([&] { renderer->DrawTree(); })) {
      const auto& rgba = p.vertices.at(0).rgba;
      if (SameColour(rgba, Tree().colours.barkAmbient)) {
        ++bark;
      } else if (SameColour(rgba, Tree().colours.leafDiffuse)) {
        ++leaf;
      } else {
        ++other;
      }
    }
    EXPECT_EQ(bark, (c.axis + c.branches + c.tips) * perSegment);
    EXPECT_EQ(leaf, c.leaves * perLeaf);
    EXPECT_EQ(other, 0u);
  }
}

// Side branches: each handle's ratios applied to its parent, children on the
// parent's base width, and the axis record's rotation twisting the branches
// of node i by its i-th power without carrying on along the main axis. All
// turns here are about Z, so every segment stands in the plane z = 0.
TEST_F(TreeRendererTest, SideBranchesFollowTheirHandlesAndTheNodesTwist) {
  // A twist of 0.3 about Z, with only the first handle and three stroke points, gives exactly five
  // segments: two axis segments, a branch and its tip at node 1, and a single tip at node 2.
  constexpr double kTwist = 0.3;
  EditTree(change::kRule, [&](TreeState& t) { t.rule.AxisRecord().rotation.SetRotationZ(kTwist); });
  SetHandles({true, false, false, false});
  EditTree(change::kLighting, [&](TreeState& t) { t.lighting = false; });
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = VerticalStroke(3); });

  const std::vector<FeedbackPrimitive> drawn = Feedback([&] { renderer->DrawTree(); });
  const std::size_t perSegment = PolygonsPerSegment();
  ASSERT_EQ(drawn.size(), 5 * perSegment);
  // Slices the primitives by segment, which relies on the drawing order named below and on
  // perSegment polygons per segment.
  const auto segment = [&](std::size_t s) {
    return PolygonVertices(std::vector<FeedbackPrimitive>(drawn.begin() + s * perSegment,
                                                          drawn.begin() + (s + 1) * perSegment));
  };
  // The direction of a frame turned by angle about Z.
  const auto along = [](double angle) { return Vec3(-std::sin(angle), std::cos(angle), 0); };
  const Vec3 up(0, 1, 0), node1(0, 0.35, 0), node2(0, 0.6475, 0);
  const double top1 = 0.028 * 0.8, top2 = top1 * 0.8;  // the axis segments' top widths
  // The expected branch lengths are 0.8 of the axis segment at their node: 0.28 = 0.8 × 0.35 and
  // 0.238 = 0.8 × 0.2975; the tip of node 1's branch is 0.8 × 0.28 = 0.224.
  const double branch = 0.8 * top1;                    // node 1's branch base width
  // In drawing order: axis, node 1 branch, its tip, axis, node 2 tip.
  ExpectCorners(segment(0), SegmentCorners({0, 0, 0}, up, 0.028, top1, 0.35));
  ExpectCorners(segment(1), SegmentCorners(node1, along(kTwist - kAlpha), branch, 0.8 * branch,
                                           0.28));
  ExpectCorners(segment(2), SegmentCorners(node1 + 0.28 * along(kTwist - kAlpha),
                                           along(kTwist - 2 * kAlpha), 0.8 * branch,
                                           0.64 * branch, 0.224));
  // The second axis segment points straight up again: node 1's twist turns only its branches and
  // does not carry on along the axis.
  ExpectCorners(segment(3), SegmentCorners(node1, up, top1, top2, 0.2975));
  // Node 2's branch is turned by twice the twist, the rotation applied twice.
  ExpectCorners(segment(4), SegmentCorners(node2, along(2 * kTwist - kAlpha), 0.8 * top2,
                                           0.64 * top2, 0.238));
}

TEST_F(TreeRendererTest, SegmentIsATaperedBoxWithoutCaps) {
  struct {
    const char* name;
    double bottom, top, length;
  } const cases[] = {{"straight box", 0.1, 0.1, 1.0}, {"collapsed top", 0.2, 0.0, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drawn = Feedback([&] {
      renderer->DrawSegment(c.bottom, c.top, c.length, Tree().colours.tipAmbient,
                            Tree().colours.tipDiffuse);
    });
    ExpectCorners(PolygonVertices(drawn), SegmentCorners({0, 0, 0}, {0, 1, 0}, c.bottom, c.top,
                                                          c.length));
    // Only side faces: every polygon reaches from the bottom to the top.
    for (const FeedbackPrimitive& p : drawn) {
      // A bottom or top cap would have all its vertices at one height, so it would fail this
      // check.
      bool bottom = false, top = false;
      for (const FeedbackVertex& v : p.vertices) {
        bottom = bottom || std::abs(v.position.y) < kTol;
        top = top || std::abs(v.position.y - 1.05 * c.length) < kTol;
      }
      EXPECT_TRUE(bottom && top);
    }
  }
}

TEST_F(TreeRendererTest, LeafIsABentFanCappedInSize) {
  // For length 0.025, the middle vertex bends to z = length/4 at y = length, the side points reach
  // z = length/2, and the tip sits at y = 2 × length.
  const auto leaf = PolygonVertices(Feedback([&] { renderer->DrawLeaf(0.02, 0.025); }));
  ExpectCorners(leaf, {{0, 0, 0}, {0, 0.025, 0.00625}, {-0.02, 0.025, 0.0125},
                       {0.02, 0.025, 0.0125}, {0, 0.05, 0}});

  // The oversized leaf comes out vertex for vertex the same as DrawLeaf(0.01, 0.03); both have
  // side points at ±0.02 and the tip at 0.06.
  const auto capped = PolygonVertices(Feedback([&] { renderer->DrawLeaf(0.5, 0.5); }));
  const auto atCaps = PolygonVertices(Feedback([&] { renderer->DrawLeaf(0.01, 0.03); }));
  ASSERT_EQ(capped.size(), atCaps.size());
  for (std::size_t i = 0; i < capped.size(); ++i) {
    EXPECT_TRUE(Near(capped[i].position, atCaps[i].position)) << i;
  }
  ExpectCorners(capped, {{0, 0, 0}, {0, 0.03, 0.0075}, {-0.02, 0.03, 0.015}, {0.02, 0.03, 0.015},
                         {0, 0.06, 0}});
}

// flat is the colour expected with lighting off (ambient for segments, diffuse for leaves);
// lastNormal is the GL current normal after drawing, that is, the last normal the primitive
// issued.
struct PrimitiveCase {
  const char* name;
  std::function<void(CTreeRenderer&)> draw;
  TreeColours::Rgba ambient;
  TreeColours::Rgba diffuse;
  TreeColours::Rgba flat;
  Vec3 lastNormal;
};

// The state each primitive leaves, lit and flat.
TEST_F(TreeRendererTest, PrimitivesSetMaterialOrFlatColourAndLeaveCullingOff) {
  // Tell the leaf's ambient and diffuse colours apart for this test.
  EditTree(change::kColours, [](TreeState& t) { t.colours.leafAmbient[0] = 0.1f; });

  const PrimitiveCase cases[] = {
      {"segment",
       [](CTreeRenderer& r) {
         r.DrawSegment(0.1, 0.08, 1, Tree().colours.tipAmbient, Tree().colours.tipDiffuse);
       },
       Tree().colours.tipAmbient, Tree().colours.tipDiffuse, Tree().colours.tipAmbient,
       {-0.7071067, 0, -0.0701067}},
      {"bark segment", [](CTreeRenderer& r) { r.DrawBarkSegment(0.1, 0.08, 1); },
       Tree().colours.barkAmbient, Tree().colours.barkDiffuse, Tree().colours.barkAmbient,
       {-0.7071067, 0, -0.0701067}},
      {"leaf", [](CTreeRenderer& r) { r.DrawLeaf(0.02, 0.025); }, Tree().colours.leafAmbient,
       Tree().colours.leafDiffuse, Tree().colours.leafDiffuse, {0, 0.7071067, 0.0701067}},
  };
  const auto expectFloats = [](const float* actual, const float* expected, int n) {
    for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;
  };
  for (const PrimitiveCase& c : cases) {
    for (bool lit : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (lit ? " lit" : " flat"));
      // Culling on and both lights off is the opposite of what a primitive should leave, so every
      // expectation below shows a change the primitive made.
      glEnable(GL_CULL_FACE);
      glEnable(GL_LIGHTING);
      glDisable(GL_LIGHT0);
      glDisable(GL_LIGHT1);
      EditTree(change::kLighting, [&](TreeState& t) { t.lighting = lit; });
      c.draw(*renderer);

      // Culling and normal rescaling are left off in both the lit and the flat case.
      EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
      EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
      GLint shadeModel = 0;
      glGetIntegerv(GL_SHADE_MODEL, &shadeModel);
      GLfloat normal[3];
      glGetFloatv(GL_CURRENT_NORMAL, normal);
      EXPECT_FLOAT_EQ(normal[0], static_cast<float>(c.lastNormal.x));
      EXPECT_FLOAT_EQ(normal[1], static_cast<float>(c.lastNormal.y));
      EXPECT_FLOAT_EQ(normal[2], static_cast<float>(c.lastNormal.z));
      if (lit) {
        // Lit drawing leaves smooth shading, both lights on, the case's ambient and diffuse, black
        // specular and shininess 128 on the front material.
        EXPECT_EQ(shadeModel, GL_SMOOTH);
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
        EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
        GLfloat value[4];
        glGetMaterialfv(GL_FRONT, GL_AMBIENT, value);
        expectFloats(value, c.ambient.data(), 4);
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, value);
        expectFloats(value, c.diffuse.data(), 4);
        const float black[4] = {0, 0, 0, 1};
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, value);
        expectFloats(value, black, 4);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, value);
        EXPECT_FLOAT_EQ(value[0], 128.0f);
      } else {
        // Flat drawing leaves lighting off and the current colour set to the case's flat colour.
        EXPECT_EQ(shadeModel, GL_FLAT);
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        expectFloats(colour, c.flat.data(), 4);
      }
    }
  }
  // Checked once after all six draws, so an error from any primitive, lit or flat, fails here.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TreeRendererTest, DisabledDrawsNothingAndChangesNoState) {
  // The tree is hidden while a two-segment stroke is still being drawn with its guide, so both the
  // tree and the guide would otherwise produce output.
  EditTree(change::kVisible, [&](TreeState& t) { t.visible = false; });
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = VerticalStroke(4); });
  EditTree(change::kStrokeGuide, [&](TreeState&, StrokeProgress& p) { p.drawing = (1.0) != 0.0; });
  // Distinctive state (a light position, culling and lighting on, lights off, line width 5) that a
  // hidden Draw must leave exactly as it found it.
  const GLfloat position[4] = {1, 2, 3, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glEnable(GL_LIGHTING);
  glEnable(GL_CULL_FACE);
  glDisable(GL_LIGHT0);
  glDisable(GL_LIGHT1);
  glLineWidth(5.0f);

  EXPECT_TRUE(Feedback([&] { renderer->Draw(); }).empty());
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
  GLfloat value[4];
  glGetFloatv(GL_LINE_WIDTH, value);
  EXPECT_EQ(value[0], 5.0f);
  glGetLightfv(GL_LIGHT0, GL_POSITION, value);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(value[i], position[i]);
}

// Draw: the lights at their world positions, the guide line while a stroke is
// drawn, the tree, and the axes; lighting off and line width 3 afterwards.
TEST_F(TreeRendererTest, DrawShowsGuideWhileStrokingAndEndsWithTheAxes) {
  // treeDrawn is true only with two points, since one stroke point gives no segment; the guide and
  // the axes are expected in every case regardless.
  struct {
    const char* name;
    int points;
    bool stroking;
    bool treeDrawn;
  } const cases[] = {{"one point while stroking", 1, true, false},
                     {"one point after the stroke", 1, false, false},
                     {"two points while stroking", 2, true, true},
                     {"two points after the stroke", 2, false, true}};
  const Vec3 target(0.4, 0.9, 0.1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditTree(change::kStroke, [&](TreeState& t) { t.stroke = VerticalStroke(c.points); });
    EditTree(change::kStrokeGuide, [&](TreeState&, StrokeProgress& p) { p.drawing = (c.stroking ? 1.0 : 0.0) != 0.0; });
    EditTree(change::kStrokeGuide, [&](TreeState&, StrokeProgress& p) { p.target = target; });

    // The lights are turned off before each Draw, so finding them on afterwards shows that Draw
    // enabled them.
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    const auto drawn = Feedback([&] { renderer->Draw(); });
    EXPECT_EQ(PolygonVertices(drawn).empty(), !c.treeDrawn);

    struct Line {
      Vec3 from, to;
      std::array<float, 4> rgba;
    };
    std::vector<Line> expected;
    // Lines are compared in order: the guide from the last stroke point to the target comes first,
    // in 0.95 grey, then three axis lines of length 0.2.
    if (c.stroking) expected.push_back({VerticalStroke(c.points).back(), target, {0.95f, 0.95f, 0.95f, 1}});
    expected.push_back({{0, 0, 0}, {0.2, 0, 0}, {1, 0, 0, 1}});
    expected.push_back({{0, 0, 0}, {0, 0.2, 0}, {0, 0, 1, 1}});
    expected.push_back({{0, 0, 0}, {0, 0, 0.2}, {0, 0, 1, 1}});
    const auto lines = Lines(drawn);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(Near(lines[i].vertices[0].position, expected[i].from)) << i;
      EXPECT_TRUE(Near(lines[i].vertices[1].position, expected[i].to)) << i;
      // Only the first vertex's colour is compared.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(lines[i].vertices[0].rgba[k], expected[i].rgba[k], 1e-3) << i;
    }

    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
    GLfloat value[4];
    glGetFloatv(GL_LINE_WIDTH, value);
    EXPECT_EQ(value[0], 3.0f);
    // With the identity modelview the eye coordinates OpenGL keeps are the world ones.
    const GLfloat light0[4] = {5, 0, 6, 1}, light1[4] = {-1, 10, -6, 1};
    glGetLightfv(GL_LIGHT0, GL_POSITION, value);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(value[i], light0[i]);
    glGetLightfv(GL_LIGHT1, GL_POSITION, value);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(value[i], light1[i]);
  }
}

TEST_F(TreeRendererTest, GuideLineIsWideFlatAndUnlit) {
  // Starting a stroke makes the guide drawable; lighting is turned on first so the test can see
  // the guide turn it off.
  BeginStroke({0, 0, 0});
  glEnable(GL_LIGHTING);
  renderer->DrawStrokeGuide();
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 8.0f);
  GLint shadeModel = 0;
  glGetIntegerv(GL_SHADE_MODEL, &shadeModel);
  EXPECT_EQ(shadeModel, GL_FLAT);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

// Channels of a read-back pixel, 0 to 255.
struct RGB {
  int r, g, b;
};

// What the tree pane shows through the default camera, read back.
TEST_F(TreeRendererTest, PaneShowsTheTreeInItsFlatColours) {
  struct {
    const char* name;
    bool polygonMode;
    bool enabled;
    std::vector<RGB> present;
  } const cases[] = {
      {"polygon rendering", true, true, {{242, 242, 0}, {179, 179, 179}, {0, 204, 204}, {255, 0, 0}}},
      {"tree rendering", false, true, {{77, 64, 13}, {102, 204, 0}, {255, 0, 0}}},
      {"turned off", true, false, {}},
  };
  // Lighting is off so the pixels carry flat colours, which the expected byte triples can match.
  EditTree(change::kLighting, [&](TreeState& t) { t.lighting = false; });
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = VerticalStroke(8); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = c.polygonMode; });
    EditTree(change::kVisible, [&](TreeState& t) { t.visible = c.enabled; });
    // Each listed colour must show up in at least 3 pixels, with each channel within ±1; when
    // turned off, no pixel may be anything but black.
    ASSERT_TRUE(PaintTreePane());
    std::vector<int> found(c.present.size(), 0);
    int lit = 0;
    for (const RgbaCell& cell : pane.Shown().cells) {
      if (cell.r || cell.g || cell.b) ++lit;
      for (std::size_t k = 0; k < c.present.size(); ++k) {
        const RGB& want = c.present[k];
        if (std::abs(cell.r - want.r) <= 1 && std::abs(cell.g - want.g) <= 1 &&
            std::abs(cell.b - want.b) <= 1) {
          ++found[k];
        }
      }
    }
    for (std::size_t k = 0; k < c.present.size(); ++k) {
      EXPECT_GE(found[k], 3) << "colour " << c.present[k].r << " " << c.present[k].g << " "
                             << c.present[k].b;
    }
    if (!c.enabled) {
      EXPECT_EQ(lit, 0);
    }
  }
}

}  // namespace
