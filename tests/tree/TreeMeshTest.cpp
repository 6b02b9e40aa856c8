#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Feedback.h"
#include "support/TreePane.h"
#include "tree/TreeMesh.h"
#include "tree/TreeMeshBuffers.h"
#include "tree/TreeRenderer.h"

// The tree drawn from its mesh against the reference drawing: the same
// picture, the same OpenGL state afterwards, no stale tree after a change and
// no new mesh when only colours change; and the mesh's CPU arrays.

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 700;
// At most this many pixels of a picture may differ (0.2 %).
constexpr int kMostDiffering = kWidth * kHeight / 500;

using Handles = std::array<bool, 4>;

bool SameColour(const RgbaCell& a, const RgbaCell& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

bool Differs(const Picture& a, const Picture& b, int x, int y) {
  return !SameColour(a.At(x, y), b.At(x, y));
}

// Whether the fast picture is the reference's. Computing the frames on the
// CPU rounds differently from OpenGL's single-precision matrix stack, so at
// most 0.2 % of the pixels may differ: by at most 1 in every channel, or by
// an edge moved by a pixel (the pixel takes a colour that one of its 8
// neighbours has in the reference). The 16-bit depth buffer widens the
// second kind: where two surfaces meet within one step of depth, rounding
// can hand a pixel or two to the other surface, whose colour then shows no
// more than 2 pixels away in the reference, or is not there at all when a
// lone pixel changes hands.
//
// In lit pictures the rounding also shows inside faces seen edge-on, less
// than a pixel wide, whose smooth shading changes by many levels across the
// face: single pixels of them come out several levels off (the reference
// does that itself when the eye turns by a millionth of a radian). There only
// the number of differing pixels is held to; that every vertex is lit as in
// the reference is checked on its own, in feedback mode. A lit pixel within
// litLevels of the reference's in every channel does not count as differing.
::testing::AssertionResult SamePicture(const Picture& reference, const Picture& fast, bool lit,
                                       int litLevels = 0) {
  int differing = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!Differs(fast, reference, x, y)) continue;
      if (lit) {
        const RgbaCell& f = fast.At(x, y);
        const RgbaCell& r = reference.At(x, y);
        const bool near = std::abs(f.r - r.r) <= litLevels && std::abs(f.g - r.g) <= litLevels &&
                          std::abs(f.b - r.b) <= litLevels;
        if (!near) ++differing;
        continue;
      }
      ++differing;
      const RgbaCell& f = fast.At(x, y);
      const RgbaCell& r = reference.At(x, y);
      bool explained = std::abs(f.r - r.r) <= 1 && std::abs(f.g - r.g) <= 1 && std::abs(f.b - r.b) <= 1;
      bool alone = true;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx || dy) && nx >= 0 && ny >= 0 && nx < kWidth && ny < kHeight) {
            explained = explained || SameColour(f, reference.At(nx, ny));
            if (std::abs(dx) <= 1 && std::abs(dy) <= 1) {
              alone = alone && !Differs(fast, reference, nx, ny);
            }
          }
        }
      }
      if (!explained && !alone) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << +f.r << " " << +f.g << " " << +f.b
               << ", the reference " << +r.r << " " << +r.g << " " << +r.b;
      }
    }
  }
  if (differing > kMostDiffering) {
    return ::testing::AssertionFailure() << differing << " pixels differ";
  }
  return ::testing::AssertionSuccess();
}

// The stroke that the remote commands grow from (-0.1, -0.1, 0) with n - 1
// steps turning a little further at each; `back` turns the last step
// straight back.
std::vector<Vec3> CurvedStroke(int n, bool back = false) {
  std::vector<Vec3> points = {{-0.1, -0.1, 0.0}};
  double step = 0.35;
  Vec3 direction;
  for (int i = 1; i < n; ++i) {
    direction = back && i == n - 1 ? -1.0 * direction : Vec3(0.08 * (i - 1), 1.0, 0.02 * i);
    points.push_back(points.back() + step * direction.Normalized());
    step *= 0.85;
  }
  return points;
}

// A scene of the tree pane with draw in it, read back.
Picture Scene(CGLWindow& on, const std::function<void()>& draw) {
  on.BeginScene();
  draw();
  EXPECT_TRUE(on.EndScene());
  return ReadBack(on);
}

struct TreeCase;

class TreeMeshTest : public TreePaneFixture {
 protected:
  TreeMeshTest() : TreePaneFixture(kWidth, kHeight) {}

  // Makes c the tree shown: its rule, handles, variation and stroke.
  static void ShowCase(const TreeCase& c);

  // One repaint of the tree pane, drawn from the mesh or the reference way.
  Picture Paint(bool reference) { return PaintOn(TreeWindow(), reference); }
  Picture PaintOn(CGLWindow& on, bool reference) {
    renderer->referenceDrawing = reference;
    return Scene(on, [&] { renderer->Draw(); });
  }

  // How many times the tree's mesh has been generated so far.
  std::size_t Generations() const {
    return renderer->MeshBuffers() ? renderer->MeshBuffers()->Generations() : 0;
  }
};

struct TreeCase {
  const char* name;
  std::vector<Vec3> stroke;
  Handles handles;
  std::function<void(CBranchModel&)> rule;  // changes to the default rule
  TreeVariation variation = {};
};

void TreeMeshTest::ShowCase(const TreeCase& c) {
  EditTree(change::kRule, [&](TreeState& t) { t.rule = CBranchModel(); });
  SetHandles(c.handles);
  if (c.rule) EditTree(change::kRule, [&](TreeState& t) { c.rule(t.rule); });
  EditTree(change::kVariation, [&](TreeState& t) { t.variation = c.variation; });
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = c.stroke; });
}

// For each way of looking at c's tree (polygon and tree rendering, lit and
// flat, from the default eye and with the eye turned), named in the trace:
// calls atDefaultEye with the eye at its default, turns the eye as the way
// says, and calls check with whether the tree is lit.
void ForEachView(const TreeCase& c, const std::function<void()>& atDefaultEye,
                 const std::function<void(bool lighting)>& check) {
  for (bool polygonMode : {true, false}) {
    for (bool lighting : {true, false}) {
      for (double turn : {0.0, 0.8}) {
        SCOPED_TRACE(std::string(c.name) + (polygonMode ? ", polygon" : ", tree") +
                     (lighting ? ", lit" : ", flat") + (turn ? ", eye turned" : ""));
        EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = polygonMode; });
        EditTree(change::kLighting, [&](TreeState& t) { t.lighting = lighting; });
        EditTree(change::kCamera, [](TreeState& t) { t.camera = Camera(); });
        atDefaultEye();
        EditTree(change::kCamera, [&](TreeState& t) { t.camera = t.camera.Turned(turn, 0.2 * turn); });
        check(lighting);
      }
    }
  }
}

