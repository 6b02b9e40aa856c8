/*
 * Checks that CValueFollower's TakeDue reports only followed values that changed since they were
 * last sent, at most once per period for each value. The latest value wins, and next gives the
 * time when a held value falls due.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "model/TreeValues.h"
#include "remote/ValueFollower.h"

namespace {

using namespace std::chrono_literals;

class ValueFollowerTest : public ::testing::Test {
 protected:
  static std::size_t Row(const char* address) {
    // The address must be one that TreeValues holds, because FindTreeValue's result is used
    // directly as an offset into the table.
    return static_cast<std::size_t>(FindTreeValue(address) - TreeValues().data());
  }
  void Set(const char* address, double number) { SetValue(document, *FindTreeValue(address), {number}); }
  // What is due at t after the start: "row:value" for each message.
  std::vector<std::string> Due(std::chrono::milliseconds t) {
    const CValueFollower::Due due = follower.TakeDue(document, start + t);
    // Kept for the tests to check; it is empty when nothing is held back.
    next = due.next;
    std::vector<std::string> sent;
    for (const CValueFollower::Message& m : due.send) {
      sent.push_back(TreeValues()[m.row].address + " " + std::to_string(m.value[0]));
    }
    return sent;
  }

  CTreeDocument document;
  CValueFollower follower{20};  // one message every 50 ms for each value
  const CValueFollower::Time start = std::chrono::steady_clock::now();
  std::optional<CValueFollower::Time> next;
};

TEST_F(ValueFollowerTest, SendsEachChangeOfWhatItFollowsAtMostAtItsRateTheLatestLast) {
  follower.Follow(document, Row("/dendrix/handle/0/length"));
  follower.Follow(document, Row("/dendrix/variation/seed"));
  EXPECT_TRUE(Due(0ms).empty()) << "only changes are sent";

  Set("/dendrix/handle/0/width", 0.5);  // not followed
  Set("/dendrix/handle/0/length", 0.5);
  EXPECT_EQ(Due(0ms), std::vector<std::string>{"/dendrix/handle/0/length 0.500000"});
  EXPECT_FALSE(next);

  Set("/dendrix/handle/0/length", 0.6);
  Set("/dendrix/variation/seed", 9);
  // At 10 ms the length sent at 0 ms is still inside its 50 ms period, so only the seed goes out.
  // The length is held at 0.6, and 0.7 replaces it before it falls due.
  EXPECT_EQ(Due(10ms), std::vector<std::string>{"/dendrix/variation/seed 9.000000"});
  EXPECT_EQ(next, start + 50ms) << "the length waits its turn";
  Set("/dendrix/handle/0/length", 0.7);
  EXPECT_TRUE(Due(49ms).empty());
  EXPECT_EQ(Due(50ms), std::vector<std::string>{"/dendrix/handle/0/length 0.700000"});

  // A change back to what was sent last sends nothing.
  Set("/dendrix/handle/0/length", 0.8);
  Set("/dendrix/handle/0/length", 0.7);
  // The comparison is with 0.7, the value sent last, not with 0.8 in between, so nothing is due.
  EXPECT_TRUE(Due(200ms).empty());
  EXPECT_FALSE(next);

  follower.Forget(Row("/dendrix/handle/0/length"));
  Set("/dendrix/handle/0/length", 0.9);
  EXPECT_TRUE(Due(300ms).empty());
  EXPECT_TRUE(follower.Follows(Row("/dendrix/variation/seed")));
  EXPECT_FALSE(follower.Follows(Row("/dendrix/handle/0/length")));
}

TEST_F(ValueFollowerTest, AValueFollowedLaterStartsFromItsPresentValue) {
  follower.Follow(document, Row("/dendrix/handle/0/length"));
  Set("/dendrix/handle/1/length", 0.5);
  // Following starts from the present value, 0.5, so only a change made after Follow is sent.
  follower.Follow(document, Row("/dendrix/handle/1/length"));
  EXPECT_TRUE(Due(0ms).empty());
  Set("/dendrix/handle/1/length", 0.6);
  EXPECT_EQ(Due(0ms), std::vector<std::string>{"/dendrix/handle/1/length 0.600000"});
}

}  // namespace
