/*
 * Checks two things the tree pane depends on: TreeColours turning chosen 0–255 bytes into float
 * ambient and diffuse colours, and the bounding sphere used to frame the tree. The bounds test
 * grows a four-handle stroke, generates the mesh arrays itself to find the box of every vertex,
 * and requires the same sphere both before anything is drawn and after the pane has painted and
 * holds its own mesh buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "support/Expect.h"
#include "support/TreePane.h"
#include "tree/TreeMeshBuffers.h"

namespace {

TEST(ColourConversionTest, ChosenBytesBecomeBarkAndLeafColours) {
  TreeColours colours;
  // EXPECT_EQ compares exact floats, so the conversion has to give bit for bit the product of the
  // byte and these float steps.
  const float k300 = 0.0033333334f, k255 = 0.003921569f;
  colours.SetBarkBytes(255, 255, 255);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(colours.barkAmbient[i], 255 * k300);
    EXPECT_NEAR(colours.barkAmbient[i], 0.85, 1e-6);
    EXPECT_EQ(colours.barkDiffuse[i], 255 * k255);
    EXPECT_NEAR(colours.barkDiffuse[i], 1.0, 1e-6);
  }
  EXPECT_EQ(colours.barkAmbient[3], 1.0f);
  EXPECT_EQ(colours.barkDiffuse[3], 1.0f);

  colours.SetLeafBytes(255, 0, 0);
  for (const TreeColours::Rgba& colour : {colours.leafAmbient, colours.leafDiffuse}) {
    EXPECT_NEAR(colour[0], 1.0, 1e-6);
    EXPECT_EQ(colour[1], 0.0f);
    EXPECT_EQ(colour[2], 0.0f);
    EXPECT_EQ(colour[3], 1.0f);
  }
}

using TreeBoundsTest = TreePaneFixture;

// The sphere is round the box of the mesh's vertices, whether it comes from
// the mesh the pane draws or from one generated for the purpose.
TEST_F(TreeBoundsTest, TheSphereIsRoundTheBoxOfTheMeshsVertices) {
  Vec3 centre;
  double radius = 0.0;
  BeginStroke(Vec3(0.0, -0.5, 0.0));
  // A stroke of one point yields no sphere, and FrameTree then reports false and leaves the camera
  // eye exactly where it was.
  EXPECT_FALSE(TreeBoundingSphere(centre, radius)) << "one point is no tree";
  const Vec3 eye = Tree().camera.eye;
  EXPECT_FALSE(FrameTree());
  ExpectSame(Tree().camera.eye, eye);

  SetHandles({true, true, true, true});
  for (const Vec3& step : {Vec3(0, 1, 0), Vec3(0.5, 1, 0), Vec3(-0.3, 1, 0.2), Vec3(0, 1, 0)}) {
    ASSERT_TRUE(GrowStroke(step));
  }
  EndStroke();
  TreeMeshArrays arrays;
  ASSERT_TRUE(GenerateTreeMeshArrays(DescribeTree(Tree()), arrays));
  // Positions are flat x, y, z triples, so index i % 3 picks the axis; the infinite starting
  // values let the first vertex set both bounds.
  double lowest[3] = {INFINITY, INFINITY, INFINITY}, highest[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (std::size_t i = 0; i < arrays.positions.size(); ++i) {
    lowest[i % 3] = std::min<double>(lowest[i % 3], arrays.positions[i]);
    highest[i % 3] = std::max<double>(highest[i % 3], arrays.positions[i]);
  }
  const Vec3 low(lowest[0], lowest[1], lowest[2]), high(highest[0], highest[1], highest[2]);

  // With no mesh buffers yet, TreeBoundingSphere has to generate a mesh of its own; the centre is
  // the box midpoint and the radius half its diagonal.
  ASSERT_EQ(renderer->MeshBuffers(), nullptr) << "nothing drawn yet";
  ASSERT_TRUE(TreeBoundingSphere(centre, radius));
  ExpectSame(centre, 0.5 * (low + high));
  EXPECT_EQ(radius, 0.5 * (high - low).Length());

  // Once the pane has drawn, the sphere comes from the drawn mesh and must match the generated one
  // exactly.
  RepaintPane(TreeWindow());
  ASSERT_NE(renderer->MeshBuffers()->Mesh(), nullptr) << "the pane drew no mesh";
  Vec3 drawnCentre;
  double drawnRadius = 0.0;
  ASSERT_TRUE(TreeBoundingSphere(drawnCentre, drawnRadius));
  ExpectSame(drawnCentre, centre);
  EXPECT_EQ(drawnRadius, radius);
  EXPECT_TRUE(FrameTree());
}

}  // namespace