const std::vector<TreeCase>& TreeCases() {
  static const std::vector<TreeCase> cases = {
      {"default rule, full stroke", CurvedStroke(10), {true, false, true, false}, nullptr},
      {"all four handles", CurvedStroke(7), {true, true, true, true}, nullptr},
      {"two handles with different ratios",
       CurvedStroke(9),
       {false, true, false, true},
       [](CBranchModel& m) {
         m.Handle(1).lengthRatio = 0.6;
         m.Handle(1).widthRatio = 0.5;
         m.Handle(3).lengthRatio = 1.1;
         m.Handle(3).widthRatio = 0.9;
       }},
      {"twisted axis record",
       CurvedStroke(8),
       {true, false, true, false},
       [](CBranchModel& m) { m.AxisRecord().rotation.SetRotationY(0.7); }},
      {"stroke that turns back", CurvedStroke(8, true), {true, true, false, false}, nullptr},
      {"varied and pruned", CurvedStroke(8), {true, true, true, false}, nullptr, {25.0, 0.4, 0.3, 11}},
      // Only written directly: the stroke operations stop at 10 points.
      {"stroke longer than strokes grow", CurvedStroke(12), {false, true, false, false}, nullptr},
  };
  return cases;
}

// The mesh shows the reference's picture, lit and flat, in polygon and tree
// rendering, from the default eye and after the eye has turned (the mesh was
// made before). It is made once per rendering mode: neither the lighting
// switch nor the eye makes it again. A stroke longer than strokes grow is
// drawn by the reference.
TEST_F(TreeMeshTest, ShowsTheReferencePicture) {
  for (const TreeCase& c : TreeCases()) {
    ShowCase(c);
    const std::size_t generated = Generations();
    ForEachView(
        c, [&] { Paint(false); },
        [&](bool lighting) {
          const Picture reference = Paint(true);
          EXPECT_TRUE(SamePicture(reference, Paint(false), lighting));
        });
    const bool fits = c.stroke.size() <= CTreeRenderer::kMaxStrokePoints;
    EXPECT_EQ(Generations() - generated, fits ? 2u : 0u) << c.name;
  }
}

// A tree large enough to be generated on several threads at once.
TEST_F(TreeMeshTest, ShowsTheReferencePictureOfALargeTree) {
  SetHandles({true, true, true, true});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(8); });
  EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = false; });
  EditTree(change::kLighting, [&](TreeState& t) { t.lighting = false; });
  const Picture reference = Paint(true);
  EXPECT_TRUE(SamePicture(reference, Paint(false), false));
}

// A quad is split into triangles along one diagonal when its segment lies
// within the view volume and along the other when the segment gets clipped,
// which shades it differently: segments wide on the screen and cut by the
// edges of the view shade as in the reference, as the eye moves so that
// segments come to be cut, cease to be, and are cut again. The main axis's
// segments alone, held to the strict rule (nothing there is a sliver); and
// side branches, varied, of which the thinnest are slivers.
TEST_F(TreeMeshTest, SegmentsCutByTheViewEdgesShadeAsTheReference) {
  struct Tree {
    const char* name;
    Handles handles;
    TreeVariation variation;
    bool slivers;
  };
  const Tree trees[] = {{"main axis", {false, false, false, false}, {}, false},
                        {"side branches, varied", {true, true, true, true}, {20.0, 0.3, 0.2, 5}, true}};
  struct View {
    double distance, turn;
  };
  for (const Tree& tree : trees) {
    SetHandles(tree.handles);
    EditTree(change::kVariation, [&](TreeState& t) { t.variation = tree.variation; });
    EditTree(change::kRule, [&](TreeState& t) { t.rule.trunkWidth = 0.2; });
    EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(5); });
    EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = false; });
    for (const View view : {View{0.9, 0.4}, View{4.0, 0.0}, View{0.9, -0.3}, View{0.9, 0.4}}) {
      SCOPED_TRACE(std::string(tree.name) + ", distance " + std::to_string(view.distance) +
                   ", turn " + std::to_string(view.turn));
      EditTree(change::kCamera, [&](TreeState& t) {
        t.camera = Camera();
        t.camera.eye = Vec3(0.0, 0.5, view.distance);
        t.camera.center = Vec3(0.0, 0.5, 0.0);
        t.camera = t.camera.Turned(view.turn, 0.0);
      });
      const Picture reference = Paint(true);
      EXPECT_TRUE(SamePicture(reference, Paint(false), tree.slivers));
    }
  }
}

// Every vertex the mesh's drawing sends is one the reference sends, at the
// same place and lit to the same colour, and the other way round. The
// reference sends each leaf once per active handle; the mesh once.
TEST_F(TreeMeshTest, LightsEveryVertexAsTheReference) {
  struct Lit {
    Vec3 position;
    std::array<float, 4> rgba;
  };
  const auto vertices = [&](bool reference) {
    renderer->referenceDrawing = reference;
    std::vector<Lit> lit;
    for (const FeedbackVertex& v : PolygonVertices(Feedback([&] { renderer->Draw(); }))) {
      lit.push_back({v.position, v.rgba});
    }
    return lit;
  };
  const auto same = [](const Lit& a, const Lit& b) {
    for (int c = 0; c < 4; ++c) {
      if (std::abs(a.rgba[c] - b.rgba[c]) > 1e-4f) return false;
    }
    return std::abs(a.position.x - b.position.x) < 2e-5 &&
           std::abs(a.position.y - b.position.y) < 2e-5 &&
           std::abs(a.position.z - b.position.z) < 2e-5;
  };
  const auto covered = [&](const std::vector<Lit>& these, const std::vector<Lit>& by) {
    for (const Lit& v : these) {
      if (std::none_of(by.begin(), by.end(), [&](const Lit& w) { return same(v, w); })) {
        return ::testing::AssertionFailure() << "vertex at (" << v.position.x << ", "
                                             << v.position.y << ", " << v.position.z << ")";
      }
    }
    return ::testing::AssertionSuccess();
  };
  for (const TreeCase& c : TreeCases()) {
    EditTree(change::kRule, [&](TreeState& t) { t.rule = CBranchModel(); });
    SetHandles(c.handles);
    if (c.rule) EditTree(change::kRule, [&](TreeState& t) { c.rule(t.rule); });
    EditTree(change::kVariation, [&](TreeState& t) { t.variation = c.variation; });
    // Small trees: every vertex is looked for among all the others.
    EditTree(change::kStroke, [&](TreeState& t) { t.stroke.assign(c.stroke.begin(), c.stroke.begin() + 4); });
    for (bool polygonMode : {true, false}) {
      for (bool lighting : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (polygonMode ? ", polygon" : ", tree") +
                     (lighting ? ", lit" : ", flat"));
        EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = polygonMode; });
        EditTree(change::kLighting, [&](TreeState& t) { t.lighting = lighting; });
        const std::vector<Lit> reference = vertices(true);
        const std::vector<Lit> fast = vertices(false);
        ASSERT_FALSE(fast.empty());
        EXPECT_TRUE(covered(fast, reference));
        EXPECT_TRUE(covered(reference, fast));
      }
    }
  }
}

// Everything of the OpenGL state that drawing the tree touches or could touch.
struct GLState {
  std::vector<GLboolean> enabled;
  std::vector<GLint> integers;
  std::vector<GLfloat> floats;
  std::vector<GLdouble> matrices;
  std::vector<void*> pointers;
  GLenum error = GL_NO_ERROR;

