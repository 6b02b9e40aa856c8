#include "GuiHarness.h"
#include "app/GLCanvas.h"
#include "remote/OscListener.h"
#include "support/OscPackets.h"
#include "support/UdpSender.h"
#include "tree/TreeRenderer.h"

namespace {

// The program started with remote control on a loopback port that the
// system chooses when the program binds it.
class RemoteTest : public GuiTest {
 protected:
  CommandLineOptions Options() const override {
    CommandLineOptions options;
    options.oscAddress = "127.0.0.1";
    options.oscPort = 0;
    return options;
  }

  // Where the program receives its datagrams.
  static int Port() {
    const COscListener* listener = GetOscListener();
    return listener && listener->transport ? listener->transport->Port() : 0;
  }
};

TEST_F(RemoteTest, OscMessagesOnUdpAreCarriedOutOnTheUserInterfaceThread) {
  ASSERT_NE(Port(), 0);
  UdpSender sender(Port());
  const CTreeRenderer& renderer = *GetTreeRenderer();
  const int paints = TreeCanvas().Surface().swapCount;
  sender.Send(Command("initlsystem", 0.25f, 0.5f, 0.0f));
  WaitUntil([&] { return renderer.strokePoints.size() == 1; }, "the stroke to start");
  EXPECT_FLOAT_EQ(static_cast<float>(renderer.strokePoints[0].x), 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(renderer.strokePoints[0].y), 0.5f);
  EXPECT_GT(TreeCanvas().Surface().swapCount, paints);

  sender.Send(Command("turnoff"));
  WaitUntil([&] { return !renderer.enabled; }, "the tree to be switched off");
}

}  // namespace
