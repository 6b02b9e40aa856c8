// The "/dendrix" address space over real loopback sockets: a peer sends,
// the transport hands the packet over as the user-interface thread takes
// it, and the replies come back to the peer's own port.

#include <gtest/gtest.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Loopback.h"
#include "RemoteFixture.h"
#include "files/TreeFile.h"
#include "model/TreeState.h"
#include "model/TreeValues.h"
#include "remote/DendrixNamespace.h"
#include "remote/OscPattern.h"
#include "remote/RemoteCommands.h"
#include "remote/RemoteControl.h"
#include "support/ChildProcess.h"
#include "support/FakeViewHost.h"
#include "support/TempFolder.h"
#include "tree/TreePane.h"

namespace {

// A reply, decoded: its address and its arguments, numbers and T/F as
// numbers, strings as they are.
struct Reply {
  std::string address;
  std::string tags;
  std::vector<double> numbers;
  std::string text;
};

Reply Decode(const osc::ReceivedMessage& message) {
  Reply reply;
  reply.address = message.AddressPattern();
  reply.tags = message.TypeTags() ? message.TypeTags() : "";
  for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a) {
    if (a->IsFloat()) reply.numbers.push_back(a->AsFloat());
    if (a->IsInt32()) reply.numbers.push_back(a->AsInt32());
    if (a->IsInt64()) reply.numbers.push_back(static_cast<double>(a->AsInt64()));
    if (a->IsBool()) reply.numbers.push_back(a->AsBool());
    if (a->IsString()) reply.text = a->AsString();
  }
  return reply;
}

// Each message of a packet, a bundle's in order.
std::vector<Reply> Messages(const std::vector<char>& bytes) {
  const osc::ReceivedPacket packet(bytes.data(), static_cast<int>(bytes.size()));
  if (!packet.IsBundle()) return {Decode(osc::ReceivedMessage(packet))};
  std::vector<Reply> messages;
  const osc::ReceivedBundle bundle(packet);
  for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
    messages.push_back(Decode(osc::ReceivedMessage(*e)));
  }
  return messages;
}

class DendrixTest : public RemoteFixture {
 protected:
  void SetUp() override {
    RemoteFixture::SetUp();
    ASSERT_TRUE(StartRemoteControl(kDefaultOscAddress, 0, nullptr));
    peer = std::make_unique<UdpSender>(listener->transport->Port());
  }

  int Port() const { return listener->transport->Port(); }
  // Sends packet from sender and carries out what waits; returns what the
  // program wrote on standard error.
  std::string CarryFrom(UdpSender& sender, const Packet& packet) {
    const std::size_t before = listener->transport->GetCounts().received;
    sender.Send(packet);
    WaitForReceived(*listener->transport, before + 1);
    testing::internal::CaptureStderr();
    while (DeliverOscPackets({}, ProcessReceivedPacket)) {
    }
    return testing::internal::GetCapturedStderr();
  }
  // The same from the peer.
  std::string Carry(const Packet& packet) { return CarryFrom(*peer, packet); }

  // Replaces the transport by one whose clock the test moves on (Now) and
  // that sends one host at most bytesPerSecond a second.
  void UseTimedTransport(std::size_t bytesPerSecond) {
    listener->Close();
    auto timed = std::make_unique<CUdpReceiver>(nullptr, CUdpReceiver::kDefaultMaxPackets,
                                                CUdpReceiver::kDefaultMaxBytes, [this] { return Now(); });
    timed->LimitSends(bytesPerSecond);
    timed->SetLatestWins(DendrixValuesSet);
    ASSERT_TRUE(timed->Open(kDefaultOscAddress, 0));
    listener->transport = std::move(timed);
    peer = std::make_unique<UdpSender>(Port());
  }
  std::chrono::steady_clock::time_point Now() const { return std::chrono::steady_clock::now() + ahead.load(); }
  // Sends the feedback whenever it is due, the clock moved on to then, until
  // nothing waits for the limit or its turn (a lapse's notice is far off).
  void SendFeedbackWhileDue() {
    for (auto due = SendDendrixFeedback(Now()); due && *due - Now() <= std::chrono::seconds(1);
         due = SendDendrixFeedback(Now())) {
      ahead = ahead.load() + std::max(*due - Now(), std::chrono::steady_clock::duration());
    }
  }
  std::atomic<std::chrono::steady_clock::duration> ahead{};
  // The next reply, a message.
  Reply Next() {
    const std::vector<char> bytes = peer->Receive();
    return Decode(osc::ReceivedMessage(osc::ReceivedPacket(bytes.data(), static_cast<int>(bytes.size()))));
  }
  // Sends address alone and returns the answer.
  Reply Query(const char* address) {
    Carry(Message(address));
    return Next();
  }

  std::unique_ptr<UdpSender> peer;
};