  static GLState Read() {
    GLState s;
    for (GLenum cap : {GL_LIGHTING, GL_LIGHT0, GL_LIGHT1, GL_LIGHT2, GL_CULL_FACE, GL_NORMALIZE,
                       GL_DEPTH_TEST, GL_BLEND, GL_COLOR_MATERIAL, GL_VERTEX_ARRAY, GL_NORMAL_ARRAY,
                       GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_2D, GL_ALPHA_TEST}) {
      s.enabled.push_back(glIsEnabled(cap));
    }
    for (GLenum name :
         {GL_SHADE_MODEL, GL_MATRIX_MODE, GL_MODELVIEW_STACK_DEPTH, GL_PROJECTION_STACK_DEPTH,
          GL_ATTRIB_STACK_DEPTH, GL_CLIENT_ATTRIB_STACK_DEPTH, GL_DEPTH_FUNC, GL_VERTEX_ARRAY_SIZE,
          GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE, GL_NORMAL_ARRAY_STRIDE,
          GL_ARRAY_BUFFER_BINDING, GL_ELEMENT_ARRAY_BUFFER_BINDING, GL_CURRENT_PROGRAM,
          GL_TEXTURE_BINDING_2D, GL_ACTIVE_TEXTURE, GL_ALPHA_TEST_FUNC, GL_TEXTURE_COORD_ARRAY_STRIDE}) {
      GLint value = 0;
      glGetIntegerv(name, &value);
      s.integers.push_back(value);
    }
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint a = 0; a < attributes; ++a) {
      GLint value = 0;
      glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
      s.integers.push_back(value);
      glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &value);
      s.integers.push_back(value);
    }
    const auto floats = [&](GLenum name, int n) {
      GLfloat value[4] = {};
      glGetFloatv(name, value);
      s.floats.insert(s.floats.end(), value, value + n);
    };
    floats(GL_LINE_WIDTH, 1);
    floats(GL_ALPHA_TEST_REF, 1);
    floats(GL_CURRENT_COLOR, 4);
    floats(GL_CURRENT_NORMAL, 3);
    for (GLenum face : {GL_FRONT, GL_BACK}) {
      for (GLenum name : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS}) {
        GLfloat value[4] = {};
        glGetMaterialfv(face, name, value);
        s.floats.insert(s.floats.end(), value, value + 4);
      }
    }
    for (GLenum light : {GL_LIGHT0, GL_LIGHT1}) {
      GLfloat value[4] = {};
      glGetLightfv(light, GL_POSITION, value);
      s.floats.insert(s.floats.end(), value, value + 4);
    }
    for (GLenum name : {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX}) {
      GLdouble value[16];
      glGetDoublev(name, value);
      s.matrices.insert(s.matrices.end(), value, value + 16);
    }
    GLint textureMode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &textureMode);
    s.integers.push_back(textureMode);
    for (GLenum name : {GL_VERTEX_ARRAY_POINTER, GL_NORMAL_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_POINTER}) {
      void* value = nullptr;
      glGetPointerv(name, &value);
      s.pointers.push_back(value);
    }
    for (GLuint a : {6u, 7u}) {
      void* value = nullptr;
      glGetVertexAttribPointerv(a, GL_VERTEX_ATTRIB_ARRAY_POINTER, &value);
      s.pointers.push_back(value);
    }
    s.error = glGetError();
    return s;
  }
};

// Draw leaves the state as the reference leaves it, whatever the state
// before, from the tree pane's boxes and in the Smooth view.
TEST_F(TreeMeshTest, LeavesTheStateTheReferenceLeaves) {
  struct StateCase {
    const char* name;
    int points;
    Handles handles;
    bool stroking;
    bool enabled;
    bool lookingAway = false;  // the tree wholly out of view
  };
  const StateCase cases[] = {
      {"no stroke", 0, {true, false, true, false}, false, true},
      {"one point while stroking", 1, {true, false, true, false}, true, true},
      {"one segment", 2, {true, false, true, false}, false, true},
      {"no handles", 4, {false, false, false, false}, false, true},
      {"default rule while stroking", 6, {true, false, true, false}, true, true},
      {"last handle inactive", 5, {true, true, true, false}, false, true},
      {"turned off", 6, {true, false, true, false}, true, false},
      {"out of view", 6, {true, true, true, true}, false, true, true},
  };
  // A state unlike the one Draw leaves, with a client array and a buffer of
  // the caller's.
  const std::vector<float> callerArray(12, 0.5f);
  ASSERT_TRUE(TreeWindow().MakeCurrent());
  GLuint callerBuffer = 0;
  glGenBuffers(1, &callerBuffer);
  const auto scramble = [&] {
    glBindBuffer(GL_ARRAY_BUFFER, 0);  // the client arrays first
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glShadeModel(GL_FLAT);
    glLineWidth(5.0f);
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    glNormal3f(0.3f, 0.4f, 0.5f);
    const GLfloat material[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, callerArray.data());
    glDisableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 12, callerArray.data());
    glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, 0, callerArray.data());
    glEnableVertexAttribArray(7);
    glBindBuffer(GL_ARRAY_BUFFER, callerBuffer);
    glMatrixMode(GL_MODELVIEW);
  };
  for (const StateCase& c : cases) {
    for (bool polygonMode : {true, false}) {
      for (bool lighting : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (polygonMode ? ", polygon" : ", tree") +
                     (lighting ? ", lit" : ", flat"));
        EditTree(change::kStroke, [&](TreeState& t) {
          t.stroke = CurvedStroke(c.points);
          t.stroke.resize(c.points);
        });
        EditTree(change::kStrokeGuide, [&](TreeState&, StrokeProgress& p) { p.drawing = (c.stroking ? 1.0 : 0.0) != 0.0; });
        EditTree(change::kStrokeGuide, [&](TreeState&, StrokeProgress& p) { p.target = Vec3(0.3, 1.2, 0.0); });
        EditTree(change::kVisible, [&](TreeState& t) { t.visible = c.enabled; });
        EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = polygonMode; });
        EditTree(change::kLighting, [&](TreeState& t) { t.lighting = lighting; });
        SetHandles(c.handles);
        EditTree(change::kCamera, [&](TreeState& t) {
          t.camera = Camera();
          if (c.lookingAway) t.camera.center = Vec3(0.0, 0.8, 5.0);
        });
        // The reference, the boxes' mesh, the Smooth view.
        GLState after[3];
        for (int way = 0; way < 3; ++way) {
          EditTree(change::kGeometry, [&](TreeState& t) { t.smooth = way == 2; });
          TreeWindow().BeginScene();
          scramble();
          renderer->referenceDrawing = way == 0;
          renderer->Draw();
          after[way] = GLState::Read();
          EXPECT_TRUE(TreeWindow().EndScene());
        }
        EXPECT_EQ(after[0].error, static_cast<GLenum>(GL_NO_ERROR));
        for (int way = 1; way < 3; ++way) {
          SCOPED_TRACE(way == 1 ? "boxes" : "smooth");
          EXPECT_EQ(after[way].error, static_cast<GLenum>(GL_NO_ERROR));
          EXPECT_EQ(after[way].enabled, after[0].enabled);
          EXPECT_EQ(after[way].integers, after[0].integers);
          EXPECT_EQ(after[way].floats, after[0].floats);
          EXPECT_EQ(after[way].matrices, after[0].matrices);
          EXPECT_EQ(after[way].pointers, after[0].pointers);
        }
      }
    }
  }
}

