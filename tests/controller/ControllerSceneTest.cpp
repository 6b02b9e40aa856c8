/*
 * Tests the controller pane's OpenGL drawing: the pick pass, which gives each handle point a code
 * in the red byte, the normal rule scene with its held-record marker, handle points, the ground
 * grid, segment boxes, the legend, and whether each draw call restores the modelview stack. Most
 * tests capture what a draw call emits through Feedback, which reports each primitive's kind,
 * object and window coordinates and colours, and compare it with HandlePointInWorld or the model.
 * The pick test instead renders with RenderPickPass and reads cells back with PickCell. Variants
 * edit the rule through EditTree with change::kRule after ResetDefaults, so each variant starts
 * from the default rule.
 */
#include <map>
#include <set>

#include "ControllerPane.h"

namespace {

// Red goes in the low byte and alpha in the high byte, the layout that the pick codes and
// kPickBackground are compared in.
std::uint32_t Word(RgbaCell c) {
  return c.r | static_cast<std::uint32_t>(c.g) << 8 | static_cast<std::uint32_t>(c.b) << 16 |
         static_cast<std::uint32_t>(c.a) << 24;
}

// The expected values fit code = 4 × id + part: red 18 gives id 4, part 2, and red 5 gives id 1,
// part 1. Red 255 is expected to decode as id 15, part 3.
TEST(PickCode, DecodesIdAndPartFromTheRedByteAlone) {
  struct Case {
    RgbaCell cell;
    int pickId, part;
  } const cases[] = {
      {{18, 0, 0, 255}, 4, 2},     // branch handle 3's width point
      {{0, 217, 217, 255}, 0, 0},  // the legend's cyan bar: red byte 0
      {{5, 7, 9, 255}, 1, 1},      // green and blue are ignored
      {{255, 0, 0, 255}, 15, 3},
  };
  for (const Case& c : cases) {
    int pickId = -1, part = -1;
    DecodePickColour(Word(c.cell), pickId, part);
    EXPECT_EQ(c.pickId, pickId) << int(c.cell.r);
    EXPECT_EQ(c.part, part) << int(c.cell.r);
  }
  // Every handle code survives the trip through an opaque read-back cell.
  for (int id = 0; id <= kMaxPickId; ++id) {
    for (HandlePart part : {HandlePart::Tip, HandlePart::Width, HandlePart::Twist}) {
      int gotId = -1, gotPart = -1;
      // OR-ing in 0xFF000000 sets alpha to 255, as an opaque read-back cell has, and decoding must
      // still give the same id and part.
      DecodePickColour(PickCode(id, part) | 0xFF000000u, gotId, gotPart);
      EXPECT_EQ(id, gotId);
      EXPECT_EQ(static_cast<int>(part), gotPart);
    }
  }
}

using ControllerSceneTest = ControllerPaneTest;

// The lowest window row that the legend reaches under the pane's camera.
double LegendBottom() {
  ControllerPaneTest::Window().MakeCurrent();
  // Starts at the top row and takes the minimum window y over every vertex the legend emits. The
  // pane's context must be current for the feedback to use its camera.
  double bottom = ControllerPaneTest::kHeight;
  for (const FeedbackPrimitive& p : Feedback(DrawLegend)) {
    for (const Vec3& w : p.window) bottom = std::min(bottom, w.y);
  }
  return bottom;
}

// Pick id 0 is the axis record and id k + 1 is handle k, the numbering the held-record variants
// below also use. So the default codes 1–3, 5–7 and 13–15 are the tip, width and twist of the axis
// record, handle 0 and handle 2.
TEST_F(ControllerSceneTest, PickImageHoldsTheCodesOfDrawnHandlePointsOnly) {
  struct Variant {
    const char* name;
    std::function<void(CBranchModel&)> setup;
    std::set<int> codes;
    // Only the default variant sets this, so only there are positions, depth and square sizes
    // checked.
    bool apart = false;  // no two points' squares overlap
  } const variants[] = {
      {"default", [](CBranchModel&) {}, {1, 2, 3, 5, 6, 7, 13, 14, 15}, true},
      {"all handles on",
       [](CBranchModel& m) { m.Handle(1).active = m.Handle(3).active = true; },
       {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 17, 18, 19}},
      {"all handles off, axis record inactive",
       [](CBranchModel& m) {
         for (int k = 0; k < CBranchModel::kHandleCount; ++k) m.Handle(k).active = false;
         m.AxisRecord().active = false;
       },
       {1, 2, 3}},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    EditTree(change::kRule, [&](TreeState& t) {
      t.rule.ResetDefaults();
      v.setup(t.rule);
    });
    ASSERT_TRUE(RenderPickPass());
    const double legendBottom = LegendBottom();

    std::map<int, int> cellsPerCode;
    // Window y grows upward, so scanning only the rows more than 8 below the legend's lowest row
    // leaves out the legend and a margin round it.
    for (int y = 0; y < kHeight && y < legendBottom - 8; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const RgbaCell c = PickCell(x, y);
        // Every cell that is not background must hold its code in red alone and be opaque.
        // Counting the cells per code lets the 144-cell check below tell whether a square is
        // whole.
        if (Word(c) == kPickBackground) continue;
        EXPECT_EQ(0, c.g);
        EXPECT_EQ(0, c.b);
        EXPECT_EQ(255, c.a);
        ++cellsPerCode[c.r];
      }
    }
    std::set<int> codes;
    for (const auto& [code, count] : cellsPerCode) codes.insert(code);
    EXPECT_EQ(v.codes, codes);

    // Each drawn point lies where the scene puts it, below the legend, as an
    // intact 12 x 12 square (where points overlap, the nearer one wins).
    if (!v.apart) continue;
    for (int code : v.codes) {
      // code / 4 and code % 4 undo the packing: code 14 is pick id 3, part 2.
      const Vec3 w = ToWindow(HandlePointInWorld(code / 4, static_cast<HandlePart>(code % 4)));
      ASSERT_LT(w.y, legendBottom - 8);
      const int x = static_cast<int>(w.x), y = static_cast<int>(w.y);
      EXPECT_EQ(code, PickCell(x, y).r) << "code " << code;
      float depth = 1.0f;
      // A depth under 1.0 shows the point's square wrote depth at its centre, which lets a nearer
      // point cover a farther one.
      ASSERT_TRUE(Window().ReadPickSample(x, y, &depth, nullptr));
      EXPECT_LT(depth, 1.0f);
      // 144 = 12 × 12, so no part of the square was clipped or covered.
      EXPECT_EQ(144, cellsPerCode[code]) << "code " << code;
    }
  }
}