TEST_F(DendrixTest, AQueryIsAnsweredAtTheSendersPortWithTheValue) {
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(2).lengthRatio = 0.75; });
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(3).widthRatio = 0.5; });
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(1).active = false; });
  EditTree(change::kLighting, [&](TreeState& t) { t.lighting = false; });
  EditTree(change::kColours, [&](TreeState& t) { t.colours.SetLeaf(0.25f, 0.5f, 1.0f); });
  EditTree(change::kVariation, [&](TreeState& t) { t.variation.prune = 0.25; });
  EditTree(change::kVariation, [](TreeState& t) { t.variation.seed = 4294967295u; });  // no float holds it
  struct Case {
    const char* address;
    std::string tags;
    std::vector<double> numbers;
  };
  const Case cases[] = {
      {"/dendrix/handle/2/length", "f", {0.75}},
      {"/dendrix/handle/1/active", "F", {0}},
      {"/dendrix/handle/0/active", "T", {1}},
      {"/dendrix/handle/3/width", "f", {0.5}},
      {"/dendrix/render/lighting", "F", {0}},
      {"/dendrix/render/tree", "F", {0}},
      {"/dendrix/render/visible", "T", {1}},
      {"/dendrix/colour/leaf", "fff", {0.25, 0.5, 1.0}},
      {"/dendrix/variation/prune", "f", {0.25}},
      {"/dendrix/variation/angle", "f", {0}},
      {"/dendrix/variation/seed", "h", {4294967295.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const Reply reply = Query(c.address);
    EXPECT_EQ(reply.address, c.address);
    EXPECT_EQ(reply.tags, c.tags);
    EXPECT_EQ(reply.numbers, c.numbers);
  }
  EXPECT_FALSE(peer->Waiting()) << "more than one answer";
}

double Seed() { return Tree().variation.seed; }

// Numbers as any of OSC's number types, switches as T/F or as numbers.
TEST_F(DendrixTest, ValuesTakeTheTypesControllerAppsSend) {
  struct Case {
    const char* name;
    Packet packet;
    std::function<double()> stored;
    double expected;
  };
  const Case cases[] = {
      {"int32", Message("/dendrix/handle/0/length", osc::int32(1)), [] { return Handle(0).lengthRatio; }, 1.0},
      {"int64", Message("/dendrix/handle/0/width", osc::int64(1)), [] { return Handle(0).widthRatio; }, 1.0},
      {"float32", Message("/dendrix/handle/1/length", 0.5f), [] { return Handle(1).lengthRatio; }, 0.5},
      {"float64", Message("/dendrix/handle/1/width", 0.3), [] { return Handle(1).widthRatio; }, 0.3},
      {"F", Message("/dendrix/handle/0/active", false), [] { return double(Handle(0).active); }, 0},
      {"T", Message("/dendrix/handle/0/active", true), [] { return double(Handle(0).active); }, 1},
      {"int32 0", Message("/dendrix/handle/2/active", osc::int32(0)), [] { return double(Handle(2).active); }, 0},
      {"float32 1", Message("/dendrix/handle/2/active", 1.0f), [] { return double(Handle(2).active); }, 1},
      {"float64 0", Message("/dendrix/render/visible", 0.0), [] { return double(Tree().visible); }, 0},
      {"tree rendering", Message("/dendrix/render/tree", true), [] { return double(!Tree().polygonMode); }, 1},
      {"trunk width", Message("/dendrix/render/tree", osc::int32(1)), [] { return Tree().rule.trunkWidth; },
       kTreeTrunkWidth},
      {"variation", Message("/dendrix/variation/angle", osc::int32(15)), [] { return Tree().variation.angle; },
       15.0},
      {"seed int32", Message("/dendrix/variation/seed", osc::int32(7)), Seed, 7},
      {"seed int64", Message("/dendrix/variation/seed", osc::int64(4294967295)), Seed, 4294967295.0},
      {"seed float32", Message("/dendrix/variation/seed", 16777216.0f), Seed, 16777216},
      {"seed float64", Message("/dendrix/variation/seed", 3000000001.0), Seed, 3000000001.0},
      {"seed 0", Message("/dendrix/variation/seed", osc::int64(0)), Seed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Carry(c.packet), "");
    EXPECT_EQ(c.stored(), c.expected);
  }
  EXPECT_FALSE(peer->Waiting()) << "a value set was answered";
}

// What cannot be carried out changes nothing and is answered with
// "/dendrix/error", the same line as on standard error.
TEST_F(DendrixTest, WhatCannotBeCarriedOutIsAnsweredWithAnError) {
  struct Case {
    Packet packet;
    std::string why;
  };
  const Case cases[] = {
      {Message("/dendrix/handle/0/length", 1.7f), "/dendrix/handle/0/length: 1.7 is outside 0.2 to 1.5"},
      {Message("/dendrix/handle/0/width", 0.1), "/dendrix/handle/0/width: 0.1 is outside 0.2 to 1"},
      {Message("/dendrix/handle/0/length", 0.5f, 0.5f), "/dendrix/handle/0/length: takes 1 number, not 2 arguments"},
      {Message("/dendrix/handle/0/length", true), "/dendrix/handle/0/length: takes numbers, not T or F"},
      {Message("/dendrix/handle/0/active", "yes"),
       "/dendrix/handle/0/active: an argument of type 's' is neither a number nor T or F"},
      {Message("/dendrix/handle/4/length", 0.5f), "/dendrix/handle/4/length: no such address"},
      {Message("/dendrix/colour/bark", 0.5f, 2.0f, 0.5f), "/dendrix/colour/bark: 2 is outside 0 to 1"},
      {Message("/dendrix/variation/length", 0.75), "/dendrix/variation/length: 0.75 is outside 0 to 0.5"},
      {Message("/dendrix/variation/seed", 1.5f), "/dendrix/variation/seed: 1.5 is not a whole number"},
      {Message("/dendrix/variation/seed", osc::int32(-1)), "/dendrix/variation/seed: -1 is outside 0 to 4294967295"},
      {Message("/dendrix/variation/seed", osc::int64(4294967296)),
       "/dendrix/variation/seed: 4294967296 is outside 0 to 4294967295"},
      {Message("/dendrix/variation/seed", true), "/dendrix/variation/seed: takes numbers, not T or F"},
      {Message("/dendrix/view/rotating", true), "/dendrix/view/rotating: not available without the desktop program"},
      {Message("/dendrix/view/rotating"), "/dendrix/view/rotating: not available without the desktop program"},
      {Message("/dendrix/handle/0/rotation", 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.f),
       "/dendrix/handle/0/rotation: nan is outside the finite numbers"},
      {Message("/dendrix/stroke/grow", 0.f, 1.f), "/dendrix/stroke/grow: takes 3 numbers, not 2 arguments"},
      {Message("/dendrix/undo"), "/dendrix/undo: not available without the desktop program"},
      {Message("/dendrix/view/frame"), "/dendrix/view/frame: there is no tree to frame"},
      {Message("/dendrix/state", osc::int32(1)), "/dendrix/state: takes plain or nothing"},
      {Message("/dendrix/subscribe", "loud"), "/dendrix/subscribe: takes a port or nothing, then plain and clamp"},
      {Message("/dendrix/clamp"), "/dendrix/clamp: takes T, F or a number"},
      {Message("/dendrix/stroke", 0.f, 0.f, 0.f), "/dendrix/stroke: can be read, not set"},
      {Message("/dendrix/eye/position", 0.0, 0.8, 0.0), "/dendrix/eye/position: the eye cannot stand where it looks"},
      {Message("/dendrix/eye/target", 0.f, 1.f), "/dendrix/eye/target: takes 3 numbers, not 2 arguments"},
      {Message("/dendrix/view/speed", 1.f), "/dendrix/view/speed: not available without the desktop program"},
      {Message("/dendrix/view/{undo,new}"), "/dendrix/view/{undo,new}: matches no address"},
      {Message("/dendrix/{undo,new}"),
       "/dendrix/{undo,new}: matches no value to query; a pattern without arguments runs no action"},
      {Message("/dendrix/h?ndle/9/*"), "/dendrix/h?ndle/9/*: matches no address"},
  };
  const Snapshot before = Take();
  const TreeVariation variation = Tree().variation;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Carry(c.packet), "dendrix: OSC: " + c.why + "\n");
    const Reply reply = Next();
    EXPECT_EQ(reply.address, "/dendrix/error");
    EXPECT_EQ(reply.tags, "s");
    EXPECT_EQ(reply.text, c.why);
  }
  ExpectUnchanged(before);
  EXPECT_EQ(Tree().variation, variation);
}