struct ChangeCase {
  const char* name;
  bool polygonMode;
  bool lighting;
  bool remakesMesh;  // false: only the colours change
  std::function<void()> change;
};

// An edit of what changes says, by change.
std::function<void()> Edit(Changes changes, std::function<void(TreeState&)> change) {
  return [=] { EditTree(changes, change); };
}

// Every change of what the tree is generated from shows in the very next
// frame, as the reference draws it. The lighting switch and the colours
// change only the colours: the mesh is not made again.
TEST_F(TreeMeshTest, EveryChangeShowsInTheNextFrame) {
  using Colour = TreeColours::Rgba TreeColours::*;
  const auto setColour = [](Colour colour) {
    return Edit(change::kColours, [colour](TreeState& t) { t.colours.*colour = {1.0f, 0.0f, 0.0f, 1.0f}; });
  };
  const ChangeCase cases[] = {
      {"a handle's length ratio", true, false, true,
       Edit(change::kRule, [](TreeState& t) { t.rule.Handle(0).lengthRatio = 0.6; })},
      {"a handle's width ratio", false, false, true,
       Edit(change::kRule, [](TreeState& t) { t.rule.Handle(2).widthRatio = 0.4; })},
      {"the axis record's length ratio", false, true, true,
       Edit(change::kRule, [](TreeState& t) { t.rule.AxisRecord().lengthRatio = 0.7; })},
      {"the axis record's width ratio", true, false, true,
       Edit(change::kRule, [](TreeState& t) { t.rule.AxisRecord().widthRatio = 0.95; })},
      {"an active flag", true, true, true, Edit(change::kRule, [](TreeState& t) { t.rule.Handle(1).active = true; })},
      {"a handle's rotation", false, false, true,
       Edit(change::kRule, [](TreeState& t) { t.rule.Handle(0).rotation.SetRotationZ(0.9); })},
      {"the axis record's rotation", true, false, true,
       Edit(change::kRule, [](TreeState& t) { t.rule.AxisRecord().rotation.SetRotationY(0.5); })},
      {"the trunk width", true, false, true, Edit(change::kRule, [](TreeState& t) { t.rule.trunkWidth = 0.08; })},
      {"the trunk length", false, false, true, Edit(change::kRule, [](TreeState& t) { t.rule.trunkLength = 0.4; })},
      {"the tree scale", true, false, true, Edit(change::kRule, [](TreeState& t) { t.treeScale = 0.6; })},
      {"the flat bark colour", false, false, false, setColour(&TreeColours::barkAmbient)},
      {"the lit bark colour", false, true, false, setColour(&TreeColours::barkDiffuse)},
      {"the flat leaf colour", false, false, false, setColour(&TreeColours::leafDiffuse)},
      {"the lit leaf colour", false, true, false, setColour(&TreeColours::leafAmbient)},
      {"the flat trunk colour", true, false, false, setColour(&TreeColours::trunkAmbient)},
      {"the lit trunk colour", true, true, false, setColour(&TreeColours::trunkDiffuse)},
      {"the flat branch colour", true, false, false, setColour(&TreeColours::branchAmbient)},
      {"the lit branch colour", true, true, false, setColour(&TreeColours::branchDiffuse)},
      {"the flat tip colour", true, false, false, setColour(&TreeColours::tipAmbient)},
      {"the lit tip colour", true, true, false, setColour(&TreeColours::tipDiffuse)},
      {"polygon to tree rendering", true, true, true,
       Edit(change::kRenderMode, [](TreeState& t) { t.polygonMode = false; })},
      {"tree to polygon rendering", false, false, true,
       Edit(change::kRenderMode, [](TreeState& t) { t.polygonMode = true; })},
      {"lighting on", true, false, false, Edit(change::kLighting, [](TreeState& t) { t.lighting = true; })},
      {"lighting off", false, true, false, Edit(change::kLighting, [](TreeState& t) { t.lighting = false; })},
      {"turned off", true, false, false, Edit(change::kVisible, [](TreeState& t) { t.visible = false; })},
      {"a new stroke point", false, false, true, [] { GrowStroke({0.3, 1.0, 0.0}); }},
      {"a stroke point moved", true, false, true,
       Edit(change::kStroke, [](TreeState& t) { t.stroke[3].x += 0.2; })},
      {"a new stroke", false, false, true,
       [] {
         BeginStroke({0.2, -0.1, 0.0});
         for (int i = 0; i < 5; ++i) GrowStroke({-0.1 * i, 1.0, 0.0});
       }},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessWideTreeRenderer::Delete();
    document.emplace();
    renderer = GetTreeRenderer();
    BeginStroke({-0.1, -0.1, 0.0});
    for (int i = 0; i < 7; ++i) GrowStroke({0.05 * i, 1.0, 0.0});
    EndStroke();
    EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = c.polygonMode; });
    EditTree(change::kLighting, [&](TreeState& t) { t.lighting = c.lighting; });
    const Picture before = Paint(false);
    const std::size_t generated = Generations();

    c.change();
    const Picture fast = Paint(false);
    const Picture reference = Paint(true);
    EXPECT_NE(fast.cells, before.cells) << "the change does not show";
    EXPECT_TRUE(SamePicture(reference, fast, Tree().lighting));
    EXPECT_EQ(Generations() - generated, c.remakesMesh ? 1u : 0u);
  }
}

