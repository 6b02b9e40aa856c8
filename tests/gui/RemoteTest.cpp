#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/shell/DendrixApp.h"
#include "app/document/DendrixDoc.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "model/TreeState.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"
#include "remote/OscListener.h"
#include "remote/RemoteCommands.h"
#include "support/ChildProcess.h"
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

 public:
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
  const int paints = TreeCanvas().Surface().swapCount;
  sender.Send(Command("initlsystem", 0.25f, 0.5f, 0.0f));
  WaitUntil([&] { return Tree().stroke.size() == 1; }, "the stroke to start");
  EXPECT_FLOAT_EQ(static_cast<float>(Tree().stroke[0].x), 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(Tree().stroke[0].y), 0.5f);
  EXPECT_GT(TreeCanvas().Surface().swapCount, paints);

  sender.Send(Command("turnoff"));
  WaitUntil([&] { return !Tree().visible; }, "the tree to be switched off");
}

TEST_F(RemoteTest, PacketsThatComeBehindAUserEventAreProcessedAfterIt) {
  ASSERT_NE(Port(), 0);
  UdpSender sender(Port());
  wxToolBar& toolBar = *Frame().GetToolBar();
  PointAt(toolBar, ToolCentre(toolBar, res::ID_TOGGLE_HANDLE_1));
  EventOrder order(TreeCanvas());
  // During the first packet's paint, a click on #2 and then three more
  // packets arrive.
  bool queued = false;
  order.duringPaint = [&] {
    order.entries.push_back("stroke of " + std::to_string(Tree().stroke.size()));
    if (queued) return;
    queued = true;
    QueueClick();
    const std::size_t received = Received();
    for (int i = 0; i < 3; ++i) sender.Send(Command("drawlsystem", 0.0f, 1.0f, 0.0f));
    AwaitReceived(received + 3);
  };
  sender.Send(Command("initlsystem", 0.0f, 0.5f, 0.0f));
  WaitUntil([&] { return Tree().stroke.size() == 4; }, "all four packets");
  const std::size_t command = order.Find("command " + std::to_string(res::ID_TOGGLE_HANDLE_1));
  EXPECT_EQ(order.Find("stroke of 1"), 0u);
  EXPECT_LT(command, order.Find("stroke of 2")) << "the click was handled after the packets behind it";
}

// A show must not stop because the operator opens a menu: while one is
// open the rotation turns the tree on the screen, frame after frame, and
// packets are carried out. The frames here are counted as cheap, whatever
// they cost on this machine.
TEST_F(RemoteTest, WhileAMenuIsOpenTheRotationAndThePacketsGoOn) {
  ASSERT_NE(Port(), 0);
  UdpSender sender(Port());
  CGLCanvas& pane = TreeCanvas();
  MouseDown(pane, wxPoint(pane.GetClientSize().x / 2, pane.GetClientSize().y / 2));
  MouseUp();  // the release starts the rotation
  EventOrder order(pane);
  order.duringPaint = [&] { TreeWindow().lastFrameTime = {}; };
  const int shownBefore = ShownWindowCount();
  simulator.Char('f', wxMOD_ALT);  // the File menu, by its mnemonic
  WaitUntil([&] { return ShownWindowCount() > shownBefore; }, "the File menu");
  ASSERT_TRUE(Frame().Work().UserInMenuOrDialog());
  const std::size_t opened = order.Find("menu opened");

  sender.Send(Command("turnoff"));
  WaitUntil([&] { return !Tree().visible; }, "the packet, the menu open");
  sender.Send(Command("turnon"));
  const auto paintsSinceOpened = [&] {
    return std::count(order.entries.begin() + static_cast<std::ptrdiff_t>(std::min(opened, order.entries.size())),
                      order.entries.end(), std::string("paint"));
  };
  WaitUntil([&] { return Tree().visible && paintsSinceOpened() >= 3; }, "the rotation's frames, the menu open");
  EXPECT_TRUE(Frame().Work().UserInMenuOrDialog());
  EXPECT_EQ(order.Find("menu closed"), order.entries.size()) << "the menu closed";
  simulator.Char(WXK_ESCAPE);
  WaitUntil([&] { return !Frame().Work().UserInMenuOrDialog(); }, "the menu to close");
}