TEST_F(DendrixTest, ARotationQueriedGivesItsMatrixBack) {
  Carry(Message("/dendrix/handle/1/rotation", 0.3f, -1.1f, 0.7f));
  // A rotation no three angles were sent for, and one where cos c is 0.
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(2).rotation = HandleRotation(2.0, 0.4, -0.2).Multiply(HandleRotation(-0.5, 1.3, 0.9)); });
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(3).rotation = HandleRotation(0.6, 0.0, 1.5707963267948966); });
  for (int k : {1, 2, 3}) {
    SCOPED_TRACE(k);
    const Reply reply = Query(("/dendrix/handle/" + std::to_string(k) + "/rotation").c_str());
    ASSERT_EQ(reply.numbers.size(), 3u);
    const Matrix4 back = HandleRotation(reply.numbers[0], reply.numbers[1], reply.numbers[2]);
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(back.m[e], Handle(k).rotation.m[e], 1e-6) << "element " << e;
  }
}

// What the tree file says of the value at address of the state, as the
// state's message carries it (a rotation as its sixteen elements, which the
// message's three angles must give back, and each of those angles alone
// none); none for the values that are the running program's and not the
// tree's, and for addresses it does not know.
std::optional<std::vector<double>> FileValue(const nlohmann::json& file, const std::string& address) {
  static const std::regex handle(R"(/dendrix/handle/(\d)/(\w+))");
  const auto number = [](const nlohmann::json& value) { return std::vector<double>{value.get<double>()}; };
  const auto colour = [](const nlohmann::json& rgba) {
    return std::vector<double>{rgba[0].get<double>(), rgba[1].get<double>(), rgba[2].get<double>()};
  };
  std::smatch part;
  if (std::regex_match(address, part, handle)) {
    const nlohmann::json& record = file["rule"]["records"][std::stoi(part[1]) + 2];  // records 0, 1: the trunk
    const std::map<std::string, std::string> field = {
        {"active", "active"}, {"length", "lengthRatio"}, {"width", "widthRatio"}, {"rotation", "rotation"}};
    if (!field.count(part[2])) return std::nullopt;
    const nlohmann::json& value = record[field.at(part[2])];
    if (value.is_boolean()) return std::vector<double>{value.get<bool>() ? 1.0 : 0.0};
    return value.is_array() ? value.get<std::vector<double>>() : number(value);
  }
  const nlohmann::json& variation = file["variation"];
  const auto point = [](const nlohmann::json& xyz) { return xyz.get<std::vector<double>>(); };
  const std::map<std::string, std::vector<double>> values = {
      {"/dendrix/eye/position", point(file["camera"]["eye"])},
      {"/dendrix/eye/target", point(file["camera"]["center"])},
      {"/dendrix/render/lighting", {file["lighting"].get<bool>() ? 1.0 : 0.0}},
      {"/dendrix/render/tree", {file["polygonMode"].get<bool>() ? 0.0 : 1.0}},
      {"/dendrix/colour/bark", colour(file["colours"]["barkDiffuse"])},
      {"/dendrix/colour/leaf", colour(file["colours"]["leafDiffuse"])},
      {"/dendrix/variation/angle", number(variation["angle"])},
      {"/dendrix/variation/length", number(variation["length"])},
      {"/dendrix/variation/prune", number(variation["prune"])},
      {"/dendrix/variation/seed", number(variation["seed"])},
  };
  const auto found = values.find(address);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

// The state dump and the tree file cannot drift apart: the document saved
// by the tree file's writer, read back as plain JSON, holds each value of
// the bundle (as its message carries it) and the stroke.
TEST_F(DendrixTest, TheStateIsOneBundleOfWhatTheSavedTreeFileHolds) {
  Carry(Message("/dendrix/stroke/start", osc::int32(0), -0.1, 0.f));
  Carry(Message("/dendrix/stroke/grow", 0.f, osc::int32(1), osc::int64(0)));
  Carry(Message("/dendrix/stroke/grow", 0.3f, 1.f, 0.2f));
  Carry(Message("/dendrix/handle/3/width", 0.5f));
  Carry(Message("/dendrix/handle/1/active", false));
  Carry(Message("/dendrix/handle/2/rotation", 0.3f, -1.1f, 0.7f));
  Carry(Message("/dendrix/render/lighting", false));
  Carry(Message("/dendrix/colour/bark", 0.1f, 0.2f, 0.3f));
  Carry(Message("/dendrix/variation/angle", 12.5));
  Carry(Message("/dendrix/variation/prune", 0.2f));
  Carry(Message("/dendrix/variation/seed", osc::int64(4294967295)));
  Carry(Message("/dendrix/state"));
  const std::vector<char> bytes = peer->Receive();

  const TempFolder folder;
  const std::string path = folder / "state.dendrix";
  std::string error;
  ASSERT_TRUE(WriteTreeFile(path, Tree(), error)) << error;
  const nlohmann::json file = nlohmann::json::parse(ReadFile(path));

  const osc::ReceivedBundle bundle(osc::ReceivedPacket(bytes.data(), static_cast<int>(bytes.size())));
  std::vector<Reply> messages;
  for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
    messages.push_back(Decode(osc::ReceivedMessage(*e)));
  }
  // Every value there is here (the view's rotation is the desktop
  // program's), in the order of the table, then the stroke.
  std::vector<std::string> addresses;
  for (const TreeValue& value : TreeValues()) {
    if (!value.hostValue) addresses.push_back(value.address);
  }
  ASSERT_EQ(messages.size(), addresses.size());
  // The switches beside the tree (whether the renderer draws at all, its
  // detail while the tree moves, the Smooth view and its wind) are the
  // running program's, not the tree's.
  const std::set<std::string> notInFile = {"/dendrix/render/visible", "/dendrix/view/motion-detail",
                                           "/dendrix/render/geometry", "/dendrix/wind/strength"};
  const auto numbersOf = [&](const std::string& address) {
    const auto found =
        std::find_if(messages.begin(), messages.end(), [&](const Reply& m) { return m.address == address; });
    return found == messages.end() ? std::vector<double>{-1} : found->numbers;
  };
  const std::regex angle(R"((/dendrix/handle/\d/rotation)/([xyz]))");
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    const Reply& message = messages[i];
    SCOPED_TRACE(message.address);
    EXPECT_EQ(message.address, addresses[i]);
    if (notInFile.contains(message.address)) continue;
    std::smatch part;
    if (std::regex_match(message.address, part, angle)) {
      // One of the angles of the handle's rotation, as that one gives them.
      const std::vector<double> angles = numbersOf(part[1]);
      ASSERT_EQ(angles.size(), 3u);
      EXPECT_EQ(message.numbers, std::vector<double>{angles[std::string("xyz").find(part.str(2))]});
      continue;
    }
    const std::optional<std::vector<double>> saved = FileValue(file, message.address);
    ASSERT_TRUE(saved) << "a value the tree file does not hold";
    if (message.address.ends_with("/rotation")) {
      ASSERT_EQ(message.numbers.size(), 3u);
      ASSERT_EQ(saved->size(), 16u);
      const Matrix4 back = HandleRotation(message.numbers[0], message.numbers[1], message.numbers[2]);
      for (int e = 0; e < 16; ++e) EXPECT_NEAR(back.m[e], (*saved)[e], 1e-6) << "element " << e;
      continue;
    }
    ASSERT_EQ(message.numbers.size(), saved->size());
    for (std::size_t n = 0; n < saved->size(); ++n) {
      // Numbers go as float32, whole numbers and switches exactly.
      const double expected = message.tags[n] == 'f' ? static_cast<float>((*saved)[n]) : (*saved)[n];
      EXPECT_EQ(message.numbers[n], expected) << "number " << n;
    }
  }
  // The values sent came back, the seed whole.
  EXPECT_EQ(numbersOf("/dendrix/handle/1/active"), std::vector<double>{0});
  EXPECT_EQ(numbersOf("/dendrix/variation/seed"), std::vector<double>{4294967295.0});

  const Reply& stroke = messages.back();
  EXPECT_EQ(stroke.address, "/dendrix/stroke");
  const auto points = file["stroke"].get<std::vector<std::array<double, 3>>>();
  ASSERT_EQ(points.size(), 3u);
  ASSERT_EQ(stroke.numbers.size(), 3 * points.size());
  for (std::size_t p = 0; p < points.size(); ++p) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(stroke.numbers[3 * p + c], static_cast<float>(points[p][c])) << p;
  }
}