// The mesh's colours are computed once for every eye. That holds because of
// the OpenGL state the tree pane draws in, read back here from OpenGL after
// repaints from several eyes: the modelview matrix is a rigid motion, the
// lights sit where it puts their world positions, nothing rescales normals,
// back faces take the front colour, and only lights 0 and 1, without spot or
// attenuation, light the tree, whose materials have no specular colour. The
// reference's own lit colour of every vertex, under two eyes, shows it too.
TEST_F(TreeMeshTest, LightingDoesNotDependOnTheEye) {
  SetHandles({true, true, false, false});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(4); });
  renderer->referenceDrawing = true;
  for (const double turn : {0.0, 0.8, -2.1}) {
    SCOPED_TRACE("eye turned by " + std::to_string(turn));
    EditTree(change::kCamera, [&](TreeState& t) { t.camera = Camera().Turned(turn, 0.3 * turn); });
    TreeWindow().BeginScene();
    renderer->Draw();
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const Vec3 x(m[0], m[1], m[2]), y(m[4], m[5], m[6]), z(m[8], m[9], m[10]);
    for (const Vec3& column : {x, y, z}) EXPECT_NEAR(column.Length(), 1.0, 1e-6);
    EXPECT_NEAR(x.Dot(y), 0.0, 1e-6);
    EXPECT_NEAR(y.Dot(z), 0.0, 1e-6);
    EXPECT_NEAR(z.Dot(x), 0.0, 1e-6);
    EXPECT_NEAR(x.Cross(y).Dot(z), 1.0, 1e-6);
    EXPECT_EQ(m[3], 0.0);
    EXPECT_EQ(m[7], 0.0);
    EXPECT_EQ(m[11], 0.0);
    EXPECT_EQ(m[15], 1.0);
    for (int l = 0; l < 2; ++l) {
      const GLenum light = GL_LIGHT0 + l;
      const float* world = CTreeRenderer::lightPositions[l];
      GLfloat position[4], cutoff = 0.0f, constant = 0.0f, linear = 1.0f, quadratic = 1.0f;
      glGetLightfv(light, GL_POSITION, position);
      for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(position[r], m[r] * world[0] + m[4 + r] * world[1] + m[8 + r] * world[2] + m[12 + r],
                    1e-5);
      }
      EXPECT_EQ(position[3], 1.0f);
      glGetLightfv(light, GL_SPOT_CUTOFF, &cutoff);
      glGetLightfv(light, GL_CONSTANT_ATTENUATION, &constant);
      glGetLightfv(light, GL_LINEAR_ATTENUATION, &linear);
      glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &quadratic);
      EXPECT_TRUE(glIsEnabled(light));
      EXPECT_EQ(cutoff, 180.0f);
      EXPECT_EQ(constant, 1.0f);
      EXPECT_EQ(linear, 0.0f);
      EXPECT_EQ(quadratic, 0.0f);
    }
    GLint lights = 0, twoSided = 1;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    for (GLint l = 2; l < lights; ++l) EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + l)) << "light " << l;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSided);
    EXPECT_EQ(twoSided, 0);
    for (GLenum cap : {GL_NORMALIZE, GL_RESCALE_NORMAL, GL_COLOR_MATERIAL}) {
      EXPECT_FALSE(glIsEnabled(cap)) << cap;
    }
    EXPECT_TRUE(TreeWindow().EndScene());
  }
  for (int pair = 0; pair < kColourPairCount; ++pair) {
    const float* specular = CTreeRenderer::MaterialOf(static_cast<ColourPair>(pair), Tree().colours).specular;
    EXPECT_TRUE(specular[0] == 0.0f && specular[1] == 0.0f && specular[2] == 0.0f) << pair;
  }

  Matrix4 turnY, turnX;
  turnY.SetRotationY(0.9);
  turnX.SetRotationX(0.4);
  const Matrix4 eye = turnX.Multiply(turnY);
  ASSERT_TRUE(TreeWindow().MakeCurrent());
  for (bool polygonMode : {true, false}) {
    EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = polygonMode; });
    const auto plain = PolygonVertices(Feedback([&] { renderer->Draw(); }));
    const auto turned = PolygonVertices(Feedback([&] { renderer->Draw(); }, eye));
    ASSERT_EQ(plain.size(), turned.size());
    ASSERT_FALSE(plain.empty());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      ASSERT_NEAR((plain[i].position - turned[i].position).Length(), 0.0, 2e-5) << "vertex " << i;
      for (int c = 0; c < 4; ++c) {
        ASSERT_NEAR(plain[i].rgba[c], turned[i].rgba[c], 1e-5) << "vertex " << i;
      }
    }
  }
}

// The mesh lives in the context it was made in. Drawn in another context it
// is made there, and each context shows the tree as it is now, also after the
// other one made it again or went away.
TEST_F(TreeMeshTest, EachContextShowsTheTreeAsItIsNow) {
  SetHandles({true, false, true, false});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(6); });
  EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = false; });
  EditTree(change::kLighting, [&](TreeState& t) { t.lighting = false; });
  const auto showsTheTree = [&](CGLWindow& on) {
    const Picture reference = PaintOn(on, true);
    return SamePicture(reference, PaintOn(on, false), false);
  };
  HeadlessSurface otherSurface{kWidth, kHeight};
  CGLWindow other;
  ASSERT_TRUE(CreateOnSurface(other, otherSurface));
  EXPECT_TRUE(showsTheTree(TreeWindow()));
  EXPECT_TRUE(showsTheTree(other));
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(0).lengthRatio = 0.6; });
  EXPECT_TRUE(showsTheTree(other));
  EXPECT_TRUE(showsTheTree(TreeWindow()));
  other.Destroy();

  HeadlessSurface lastSurface{kWidth, kHeight};
  CGLWindow last;
  ASSERT_TRUE(CreateOnSurface(last, lastSurface));
  EXPECT_TRUE(showsTheTree(last));
  last.Destroy();
}

// A renderer that goes while its context is not current (the program's
// exit, a test, a fuzz input) leaves its OpenGL objects to the next one drawn
// in that context: however many come and go, the context holds the objects
// of one mesh, a program and two buffers.
TEST_F(TreeMeshTest, RenderersThatComeAndGoLeaveOneMeshInTheirContext) {
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(pane.surface.ReleaseCurrent());  // as a repaint leaves it
    ProcessWideTreeRenderer::Delete();
    renderer = GetTreeRenderer();
    EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(5 + i % 2); });
    const Picture reference = Paint(true);
    EXPECT_TRUE(SamePicture(reference, Paint(false), true));
  }
  ASSERT_TRUE(TreeWindow().MakeCurrent());
  int programs = 0, buffers = 0;
  for (GLuint name = 1; name < 100; ++name) {
    programs += glIsProgram(name) ? 1 : 0;
    buffers += glIsBuffer(name) ? 1 : 0;
  }
  EXPECT_EQ(programs, 1);
  EXPECT_EQ(buffers, 2);
}

// The mesh in CPU arrays, as a file writer gets it, drawn triangle after
// triangle with its normals, in the colours of its triangles' pairs, shows
// the reference's tree: the same triangles in the same order, with the same
// normals and pairs.
TEST_F(TreeMeshTest, ArraysHoldTheReferenceTriangles) {
  const auto lights = [] {
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glLightfv(GL_LIGHT0, GL_POSITION, CTreeRenderer::lightPositions[0]);
    glLightfv(GL_LIGHT1, GL_POSITION, CTreeRenderer::lightPositions[1]);
  };
  SetHandles({true, true, false, true});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(6); });
  for (bool polygonMode : {true, false}) {
    for (bool lighting : {true, false}) {
      SCOPED_TRACE(std::string(polygonMode ? "polygon" : "tree") + (lighting ? ", lit" : ", flat"));
      EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = polygonMode; });
      EditTree(change::kLighting, [&](TreeState& t) { t.lighting = lighting; });
      TreeMeshArrays arrays;
      ASSERT_TRUE(GenerateTreeMeshArrays(DescribeTree(Tree()), arrays));
      ASSERT_EQ(arrays.positions.size(), arrays.normals.size());
      ASSERT_EQ(arrays.indices.size(), 3 * arrays.trianglePairs.size());
      const Picture reference = Scene(TreeWindow(), [&] {
        lights();
        renderer->DrawTree();
      });
      const Picture fromArrays = Scene(TreeWindow(), [&] {
        lights();
        glDisable(GL_CULL_FACE);
        glShadeModel(lighting ? GL_SMOOTH : GL_FLAT);
        if (lighting) {
          glEnable(GL_LIGHTING);
        } else {
          glDisable(GL_LIGHTING);
        }
        glBegin(GL_TRIANGLES);
        for (std::size_t t = 0; t < arrays.trianglePairs.size(); ++t) {
          const auto material = CTreeRenderer::MaterialOf(arrays.trianglePairs[t], Tree().colours);
          if (lighting) {
            glMaterialfv(GL_FRONT, GL_DIFFUSE, material.diffuse);
            glMaterialfv(GL_FRONT, GL_AMBIENT, material.ambient);
            glMaterialfv(GL_FRONT, GL_SPECULAR, material.specular);
            glMaterialf(GL_FRONT, GL_SHININESS, material.shininess);
          } else {
            glColor4fv(material.flatColor);
          }
          for (int k = 0; k < 3; ++k) {
            const std::uint32_t i = arrays.indices[3 * t + k];
            ASSERT_LT(3 * i, arrays.positions.size());
            glNormal3fv(&arrays.normals[3 * i]);
            glVertex3fv(&arrays.positions[3 * i]);
          }
        }
        glEnd();
      });
      EXPECT_TRUE(SamePicture(reference, fromArrays, lighting));
    }
  }

  // A stroke of one point has no triangles; one longer than strokes grow is
  // not laid out.
  TreeMeshArrays arrays;
  EditTree(change::kStroke, [](TreeState& t) { t.stroke.resize(1); });
  EXPECT_TRUE(GenerateTreeMeshArrays(DescribeTree(Tree()), arrays));
  EXPECT_TRUE(arrays.positions.empty() && arrays.indices.empty());
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(12); });
  EXPECT_FALSE(GenerateTreeMeshArrays(DescribeTree(Tree()), arrays));
  EXPECT_TRUE(arrays.positions.empty() && arrays.indices.empty());
}