// marked is a pick id. Holding 1 (handle 0) is the only case that draws the marker; holding 0 (the
// axis record) or 2 (inactive handle 1) draws none.
TEST_F(ControllerSceneTest, NormalPaintingDrawsColouredPointsOfDrawnRecordsAndTheMarker) {
  struct Variant {
    const char* name;
    std::function<void(CBranchModel&)> setup;
    int marked;                // the pick id of the record the user holds
    std::vector<int> pickIds;  // records whose points are drawn, in order
    bool marker;               // handle 0's axes
  } const variants[] = {
      {"default", [](CBranchModel&) {}, -1, {0, 1, 3}, false},
      {"handle 1 on, axis record inactive and held",
       [](CBranchModel& m) {
         m.Handle(1).active = true;
         m.AxisRecord().active = false;
       },
       0,
       {0, 1, 2, 3},
       false},
      {"handle 0 held", [](CBranchModel&) {}, 1, {0, 1, 3}, true},
      {"inactive handle 1 held", [](CBranchModel&) {}, 2, {0, 1, 3}, false},
  };
  const std::array<float, 4> red = {1, 0, 0, 1}, green = {0, 1, 0, 1}, blue = {0, 0, 1, 1};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    EditTree(change::kRule, [&](TreeState& t) {
      t.rule.ResetDefaults();
      v.setup(t.rule);
    });
    Window().BeginScene();
    const std::vector<FeedbackPrimitive> drawn = Feedback([&] { DrawRuleScene(v.marked); });
    Window().EndScene();

    std::vector<const FeedbackPrimitive*> points, lines;
    for (const FeedbackPrimitive& p : drawn) {
      if (p.kind == GL_POINT_TOKEN) points.push_back(&p);
      if (p.kind == GL_LINE_TOKEN) lines.push_back(&p);
    }
    // Each drawn record gives three points in the order tip, width, twist, with records in pickIds
    // order; the loop below indexes by that order.
    ASSERT_EQ(3 * v.pickIds.size(), points.size());
    for (std::size_t i = 0; i < v.pickIds.size(); ++i) {
      const HandlePart parts[] = {HandlePart::Tip, HandlePart::Width, HandlePart::Twist};
      const std::array<float, 4> colours[] = {red, green, blue};
      for (int k = 0; k < 3; ++k) {
        const FeedbackPrimitive& p = *points[3 * i + k];
        const Vec3 expected = HandlePointInWorld(v.pickIds[i], parts[k]);
        EXPECT_NEAR(0.0, (p.object[0] - expected).Length(), 1e-3) << v.pickIds[i] << " " << k;
        EXPECT_EQ(colours[k], p.colour[0]);
      }
    }

    // The marker is two lines from the branching point at height trunkLength: handle 0's x axis in
    // red, then its z axis in blue, each 0.3 long after the rotation. The second line's start is
    // not checked.
    ASSERT_EQ(v.marker ? 2u : 0u, lines.size());
    if (v.marker) {
      const Matrix4& r = Model().Handle(0).rotation;
      const Vec3 branchingPoint(0.0, Model().trunkLength, 0.0);
      const Vec3 xEnd = branchingPoint + r.TransformPoint(Vec3(0.3, 0, 0));
      const Vec3 zEnd = branchingPoint + r.TransformPoint(Vec3(0, 0, 0.3));
      EXPECT_NEAR(0.0, (lines[0]->object[0] - branchingPoint).Length(), 1e-3);
      EXPECT_NEAR(0.0, (lines[0]->object[1] - xEnd).Length(), 1e-3);
      EXPECT_EQ(red, lines[0]->colour[1]);
      EXPECT_NEAR(0.0, (lines[1]->object[1] - zEnd).Length(), 1e-3);
      EXPECT_EQ(blue, lines[1]->colour[1]);
    }
  }
}

