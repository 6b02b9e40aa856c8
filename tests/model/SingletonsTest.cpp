/*
 * Checks the registry of process-wide objects. RegisterSingleton stores a deleter for a slot, and
 * DeleteSingletons calls the deleters in a fixed exit order and then forgets them. ProcessWide
 * creates its object on Get and registers it under its slot. Each test first calls
 * DeleteSingletons, so that nothing left behind by other code changes the log.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/Singletons.h"

namespace {

// The order in which the deleters below ran, shared by both tests.
std::vector<Singleton> g_deleted;

// One plain function per slot, so that each can be registered as a deleter and logs its own slot.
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
  RegisterSingleton(Singleton::kViewerInput, Record<Singleton::kViewerInput>);
  DeleteSingletons();
  // The exit order, which is not the order of registration.
  EXPECT_EQ(g_deleted, (std::vector<Singleton>{Singleton::kControllerInput, Singleton::kViewerInput,
                                               Singleton::kTreeRenderer, Singleton::kOscListener,
                                               Singleton::kSceneWindows}));
  g_deleted.clear();
  // The deleters were forgotten after the first call, so a second call runs none.
  DeleteSingletons();
  EXPECT_TRUE(g_deleted.empty());
}

struct Counter {
  int count = 0;
};
using ProcessWideCounter = ProcessWide<Counter, Singleton::kTreeRenderer>;

TEST(SingletonsTest, AnAccessorRegistersWhatItCreates) {
  DeleteSingletons();
  // Find only looks and creates nothing.
  EXPECT_EQ(ProcessWideCounter::Find(), nullptr);
  ProcessWideCounter::Get()->count = 6;
  EXPECT_EQ(ProcessWideCounter::Get()->count, 6);  // the same object
  DeleteSingletons();
  EXPECT_EQ(ProcessWideCounter::Find(), nullptr);
  // The old Counter was deleted, so Get builds a new one with count 0.
  EXPECT_EQ(ProcessWideCounter::Get()->count, 0);  // deleted, so made anew
  // Leaves the registry empty for the tests that follow.
  DeleteSingletons();
}

}  // namespace
