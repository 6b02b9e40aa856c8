#include <gtest/gtest.h>

#include <vector>

#include "model/BranchModel.h"
#include "model/Singletons.h"

namespace {

std::vector<Singleton> g_deleted;

template <Singleton which>
void Record() {
  g_deleted.push_back(which);
}

TEST(SingletonsTest, DeletesWhatExistsInTheExitOrderAndNothingTwice) {
  DeleteSingletons();
  g_deleted.clear();
  // Registered in another order than the one they go in, and not all.
  RegisterSingleton(Singleton::kSceneWindows, Record<Singleton::kSceneWindows>);
  RegisterSingleton(Singleton::kTreeRenderer, Record<Singleton::kTreeRenderer>);
  RegisterSingleton(Singleton::kOscListener, Record<Singleton::kOscListener>);
  RegisterSingleton(Singleton::kControllerInput, Record<Singleton::kControllerInput>);
  RegisterSingleton(Singleton::kBranchModel, Record<Singleton::kBranchModel>);
  DeleteSingletons();
  EXPECT_EQ(g_deleted, (std::vector<Singleton>{Singleton::kControllerInput, Singleton::kBranchModel,
                                               Singleton::kTreeRenderer, Singleton::kOscListener,
                                               Singleton::kSceneWindows}));
  g_deleted.clear();
  DeleteSingletons();
  EXPECT_TRUE(g_deleted.empty());
}

TEST(SingletonsTest, AnAccessorRegistersWhatItCreates) {
  DeleteSingletons();
  GetBranchModel()->trunkWidth = 0.06;
  DeleteSingletons();
  EXPECT_EQ(GetBranchModel()->trunkWidth, 0.04);  // deleted, so made anew
  DeleteSingletons();
}

}  // namespace
