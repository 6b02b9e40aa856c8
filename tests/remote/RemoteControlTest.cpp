#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "Loopback.h"
#include "RemoteFixture.h"
#include "gl/RepaintBatch.h"
#include "remote/RemoteControl.h"

namespace {

class RemoteControlTest : public RemoteFixture {
 protected:
  // Starts remote control; returns what it wrote on standard error.
  std::string Start(const std::string& address, int port, bool expectStarted) {
    testing::internal::CaptureStderr();
    const bool started = StartRemoteControl(address, port, [this] { ++wakes; });
    EXPECT_EQ(started, expectStarted);
    EXPECT_EQ(listener->transport != nullptr, expectStarted);
    return testing::internal::GetCapturedStderr();
  }

  std::atomic<int> wakes{0};
};

TEST_F(RemoteControlTest, DatagramsOnLoopbackDriveTheProgram) {
  EXPECT_EQ(Start(kDefaultOscAddress, 0, true), "");  // a port the system chooses
  const int port = listener->transport->Port();
  ASSERT_GT(port, 0);
  UdpSender sender(port);
  sender.Send(Command("turnoff"));
  sender.Send(Message("/an_int", 5));
  sender.Send({'/', 'x', '\0'});  // three bytes: no OSC packet
  sender.Send(Bundle({Command("initlsystem", 0.f, 0.5f, 0.f), Command("drawlsystem", 0.f, 1.f, 0.f)}));
  WaitForReceived(*listener->transport, 4);
  EXPECT_EQ(wakes, 1);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // On this thread, as the user-interface thread does: a packet a call.
  int calls = 1;
  while (DeliverOscPackets({}, ProcessReceivedPacket)) ++calls;
  EXPECT_EQ(calls, 4);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "received '/an_int' message: 5\n");
  EXPECT_EQ(errors, "dendrix: OSC packet of 3 bytes dropped: element size must be multiple of four\n");
  EXPECT_FALSE(Tree().visible);
  EXPECT_EQ(Tree().stroke.size(), 2u);
  EXPECT_EQ(Repaints(), 2);  // one for each packet that changed the tree pane
}

TEST_F(RemoteControlTest, WithoutATransportDeliveringDoesNothing) {
  EXPECT_EQ(listener->transport, nullptr);
  EXPECT_FALSE(DeliverOscPackets({}, ProcessReceivedPacket));
  EXPECT_EQ(Repaints(), 0);
}

TEST_F(RemoteControlTest, APortThatCannotBeBoundGivesOneLine) {
  CUdpReceiver holder(nullptr);
  ASSERT_TRUE(holder.Open("127.0.0.1", 0));
  EXPECT_EQ(Start("127.0.0.1", holder.Port(), false),
            "dendrix: remote control off: cannot bind UDP 127.0.0.1 port " + std::to_string(holder.Port()) +
                ": Address already in use\n");
}

TEST_F(RemoteControlTest, AnAddressBeyondLoopbackGivesAWarning) {
  const std::string warning = Start("0.0.0.0", 0, true);
  EXPECT_EQ(warning.find("dendrix: warning: OSC remote control listens on 0.0.0.0 port "), 0u) << warning;
  EXPECT_NE(warning.find("anyone who can reach it over the network can drive this program\n"),
            std::string::npos);
  EXPECT_EQ(warning.find('\n'), warning.size() - 1);  // one line
}

TEST_F(RemoteControlTest, DeletingTheSingletonsReleasesTheTransport) {
  Start(kDefaultOscAddress, 0, true);
  const int port = listener->transport->Port();
  const std::optional<UdpSocketEntry> bound = FindUdpSocket(port);
  ASSERT_TRUE(bound);
  pane.Close();  // the views go first, as at exit
  DeleteSingletons();
  // Its socket is gone (another may have taken the port since).
  const std::optional<UdpSocketEntry> now = FindUdpSocket(port);
  EXPECT_TRUE(!now || now->inode != bound->inode);
}

// A live controller's burst: a fader on handle 0, with the width, a stroke,
// eye turns, a bundle and a marker line now and then.
std::vector<Packet> Burst() {
  std::vector<Packet> packets = {Command("initlsystem", 0.f, -0.1f, 0.f)};
  for (int i = 0; i < 60; ++i) {
    packets.push_back(Command("sethandlerotation", osc::int32(0), 0.05f * i, 0.f, 0.02f * i));
    if (i % 6 == 0) packets.push_back(Command("drawlsystem", 0.01f * i, 1.f, 0.f));
    if (i % 10 == 0) packets.push_back(Message("/an_int", i));
    if (i % 15 == 0) {
      packets.push_back(Bundle({Command("sethandlewidthratio", osc::int32(2), 0.3f + 0.01f * i),
                                Command("eyerotation", osc::int32(1), osc::int32(-1))}));
    }
  }
  packets.push_back(Command("multhandlerotation", osc::int32(1), 0.3f, 0.2f, 0.1f));
  return packets;
}

// What Burst writes on standard output, in order.
std::string BurstLines() {
  std::string lines;
  for (int i = 0; i < 60; i += 10) lines += "received '/an_int' message: " + std::to_string(i) + "\n";
  return lines;
}

TEST_F(RemoteControlTest, ABurstWaitingIsCarriedOutWholeInOrderWithOneRepaint) {
  // The packets one by one, each painted before the next comes.
  for (const Packet& packet : Burst()) Process(packet);
  const Snapshot oneByOne = Take();
  const Picture oneByOnePicture = pane.Shown();
  ASSERT_EQ(oneByOne.stroke.size(), 10u);  // the stroke and the rule did change
  ASSERT_NE(Handle(0).rotation.m[0], 1.0);

  // The same packets, back to the defaults, all waiting in the transport's
  // queue when it is their turn: as behind a paint that took long.
  EditTree(change::kTree | change::kCamera, [](TreeState& t, StrokeProgress& p) {
    t = TreeState();
    p = StrokeProgress();
  });
  Start(kDefaultOscAddress, 0, true);
  UdpSender sender(listener->transport->Port());
  const std::vector<Packet> burst = Burst();
  for (const Packet& packet : burst) sender.Send(packet);
  WaitForReceived(*listener->transport, burst.size());
  const int repaints = Repaints();
  testing::internal::CaptureStdout();
  bool more = true;
  {
    const CRepaintBatch frame;
    more = DeliverOscPackets(std::chrono::hours(1), ProcessReceivedPacket);
    EXPECT_EQ(Repaints(), repaints) << "painted before the burst was carried out";
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), BurstLines());
  EXPECT_FALSE(more);
  EXPECT_EQ(Repaints(), repaints + 1);

  // The tree of the burst is the tree of the packets one by one.
  Snapshot expected = oneByOne;
  expected.repaints = Repaints();
  ExpectUnchanged(expected);
  EXPECT_TRUE(pane.Shown().cells == oneByOnePicture.cells) << "the pictures differ";
}

}  // namespace