TEST_F(DendrixTest, APatternSetsEveryValueItMatchesInOnePacket) {
  const int repaints = Repaints();
  const double width = Handle(1).widthRatio;
  EXPECT_EQ(Carry(Message("/dendrix/handle/*/active", false)), "");
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(Handle(k).active) << k;
  EXPECT_EQ(Repaints(), repaints + 1);
  Carry(Message("/dendrix/handle/[13]/active", osc::int32(1)));
  EXPECT_EQ(Carry(Message("/dendrix/handle/{0,2}/width", 0.5f)), "");
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Handle(k).active, k % 2 == 1) << k;
    EXPECT_EQ(Handle(k).widthRatio, k % 2 == 0 ? 0.5 : width) << k;
  }
  // A query by pattern answers for each value it matches.
  Carry(Message("/dendrix/handle/?/active"));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Next().address, "/dendrix/handle/" + std::to_string(k) + "/active");
}

// A subscriber gets the whole state, then each change as it comes, at most
// kFeedbackPerSecond a second for each address, the latest value last.
TEST_F(DendrixTest, ASubscriberHearsOfEachChangeTheLatestValueLast) {
  Carry(Message("/dendrix/subscribe"));
  {
    const std::vector<char> bytes = peer->Receive();
    const osc::ReceivedBundle state(osc::ReceivedPacket(bytes.data(), static_cast<int>(bytes.size())));
    // Every value but the view's (the desktop program's), the stroke last.
    EXPECT_EQ(state.ElementCount(), static_cast<std::size_t>(std::count_if(
                                        TreeValues().begin(), TreeValues().end(),
                                        [](const TreeValue& value) { return !value.hostValue; })));
  }
  const auto start = std::chrono::steady_clock::now();
  // Nothing waits but the notice before the subscription lapses.
  const auto notice = SendDendrixFeedback(start);
  ASSERT_TRUE(notice);
  EXPECT_GT(*notice, start + kSubscriptionLapse - kLapseNotice - std::chrono::seconds(1));
  EXPECT_FALSE(peer->Waiting()) << "sent what did not change";

  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(0).lengthRatio = 0.5; });
  EXPECT_EQ(SendDendrixFeedback(start), notice);
  Reply change = Next();
  EXPECT_EQ(change.address, "/dendrix/handle/0/length");
  EXPECT_EQ(change.numbers, std::vector<double>{0.5});
  // Faster than its turn: held back, and only the latest goes.
  const auto soon = start + std::chrono::milliseconds(5);
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(0).lengthRatio = 0.75; });
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(1).active = !Handle(1).active; });  // another address has its own turn
  const auto due = SendDendrixFeedback(soon);
  ASSERT_TRUE(due);
  EXPECT_EQ(Next().address, "/dendrix/handle/1/active");
  EXPECT_FALSE(peer->Waiting());
  EXPECT_EQ(*due - start, std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) /
                              kFeedbackPerSecond);
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(0).lengthRatio = 1.25; });
  EXPECT_TRUE(SendDendrixFeedback(*due - std::chrono::milliseconds(1)));
  EXPECT_FALSE(peer->Waiting());
  EXPECT_EQ(SendDendrixFeedback(*due), notice);
  change = Next();
  EXPECT_EQ(change.address, "/dendrix/handle/0/length");
  EXPECT_EQ(change.numbers, std::vector<double>{1.25});
  // A seed goes whole.
  EditTree(change::kVariation, [&](TreeState& t) { t.variation.seed = 4294967295u; });
  EXPECT_EQ(SendDendrixFeedback(*due), notice);
  change = Next();
  EXPECT_EQ(change.address, "/dendrix/variation/seed");
  EXPECT_EQ(change.tags, "h");
  EXPECT_EQ(change.numbers, std::vector<double>{4294967295.0});
  // The stroke too, whatever drew it.
  Carry(Message("/dendrix/stroke/start", 0.25f, 0.f, 0.f));
  EXPECT_EQ(SendDendrixFeedback(*due), notice);
  change = Next();
  EXPECT_EQ(change.address, "/dendrix/stroke");
  EXPECT_EQ(change.numbers, (std::vector<double>{0.25, 0, 0}));

  Carry(Message("/dendrix/unsubscribe"));
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(0).lengthRatio = 0.5; });
  SendDendrixFeedback(start + std::chrono::seconds(1));
  EXPECT_FALSE(peer->Waiting());
  EXPECT_EQ(DendrixSubscriberCount(), 0u);
}