// Orthographic matrices for geometry checks: object coordinates come back
// from the window ones with little loss.
void LoadOrthographicView(double alongX, double alongY) {
  // The projection spans ±2 in x and y and ±4 in depth. Because the rotations are multiplied in
  // this order, vertices turn about y first, then about x.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-2, 2, -2, 2, -4, 4);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotated(alongX, 1, 0, 0);
  glRotated(alongY, 0, 1, 0);
}

// lengthRatio 1.5 on the 0.5 trunk gives 0.75. The tip is expected at 0.7575, 1% beyond that, and
// the width and twist points at 0.5 and 0.6 of that height, 0.05 out along x.
TEST_F(ControllerSceneTest, HandlePointsSitJustBeyondTheSegment) {
  ASSERT_TRUE(Window().MakeCurrent());
  LoadOrthographicView(0, 0);
  HandleRecord record;
  record.lengthRatio = 1.5;
  record.widthRatio = 1.0;
  struct Case {
    bool pickPass;
    int pickId;
    std::array<float, 4> colours[3];
  } const cases[] = {
      {false, 1, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}},
      {true, 4, {{17 / 255.f, 0, 0, 1}, {18 / 255.f, 0, 0, 1}, {19 / 255.f, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    // In the pick pass the colours are code / 255 in red, so pick id 4 gives 17, 18 and 19. The
    // flag is reset straight after, so later draws paint normally.
    Window().pickPass = c.pickPass;
    const auto points = Feedback([&] { DrawHandlePoints(record, c.pickId); });
    Window().pickPass = false;
    ASSERT_EQ(3u, points.size());
    // At the default trunk, 0.5 long and 0.04 wide.
    const Vec3 expected[3] = {{0, 0.7575, 0}, {0.05, 0.5 * 0.7575, 0}, {0.05, 0.6 * 0.7575, 0}};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(0.0, (points[k].object[0] - expected[k]).Length(), 1e-6) << k;
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.colours[k][i], points[k].colour[0][i], 1e-6);
    }
  }
}