// While a menu is open the tree pane's slow frames wait, so that the menu
// answers at once: the rotation still turns the eye and packets change the
// tree, and one frame shows it all once the menu closes. Each frame here
// counts as a second long.
TEST_F(RemoteTest, WhileAMenuIsOpenSlowFramesWait) {
  ASSERT_NE(Port(), 0);
  UdpSender sender(Port());
  CGLCanvas& pane = TreeCanvas();
  MouseDown(pane, wxPoint(pane.GetClientSize().x / 2, pane.GetClientSize().y / 2));
  MouseUp();
  EventOrder order(pane);
  order.duringPaint = [&] { TreeWindow().lastFrameTime = std::chrono::seconds(1); };
  WaitUntil([&] { return order.Find("paint") < order.entries.size(); }, "a slow frame");
  const int shownBefore = ShownWindowCount();
  simulator.Char('f', wxMOD_ALT);
  WaitUntil([&] { return ShownWindowCount() > shownBefore; }, "the File menu");
  const std::size_t opened = order.Find("menu opened");
  sender.Send(Command("sethandleisactive", osc::int32(1), true));
  WaitUntil([&] { return Tree().rule.Handle(1).active; }, "the packet, the menu open");
  const Vec3 eye = Tree().camera.eye;
  WaitUntil([&] { return Tree().camera.eye.x != eye.x; }, "the rotation to turn the eye, the menu open");
  IdleTurn();
  EXPECT_EQ(order.Find("paint", opened), order.entries.size()) << "a slow frame was drawn in the menu";
  simulator.Char(WXK_ESCAPE);
  WaitUntil([&] { return order.Find("paint", order.Find("menu closed")) < order.entries.size(); },
            "the frame, once the menu closed");
}

// Packets are carried out while a modal dialog is open, too.
TEST_F(RemoteTest, WhileADialogIsOpenPacketsAreCarriedOut) {
  ASSERT_NE(Port(), 0);
  UdpSender sender(Port());
  bool sent = false, carriedOutInDialog = false;
  {
    ModalDriver driver([&] {
      wxDialog* about = nullptr;
      for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) about = dialog;
      }
      if (!about) return false;
      if (!sent) {
        sent = true;
        sender.Send(Command("turnoff"));
        return false;
      }
      if (Tree().visible) return false;  // the dialog's loop goes on meanwhile
      carriedOutInDialog = Frame().Work().UserInMenuOrDialog();
      about->EndModal(wxID_OK);
      return true;
    });
    ChooseMenuItem(res::ID_APP_ABOUT);
  }
  EXPECT_TRUE(carriedOutInDialog) << "the packet was not carried out while the dialog was open";
  EXPECT_FALSE(Frame().Work().UserInMenuOrDialog());
}

// A packet that changes the tree is one undoable step and forgets what could
// be redone; one that changes nothing (the eye) adds none; packets that come
// in the middle of a stroke are part of the stroke's one step.
TEST_F(RemoteTest, PacketsThatChangeTheTreeAreStepsOfTheirOwn) {
  ASSERT_NE(Port(), 0);
  UdpSender sender(Port());
  const CBranchModel& model = Tree().rule;
  const auto canUndo = [&] { return UpdatedMenuItem(res::ID_EDIT_UNDO)->IsEnabled(); };
  const auto canRedo = [&] { return UpdatedMenuItem(res::ID_EDIT_REDO)->IsEnabled(); };
  const auto undo = [&] { ChooseMenuItem(res::ID_EDIT_UNDO); };
  const wxSize size = TreeCanvas().GetClientSize();

  const TreeState start = Tree();
  DrawStroke(wxPoint(size.x / 2, size.y * 7 / 8), wxPoint(0, -40), 4);
  PressKey(TreeCanvas(), WXK_SPACE);  // paused: only the packets turn the eye
  const TreeState stroke = Tree();
  sender.Send(Command("sethandleisactive", osc::int32(1), true));
  WaitUntil([&] { return model.Handle(1).active; }, "the packet");
  const TreeState packet = Tree();
  ClickTool(res::ID_TOGGLE_HANDLE_0);

  undo();
  EXPECT_TRUE(Tree().SameTree(packet));
  undo();
  EXPECT_TRUE(Tree().SameTree(stroke));
  ASSERT_TRUE(canRedo());
  const Vec3 eye = Tree().camera.eye;
  sender.Send(Command("eyerotation", osc::int32(20), osc::int32(0)));
  WaitUntil([&] { return Tree().camera.eye.x != eye.x; }, "the eye to turn");
  EXPECT_TRUE(canRedo()) << "a turn of the eye took the steps to redo";
  sender.Send(Command("sethandleisactive", osc::int32(3), true));
  WaitUntil([&] { return model.Handle(3).active; }, "the second packet");
  EXPECT_FALSE(canRedo());
  undo();
  EXPECT_TRUE(Tree().SameTree(stroke));
  undo();
  EXPECT_TRUE(Tree().SameTree(start));
  EXPECT_FALSE(canUndo());

  // Packets in the middle of a stroke, a fader's run between its moves.
  const wxPoint press(size.x / 2, size.y * 7 / 8);
  MouseDown(TreeCanvas(), press);
  for (int i = 1; i <= 4; ++i) {
    MouseMoveTo(TreeCanvas(), press + wxPoint(0, -60 * i));
    const float width = 0.3f + 0.1f * static_cast<float>(i);
    sender.Send(Message("/dendrix/handle/2/width", width));
    WaitUntil([&] { return model.Handle(2).widthRatio == width; }, "the packet during the stroke");
    EXPECT_FALSE(canUndo()) << "undo in the middle of a stroke";
  }
  MouseUp();
  const TreeState whole = Tree();
  ASSERT_GT(whole.stroke.size(), 1u);
  undo();
  EXPECT_TRUE(Tree().SameTree(start)) << "the stroke and its packets are not one step";
  EXPECT_FALSE(canUndo());
  ChooseMenuItem(res::ID_EDIT_REDO);
  EXPECT_TRUE(Tree().SameTree(whole));
}

