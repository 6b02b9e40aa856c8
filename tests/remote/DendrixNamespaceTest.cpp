// The "/dendrix" address space over real loopback sockets: a peer sends,
// the transport hands the packet over as the user-interface thread takes
// it, and the replies come back to the peer's own port.

#include <gtest/gtest.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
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
    if (a->IsInt64()) reply.numbers.push_back(static_cast<double>(a->AsInt64()));
    if (a->IsBool()) reply.numbers.push_back(a->AsBool());
    if (a->IsString()) reply.text = a->AsString();
  }
  return reply;
}

class DendrixTest : public RemoteFixture {
 protected:
  void SetUp() override {
    RemoteFixture::SetUp();
    ASSERT_TRUE(StartRemoteControl(kDefaultOscAddress, 0, nullptr));
    peer = std::make_unique<UdpSender>(listener->transport->Port());
  }

  // Sends packet from the peer and carries it out; returns what the program
  // wrote on standard error.
  std::string Carry(const Packet& packet) {
    const std::size_t before = listener->transport->GetCounts().received;
    peer->Send(packet);
    WaitForReceived(*listener->transport, before + 1);
    testing::internal::CaptureStderr();
    while (DeliverOscPackets({}, ProcessReceivedPacket)) {
    }
    return testing::internal::GetCapturedStderr();
  }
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
      {Message("/dendrix/state", osc::int32(1)), "/dendrix/state: takes no arguments"},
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
// message's three angles must give back); none for the values that are the
// running program's and not the tree's, and for addresses it does not know.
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
  const std::map<std::string, std::vector<double>> values = {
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
  for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) messages.push_back(Decode(osc::ReceivedMessage(*e)));
  // Every value there is here (the view's rotation is the desktop
  // program's), in the order of the table, then the stroke.
  std::vector<std::string> addresses;
  for (const TreeValue& value : TreeValues()) {
    if (!value.hostValue) addresses.push_back(value.address);
  }
  addresses.push_back("/dendrix/stroke");
  ASSERT_EQ(messages.size(), addresses.size());
  // The switches beside the tree (whether the renderer draws at all, and
  // its detail while the tree moves) are the running program's, not the
  // tree's.
  const std::set<std::string> notInFile = {"/dendrix/render/visible", "/dendrix/view/motion-detail"};
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    const Reply& message = messages[i];
    SCOPED_TRACE(message.address);
    EXPECT_EQ(message.address, addresses[i]);
    if (notInFile.contains(message.address)) continue;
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
  const auto numbersOf = [&](const std::string& address) {
    const auto found =
        std::find_if(messages.begin(), messages.end(), [&](const Reply& m) { return m.address == address; });
    return found == messages.end() ? std::vector<double>{-1} : found->numbers;
  };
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
    // Every value but the view's rotation (the desktop program's), then the stroke.
    EXPECT_EQ(state.ElementCount(), TreeValues().size());
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendDendrixFeedback(start));
  EXPECT_FALSE(peer->Waiting()) << "sent what did not change";

  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(0).lengthRatio = 0.5; });
  EXPECT_FALSE(SendDendrixFeedback(start));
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
  EXPECT_FALSE(SendDendrixFeedback(*due));
  change = Next();
  EXPECT_EQ(change.address, "/dendrix/handle/0/length");
  EXPECT_EQ(change.numbers, std::vector<double>{1.25});
  // A seed goes whole.
  EditTree(change::kVariation, [&](TreeState& t) { t.variation.seed = 4294967295u; });
  EXPECT_FALSE(SendDendrixFeedback(*due));
  change = Next();
  EXPECT_EQ(change.address, "/dendrix/variation/seed");
  EXPECT_EQ(change.tags, "h");
  EXPECT_EQ(change.numbers, std::vector<double>{4294967295.0});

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

TEST_F(DendrixTest, SubscriptionsAreBoundedAndLapse) {
  const OwnPorts ports(kMaxSubscribers + 1);
  for (int i = 0; i < kMaxSubscribers; ++i) EXPECT_EQ(Carry(Message("/dendrix/subscribe", osc::int32(ports[i]))), "");
  EXPECT_EQ(DendrixSubscriberCount(), static_cast<std::size_t>(kMaxSubscribers));
  // Subscribing again renews; one more is one too many.
  EXPECT_EQ(Carry(Message("/dendrix/subscribe", osc::int32(ports[0]))), "");
  EXPECT_EQ(Carry(Message("/dendrix/subscribe", osc::int32(ports[kMaxSubscribers]))),
            "dendrix: OSC: /dendrix/subscribe: already 16 subscribers, the most there may be\n");
  EXPECT_EQ(Next().address, "/dendrix/error");
  EXPECT_EQ(Carry(Message("/dendrix/subscribe", 0.5f)),
            "dendrix: OSC: /dendrix/subscribe: 0.5 is no port (1 to 65535)\n");
  EXPECT_EQ(Next().address, "/dendrix/error");
  // A minute without a renewal, and they are gone.
  SendDendrixFeedback(std::chrono::steady_clock::now() + kSubscriptionLapse + std::chrono::seconds(1));
  EXPECT_EQ(DendrixSubscriberCount(), 0u);
}

// A subscriber whose socket is gone is dropped once the system reports it
// unreachable, with a line on standard error, over IPv4 and IPv6 alike (and
// IPv4 peers of an IPv6 socket); one
// still there hears every change, even the one sent right after the
// datagram that found no one.
TEST_F(DendrixTest, ASubscriberTheSystemReportsUnreachableIsDropped) {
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
              "dendrix: OSC: subscriber " + goneAddress + " dropped: the system reports it unreachable\n");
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

}  // namespace
