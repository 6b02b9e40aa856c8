#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tree/TreePane.h"
#include "tree/TreeRenderer.h"

namespace {

TEST(ColourConversionTest, ChosenBytesBecomeBarkAndLeafColours) {
  // The colours are the process's: they are put back afterwards.
  std::array<float*, 4> colours = {CTreeRenderer::barkAmbient, CTreeRenderer::barkDiffuse,
                                   CTreeRenderer::leafAmbient, CTreeRenderer::leafDiffuse};
  std::array<std::array<float, 4>, 4> saved;
  for (int i = 0; i < 4; ++i) std::copy_n(colours[i], 4, saved[i].begin());

  const float k300 = 0.0033333334f, k255 = 0.003921569f;
  SetBarkColour(255, 255, 255);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CTreeRenderer::barkAmbient[i], 255 * k300);
    EXPECT_NEAR(CTreeRenderer::barkAmbient[i], 0.85, 1e-6);
    EXPECT_EQ(CTreeRenderer::barkDiffuse[i], 255 * k255);
    EXPECT_NEAR(CTreeRenderer::barkDiffuse[i], 1.0, 1e-6);
  }
  EXPECT_EQ(CTreeRenderer::barkAmbient[3], 1.0f);
  EXPECT_EQ(CTreeRenderer::barkDiffuse[3], 1.0f);

  SetLeafColour(255, 0, 0);
  for (const float* colour : {CTreeRenderer::leafAmbient, CTreeRenderer::leafDiffuse}) {
    EXPECT_NEAR(colour[0], 1.0, 1e-6);
    EXPECT_EQ(colour[1], 0.0f);
    EXPECT_EQ(colour[2], 0.0f);
    EXPECT_EQ(colour[3], 1.0f);
  }

  for (int i = 0; i < 4; ++i) std::copy_n(saved[i].begin(), 4, colours[i]);
}

}  // namespace
