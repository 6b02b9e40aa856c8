#include <wx/dialog.h>
#include <wx/toolbar.h>

#include <chrono>
#include <string>
#include <thread>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/GLCanvas.h"
#include "app/MainFrame.h"
#include "gl/SceneWindows.h"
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
  // How many datagrams the program has received so far.
  static std::size_t Received() { return GetOscListener()->transport->GetCounts().received; }
  // Waits until the program has received count datagrams, without handling
  // any event meanwhile.
  static void AwaitReceived(std::size_t count) {
    while (Received() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

TEST_F(RemoteTest, PacketsThatComeBehindAUserEventAreProcessedAfterIt) {
  ASSERT_NE(Port(), 0);
  UdpSender sender(Port());
  wxToolBar& toolBar = *Frame().GetToolBar();
  PointAt(toolBar, ToolCentre(toolBar, res::ID_TOGGLE_HANDLE_1));
  const CTreeRenderer& renderer = *GetTreeRenderer();
  EventOrder order(TreeCanvas());
  // During the first packet's paint, a click on #2 and then three more
  // packets arrive.
  bool queued = false;
  order.duringPaint = [&] {
    order.entries.push_back("stroke of " + std::to_string(renderer.strokePoints.size()));
    if (queued) return;
    queued = true;
    QueueClick();
    const std::size_t received = Received();
    for (int i = 0; i < 3; ++i) sender.Send(Command("drawlsystem", 0.0f, 1.0f, 0.0f));
    AwaitReceived(received + 3);
  };
  sender.Send(Command("initlsystem", 0.0f, 0.5f, 0.0f));
  WaitUntil([&] { return renderer.strokePoints.size() == 4; }, "all four packets");
  const std::size_t command = order.Find("command " + std::to_string(res::ID_TOGGLE_HANDLE_1));
  EXPECT_EQ(order.Find("stroke of 1"), 0u);
  EXPECT_LT(command, order.Find("stroke of 2")) << "the click was handled after the packets behind it";
}

TEST_F(RemoteTest, WhileAMenuIsOpenTheRotationStopsAndPacketsWait) {
  ASSERT_NE(Port(), 0);
  UdpSender sender(Port());
  CGLCanvas& pane = TreeCanvas();
  MouseDown(pane, wxPoint(pane.GetClientSize().x / 2, pane.GetClientSize().y / 2));
  MouseUp();  // the release starts the rotation
  EventOrder order(pane);
  const int shownBefore = ShownWindowCount();
  simulator.Char('f', wxMOD_ALT);  // the File menu, by its mnemonic
  WaitUntil([&] { return ShownWindowCount() > shownBefore; }, "the File menu");
  EXPECT_TRUE(Frame().UserInMenuOrDialog());

  const std::size_t received = Received();
  sender.Send(Command("turnoff"));
  AwaitReceived(received + 1);
  IdleTurn();
  EXPECT_TRUE(GetTreeRenderer()->enabled) << "the packet was processed while the menu was open";
  const std::size_t opened = order.Find("menu opened");
  EXPECT_EQ(order.Find("paint", opened), order.entries.size()) << "the tree pane was painted in the menu";

  const Vec3 eye = TreeWindow().eye;
  simulator.Char(WXK_ESCAPE);
  WaitUntil([&] { return !GetTreeRenderer()->enabled; }, "the packet, once the menu closed");
  EXPECT_FALSE(Frame().UserInMenuOrDialog());
  EXPECT_LT(order.Find("menu closed"), order.Find("paint", opened));
  WaitUntil([&] { return TreeWindow().eye.x != eye.x; }, "the rotation to go on");
}

TEST_F(RemoteTest, WhileADialogIsOpenPacketsWait) {
  ASSERT_NE(Port(), 0);
  UdpSender sender(Port());
  std::size_t received = 0;
  int turnsSinceReceived = 0;
  bool stillWaiting = false;
  {
    ModalDriver driver([&] {
      wxDialog* about = nullptr;
      for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) about = dialog;
      }
      if (!about) return false;
      if (received == 0) {
        received = Received() + 1;
        sender.Send(Command("turnoff"));
        return false;
      }
      // The dialog's loop has been idle between these steps.
      if (Received() < received || ++turnsSinceReceived < 3) return false;
      stillWaiting = Frame().UserInMenuOrDialog() && GetTreeRenderer()->enabled;
      about->EndModal(wxID_OK);
      return true;
    });
    ChooseMenuItem(res::ID_APP_ABOUT);
  }
  EXPECT_TRUE(stillWaiting) << "the packet was processed while the dialog was open";
  WaitUntil([&] { return !GetTreeRenderer()->enabled; }, "the packet, once the dialog closed");
  EXPECT_FALSE(Frame().UserInMenuOrDialog());
}

}  // namespace