// Ports of sockets of the test's own, which subscriptions may name.
class OwnPorts {
 public:
  explicit OwnPorts(int count) {
    for (int i = 0; i < count; ++i) {
      auto socket = std::make_unique<CUdpReceiver>(nullptr);
      EXPECT_TRUE(socket->Open("127.0.0.1", 0));
      ports_.push_back(std::move(socket));
    }
  }
  int operator[](int i) const { return ports_[i]->Port(); }

 private:
  std::vector<std::unique_ptr<CUdpReceiver>> ports_;
};

// Controllers that quit never block new ones: a subscriber past the bound
// takes the place of the one heard from least recently; all lapse a minute
// after their last subscribe.
TEST_F(DendrixTest, ANewSubscriberTakesThePlaceOfTheLongestSilent) {
  std::vector<std::unique_ptr<UdpSender>> peers;
  const auto subscribe = [&](UdpSender& from) { return CarryFrom(from, Message("/dendrix/subscribe")); };
  for (int i = 0; i <= kMaxSubscribers; ++i) peers.push_back(std::make_unique<UdpSender>(Port()));
  for (int i = 0; i < kMaxSubscribers; ++i) EXPECT_EQ(subscribe(*peers[i]), "");
  EXPECT_EQ(DendrixSubscriberCount(), static_cast<std::size_t>(kMaxSubscribers));
  // The first is heard from again: the second is now the longest silent.
  CarryFrom(*peers[0], Message("/dendrix/handle/0/length"));
  const std::string reported = subscribe(*peers[kMaxSubscribers]);
  const auto address = [&](int i) { return "127.0.0.1:" + std::to_string(peers[i]->Port()); };
  EXPECT_EQ(reported, "dendrix: OSC: subscriber " + address(1) + " gave its place to " + address(kMaxSubscribers) +
                          ": at most 16 subscribe at once, and it was the longest silent\n");
  EXPECT_EQ(DendrixSubscriberCount(), static_cast<std::size_t>(kMaxSubscribers));
  // The newcomer hears the state and the changes; the one it replaced does not.
  EXPECT_EQ(peers[kMaxSubscribers]->Receive()[0], '#') << "the state bundle";
  while (peers[1]->Waiting()) peers[1]->Receive();
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(2).widthRatio = 0.5; });
  SendDendrixFeedback(std::chrono::steady_clock::now());
  const std::vector<char> change = peers[kMaxSubscribers]->Receive();
  EXPECT_EQ(Decode(osc::ReceivedMessage(osc::ReceivedPacket(change.data(), static_cast<int>(change.size()))))
                .address,
            "/dendrix/handle/2/width");
  EXPECT_FALSE(peers[1]->Waiting());
  EXPECT_EQ(Carry(Message("/dendrix/subscribe", 0.5f)),
            "dendrix: OSC: /dendrix/subscribe: 0.5 is no port (1 to 65535)\n");
  EXPECT_EQ(Next().address, "/dendrix/error");
  // A minute without a renewal, and they are gone.
  SendDendrixFeedback(std::chrono::steady_clock::now() + kSubscriptionLapse + std::chrono::seconds(1));
  EXPECT_EQ(DendrixSubscriberCount(), 0u);
}

// A subscriber is told kLapseNotice before its subscription lapses; its
// renewal from the same host and port goes on where it was, without the
// whole state again, and holds for another minute.
TEST_F(DendrixTest, ASubscriberIsToldBeforeItLapsesAndRenewsWithoutTheStateAgain) {
  UseTimedTransport(CUdpReceiver::kBytesPerHostPerSecond);
  const auto subscribed = Now();  // the packet arrives after it, in the same moment
  Carry(Message("/dendrix/subscribe"));
  EXPECT_EQ(peer->Receive()[0], '#') << "the state bundle";
  const auto noticeDue = SendDendrixFeedback(Now());
  ASSERT_TRUE(noticeDue);
  EXPECT_GE(*noticeDue, subscribed + kSubscriptionLapse - kLapseNotice);
  EXPECT_FALSE(peer->Waiting());
  ahead = ahead.load() + (*noticeDue - Now());
  SendDendrixFeedback(Now());
  const Reply notice = Next();
  EXPECT_EQ(notice.address, "/dendrix/subscription/lapsing");
  EXPECT_EQ(notice.tags, "i");
  EXPECT_EQ(notice.numbers, std::vector<double>{10}) << "the seconds left";
  SendDendrixFeedback(Now());
  EXPECT_FALSE(peer->Waiting()) << "told twice";

  ahead = ahead.load() + std::chrono::seconds(5);
  const auto renewed = Now();
  EXPECT_EQ(Carry(Message("/dendrix/subscribe")), "");
  EXPECT_FALSE(peer->Waiting()) << "the whole state again";
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(3).lengthRatio = 0.5; });
  SendDendrixFeedback(Now());
  EXPECT_EQ(Next().address, "/dendrix/handle/3/length");
  SendDendrixFeedback(subscribed + kSubscriptionLapse + std::chrono::seconds(1));
  EXPECT_EQ(DendrixSubscriberCount(), 1u) << "lapsed as if not renewed";
  SendDendrixFeedback(renewed + kSubscriptionLapse + std::chrono::seconds(1));
  EXPECT_EQ(DendrixSubscriberCount(), 0u);
}