// A fader's burst that comes while the tree pane paints slowly is carried
// out whole, in order, with one more paint, and is one step of the undo
// history; the user's edits before and after it are steps of their own, and
// so is a packet after the user's edit.
TEST_F(RemoteTest, ABurstBehindASlowPaintIsCarriedOutWithOnePaintAndIsOneStep) {
  ASSERT_NE(Port(), 0);
  // However slow the machine, the whole burst in one turn.
  Frame().Work().remoteBudget = std::chrono::hours(1);
  UdpSender sender(Port());
  const CBranchModel& model = Tree().rule;
  constexpr int kFader = 30;
  const auto faderAt = [](int i) { return 0.05f * i; };
  EventOrder order(TreeCanvas());
  bool sendBurst = false;
  order.duringPaint = [&] {
    if (!sendBurst) return;
    sendBurst = false;
    order.entries.push_back("burst sent");
    const std::size_t received = Received();
    for (int i = 1; i <= kFader; ++i) {
      sender.Send(Command("sethandlerotation", osc::int32(0), faderAt(i), 0.0f, 0.0f));
      if (i % 10 == 0) sender.Send(Message("/an_int", i));
    }
    AwaitReceived(received + kFader + kFader / 10);
  };

  const TreeState start = Tree();
  testing::internal::CaptureStdout();
  sendBurst = true;
  ClickTool(res::ID_TOGGLE_HANDLE_1);  // its paint is the slow one
  const TreeState clicked = Tree();
  const HandleRecord& handle = model.Handle(0);
  const Matrix4 last = HandleRotation(faderAt(kFader), 0.0f, 0.0f);
  WaitUntil([&] { return std::equal(std::begin(handle.rotation.m), std::end(handle.rotation.m), last.m); },
            "the fader's last packet");
  IdleTurn();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "received '/an_int' message: 10\nreceived '/an_int' message: 20\n"
            "received '/an_int' message: 30\n");
  const std::size_t sent = order.Find("burst sent");
  ASSERT_LT(sent, order.entries.size());
  EXPECT_EQ(std::count(order.entries.begin() + sent, order.entries.end(), "paint"), 2)
      << "the burst's paint, and the click's during which it came";
  const TreeState burst = Tree();

  ClickTool(res::ID_TOGGLE_HANDLE_2);
  const TreeState clickedAgain = Tree();
  sender.Send(Command("sethandlewidthratio", osc::int32(3), 0.5f));
  WaitUntil([&] { return model.Handle(3).widthRatio == 0.5; }, "the packet after the click");
  for (const TreeState* expected : {&clickedAgain, &burst, &clicked, &start}) {
    ChooseMenuItem(res::ID_EDIT_UNDO);
    EXPECT_TRUE(Tree().SameTree(*expected));
  }
  EXPECT_FALSE(UpdatedMenuItem(res::ID_EDIT_UNDO)->IsEnabled());
}