// A large tree, generated on several threads, tells its progress as it
// goes: never backwards, up to the whole; and the arrays are the same as
// without it.
TEST_F(TreeMeshTest, ArraysTellTheirProgressAsTheyAreMade) {
  SetHandles({true, true, true, true});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(8); });
  EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = false; });
  std::vector<double> told;
  TreeMeshArrays arrays;
  ASSERT_TRUE(GenerateTreeMeshArrays(DescribeTree(Tree()), arrays,
                                     {.progress = [&](double done) { told.push_back(done); }}));
  ASSERT_GE(told.size(), 3u);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_GT(told.front(), 0.0);
  EXPECT_EQ(told.back(), 1.0);
  TreeMeshArrays quiet;
  ASSERT_TRUE(GenerateTreeMeshArrays(DescribeTree(Tree()), quiet));
  EXPECT_EQ(quiet.indices, arrays.indices);
  EXPECT_EQ(quiet.positions, arrays.positions);
}

// A surface like the panes' but with a depth buffer of 24 bits, which tells
// apart the surfaces that the panes' 16 bits take for one.
class DeepSurface : public HeadlessSurface {
 public:
  using HeadlessSurface::HeadlessSurface;
  bool SetPixelFormat(const PixelFormat& format) override {
    PixelFormat deep = format;
    deep.depthBits = 24;
    return HeadlessSurface::SetPixelFormat(deep);
  }
};

// While the tree moves, a tree with variation off is drawn as copies of its
// shapes, placed and lit on the GPU: the reference's picture as the mesh
// shows it (the same tolerance, but that the GPU's single precision lights
// vertices a level or two apart from the CPU's), lit and flat, in polygon and
// tree rendering, from the default eye and after the eye has turned (the
// copies were made before). The still picture's mesh is neither used nor
// made.
//
// That holds where the depth buffer tells the tree's surfaces apart. The
// panes' 16 bits do not, for surfaces within a step of each other (at the
// near plane of 0.01, a step is a centimetre where the tree stands, as wide
// as a branch), and there the surface drawn first keeps the pixel: the
// mesh is drawn in the reference's order, the copies shape by shape. In the
// tree pane the copies' picture differs from the reference's in at most 1 %
// of its pixels, where branches come that near.
TEST_F(TreeMeshTest, CopiesShowTheReferencePicture) {
  renderer->copiesFrom = 0;  // every tree, not only the large ones
  DeepSurface deepSurface{kWidth, kHeight};
  CGLWindow deep;
  ASSERT_TRUE(CreateOnSurface(deep, deepSurface));
  deep.followsDocument = true;
  ASSERT_TRUE(deep.MakeCurrent());
  GLint depthBits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  ASSERT_GE(depthBits, 24);
  ASSERT_TRUE(CTreeMeshBuffers::DrawsCopies());
  const auto moving = [&](CGLWindow& on) {
    renderer->referenceDrawing = false;
    return Scene(on, [&] { renderer->Draw(true); });
  };
  for (const TreeCase& c : TreeCases()) {
    if (!c.variation.Off()) continue;
    ShowCase(c);
    const bool fits = c.stroke.size() <= CTreeRenderer::kMaxStrokePoints;
    ForEachView(
        c, [&] { moving(deep); },
        [&](bool lighting) {
          const Picture reference = PaintOn(deep, true);
          EXPECT_TRUE(SamePicture(reference, moving(deep), lighting, 2));
          const CTreeMeshBuffers* drawn = renderer->MotionBuffers();
          ASSERT_NE(drawn, nullptr);
          if (fits) {
            EXPECT_EQ(drawn->Form(), MeshForm::kCopies);
            EXPECT_EQ(drawn->Revision(), TheDocument().ShapeRevision()) << "the copies are the tree's";
          }

          const Picture inPane = moving(TreeWindow());
          const Picture referenceInPane = Paint(true);
          int differing = 0;
          for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) differing += Differs(inPane, referenceInPane, x, y) ? 1 : 0;
          }
          EXPECT_LE(differing, kWidth * kHeight / 100);
        });
    EXPECT_EQ(Generations(), 0u) << c.name;
  }
  deep.Destroy();
}

// A large tree is thousands of copies of a few shapes: the four-handle tree
// of 9 points has 5 468 side branches of depth 4 (its copies' depth) or
// less, copies of 32 shapes while every handle has the same ratios; one
// handle's length apart from the others' makes more shapes, as fewer
// branches then have the same lengths.
TEST_F(TreeMeshTest, ManyCopiesOfFewShapes) {
  SetHandles({true, true, true, true});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(9); });
  for (const double length : {0.8, 0.75}) {
    SCOPED_TRACE("handle 0's length " + std::to_string(length));
    EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(0).lengthRatio = length; });
    const CTreeMesh mesh(DescribeTree(Tree()));
    TreeCopies copies;
    ASSERT_TRUE(mesh.GenerateCopies(copies));
    EXPECT_EQ(copies.copyDepth, 4);
    ASSERT_FALSE(copies.shapes.empty());
    EXPECT_EQ(copies.shapes[0].copyCount, 1u) << "shape 0 stands where it is";
    std::size_t copied = 0;
    for (std::size_t s = 1; s < copies.shapes.size(); ++s) copied += copies.shapes[s].copyCount;
    EXPECT_EQ(copied, 5468u);
    EXPECT_EQ(copies.copies.size(), copied + 1);
    if (length == 0.8) {
      EXPECT_EQ(copies.shapes.size(), 1u + 32u);
    }
    EXPECT_LT(copies.shapes.size(), 200u);
    EXPECT_LT(copies.vertices.size(), mesh.VertexCount() / 10);
  }
  // Variation makes every branch a shape of its own.
  EditTree(change::kVariation, [&](TreeState& t) { t.variation = {10.0, 0.1, 0.0, 3}; });
  TreeCopies copies;
  EXPECT_FALSE(CTreeMesh(DescribeTree(Tree())).GenerateCopies(copies));
}

