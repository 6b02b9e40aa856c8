#pragma once

#include <gtest/gtest.h>

#include "model/Singletons.h"

// A test with fresh process-wide objects: none exists when it starts, and
// none is left when it ends.
class FreshSingletonsFixture : public ::testing::Test {
 protected:
  void SetUp() override { DeleteSingletons(); }
  void TearDown() override { DeleteSingletons(); }
};