// A controller made of liblo's command-line tools: oscdump listening on a
// port of its own, and oscsend sending to the program.
class LibloController {
 public:
  // Starts oscdump and waits until it listens.
  LibloController() {
    {
      CUdpReceiver probe(nullptr);  // a port nothing uses now
      EXPECT_TRUE(probe.Open("127.0.0.1", 0));
      dumpPort_ = probe.Port();
    }
    dump_ = std::make_unique<ChildProcess>("oscdump", std::vector<std::string>{"-L", std::to_string(dumpPort_)});
    EXPECT_TRUE(dump_->Started());
    // Listening once it prints what it is sent.
    UdpSender probe(dumpPort_);
    WaitUntil(
        [&] {
          probe.Send(Message("/listening"));
          return dump_->Output().find("/listening") != std::string::npos;
        },
        "oscdump to listen");
  }
  int DumpPort() const { return dumpPort_; }
  const ChildProcess& Dump() const { return *dump_; }
  // Sends message (address, type tags, values, as oscsend takes them) to
  // the program and waits until it has received it.
  void Send(const std::vector<std::string>& message) const {
    std::vector<std::string> arguments = {"127.0.0.1", std::to_string(RemoteTest::Port())};
    arguments.insert(arguments.end(), message.begin(), message.end());
    const std::size_t received = RemoteTest::Received();
    ChildProcess oscsend("oscsend", arguments);
    oscsend.Wait();
    ASSERT_EQ(oscsend.Status(), 0) << oscsend.Errors();
    RemoteTest::AwaitReceived(received + 1);
  }
  // Where oscdump has printed message (after its time tag), from after on;
  // npos when it has not.
  std::size_t Dumped(const std::string& message, std::size_t after = 0) const {
    return dump_->Output().find(" " + message + "\n", after);
  }
  // Subscribes oscdump's port and waits for the state.
  void Subscribe() const {
    Send({"/dendrix/subscribe", "i", std::to_string(dumpPort_)});
    // The state's last message, with the stroke's points or none.
    WaitUntil([&] { return dump_->Output().find(" /dendrix/stroke ") != std::string::npos; }, "the state");
  }

 private:
  int dumpPort_ = 0;
  std::unique_ptr<ChildProcess> dump_;
};

// A controller made of another OSC library than ours (liblo's oscsend and
// oscdump) subscribes, moves a handle, and hears of that and of the
// program's own changes: a handle dragged with the mouse, a toolbar button,
// and Undo.
TEST_F(RemoteTest, AnIndependentClientSubscribesAndHearsEveryChange) {
  ASSERT_NE(Port(), 0);
  const LibloController controller;
  const auto send = [&](const std::vector<std::string>& message) { controller.Send(message); };
  const auto dumped = [&](const std::string& message, std::size_t after = 0) {
    return controller.Dumped(message, after);
  };
  const ChildProcess& dump = controller.Dump();

  controller.Subscribe();
  EXPECT_NE(dumped("/dendrix/handle/3/active F #F"), std::string::npos);
  send({"/dendrix/handle/0/length", "f", "0.5"});
  WaitUntil([&] { return dumped("/dendrix/handle/0/length f 0.500000") != std::string::npos; }, "the handle moved");
  EXPECT_EQ(Tree().rule.Handle(0).lengthRatio, 0.5);
  // Branch handle #1's tip dragged in the controller pane (after a press on
  // its background, which changes nothing, has the pane take the mouse and
  // render its picking image).
  MouseDown(ControllerCanvas(), wxPoint(3, 3));
  MouseUp();
  const std::size_t beforeDrag = dump.Output().size();
  const wxPoint grab = HandlePoint(1, HandlePart::Tip);
  ASSERT_NE(grab, wxDefaultPosition);
  MouseDown(ControllerCanvas(), grab);
  for (int i = 1; i <= 4; ++i) MouseMoveTo(ControllerCanvas(), grab + wxPoint(12 * i, -8 * i));
  MouseUp();
  WaitUntil([&] { return dump.Output().find("/dendrix/handle/0/rotation fff", beforeDrag) != std::string::npos; },
            "the drag's change");
  ClickTool(res::ID_TOGGLE_HANDLE_3);
  WaitUntil([&] { return dumped("/dendrix/handle/3/active T #T") != std::string::npos; }, "the toolbar's change");
  const std::size_t on = dumped("/dendrix/handle/3/active T #T");
  ChooseMenuItem(res::ID_EDIT_UNDO);
  WaitUntil([&] { return dumped("/dendrix/handle/3/active F #F", on) != std::string::npos; }, "the undo's change");
}