// Whether every pixel that lighter covers is one that whole covers, or one
// of their neighbours (rounding moves edges by a pixel); and how many it
// covers, which whole does not.
struct Covering {
  int inside = 0;
  int outside = 0;
};
Covering CoverWithin(const Picture& lighter, const Picture& whole) {
  const auto covered = [](const Picture& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return false;
    const RgbaCell& c = p.At(x, y);
    return c.r || c.g || c.b;
  };
  Covering covering;
  for (int y = 0; y < lighter.height; ++y) {
    for (int x = 0; x < lighter.width; ++x) {
      if (!covered(lighter, x, y)) continue;
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) near = near || covered(whole, x + dx, y + dy);
      }
      ++(near ? covering.inside : covering.outside);
    }
  }
  return covering;
}

// Frames slow enough for the whole tree to miss the frame's time make the
// moving tree a lighter level of itself: its finest side branches left out,
// what is left where it was; copies for a tree without variation, its
// level's whole mesh for a varied one. The still picture's mesh stays as it
// was.
TEST_F(TreeMeshTest, AMovingTreeIsALighterLevelOfTheSameTree) {
  SetHandles({true, true, true, true});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(8); });
  EditTree(change::kLighting, [&](TreeState& t) { t.lighting = false; });
  struct Case {
    const char* name;
    TreeVariation variation;
    MeshForm form;
  } const cases[] = {{"plain", {}, MeshForm::kCopies}, {"varied", {15.0, 0.25, 0.0, 4}, MeshForm::kWhole}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditTree(change::kVariation, [&](TreeState& t) { t.variation = c.variation; });
    const Picture whole = Paint(false);
    const std::size_t generated = Generations();
    // As if the whole tree had taken seconds: the level is the first of
    // fewer than 65 536 triangles, one level down for this tree.
    CTreeMotion::DrawnFrame slow;
    slow.triangles = renderer->MeshBuffers()->Mesh()->TriangleCount();
    for (int frame = 0; frame < 3; ++frame) renderer->motion.Shown(slow, std::chrono::seconds(10));
    const Picture lighter = Scene(TreeWindow(), [&] { renderer->Draw(true); });
    const CTreeMeshBuffers& drawn = *renderer->MotionBuffers();
    EXPECT_EQ(drawn.Form(), c.form);
    EXPECT_EQ(drawn.Mesh()->Description().droppedLevels, 1);
    EXPECT_LT(drawn.Mesh()->TriangleCount(), CTreeMotion::kFewTriangles);
    EXPECT_EQ(Generations(), generated);
    const Covering covering = CoverWithin(lighter, whole);
    EXPECT_EQ(covering.outside, 0);
    EXPECT_GT(covering.inside, 1000);
    EXPECT_LT(covering.inside, CoverWithin(whole, whole).inside) << "nothing was left out";
    EXPECT_EQ(Paint(false).cells, whole.cells) << "the still picture";
  }
}

// The paint of the tree pane follows the tree's motion: a change makes the
// next frames those of the moving tree, and 0.3 s without a change brings
// the still picture back, bit for bit the picture of a pane that never saw
// the tree move. A picture read back is the still one whatever the motion.
TEST_F(TreeMeshTest, WhenTheTreeStopsMovingThePaneShowsTheStillPictureAgain) {
  CTreeMotion::Clock::time_point now{};
  const auto follow = [&] {
    renderer->motion.following = true;
    renderer->motion.clock = [&] { return now; };
  };
  const auto paint = [&] {
    EXPECT_TRUE(PaintTreePane());
    return pane.Shown();
  };
  follow();
  SetHandles({true, true, true, true});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(8); });
  EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = false; });
  const Picture before = paint();
  EXPECT_FALSE(renderer->motion.StillPictureDue()) << "the first picture is the still one";
  // The picture of a pane that never saw the tree move.
  const auto unmoved = [&] {
    ProcessWideTreeRenderer::Delete();
    renderer = GetTreeRenderer();
    const Picture picture = paint();
    follow();
    return picture;
  };

  EditTree(change::kRule, [](TreeState& t) { t.rule.Handle(2).lengthRatio = 0.7; });
  EXPECT_NE(paint().cells, before.cells) << "the change does not show";
  EXPECT_EQ(renderer->MotionBuffers()->Form(), MeshForm::kCopies);
  const std::optional<CTreeMotion::Clock::time_point> due = renderer->motion.StillPictureDue();
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(*due, now + CTreeMotion::kStillAfter);
  now += CTreeMotion::kStillAfter / 2;
  paint();
  EXPECT_EQ(renderer->motion.StillPictureDue(), due) << "moving still";
  now = *due;
  const Picture still = paint();
  EXPECT_FALSE(renderer->motion.StillPictureDue());
  EXPECT_EQ(still.cells, unmoved().cells);

  EditTree(change::kRule, [](TreeState& t) { t.rule.Handle(2).lengthRatio = 0.9; });
  paint();
  ASSERT_TRUE(renderer->motion.StillPictureDue().has_value());
  ASSERT_TRUE(PaintTreePane([] {}));  // as a picture is saved
  const Picture readBack = pane.Shown();
  EXPECT_EQ(readBack.cells, unmoved().cells);
}

// The Smooth view draws the round tree from buffers of its own: a picture
// of its own, in polygon rendering the plain colours of the trunk, the
// branches and the tips (no picture on them), in tree rendering the bark's
// and the leaf's pictures multiplying the colours. Switched off, the pane
// shows the boxes' picture as it was, from the boxes' mesh as it was.
TEST_F(TreeMeshTest, TheSmoothViewShowsTheRoundTreeAndLeavesTheBoxesAsTheyWere) {
  SetHandles({true, false, true, false});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(7); });
  const auto colourOf = [](const RgbaCell& c) { return (c.r << 16) | (c.g << 8) | c.b; };
  const auto byte = [](float value) { return static_cast<int>(std::lround(value * 255.0)); };
  const auto flatColour = [&](const TreeColours::Rgba& rgba) {
    return (byte(rgba[0]) << 16) | (byte(rgba[1]) << 8) | byte(rgba[2]);
  };
  for (bool polygonMode : {true, false}) {
    for (bool lighting : {true, false}) {
      SCOPED_TRACE(std::string(polygonMode ? "polygon" : "tree") + (lighting ? ", lit" : ", flat"));
      EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = polygonMode; });
      EditTree(change::kLighting, [&](TreeState& t) { t.lighting = lighting; });
      EditTree(change::kGeometry, [](TreeState& t) { t.smooth = false; });
      const Picture boxes = Paint(false);
      const std::size_t generations = Generations();
      EditTree(change::kGeometry, [](TreeState& t) { t.smooth = true; });
      const Picture smooth = Paint(false);
      ASSERT_NE(renderer->RoundBuffers(), nullptr);
      EXPECT_EQ(renderer->RoundBuffers()->Form(), MeshForm::kRound);
      EXPECT_GT(renderer->RoundBuffers()->TriangleCount(), 0u);
      EXPECT_NE(smooth.cells, boxes.cells);
      std::set<int> colours;
      for (const RgbaCell& cell : smooth.cells) colours.insert(colourOf(cell));
      if (polygonMode && !lighting) {
        const TreeColours& c = TheDocument().State().colours;
        const std::set<int> plain = {flatColour(c.trunkAmbient), flatColour(c.branchAmbient),
                                     flatColour(c.tipAmbient)};
        const std::set<int> axes = {0x000000, 0xff0000, 0x0000ff};  // the background and the axes
        for (int colour : colours) {
          EXPECT_TRUE(plain.contains(colour) || axes.contains(colour)) << std::hex << colour;
        }
        for (int colour : plain) {
          EXPECT_TRUE(colours.contains(colour)) << std::hex << colour << " is not shown";
        }
      }
      if (!polygonMode && !lighting) {
        EXPECT_GT(colours.size(), 50u) << "the pictures do not show";
      }
      EditTree(change::kGeometry, [](TreeState& t) { t.smooth = false; });
      EXPECT_EQ(Paint(false).cells, boxes.cells);
      EXPECT_EQ(Generations(), generations) << "the boxes' mesh was made again";
    }
  }
}