TEST_F(ControllerSceneTest, GroundGridHasElevenLinesEachWayEndingAtOne) {
  ASSERT_TRUE(Window().MakeCurrent());
  LoadOrthographicView(30, 20);
  const auto lines = Feedback(DrawGroundGrid);
  ASSERT_EQ(22u, lines.size());
  for (int k = 0; k < 11; ++k) {
    // -1 + 0.2k steps from -1 to 1; the last value is set to exactly 1.0 so its comparison does
    // not rest on rounding.
    const double a = k == 10 ? 1.0 : -1.0 + 0.2 * k;
    // Lines come in pairs for each k: first the one along z at x = a, then the one along x at z =
    // a.
    const Vec3 along[2][2] = {{{a, 0, -1}, {a, 0, 1}}, {{-1, 0, a}, {1, 0, a}}};
    for (int d = 0; d < 2; ++d) {
      const FeedbackPrimitive& line = lines[2 * k + d];
      ASSERT_EQ(static_cast<GLenum>(GL_LINE_TOKEN), line.kind);
      for (int end = 0; end < 2; ++end) {
        EXPECT_NEAR(0.0, (line.object[end] - along[d][end]).Length(), 1e-5) << k << d << end;
      }
      EXPECT_EQ((std::array<float, 4>{0.8f, 0.8f, 0.8f, 1.0f}), line.colour[0]);
    }
  }
}

TEST_F(ControllerSceneTest, SegmentBoxFacesWindCounterClockwiseFromOutside) {
  ASSERT_TRUE(Window().MakeCurrent());
  LoadOrthographicView(25, 35);  // no face edge-on
  // With culling off, faces turned away from this view still come back, so every side's winding
  // can be checked from outside. Culling is switched back on after the draw.
  glDisable(GL_CULL_FACE);
  const double a = 0.3, h = 1.2;
  const auto polygons = Feedback([&] { DrawSegmentBox(SegmentKind::Branch, a, h); });
  glEnable(GL_CULL_FACE);

  // OpenGL may hand a quad back as triangles: sum the area each side gets.
  const Vec3 sides[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  // The caps are told apart by y (h or 0) and the four walls by the vertex's coordinate along the
  // side's normal being a.
  const auto onSide = [&](const Vec3& v, const Vec3& side) {
    if (side.y > 0) return std::abs(v.y - h) < 1e-5;
    if (side.y < 0) return std::abs(v.y) < 1e-5;
    return std::abs(v.Dot(side) - a) < 1e-5;
  };
  double area[6] = {};
  for (const FeedbackPrimitive& p : polygons) {
    ASSERT_EQ(static_cast<GLenum>(GL_POLYGON_TOKEN), p.kind);
    for (const Vec3& v : p.object) {
      // Every vertex must be a box corner: |x| = |z| = a and y at 0 or h.
      EXPECT_NEAR(a, std::abs(v.x), 1e-5);
      EXPECT_NEAR(a, std::abs(v.z), 1e-5);
      EXPECT_TRUE(std::abs(v.y) < 1e-5 || std::abs(v.y - h) < 1e-5) << v.y;
    }
    int side = -1;
    for (int s = 0; s < 6; ++s) {
      if (std::all_of(p.object.begin(), p.object.end(),
                      [&](const Vec3& v) { return onSide(v, sides[s]); }))
        side = s;
    }
    ASSERT_GE(side, 0) << "a polygon off the box's sides";
    Vec3 turn;  // twice the area, along the normal of a counter-clockwise turn
    // The cross products of a fan from vertex 0 sum to twice the polygon's area along its normal.
    // That normal points toward a viewer who sees the polygon turn counter-clockwise.
    for (std::size_t k = 1; k + 1 < p.object.size(); ++k) {
      turn = turn + (p.object[k] - p.object[0]).Cross(p.object[k + 1] - p.object[0]);
    }
    EXPECT_GT(turn.Dot(sides[side]), 0.0) << "side " << side << " winds clockwise from outside";
    area[side] += turn.Length() / 2;
  }
  for (int s = 0; s < 6; ++s) {
    // With a = 0.3 and h = 1.2, each cap is 2a × 2a = 0.36 and each wall 2a × h = 0.72.
    EXPECT_NEAR(sides[s].y != 0 ? 4 * a * a : 2 * a * h, area[s], 1e-4) << "side " << s;
  }
  // Drawing a box is expected to leave lighting and light 0 switched on.
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
}

TEST_F(ControllerSceneTest, LegendRowsAreFixedOnScreenAndShowTheActiveRule) {
  ASSERT_TRUE(Window().MakeCurrent());
  glDisable(GL_CULL_FACE);
  // The polygons per box are counted rather than assumed, because feedback may split a quad into
  // triangles.
  const int perBox =
      CountKind(Feedback([] { DrawSegmentBox(SegmentKind::Trunk, 0.04, 0.5); }), GL_POLYGON_TOKEN);
  const auto before = Feedback(DrawLegend);
  // Boxes: the first row draws trunk, axis record and the two active
  // handles, the second the trunk and the handles. Lines: bar and arrow.
  EXPECT_EQ(7 * perBox, CountKind(before, GL_POLYGON_TOKEN));
  EXPECT_EQ(8, CountKind(before, GL_LINE_TOKEN));
  EXPECT_EQ(0, CountKind(before, GL_POINT_TOKEN));
  for (const FeedbackPrimitive& p : before) {
    // Window y grows upward, so a value above kHeight / 2 lies in the pane's upper half.
    for (const Vec3& w : p.window) EXPECT_GT(w.y, kHeight / 2.0);  // the upper part
  }

  // Another camera leaves the legend where it was.
  Window().camera.eye = Vec3(1.5, 2.0, 1.0);
  Window().BeginScene();
  const auto moved = Feedback(DrawLegend);
  Window().EndScene();
  Window().MakeCurrent();
  // Same count and order of primitives, and each window vertex within 1e-3 of where it was before
  // the eye moved.
  ASSERT_EQ(before.size(), moved.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    for (std::size_t k = 0; k < before[i].window.size(); ++k) {
      EXPECT_NEAR(0.0, (before[i].window[k] - moved[i].window[k]).Length(), 1e-3);
    }
  }

  // The edit repaints the pane, which leaves no context current.
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(1).active = t.rule.Handle(3).active = true; });
  ASSERT_TRUE(Window().MakeCurrent());
  glDisable(GL_CULL_FACE);
  // With handles 1 and 3 also active, each of the two rows gains two boxes: 7 + 4 = 11.
  EXPECT_EQ(11 * perBox, CountKind(Feedback(DrawLegend), GL_POLYGON_TOKEN));
  glEnable(GL_CULL_FACE);
}