// Feedback that the send limit holds back goes out as soon as it allows, in
// the program as it runs: a subscriber whose host has had its bytes for the
// second ends with the fader's last value, and hears it before anything
// else wakes the feedback (the lapse notice, 50 s on).
TEST_F(RemoteTest, FeedbackTheLimitHoldsBackArrivesAsItAllows) {
  ASSERT_NE(Port(), 0);
  UdpSender subscriber(Port());
  subscriber.Send(Message("/dendrix/subscribe"));
  WaitUntil([&] { return subscriber.Waiting(); }, "the whole state, within the usual limit");
  subscriber.Receive();
  CUdpReceiver& transport = *GetOscListener()->transport;
  transport.LimitSends(100);  // two or three messages a second
  UdpSender fader(Port());
  const float last = 0.75f;
  for (int i = 0; i < 20; ++i) fader.Send(Message("/dendrix/handle/0/length", 0.25f + 0.02f * static_cast<float>(i)));
  fader.Send(Message("/dendrix/handle/0/length", last));
  WaitUntil([&] { return Tree().rule.Handle(0).lengthRatio == last; }, "the fader's last value");

  std::optional<float> heard;
  bool lapsing = false;
  WaitUntil(
      [&] {
        while (subscriber.Waiting()) {
          const std::vector<char> datagram = subscriber.Receive();
          const osc::ReceivedMessage message(osc::ReceivedPacket(datagram.data(), datagram.size()));
          const std::string address = message.AddressPattern();
          if (address == "/dendrix/subscription/lapsing") lapsing = true;
          if (address == "/dendrix/handle/0/length") heard = message.ArgumentsBegin()->AsFloat();
        }
        return heard == last || lapsing;
      },
      "the last value, or the lapse notice");
  EXPECT_EQ(heard, last);
  EXPECT_FALSE(lapsing) << "the held-back value waited for the lapse notice";
  EXPECT_GT(transport.GetCounts().refused, 0u) << "the limit held nothing back";
}

// The seed sent by an independent client as each of OSC's number types is
// taken whole, comes back whole (int64) to the subscriber, marks the
// document changed and is undone as every remote edit is.
TEST_F(RemoteTest, TheSeedFromAnIndependentClientIsTakenWholeAndUndone) {
  ASSERT_NE(Port(), 0);
  const LibloController controller;
  controller.Subscribe();
  const std::uint32_t first = Tree().variation.seed;
  EXPECT_NE(controller.Dumped("/dendrix/variation/seed h " + std::to_string(first)), std::string::npos);
  ASSERT_FALSE(App().Document()->IsModified());
  struct Case {
    const char* type;
    const char* value;
    std::uint32_t seed;
  };
  const Case cases[] = {{"h", "4294967295", 4294967295u}, {"i", "7", 7}, {"f", "16777216", 16777216},
                        {"d", "3000000001", 3000000001u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    controller.Send({"/dendrix/variation/seed", c.type, c.value});
    WaitUntil([&] { return Tree().variation.seed == c.seed; }, "the seed");
    const std::string fedBack = "/dendrix/variation/seed h " + std::to_string(c.seed);
    WaitUntil([&] { return controller.Dumped(fedBack) != std::string::npos; }, "the seed's feedback");
    EXPECT_TRUE(App().Document()->IsModified());
  }
  // Packets that come close together are one step, as a fader's run is:
  // each undo goes back to a seed set before (or the first), the last to the
  // first.
  std::vector<std::uint32_t> earlier = {first};
  for (std::size_t i = 0; i + 1 < std::size(cases); ++i) earlier.push_back(cases[i].seed);
  while (UpdatedMenuItem(res::ID_EDIT_UNDO)->IsEnabled()) {
    ChooseMenuItem(res::ID_EDIT_UNDO);
    const auto at = std::find(earlier.begin(), earlier.end(), Tree().variation.seed);
    ASSERT_NE(at, earlier.end()) << "undo went to seed " << Tree().variation.seed;
    earlier.erase(at, earlier.end());
  }
  EXPECT_EQ(Tree().variation.seed, first);
}

}  // namespace