// In the Smooth view, a tree whose shape changes shows as moving boxes,
// which keep up with it, and once it has been still a while as the round
// tree again; the eye turning about it moves only the round tree, which is
// not made again.
TEST_F(TreeMeshTest, TheSmoothViewFollowsAChangingShapeWithTheMovingBoxes) {
  CTreeMotion::Clock::time_point now{};
  renderer->motion.following = true;
  renderer->motion.clock = [&] { return now; };
  const auto paint = [&] {
    EXPECT_TRUE(PaintTreePane());
    return pane.Shown();
  };
  SetHandles({true, true, true, false});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(7); });
  EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = false; });
  EditTree(change::kGeometry, [](TreeState& t) { t.smooth = true; });
  now += CTreeMotion::kStillAfter;
  paint();
  const CTreeMeshBuffers& round = *renderer->RoundBuffers();
  const auto roundNow = [&] { return round.Revision() == TheDocument().ShapeRevision(); };
  EXPECT_TRUE(roundNow());

  EditTree(change::kRule, [](TreeState& t) { t.rule.Handle(2).lengthRatio = 0.7; });
  const Picture moving = paint();
  EXPECT_FALSE(roundNow()) << "the round tree was made while the shape changed";
  const std::optional<CTreeMotion::Clock::time_point> due = renderer->motion.StillPictureDue();
  ASSERT_TRUE(due.has_value());
  now = *due;
  const Picture still = paint();
  EXPECT_TRUE(roundNow());
  EXPECT_NE(still.cells, moving.cells);
  EXPECT_FALSE(renderer->motion.StillPictureDue());

  const std::size_t made = round.Generations();
  for (int turn = 1; turn <= 3; ++turn) {
    EditTree(change::kCamera, [](TreeState& t) { t.camera = t.camera.Turned(0.1, 0.0); });
    EXPECT_NE(paint().cells, still.cells);
    EXPECT_FALSE(renderer->motion.StillPictureDue()) << "a turn shows the still picture";
  }
  EXPECT_EQ(round.Generations(), made);
}

// The wind sways the Smooth view's tree: a picture of its own at each
// moment of its gusts, the same one at the same moment, and the foot of the
// trunk where it stands. Without the Smooth view, or without wind, the
// pictures are as they were.
TEST_F(TreeMeshTest, TheWindSwaysTheSmoothViewAndKeepsTheFootWhereItStands) {
  SetHandles({true, false, true, false});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(7); });
  EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = false; });
  double seconds = 0.5;
  renderer->windClock = [&] { return seconds; };
  const auto windAt = [&](double strength, double at) {
    EditTree(change::kWind, [&](TreeState& t) { t.wind = strength; });
    seconds = at;
    return Paint(false);
  };
  const Picture boxes = windAt(0.0, 0.5);
  EXPECT_EQ(windAt(1.0, 0.5).cells, boxes.cells) << "the wind sways the boxes";
  EditTree(change::kGeometry, [](TreeState& t) { t.smooth = true; });
  const Picture still = windAt(0.0, 0.5);
  const Picture gust = windAt(1.0, 0.5);
  EXPECT_NE(gust.cells, still.cells);
  EXPECT_EQ(windAt(1.0, 0.5).cells, gust.cells) << "the same moment, another picture";
  EXPECT_NE(windAt(1.0, 1.3).cells, gust.cells);
  EXPECT_EQ(windAt(0.0, 1.3).cells, still.cells);
  // Where the tree shows in rows low to high: the mean x of its pixels (not
  // the background's, nor the axes' red and blue).
  const auto middle = [](const Picture& p, int low, int high) {
    double sum = 0.0;
    int count = 0;
    for (int y = low; y < high; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const RgbaCell& c = p.At(x, y);
        const bool background = c.r == 0 && c.g == 0 && c.b == 0;
        const bool axis = (c.r == 255 || c.b == 255) && c.g == 0;
        if (background || axis) continue;
        sum += x;
        ++count;
      }
    }
    return count ? sum / count : -1.0;
  };
  int foot = 0;
  while (foot < kHeight && middle(still, foot, foot + 1) < 0.0) ++foot;
  ASSERT_LT(foot, kHeight / 2);
  const Picture swayed = windAt(TreeState::kMaxWind, 1.3);
  EXPECT_NEAR(middle(swayed, foot, foot + 8), middle(still, foot, foot + 8), 0.5) << "the foot moved";
  EXPECT_GT(std::abs(middle(swayed, kHeight / 2, kHeight) - middle(still, kHeight / 2, kHeight)), 2.0)
      << "the crown did not move";
}

// Draws the tree from the mesh and the reference way in a context that
// Mesa's version override makes an OpenGL 2.1 one; 0 when the tree was drawn
// by the reference there and no mesh was made.
int DrawInAnOldContext() {
  setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
  CTreeDocument document;
  HeadlessSurface surface{kWidth, kHeight};
  CGLWindow window;
  if (!CreateOnSurface(window, surface)) return 2;
  const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  CTreeRenderer& renderer = *GetTreeRenderer();
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = CurvedStroke(6); });
  EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = false; });
  const Picture fast = Scene(window, [&] { renderer.Draw(); });
  renderer.referenceDrawing = true;
  const Picture reference = Scene(window, [&] { renderer.Draw(); });
  const std::size_t made = renderer.MeshBuffers()->Generations();
  window.Destroy();
  std::fprintf(stderr, "OpenGL %s, %zu meshes made, %s the reference picture\n", version.c_str(),
               made, fast.cells == reference.cells ? "showing" : "not showing");
  return version.starts_with("2.1") && made == 0 && fast.cells == reference.cells ? 0 : 1;
}

// A context older than OpenGL 3.0 cannot draw the mesh: the reference draws
// the tree there. The version override holds from the first context of a
// process on, so this runs in a process of its own.
TEST(TreeMeshOldContextTest, GetsTheReferenceDrawing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(DrawInAnOldContext()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