// A subscriber whose socket is gone is sent nothing more once the system
// reports it unreachable, with a line on standard error, over IPv4 and IPv6
// alike (and IPv4 peers of an IPv6 socket); one still there hears every
// change, even the one sent right after the datagram that found no one. A
// controller started again on the gone one's port is heard from and gets
// the whole state again.
TEST_F(DendrixTest, ASubscriberTheSystemReportsUnreachableIsSentNothingUntilItIsBack) {
  struct Case {
    const char* bound;  // the program's address
    const char* host;   // the peers'
    const char* named;  // the peers' address as the program writes it
  };
  // An IPv6 socket reaches IPv4 peers by their mapped addresses.
  const Case cases[] = {{"127.0.0.1", "127.0.0.1", "127.0.0.1"},
                        {"::1", "::1", "[::1]"},
                        {"::ffff:127.0.0.1", "127.0.0.1", "[::ffff:127.0.0.1]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    ASSERT_TRUE(StartRemoteControl(c.bound, 0, nullptr));
    CUdpReceiver& transport = *listener->transport;
    // Subscribes from sender and takes the state.
    const auto subscribe = [&](UdpSender& sender) {
      const std::size_t before = transport.GetCounts().received;
      sender.Send(Message("/dendrix/subscribe"));
      WaitForReceived(transport, before + 1);
      while (DeliverOscPackets({}, ProcessReceivedPacket)) {
      }
      sender.Receive();
    };
    auto gone = std::make_unique<UdpSender>(transport.Port(), c.host);
    UdpSender live(transport.Port(), c.host);
    subscribe(*gone);  // first, so that the live one's change follows its own
    subscribe(live);
    ASSERT_EQ(DendrixSubscriberCount(), 2u);
    const std::string goneAddress = std::string(c.named) + ":" + std::to_string(gone->Port());
    gone.reset();

    testing::internal::CaptureStderr();
    const auto now = std::chrono::steady_clock::now();
    EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(0).lengthRatio = Handle(0).lengthRatio == 0.5 ? 0.75 : 0.5; });
    SendDendrixFeedback(now);
    PollUntil([&] {
      SendDendrixFeedback(now);
      return DendrixSubscriberCount() == 1;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dendrix: OSC: subscriber " + goneAddress +
                  " unreachable: nothing more is sent to it until it is heard from again\n");
    const std::vector<char> change = live.Receive();
    EXPECT_EQ(Decode(osc::ReceivedMessage(osc::ReceivedPacket(change.data(), static_cast<int>(change.size()))))
                  .address,
              "/dendrix/handle/0/length");
    // The live subscriber is kept and hears on.
    EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(1).widthRatio = Handle(1).widthRatio == 0.5 ? 0.75 : 0.5; });
    SendDendrixFeedback(now + std::chrono::seconds(1));
    const std::vector<char> next = live.Receive();
    EXPECT_EQ(Decode(osc::ReceivedMessage(osc::ReceivedPacket(next.data(), static_cast<int>(next.size())))).address,
              "/dendrix/handle/1/width");
    EXPECT_EQ(DendrixSubscriberCount(), 1u);

    // Back on its port: its first query brings the state, then the answer.
    UdpSender back(transport.Port(), c.host, std::stoi(goneAddress.substr(goneAddress.rfind(':') + 1)));
    const std::size_t before = transport.GetCounts().received;
    back.Send(Message("/dendrix/handle/1/width"));
    WaitForReceived(transport, before + 1);
    while (DeliverOscPackets({}, ProcessReceivedPacket)) {
    }
    EXPECT_EQ(DendrixSubscriberCount(), 2u);
    EXPECT_EQ(back.Receive()[0], '#') << "the state bundle";
    const std::vector<char> answer = back.Receive();
    EXPECT_EQ(Decode(osc::ReceivedMessage(osc::ReceivedPacket(answer.data(), static_cast<int>(answer.size()))))
                  .address,
              "/dendrix/handle/1/width");
  }
}

TEST(OscPatternTest, PatternsMatchAsOsc10Says) {
  struct Case {
    const char* pattern;
    const char* address;
    bool matches;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},
      {"/a/b", "/a/bc", false},
      {"/a/?", "/a/b", true},
      {"/a/?", "/a/", false},
      {"/a?b", "/a/b", false},  // '?' never matches '/'
      {"/a/*", "/a/bcd", true},
      {"/a/*", "/a/", true},
      {"/*", "/a/b", false},  // '*' stays within its part
      {"/*/b", "/a/b", true},
      {"/a/*d", "/a/bcd", true},
      {"/a/*x", "/a/bcd", false},
      {"/a/[bc]", "/a/c", true},
      {"/a/[bc]", "/a/d", false},
      {"/a/[a-c]x", "/a/bx", true},
      {"/a/[!a-c]x", "/a/bx", false},
      {"/a/[!a-c]x", "/a/dx", true},
      {"/a/[-b]", "/a/-", true},
      {"/a/[bc", "/a/b", false},  // unclosed
      {"/a/{bc,d}", "/a/d", true},
      {"/a/{bc,d}", "/a/bc", true},
      {"/a/{bc,d}", "/a/b", false},
      {"/a/{b,}c", "/a/c", true},
      {"/a/{b", "/a/b", false},  // unclosed
      {"/x/*/y", "/x/1/2/y", false},
      {"/d/h/*/active", "/d/h/3/active", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OscPatternMatches(c.pattern, c.address), c.matches) << c.pattern << " against " << c.address;
  }
  // Many stars and choices from outside cost little.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "{,,,}*";
  EXPECT_FALSE(OscPatternMatches(many + "z", "/dendrix/handle/0/active"));
}

TEST_F(DendrixTest, ActionsTakeLenientNumbersToo) {
  EXPECT_EQ(Carry(Message("/dendrix/stroke/start", osc::int32(0), -0.5, 0.0f)), "");
  EXPECT_EQ(Carry(Message("/dendrix/stroke/grow", 0.0f, osc::int64(1), 0.0)), "");
  ASSERT_EQ(Tree().stroke.size(), 2u);
  EXPECT_EQ(Tree().stroke[0].y, -0.5);
  const Vec3 eye = Tree().camera.eye;
  EXPECT_EQ(Carry(Message("/dendrix/eye/rotate", 2.0f, osc::int32(0))), "");
  EXPECT_NE(Tree().camera.eye.x, eye.x);
  EXPECT_EQ(Carry(Message("/dendrix/eye/reset")), "");
  ExpectSame(Tree().camera.eye, Camera::kDefaultEye);
  EXPECT_EQ(Carry(Message("/dendrix/view/frame")), "");
  EXPECT_FALSE(peer->Waiting());
}

// A query never acts: a pattern without arguments answers for each value
// it matches and runs none of the actions it matches (undo, New, the eye's
// reset...), while an action's own address still runs it.
TEST_F(DendrixTest, APatternWithoutArgumentsQueriesAndNeverActs) {
  const FakeViewHost host(TheDocument());  // so that undo, redo and New could run
  Carry(Message("/dendrix/stroke/start", 0.f, 0.f, 0.f));
  Carry(Message("/dendrix/stroke/grow", 0.f, 1.f, 0.f));
  Carry(Message("/dendrix/eye/rotate", 5.f, 2.f));
  const TreeState before = Tree();
  const std::size_t steps = TheDocument().History().UndoCount();
  ASSERT_GT(steps, 0u);
  for (const char* pattern : {"/dendrix/*", "/dendrix/*/*", "/dendrix/eye/*", "/dendrix/view/*",
                              "/dendrix/{undo,redo,new,stroke}", "/dendrix/[a-z]*",
                              "/dendrix/handle/0/rotation/?"}) {
    SCOPED_TRACE(pattern);
    std::vector<std::string> expected;  // in the table's order
    for (const TreeValue& value : TreeValues()) {
      if (OscPatternMatches(pattern, value.address)) expected.push_back(value.address);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Carry(Message(pattern)), "");
    std::vector<std::string> answered;
    while (peer->Waiting()) answered.push_back(Next().address);
    EXPECT_EQ(answered, expected);
    EXPECT_TRUE(Tree() == before) << "the query changed the tree or its camera";
    EXPECT_EQ(TheDocument().History().UndoCount(), steps);
  }
  EXPECT_EQ(Carry(Message("/dendrix/eye/reset")), "");
  ExpectSame(Tree().camera.eye, Camera::kDefaultEye);
  EXPECT_EQ(Carry(Message("/dendrix/undo")), "");
  EXPECT_EQ(TheDocument().History().UndoCount(), steps - 1);
}