TEST_F(ControllerSceneTest, DrawingLeavesTheModelviewStackAsFound) {
  const struct {
    const char* name;
    std::function<void()> draw;
  } draws[] = {
      {"grid", DrawGroundGrid},
      {"box", [] { DrawSegmentBox(SegmentKind::Trunk, 0.1, 0.5); }},
      {"points", [] { DrawHandlePoints(Model().Handle(0), 1); }},
      {"axes", DrawHandleAxes},
      {"rule scene, handle 0 held", [] { DrawRuleScene(1); }},
      {"rule scene, picking",
       [] {
         Window().pickPass = true;
         DrawRuleScene(1);
         Window().pickPass = false;
       }},
      {"legend", DrawLegend},
      {"controller scene", [] { DrawControllerScene(1); }},
  };
  ASSERT_TRUE(Window().MakeCurrent());
  glMatrixMode(GL_MODELVIEW);
  // The translation makes the starting matrix differ from identity. A draw that reloads identity
  // instead of restoring the matrix fails the exact memcmp, and an unbalanced push or pop changes
  // the stack depth.
  glTranslated(0.1, 0.2, 0.3);
  for (const auto& d : draws) {
    GLdouble before[16], after[16];
    GLint depthBefore = 0, depthAfter = 0;
    glGetDoublev(GL_MODELVIEW_MATRIX, before);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    d.draw();
    glGetDoublev(GL_MODELVIEW_MATRIX, after);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthBefore, depthAfter) << d.name;
    EXPECT_EQ(0, std::memcmp(before, after, sizeof before)) << d.name;
    // Each draw is also expected to leave no pending GL error.
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError()) << d.name;
  }
}

}  // namespace
