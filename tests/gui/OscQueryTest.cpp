#include <nlohmann/json.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GuiHarness.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "app/shell/DendrixApp.h"
#include "remote/OscListener.h"
#include "support/MainLoopClient.h"
#include "support/OscPackets.h"
#include "support/UdpSender.h"

namespace {

// The program with remote control and its OSCQuery service on loopback
// ports that the system chooses, asked by clients that are not ours.
class OscQueryTest : public GuiTest {
 protected:
  CommandLineOptions Options() const override {
    CommandLineOptions options;
    options.oscAddress = "127.0.0.1";
    options.oscPort = 0;
    options.oscQueryPort = 0;
    return options;
  }

  COscQueryServer& Server() const { return App().OscQuery()->Server(); }
  int HttpPort() const { return Server().Port(); }
  static int OscPort() { return GetOscListener()->transport->Port(); }

  // What a client wrote once it has ended, the program running meanwhile.
  static std::string OutputOf(MainLoopClient& client, const std::string& what) {
    WaitUntil([&] { return client.Done(); }, what);
    return client.Output();
  }
  nlohmann::json GetJson(const std::string& target) const {
    MainLoopClient curl({"curl", "--silent", "--fail", "http://127.0.0.1:" + std::to_string(HttpPort()) + target});
    return nlohmann::json::parse(OutputOf(curl, "curl " + target));
  }
  // A WebSocket client that listens to path and prints the next frame.
  std::unique_ptr<MainLoopClient> ListenForOneFrame(const std::string& path) const {
    const std::string listen = nlohmann::json{{"COMMAND", "LISTEN"}, {"DATA", path}}.dump();
    auto client = std::make_unique<MainLoopClient>(std::vector<std::string>{
        "python3", OSCQUERY_WS_CLIENT, std::to_string(HttpPort()), "send", listen, "frames", "1"});
    WaitUntil([&] { return Server().ListenersOf(path) == 1; }, "the client's LISTEN");
    return client;
  }
  // The value the frame that client printed carries.
  static float FrameValue(MainLoopClient& client, const std::string& path) {
    std::istringstream frame(OutputOf(client, "the frame of " + path));
    std::string address, tags;
    float value = 0.0f;
    frame >> address >> tags >> value;
    EXPECT_EQ(address, path);
    EXPECT_EQ(tags, "f");
    return value;
  }
};

TEST_F(OscQueryTest, TheProgramServesItsAddressSpaceAndSaysWhereItsOscPortIs) {
  ASSERT_NE(App().OscQuery(), nullptr);
  const nlohmann::json info = GetJson("/?HOST_INFO");
  EXPECT_EQ(info["NAME"], "Dendrix");
  EXPECT_EQ(info["OSC_IP"], "127.0.0.1");
  EXPECT_EQ(info["OSC_PORT"], OscPort());
  EXPECT_EQ(info["OSC_TRANSPORT"], "UDP");
  EXPECT_EQ(info["WS_PORT"], HttpPort());
  // The desktop program's own value is there too.
  EXPECT_EQ(GetJson("/dendrix/view/rotating?VALUE")["VALUE"][0], Frame().Work().Rotating());
  EXPECT_EQ(GetJson("/dendrix/handle/0/length?VALUE")["VALUE"][0], Tree().rule.Handle(0).lengthRatio);
}

// A controller that listens to a value hears of its changes whatever made
// them: an OSC message over UDP, a drag in the rule editor.
TEST_F(OscQueryTest, ChangesFromOscAndFromTheMouseArriveOverTheWebSocket) {
  const std::string length = "/dendrix/handle/0/length";
  auto first = ListenForOneFrame(length);
  UdpSender sender(OscPort());
  sender.Send(Message(length.c_str(), 0.5f));
  EXPECT_FLOAT_EQ(FrameValue(*first, length), 0.5f);
  WaitUntil([&] { return Server().WebSocketClients() == 0; }, "the first client to be forgotten");

  auto second = ListenForOneFrame(length);
  const wxPoint grab = HandlePoint(1, HandlePart::Tip);  // branch handle 0's length
  ASSERT_NE(grab, wxDefaultPosition);
  MouseDown(ControllerCanvas(), grab);
  MouseMoveTo(ControllerCanvas(), grab + wxPoint(20, -15));
  MouseUp();
  const float dragged = FrameValue(*second, length);
  EXPECT_NE(dragged, 0.5f);
  EXPECT_FLOAT_EQ(dragged, static_cast<float>(Tree().rule.Handle(0).lengthRatio));
}

}  // namespace
