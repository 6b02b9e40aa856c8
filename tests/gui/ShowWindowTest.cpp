// The show window: the tree pane alone, full-screen on a screen of its own
// (a projector's), the rotation and remote control going on, the editor
// usable on the main window. The test display has two screens side by side
// (GiveSecondScreen).

#include <oscpack/osc/OscReceivedElements.h>
#include <wx/menu.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/document/DendrixDoc.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "app/frame/ShowWindow.h"
#include "remote/OscListener.h"
#include "support/OscPackets.h"
#include "support/UdpSender.h"

namespace {

class ShowWindowTest : public GuiTest {
 protected:
  CommandLineOptions Options() const override {
    CommandLineOptions options;
    options.oscAddress = "127.0.0.1";
    options.oscPort = 0;
    options.showScreen = showAtStart;
    return options;
  }

  CShowWindow* Show() const { return Frame().ShowWindow(); }
  // Waits until the show window is open and has drawn the tree pane.
  CGLCanvas& AwaitShow() {
    WaitUntil([&] { return Show() && Show()->Canvas() && Show()->Canvas()->Surface().swapCount > 0; },
              "the show window's first frame");
    return *Show()->Canvas();
  }
  // The show window as the X server shows it: its rectangle on the screen.
  static wxRect ShownShow() { return ShownWindow(WindowTitle().utf8_string()); }
  // Pixels of an image that are not black.
  static int Drawn(const wxImage& image) {
    int drawn = 0;
    const unsigned char* rgb = image.GetData();
    for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i) {
      drawn += (rgb[3 * i] | rgb[3 * i + 1] | rgb[3 * i + 2]) != 0;
    }
    return drawn;
  }
  // Sends an OSC message to the program and carries it out.
  static void Send(UdpSender& sender, const Packet& packet) {
    CUdpReceiver& transport = *GetOscListener()->transport;
    const std::size_t before = transport.GetCounts().received;
    sender.Send(packet);
    WaitUntil([&] { return transport.GetCounts().received > before && !transport.Waiting(); }, "the packet");
    IdleTurn();
  }

  std::optional<int> showAtStart;
};

// View > Show window covers the last screen with the tree pane alone, which
// goes on turning there while the main window keeps the editor; Escape in
// it brings the tree pane home.
TEST_F(ShowWindowTest, TheShowWindowCoversTheScreenWithTheTreeAlone) {
  ASSERT_EQ(Frame().ScreenCount(), 2);
  const wxSize size = TreeCanvas().GetClientSize();
  DrawStroke(wxPoint(size.x / 2, size.y * 7 / 8), wxPoint(0, -50), 5);  // the tree turns after it
  EXPECT_FALSE(UpdatedMenuItem(res::ID_SHOW_WINDOW)->IsChecked());

  ChooseMenuItem(res::ID_SHOW_WINDOW);
  CGLCanvas& shown = AwaitShow();
  EXPECT_EQ(Frame().ShowScreen(), 2);
  EXPECT_TRUE(UpdatedMenuItem(res::ID_SHOW_WINDOW)->IsChecked());
  WaitUntil([&] { return ShownShow() == kSecondScreen; }, "the show window to cover the second screen");
  EXPECT_EQ(shown.GetClientSize(), kSecondScreen.GetSize()) << "the tree pane, and nothing else";
  EXPECT_EQ(TreeWindow().window, &shown.Surface());
  EXPECT_FALSE(TreeCanvas().IsShown());
  // The tree turns there, frame after frame.
  const int frames = shown.Surface().swapCount;
  WaitUntil([&] { return shown.Surface().swapCount >= frames + 3; }, "the show window's frames");
  EXPECT_GT(Drawn(ScreenImage(kSecondScreen)), 1000) << "no tree on the second screen";
  // The editor on the main window is as usable as ever.
  ClickTool(res::ID_TOGGLE_HANDLE_1);
  EXPECT_TRUE(Tree().rule.Handle(1).active);

  // Escape, in the show window (the key's release goes to a window that is
  // gone).
  PointAt(shown, wxPoint(shown.GetClientSize().x / 2, shown.GetClientSize().y / 2));
  simulator.Char(WXK_ESCAPE);
  WaitUntil([&] { return !Show(); }, "the show window to close");
  EXPECT_EQ(Frame().ShowScreen(), 0);
  EXPECT_TRUE(TreeCanvas().IsShown());
  EXPECT_EQ(TreeWindow().window, &TreeCanvas().Surface());
  const int home = TreeCanvas().Surface().swapCount;
  WaitUntil([&] { return TreeCanvas().Surface().swapCount > home; }, "the tree pane's frame at home");
}

// The show window is a value of the "/dendrix" space: set to a screen it
// opens there or moves, to 0 it closes; a screen there is not is refused;
// a subscriber hears where it is.
TEST_F(ShowWindowTest, AControllerOpensMovesAndClosesTheShowWindow) {
  UdpSender controller(GetOscListener()->transport->Port());
  Send(controller, Message("/dendrix/subscribe"));
  while (controller.Waiting()) controller.Receive();  // the state
  Send(controller, Message("/dendrix/view/show", osc::int32(1)));
  AwaitShow();
  WaitUntil([&] { return ShownShow() == kFirstScreen; }, "the show window to cover the first screen");
  Send(controller, Message("/dendrix/view/show", osc::int32(2)));
  WaitUntil([&] { return ShownShow() == kSecondScreen; }, "the show window to move to the second screen");
  Send(controller, Message("/dendrix/view/show", osc::int32(3)));
  EXPECT_EQ(Frame().ShowScreen(), 2);
  Send(controller, Message("/dendrix/view/show", osc::int32(0)));
  EXPECT_FALSE(Show());
  // What the controller heard: where the window went, the latest last (one
  // that a later one followed within its turn may be left out), and the
  // refusal.
  std::vector<double> screens;
  int errors = 0;
  WaitUntil(
      [&] {
        while (controller.Waiting()) {
          const std::vector<char> bytes = controller.Receive();
          const osc::ReceivedMessage message(osc::ReceivedPacket(bytes.data(), static_cast<int>(bytes.size())));
          const std::string address = message.AddressPattern();
          if (address == "/dendrix/view/show") {
            screens.push_back(static_cast<double>(message.ArgumentsBegin()->AsInt64()));
          }
          errors += address == "/dendrix/error";
        }
        return !screens.empty() && screens.back() == 0;
      },
      "the show window's feedback");
  const std::vector<double> all = {1, 2, 0};
  EXPECT_TRUE(std::includes(all.begin(), all.end(), screens.begin(), screens.end(),
                            [&](double a, double b) {
                              return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
                            }))
      << "heard out of order";
  EXPECT_EQ(errors, 1);
}

class ShowWindowAtStartTest : public ShowWindowTest {
 protected:
  ShowWindowAtStartTest() { showAtStart = 2; }
};

// --show SCREEN opens it at start.
TEST_F(ShowWindowAtStartTest, TheShowWindowOpensAtStartWhenAskedFor) {
  AwaitShow();
  EXPECT_EQ(Frame().ShowScreen(), 2);
  WaitUntil([&] { return ShownShow() == kSecondScreen; }, "the show window to cover the second screen");
}

}  // namespace
