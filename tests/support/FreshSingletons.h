#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "model/Singletons.h"
#include "model/TreeDocument.h"
#include "support/TreeEdits.h"

// A test with fresh process-wide objects and a document of its own: none
// exists when it starts, and none is left when it ends.
class FreshSingletonsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteSingletons();
    document.emplace();
  }
  void TearDown() override {
    DeleteSingletons();
    document.reset();
  }

  std::optional<CTreeDocument> document;
};