// Feedback that the send limit holds back goes out as soon as it allows,
// the value as it is then: after a fader's run over twelve values that
// three subscribers on one host are told of, far more than the limit lets
// through, and silence, every subscriber ends with the true values. The
// limit's refusals are reported.
TEST_F(DendrixTest, FeedbackTheLimitHoldsBackReachesEverySubscriberInTheEnd) {
  UseTimedTransport(1500);
  std::vector<std::unique_ptr<UdpSender>> subscribers;
  std::string reported;
  for (int i = 0; i < 3; ++i) {
    subscribers.push_back(std::make_unique<UdpSender>(Port()));
    reported += CarryFrom(*subscribers.back(), Message("/dendrix/subscribe"));
  }
  std::vector<const TreeValue*> fadered;
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
    fadered.push_back(&HandleValueRow(k, HandleValue::kLength));
    fadered.push_back(&HandleValueRow(k, HandleValue::kWidth));
  }
  for (const char* address : {"/dendrix/variation/angle", "/dendrix/variation/length",
                              "/dendrix/variation/prune", "/dendrix/colour/leaf"}) {
    fadered.push_back(FindTreeValue(address));
  }
  ASSERT_EQ(fadered.size(), 12u);
  // A second of the fader, 60 messages to each value; the feedback is sent
  // after each, as the program does when it is idle.
  testing::internal::CaptureStderr();
  const auto tickTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) / 60;
  for (int tick = 1; tick <= 60; ++tick) {
    ahead = ahead.load() + tickTime;
    for (std::size_t v = 0; v < fadered.size(); ++v) {
      const TreeValue& value = *fadered[v];
      const double u = 0.5 + 0.4 * std::sin(tick / 7.0 + static_cast<double>(v));
      ASSERT_TRUE(SetValue(TheDocument(), value, Numbers(value.count, value.low + u * (value.high - value.low))));
    }
    SendDendrixFeedback(Now());
  }
  SendFeedbackWhileDue();
  reported += testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find(" held back, over the limit of 1500 bytes a second to one host"), std::string::npos)
      << reported;
  for (std::size_t s = 0; s < subscribers.size(); ++s) {
    SCOPED_TRACE(s);
    std::map<std::string, std::vector<double>> heard;
    while (subscribers[s]->Waiting()) {
      for (const Reply& message : Messages(subscribers[s]->Receive())) heard[message.address] = message.numbers;
    }
    for (const TreeValue* value : fadered) {
      std::vector<double> truth;
      const Numbers present = *ValueOf(TheDocument(), *value);
      for (double number : present) truth.push_back(static_cast<float>(number));
      EXPECT_EQ(heard[value->address], truth) << value->address;
    }
  }
}

// Answers the limit holds back are not lost: they go as it allows, the
// value as it is then, the whole state value by value.
TEST_F(DendrixTest, AnswersTheLimitHoldsBackComeAsItAllows) {
  UseTimedTransport(400);  // less than the state takes
  EXPECT_NE(Carry(Message("/dendrix/state")).find(" held back"), std::string::npos);
  EXPECT_FALSE(peer->Waiting());
  Carry(Message("/dendrix/handle/2/length"));
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(2).lengthRatio = 0.5; });
  testing::internal::CaptureStderr();
  SendFeedbackWhileDue();
  testing::internal::GetCapturedStderr();
  std::map<std::string, std::vector<double>> heard;
  while (peer->Waiting()) {
    for (const Reply& message : Messages(peer->Receive())) heard[message.address] = message.numbers;
  }
  for (const TreeValue& value : TreeValues()) {
    if (!value.hostValue) {
      EXPECT_TRUE(heard.count(value.address)) << value.address;
    }
  }
  EXPECT_EQ(heard["/dendrix/handle/2/length"], std::vector<double>{0.5});
}

// One knob per angle: each angle is answered as it was set, so that no knob
// jumps, and setting one keeps the others as they were set.
TEST_F(DendrixTest, AKnobForEachAngleNeverJumps) {
  Carry(Message("/dendrix/handle/1/rotation", 0.f, 0.f, 2.f));
  EXPECT_EQ(Query("/dendrix/handle/1/rotation").numbers, (std::vector<double>{0, 0, 2}));
  EXPECT_EQ(Carry(Message("/dendrix/handle/1/rotation/y", 0.25f)), "");
  EXPECT_EQ(Query("/dendrix/handle/1/rotation").numbers, (std::vector<double>{0, 0.25, 2}));
  EXPECT_EQ(Query("/dendrix/handle/1/rotation/z").numbers, std::vector<double>{2});
  const Matrix4 expected = HandleRotation(0, 0.25, 2);
  for (int e = 0; e < 16; ++e) EXPECT_EQ(Handle(1).rotation.m[e], expected.m[e]) << "element " << e;
  // The "/lsystem" facade's angles too.
  Process(Command("sethandlerotation", osc::int32(2), 0.f, 0.f, 2.f));
  EXPECT_EQ(Query("/dendrix/handle/2/rotation").numbers, (std::vector<double>{0, 0, 2}));
}

