#include <arpa/inet.h>
#include <netinet/in.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/dialog.h>
#include <wx/toolbar.h>

#include <string>
#include <thread>
#include <vector>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/GLCanvas.h"
#include "app/MainFrame.h"
#include "gl/SceneWindows.h"
#include "remote/OscListener.h"
#include "tree/TreeRenderer.h"

namespace {

// A UDP port on the loopback that nothing uses at the moment.
int FreeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(probe);
  return port;
}

// The program started with remote control on a loopback port.
class RemoteTest : public GuiTest {
 protected:
  CommandLineOptions Options() const override {
    CommandLineOptions options;
    options.oscAddress = "127.0.0.1";
    options.oscPort = port_;
    return options;
  }

  // Sends one "/lsystem" message to the program.
  template <typename... Args>
  void Send(const char* command, const Args&... args) {
    std::vector<char> buffer(1024);
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    stream << osc::BeginMessage("/lsystem") << command;
    ((stream << args), ...);
    stream << osc::EndMessage;
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    EXPECT_EQ(sendto(sender, stream.Data(), stream.Size(), 0,
                     reinterpret_cast<sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(stream.Size()));
    close(sender);
  }

  // How many datagrams the program has received so far.
  static std::size_t Received() { return GetOscListener()->transport->GetCounts().received; }
  // Waits until the program has received count datagrams, without handling
  // any event meanwhile.
  static void AwaitReceived(std::size_t count) {
    while (Received() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  const int port_ = FreeLoopbackPort();
};

TEST_F(RemoteTest, OscMessagesOnUdpAreCarriedOutOnTheUserInterfaceThread) {
  ASSERT_NE(port_, 0);
  const CTreeRenderer& renderer = *GetTreeRenderer();
  const int paints = TreeCanvas().Surface().swapCount;
  Send("initlsystem", 0.25f, 0.5f, 0.0f);
  ASSERT_TRUE(WaitUntil([&] { return renderer.strokePoints.size() == 1; }, "the stroke to start"));
  EXPECT_FLOAT_EQ(static_cast<float>(renderer.strokePoints[0].x), 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(renderer.strokePoints[0].y), 0.5f);
  EXPECT_GT(TreeCanvas().Surface().swapCount, paints);

  Send("turnoff");
  EXPECT_TRUE(WaitUntil([&] { return !renderer.enabled; }, "the tree to be switched off"));
}

TEST_F(RemoteTest, PacketsThatComeBehindAUserEventAreProcessedAfterIt) {
  ASSERT_NE(port_, 0);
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
    for (int i = 0; i < 3; ++i) Send("drawlsystem", 0.0f, 1.0f, 0.0f);
    AwaitReceived(received + 3);
  };
  Send("initlsystem", 0.0f, 0.5f, 0.0f);
  ASSERT_TRUE(WaitUntil([&] { return renderer.strokePoints.size() == 4; }, "all four packets"));
  const std::size_t command = order.Find("command " + std::to_string(res::ID_TOGGLE_HANDLE_1));
  EXPECT_EQ(order.Find("stroke of 1"), 0u);
  EXPECT_LT(command, order.Find("stroke of 2")) << "the click was handled after the packets behind it";
}

TEST_F(RemoteTest, WhileAMenuIsOpenTheRotationStopsAndPacketsWait) {
  ASSERT_NE(port_, 0);
  CGLCanvas& pane = TreeCanvas();
  MouseDown(pane, wxPoint(pane.GetClientSize().x / 2, pane.GetClientSize().y / 2));
  MouseUp();  // the release starts the rotation
  EventOrder order(pane);
  const int shownBefore = ShownWindowCount();
  simulator.Char('f', wxMOD_ALT);  // the File menu, by its mnemonic
  ASSERT_TRUE(WaitUntil([&] { return ShownWindowCount() > shownBefore; }, "the File menu"));
  EXPECT_TRUE(Frame().UserInMenuOrDialog());

  const std::size_t received = Received();
  Send("turnoff");
  AwaitReceived(received + 1);
  IdleTurn();
  EXPECT_TRUE(GetTreeRenderer()->enabled) << "the packet was processed while the menu was open";
  const std::size_t opened = order.Find("menu opened");
  EXPECT_EQ(order.Find("paint", opened), order.entries.size()) << "the tree pane was painted in the menu";

  const Vec3 eye = TreeWindow().eye;
  simulator.Char(WXK_ESCAPE);
  ASSERT_TRUE(WaitUntil([&] { return !GetTreeRenderer()->enabled; }, "the packet, once the menu closed"));
  EXPECT_FALSE(Frame().UserInMenuOrDialog());
  EXPECT_LT(order.Find("menu closed"), order.Find("paint", opened));
  EXPECT_TRUE(WaitUntil([&] { return TreeWindow().eye.x != eye.x; }, "the rotation to go on"));
}

TEST_F(RemoteTest, WhileADialogIsOpenPacketsWait) {
  ASSERT_NE(port_, 0);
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
        Send("turnoff");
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
  EXPECT_TRUE(WaitUntil([&] { return !GetTreeRenderer()->enabled; }, "the packet, once the dialog closed"));
  EXPECT_FALSE(Frame().UserInMenuOrDialog());
}

}  // namespace