// Plain types for simple clients: a subscriber that asks for them, here
// liblo's oscdump, reads every value as int32 or float32 (switches 0 or 1,
// the seed whole where int32 holds it), and so does the state asked for in
// plain types, a seed beyond int32 as float32.
TEST_F(DendrixTest, PlainTypesAreAllASimpleClientHasToRead) {
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(1).active = false; });
  EditTree(change::kVariation, [&](TreeState& t) { t.variation.seed = 12345; });
  int dumpPort = 0;
  {
    CUdpReceiver probe(nullptr);  // a port nothing uses now
    ASSERT_TRUE(probe.Open("127.0.0.1", 0));
    dumpPort = probe.Port();
  }
  ChildProcess dump("oscdump", {"-L", std::to_string(dumpPort)});
  ASSERT_TRUE(dump.Started());
  UdpSender probe(dumpPort);
  PollUntil([&] {
    probe.Send(Message("/listening"));
    return dump.Output().find(" /listening") != std::string::npos;
  });
  EXPECT_EQ(Carry(Message("/dendrix/subscribe", osc::int32(dumpPort), "plain")), "");
  PollUntil([&] { return dump.Output().find(" /dendrix/stroke ") != std::string::npos; });
  const std::string out = dump.Output();
  for (const char* line : {" /dendrix/handle/1/active i 0\n", " /dendrix/handle/0/active i 1\n",
                           " /dendrix/variation/seed i 12345\n", " /dendrix/render/lighting i 1\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  const std::regex message(R"(\S+ (/dendrix/\S+) (\S*))");
  int messages = 0;
  for (std::sregex_iterator m(out.begin(), out.end(), message), end; m != end; ++m, ++messages) {
    EXPECT_EQ((*m)[2].str().find_first_not_of("if"), std::string::npos) << (*m)[0];
  }
  EXPECT_GE(messages, static_cast<int>(TreeValues().size()) - 3);

  EditTree(change::kVariation, [&](TreeState& t) { t.variation.seed = 4000000000u; });
  Carry(Message("/dendrix/state", "plain"));
  for (const Reply& value : Messages(peer->Receive())) {
    EXPECT_EQ(value.tags.find_first_not_of("if"), std::string::npos) << value.address;
    if (value.address == "/dendrix/variation/seed") {
      EXPECT_EQ(value.tags, "f");
    }
  }
}

// A fader that goes past a value's range brings the value to its end, for a
// sender that asked for it ("/dendrix/clamp", or "clamp" when it
// subscribed); others are refused as ever, and nothing that is no finite
// number is clamped.
TEST_F(DendrixTest, ASenderThatAsksForClampingHasItsValuesBroughtIntoRange) {
  EXPECT_EQ(Carry(Message("/dendrix/handle/0/length", 2.f)),
            "dendrix: OSC: /dendrix/handle/0/length: 2 is outside 0.2 to 1.5\n");
  Next();
  EXPECT_EQ(Carry(Message("/dendrix/clamp", true)), "");
  struct Case {
    Packet packet;
    std::function<double()> stored;
    double expected;
  };
  const Case cases[] = {
      {Message("/dendrix/handle/0/length", 2.f), [] { return Handle(0).lengthRatio; }, 1.5},
      {Message("/dendrix/handle/0/width", -1.0), [] { return Handle(0).widthRatio; }, 0.2},
      {Message("/dendrix/variation/seed", osc::int64(5000000000)), Seed, 4294967295.0},
      {Message("/dendrix/variation/seed", osc::int32(-3)), Seed, 0},
      {Message("/dendrix/colour/leaf", 2.f, 0.5f, -1.f), [] { return double(Tree().colours.leafDiffuse[0]); }, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Carry(c.packet), "");
    EXPECT_EQ(c.stored(), c.expected);
  }
  EXPECT_EQ(Carry(Message("/dendrix/handle/0/length", std::numeric_limits<float>::infinity())),
            "dendrix: OSC: /dendrix/handle/0/length: inf is outside 0.2 to 1.5\n");
  Next();
  UdpSender other(Port());
  EXPECT_NE(CarryFrom(other, Message("/dendrix/handle/1/length", 2.f)), "") << "another sender's value clamped";
  EXPECT_EQ(Carry(Message("/dendrix/clamp", osc::int32(0))), "");
  EXPECT_NE(Carry(Message("/dendrix/handle/1/length", 2.f)), "");
  Next();
  EXPECT_EQ(CarryFrom(other, Message("/dendrix/subscribe", "clamp")), "");
  EXPECT_EQ(CarryFrom(other, Message("/dendrix/handle/1/length", 0.1f)), "");
  EXPECT_EQ(Handle(1).lengthRatio, 0.2);
}

// A flood keeps the latest value: a fader's sets behind which other packets
// wait fill the queue; the sets that later ones supersede go first, so that
// the value the tree ends with is the last sent, the query behind it is
// answered with it, and the other packets are carried out, all, in order.
TEST_F(DendrixTest, AFloodKeepsTheLatestValueAndAnswersTheQueryAfterIt) {
  CUdpReceiver& transport = *listener->transport;
  constexpr int kPairs = static_cast<int>(CUdpReceiver::kDefaultMaxPackets) * 6 / 10;
  const auto length = [](int i) { return 0.2f + 0.001f * static_cast<float>(i); };
  testing::internal::CaptureStderr();
  const std::size_t before = transport.GetCounts().received;
  std::size_t sent = 0;
  for (int i = 0; i < kPairs; ++i) {
    peer->Send(Message("/dendrix/handle/0/length", length(i)));
    peer->Send(Message("/an_int", osc::int32(i)));
    sent += 2;
    // So that the socket's own buffer never overflows.
    if (i % 16 == 15) WaitForReceived(transport, before + sent);
  }
  peer->Send(Message("/dendrix/handle/0/length"));
  WaitForReceived(transport, before + ++sent);
  testing::internal::CaptureStdout();
  while (DeliverOscPackets({}, ProcessReceivedPacket)) {
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::size_t dropped = transport.GetCounts().dropped;
  listener->Close();  // reports the drops not reported yet
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GT(dropped, 0u) << "the queue never filled";
  EXPECT_EQ(ParseDropReports(err).sum, static_cast<int>(dropped));
  EXPECT_EQ(Handle(0).lengthRatio, static_cast<double>(length(kPairs - 1)));
  EXPECT_EQ(Next().numbers, std::vector<double>{length(kPairs - 1)});
  std::string expected;
  for (int i = 0; i < kPairs; ++i) expected += "received '/an_int' message: " + std::to_string(i) + "\n";
  EXPECT_EQ(out, expected);
}

// The eye stands where it is sent and looks at what it is sent.
TEST_F(DendrixTest, TheEyeStandsAndLooksWhereItIsSent) {
  const int repaints = Repaints();
  EXPECT_EQ(Carry(Message("/dendrix/eye/target", 0.f, 1.f, 0.f)), "");
  EXPECT_EQ(Carry(Message("/dendrix/eye/position", 2.f, 1.f, 0.f)), "");
  ExpectSame(Tree().camera.eye, Vec3(2, 1, 0));
  ExpectSame(Tree().camera.center, Vec3(0, 1, 0));
  EXPECT_NEAR(Tree().camera.up.Dot(Tree().camera.center - Tree().camera.eye), 0.0, 1e-12);
  EXPECT_EQ(Repaints(), repaints + 2);
  EXPECT_EQ(Query("/dendrix/eye/position").numbers, (std::vector<double>{2, 1, 0}));
}

}  // namespace
