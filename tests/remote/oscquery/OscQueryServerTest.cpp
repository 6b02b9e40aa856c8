/*
 * Exercises the OSCQuery server end to end: each test puts values in the fixture's document
 * through Set, starts outside clients (curl through Get and GetJson, the Python WebSocket script
 * through WebSocket), and checks what they receive. The fixture binds the server to a loopback
 * port the system picks in SetUp, so every URL and script argument is built from Port() when it is
 * used. The clients run as child processes while the test turns the GLib main loop, where the
 * server does its work. AwaitListeners and TurnLoopUntil wait on the server's own counters, not on
 * time, so a test can make sure a LISTEN is registered before it changes a value.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/TreeValues.h"
#include "remote/DendrixNamespace.h"
#include "remote/oscquery/OscQueryServer.h"
#include "support/MainLoopClient.h"

namespace {

using Json = nlohmann::json;

// The real server on a loopback port the system chooses, serving a document
// of its own, asked by clients that are not ours: curl for HTTP, a client
// of Python's standard library for the WebSocket.
class OscQueryServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Port 0 lets the system pick a free port, so tests never collide on a fixed number.
    ASSERT_TRUE(server.Listen("127.0.0.1", 0, why)) << why;
  }

  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + target;
  }
  // The status and body curl gets for target.
  std::pair<int, std::string> Get(const std::string& target, const std::vector<std::string>& options = {}) {
    const std::string output = Curl(Url(target), options);
    // curl's --write-out adds a newline and the status code, so the text after the last newline is
    // the status and everything before it is the body. For example, "{}\n200" gives {200, "{}"}. A
    // body with newlines of its own stays whole because rfind takes the last one.
    const std::size_t last = output.rfind('\n');
    return {std::stoi(output.substr(last + 1)), output.substr(0, last)};
  }
  Json GetJson(const std::string& target) {
    const auto [status, body] = Get(target);
    EXPECT_EQ(status, 200) << target;
    return Json::parse(body);  // throws, failing the test, unless it is valid JSON
  }
  // The WebSocket client of ws_client.py, taking steps.
  std::unique_ptr<MainLoopClient> WebSocket(const std::vector<std::string>& steps) const {
    // The script's path comes from the OSCQUERY_WS_CLIENT macro. The script takes the port first,
    // then the steps as separate arguments, such as "send", text, "frames", "3".
    std::vector<std::string> argv = {"python3", OSCQUERY_WS_CLIENT, std::to_string(server.Port())};
    argv.insert(argv.end(), steps.begin(), steps.end());
    // The client starts at once and runs while the caller turns the loop; its output is complete
    // only after it exits.
    return std::make_unique<MainLoopClient>(argv);
  }
  static std::string Listen(const std::string& path) {
    return Json{{"COMMAND", "LISTEN"}, {"DATA", path}}.dump();
  }
  static std::string Ignore(const std::string& path) {
    return Json{{"COMMAND", "IGNORE"}, {"DATA", path}}.dump();
  }
  void Set(const std::string& address, const Numbers& numbers) {
    // FindTreeValue's result is dereferenced unchecked, so address must name a known value. A
    // false from SetValue fails the test, and the ASSERT returns from this helper only.
    ASSERT_TRUE(SetValue(document, *FindTreeValue(address), numbers));
  }
  void AwaitListeners(const std::string& path, std::size_t count) const {
    // The loop must turn because the server registers listeners only while it handles WebSocket
    // messages in loop events.
    TurnLoopUntil([&] { return server.ListenersOf(path) == count; });
  }

  CTreeDocument document;
  // The host test expects the OSC IP and port 9000 given here back in HOST_INFO.
  COscQueryServer server{document, OscQueryHost{"Dendrix", "127.0.0.1", 9000, "", 0}};
};

// Every node of the tree that GET / answers keeps the proposal's rules: a
// table of the attributes each kind of node must have, the path of each
// node its parent's and its own name, and each value's and action's node as
// the tables of values and actions say, with the document's present value.
TEST_F(OscQueryServerTest, TheWholeTreeDescribesEveryValueAndActionByTheRules) {
  // These values are moved away from their defaults, so the walk compares real present values,
  // including a seed above the signed 32-bit range and a switch turned on.
  Set("/dendrix/handle/2/length", {0.75});
  Set("/dendrix/variation/seed", {4000000000.0});
  Set("/dendrix/colour/leaf", {0.25, 0.5, 1.0});
  Set("/dendrix/handle/1/active", {1.0});
  {
    // A list value (only read) with two items.
    const CTreeEdit edit(document, change::kStroke);
    edit.state.stroke = {Vec3(0.0, 0.0, 0.0), Vec3(0.0, 0.5, 0.0)};
  }
  const Json root = GetJson("/");

  struct Rule {
    int access;
    std::vector<const char*> required, absent;
  };
  // There is one row per ACCESS value. Access 0 is for containers, which must hold CONTENTS and no
  // value. Access 1 and 3 are for read-only and writable values, which must carry TYPE and VALUE.
  // Access 2 is for actions, which have a description but no value, range or unit.
  const Rule rules[] = {
      {0, {"FULL_PATH", "ACCESS", "CONTENTS"}, {"VALUE", "TYPE"}},
      {1, {"FULL_PATH", "ACCESS", "TYPE", "VALUE", "DESCRIPTION"}, {}},
      {2, {"FULL_PATH", "ACCESS", "DESCRIPTION"}, {"VALUE", "RANGE", "UNIT"}},
      {3, {"FULL_PATH", "ACCESS", "TYPE", "VALUE", "DESCRIPTION"}, {}},
  };
  std::map<std::string, Json> methods;
  // walk is a std::function so that the lambda can call itself for each child.
  std::function<void(const Json&, const std::string&)> walk = [&](const Json& node, const std::string& path) {
    SCOPED_TRACE(path);
    EXPECT_EQ(node.value("FULL_PATH", ""), path);
    const int access = node.value("ACCESS", -1);
    const Rule* rule = nullptr;
    // This picks the rule whose access matches. If none matches, rule stays null and the node
    // fails.
    for (const Rule& r : rules) rule = r.access == access ? &r : rule;
    ASSERT_NE(rule, nullptr) << "ACCESS " << access;
    for (const char* attribute : rule->required) EXPECT_TRUE(node.contains(attribute)) << attribute;
    for (const char* attribute : rule->absent) EXPECT_FALSE(node.contains(attribute)) << attribute;
    // Every node whose access is not 0 is recorded by path, for the checks against the value and
    // action tables below.
    if (access != 0) methods[path] = node;
    // The attributes of each of the value's numbers: one item a type tag.
    const std::size_t count = node.value("TYPE", std::string()).size();
    // VALUE, RANGE and UNIT hold one entry per number, so each must be as long as the TYPE string.
    // A node without TYPE counts as zero.
    for (const char* perNumber : {"VALUE", "RANGE", "UNIT"}) {
      if (node.contains(perNumber)) {
        EXPECT_EQ(node[perNumber].size(), count) << perNumber;
      }
    }
    if (!node.contains("CONTENTS")) return;
    for (const auto& [name, child] : node["CONTENTS"].items()) {
      // A child's path is its parent's path, a slash and its name. Under the root the parent's
      // path is dropped so the slash is not doubled: the child "dendrix" of "/" becomes
      // "/dendrix".
      walk(child, (path == "/" ? "" : path) + "/" + name);
    }
  };
  walk(root, "/");

  std::set<std::string> expected;
  // Each table value must appear with access 1 if it is read-only and 3 otherwise; host values are
  // left out of expected as well.
  for (const TreeValue& value : TreeValues()) {
    if (value.hostValue) continue;  // no desktop program here
    expected.insert(value.address);
    SCOPED_TRACE(value.address);
    const Json& node = methods[value.address];
    EXPECT_EQ(node["ACCESS"], value.readOnly ? 1 : 3);
    // Switches are tagged T, whole numbers h, and everything else f; for example, a three-number
    // colour gives "fff".
    const char tag = value.kind == ValueKind::kSwitch ? 'T' : value.kind == ValueKind::kWhole ? 'h' : 'f';
    const Numbers present = *ValueOf(document, value);
    // A list value has as many numbers as it holds now (the two stroke points give six); a fixed
    // value has the table's count.
    const std::size_t count = value.listUpTo > 0 ? present.size() : static_cast<std::size_t>(value.count);
    EXPECT_EQ(node["TYPE"], std::string(count, tag));
    for (std::size_t i = 0; i < present.size(); ++i) {
      if (value.kind == ValueKind::kSwitch) {
        // Switches come back as JSON booleans, and any nonzero number is true.
        EXPECT_EQ(node["VALUE"][i], present[i] != 0.0);
      } else {
        EXPECT_DOUBLE_EQ(node["VALUE"][i].get<double>(), present[i]);
      }
      // Switches, and values whose low is -DBL_MAX, are not range-checked. The rotation RANGE
      // query in the next test answers empty, for example.
      if (value.kind != ValueKind::kSwitch && value.low != -DBL_MAX) {
        EXPECT_DOUBLE_EQ(node["RANGE"][i]["MIN"].get<double>(), value.low);
        EXPECT_DOUBLE_EQ(node["RANGE"][i]["MAX"].get<double>(), value.high);
      }
    }
    // The description only has to begin with the table's; rfind at position 0 is a starts-with
    // test.
    EXPECT_EQ(node["DESCRIPTION"].get<std::string>().rfind(value.description, 0), 0u);
    EXPECT_EQ(node.contains("UNIT"), !value.unit.empty());
  }
  // The seed set above the signed 32-bit range must come back as the same whole number.
  EXPECT_EQ(methods["/dendrix/variation/seed"]["VALUE"][0], 4000000000u);
  EXPECT_EQ(methods["/dendrix/handle/1/active"]["VALUE"][0], true);
  // Two points of three numbers each make six tags.
  EXPECT_EQ(methods["/dendrix/stroke"]["TYPE"], "ffffff");
  for (const DendrixAction& action : DendrixActions()) {
    expected.insert(action.address);
    SCOPED_TRACE(action.address);
    const Json& node = methods[action.address];
    EXPECT_EQ(node["ACCESS"], 2);
    // value() gives an empty string when TYPE is absent, which matches an action with no arguments
    // (count 0).
    EXPECT_EQ(node.value("TYPE", std::string()), std::string(static_cast<std::size_t>(action.count), 'f'));
    EXPECT_EQ(node["DESCRIPTION"], action.description);
  }
  std::set<std::string> found;
  for (const auto& [path, node] : methods) found.insert(path);
  // Comparing the sets catches any value node the server describes that neither table lists.
  EXPECT_EQ(found, expected);
}

TEST_F(OscQueryServerTest, AnswersOneAttributeANodeOrAnError) {
  Set("/dendrix/handle/0/length", {0.5});
  struct Case {
    std::string target;
    int status;
    std::string json;  // the body expected, for 200
  };
  // An attribute query answers only that attribute. An attribute the node lacks gives {}, as with
  // rotation's RANGE, reset's TYPE or a container's TYPE. A VALUE query on a node without a value
  // gives 204. Unknown paths, paths below a value and empty segments give 404. Unknown, lowercase,
  // combined or unsupported attributes give 400.
  const Case cases[] = {
      {"/dendrix/handle/0/length?VALUE", 200, R"({"VALUE":[0.5]})"},
      {"/dendrix/handle/0/length?TYPE", 200, R"({"TYPE":"f"})"},
      {"/dendrix/handle/0/length?RANGE", 200, R"({"RANGE":[{"MIN":0.2,"MAX":1.5}]})"},
      {"/dendrix/handle/0/length?ACCESS", 200, R"({"ACCESS":3})"},
      {"/dendrix/handle/0/length?UNIT", 200, R"({"UNIT":["ratio"]})"},
      {"/dendrix/handle/0/length?FULL_PATH", 200, R"({"FULL_PATH":"/dendrix/handle/0/length"})"},
      {"/dendrix/handle/0/active?VALUE", 200, R"({"VALUE":[true]})"},
      {"/dendrix/variation/seed?RANGE", 200, R"({"RANGE":[{"MIN":0,"MAX":4294967295}]})"},
      {"/dendrix/variation/angle?UNIT", 200, R"({"UNIT":["angle.degree"]})"},
      {"/dendrix/handle/0/rotation?RANGE", 200, "{}"},
      {"/dendrix/eye/rotate?TYPE", 200, R"({"TYPE":"ff"})"},
      {"/dendrix/eye/reset?TYPE", 200, "{}"},
      {"/dendrix/eye?TYPE", 200, "{}"},
      {"/dendrix/eye/?ACCESS", 200, R"({"ACCESS":0})"},
      {"/dendrix/eye/reset?VALUE", 204, ""},
      {"/dendrix?VALUE", 204, ""},
      {"/nowhere", 404, ""},
      {"/dendrix/handle/4", 404, ""},
      {"/dendrix/handle/0/length/x?VALUE", 404, ""},
      {"/dendrix//handle", 404, ""},
      {"/?NOPE", 400, ""},
      {"/?value", 400, ""},
      {"/?VALUE&TYPE", 400, ""},
      {"/?TAGS", 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto [status, body] = Get(c.target);
    EXPECT_EQ(status, c.status);
    // Bodies are compared as parsed JSON, so key order and number spelling do not matter.
    if (c.status == 200) {
      EXPECT_EQ(Json::parse(body), Json::parse(c.json));
    }
  }
  // With no query the whole node comes back, and a value node has no CONTENTS.
  const Json node = GetJson("/dendrix/handle/0/width");
  EXPECT_EQ(node["FULL_PATH"], "/dendrix/handle/0/width");
  EXPECT_FALSE(node.contains("CONTENTS"));
  // handle has four children, and handle/4 answered 404 above.
  EXPECT_EQ(GetJson("/dendrix/handle?CONTENTS")["CONTENTS"].size(), 4u);
}

// Numbers that JSON cannot hold (which no edit of a value stores, but a
// state may come to hold otherwise) are written as null.
TEST_F(OscQueryServerTest, TheJsonIsValidWhateverTheValues) {
  {
    // The edit writes straight into the state, past SetValue, to put NaN and negative infinity
    // where values are read.
    const CTreeEdit edit(document, change::kRule);
    edit.state.rule.Handle(0).lengthRatio = std::numeric_limits<double>::quiet_NaN();
    edit.state.rule.Handle(1).widthRatio = -std::numeric_limits<double>::infinity();
  }
  const Json root = GetJson("/");
  const Json& handles = root["CONTENTS"]["dendrix"]["CONTENTS"]["handle"]["CONTENTS"];
  // Both the whole tree and a single VALUE query must write null here; a bare NaN or -Infinity
  // would make Json::parse throw.
  EXPECT_TRUE(handles["0"]["CONTENTS"]["length"]["VALUE"][0].is_null());
  EXPECT_TRUE(handles["1"]["CONTENTS"]["width"]["VALUE"][0].is_null());
  EXPECT_TRUE(GetJson("/dendrix/handle/0/length?VALUE")["VALUE"][0].is_null());
}

TEST_F(OscQueryServerTest, HostInfoSaysWhereTheOscAndWebSocketServersAre) {
  server.SetName("Dendrix #2");
  // HOST_INFO gets the same answer on any path.
  for (const std::string target : {"/?HOST_INFO", "/no/matter?HOST_INFO"}) {
    const Json info = GetJson(target);
    EXPECT_EQ(info["NAME"], "Dendrix #2");
    EXPECT_EQ(info["OSC_IP"], "127.0.0.1");
    EXPECT_EQ(info["OSC_PORT"], 9000);
    EXPECT_EQ(info["OSC_TRANSPORT"], "UDP");
    EXPECT_EQ(info["WS_IP"], "127.0.0.1");
    // The WebSocket is served on the HTTP server's own port.
    EXPECT_EQ(info["WS_PORT"], server.Port());
    for (const char* extension : {"ACCESS", "VALUE", "RANGE", "DESCRIPTION", "UNIT", "LISTEN"}) {
      EXPECT_EQ(info["EXTENSIONS"][extension], true) << extension;
    }
  }
}

TEST_F(OscQueryServerTest, RefusesWhatIsNoQueryAndBoundsTheRequest) {
  std::vector<std::string> manyHeaders;
  // i runs to kMaxHeaders inclusive, one header past the limit even before curl's own headers.
  for (int i = 0; i <= COscQueryServer::kMaxHeaders; ++i) {
    manyHeaders.insert(manyHeaders.end(), {"--header", "X-Header-" + std::to_string(i) + ": 1"});
  }
  struct Case {
    std::string target;
    std::vector<std::string> options;
    int status;
  };
  // Methods other than GET and HEAD give 405, a GET with a body gives 413, too many headers give
  // 431, and a target of "/?" plus kMaxTargetLength characters gives 414. HEAD is answered as GET
  // is.
  const Case cases[] = {
      {"/", {"--request", "POST"}, 405},
      {"/", {"--request", "PUT", "--data", "x"}, 405},
      {"/", {"--request", "GET", "--data", "body"}, 413},
      {"/", manyHeaders, 431},
      {"/?" + std::string(COscQueryServer::kMaxTargetLength, 'A'), {}, 414},
      {"/", {"--head"}, 200},
  };
  for (const Case& c : cases) {
    // Only the target's start and the first option go into the trace, which keeps the long cases
    // readable.
    SCOPED_TRACE(c.target.substr(0, 20) + " " + (c.options.empty() ? "" : c.options[0]));
    EXPECT_EQ(Get(c.target, c.options).first, c.status);
  }
  // And it answers on.
  EXPECT_EQ(GetJson("/dendrix/handle/0/length?ACCESS")["ACCESS"], 3);
}

// Each change of a value a client listens to comes as a binary frame with
// the OSC message the answers carry; values it does not listen to, or no
// longer, do not.
TEST_F(OscQueryServerTest, ListenedValuesArriveAsOscFrames) {
  // The script sends its messages in this order and then waits for three frames. The IGNORE of the
  // seed follows its LISTEN.
  const auto client = WebSocket({"send", Listen("/dendrix/handle/0/length"), "send",
                                 Listen("/dendrix/handle/1/active"), "send", Listen("/dendrix/variation/seed"),
                                 "send", Listen("/dendrix/colour/bark"), "send",
                                 Ignore("/dendrix/variation/seed"), "frames", "3"});
  // No value changes until the bark LISTEN is registered.
  AwaitListeners("/dendrix/colour/bark", 1);
  EXPECT_EQ(server.ListenersOf("/dendrix/variation/seed"), 0u);
  Set("/dendrix/handle/0/width", {0.5});  // not listened to
  Set("/dendrix/variation/seed", {7});    // no longer
  Set("/dendrix/handle/0/length", {0.5});
  Set("/dendrix/handle/1/active", {1.0});
  Set("/dendrix/colour/bark", {0.25, 0.5, 1.0});
  // Output waits until the script exits after its three frames. Each line is the address, the type
  // tags and the arguments, and the switch shows as T twice. The width and seed changes produce no
  // line.
  EXPECT_EQ(client->Output(),
            "/dendrix/handle/0/length f 0.5\n"
            "/dendrix/handle/1/active T T\n"
            "/dendrix/colour/bark fff 0.25 0.5 1.0\n");
}

// Changes faster than the limit: the latest value is sent last, and a
// burst carried out between two turns of the loop is one frame.
TEST_F(OscQueryServerTest, TheLatestValueComesLast) {
  // The script waits for two frames: one for the burst before the loop turns, one for the burst
  // after it.
  const auto client = WebSocket({"send", Listen("/dendrix/handle/0/length"), "frames", "2"});
  AwaitListeners("/dendrix/handle/0/length", 1);
  // This goes from 0.2 up to 0.7 in 51 steps without turning the loop, so the burst makes one
  // frame, and that frame must carry 0.7.
  for (int i = 0; i <= 50; ++i) Set("/dendrix/handle/0/length", {0.2 + 0.01 * i});
  // The loop turns until the script has finished or the loop has nothing pending, so the second
  // burst follows the first frame.
  TurnLoopUntil([&] { return client->Done() || !g_main_context_pending(nullptr); });
  // This goes from 1.0 down to 0.5, so the second frame must carry 0.5.
  for (int i = 0; i <= 50; ++i) Set("/dendrix/handle/0/length", {1.0 - 0.01 * i});
  std::istringstream frames(client->Output());
  std::string address, tags;
  float first = 0.0f, second = 0.0f;
  // Each frame line is an address, tags and one float; the address and tags are read and thrown
  // away.
  frames >> address >> tags >> first >> address >> tags >> second;
  // FLOAT_EQ is used because 0.2 + 0.01 * 50 is not exactly 0.7 in doubles, and the value travels
  // as an OSC float.
  EXPECT_FLOAT_EQ(first, 0.7f);
  EXPECT_FLOAT_EQ(second, 0.5f);
}

TEST_F(OscQueryServerTest, CommandsThatAreNotForValuesAreIgnored) {
  // Invalid JSON, a LISTEN without DATA, an action, an unknown path and an unknown command all
  // come before the one valid LISTEN. Only width may produce a frame.
  const auto client = WebSocket({"send", "not json", "send", R"({"COMMAND":"LISTEN"})", "send",
                                 Listen("/dendrix/eye/reset"), "send", Listen("/dendrix/nowhere"), "send",
                                 R"({"COMMAND":"SHOUT","DATA":"/dendrix/handle/0/width"})", "send",
                                 Listen("/dendrix/handle/0/width"), "frames", "1"});
  AwaitListeners("/dendrix/handle/0/width", 1);
  // There is still one client, so none of the bad messages closed the connection.
  EXPECT_EQ(server.WebSocketClients(), 1u);
  Set("/dendrix/handle/0/width", {0.25});
  EXPECT_EQ(client->Output(), "/dendrix/handle/0/width f 0.25\n");
}

TEST_F(OscQueryServerTest, ClientsThatGoAreForgotten) {
  {
    // hold keeps the script connected. Leaving the block destroys the client, whose destructor
    // kills the process.
    const auto client = WebSocket({"send", Listen("/dendrix/handle/0/width"), "hold"});
    AwaitListeners("/dendrix/handle/0/width", 1);
    EXPECT_EQ(server.WebSocketClients(), 1u);
  }
  // The server sees the closed socket only in a loop event, and dropping the client also drops its
  // listeners.
  TurnLoopUntil([&] { return server.WebSocketClients() == 0; });
  EXPECT_EQ(server.ListenersOf("/dendrix/handle/0/width"), 0u);
}

TEST_F(OscQueryServerTest, WebSocketClientsAndMessagesAreBounded) {
  const int most = COscQueryServer::kMaxWebSocketClients;
  // The script opens one connection more than allowed and reports how many were upgraded and the
  // status of the refusal.
  const auto many = WebSocket({"clients", std::to_string(most + 1)});
  EXPECT_EQ(many->Output(), "upgraded " + std::to_string(most) + " refused 503\n");
  TurnLoopUntil([&] { return server.WebSocketClients() == 0; });

  // libsoup closes the connection at once, without a close frame.
  const auto big = WebSocket({"send", std::string(COscQueryServer::kMaxMessageBytes + 1, ' '), "closed"});
  // Output must begin with "closed", whatever the script prints after it.
  EXPECT_EQ(big->Output().rfind("closed", 0), 0u) << big->Output();
  TurnLoopUntil([&] { return server.WebSocketClients() == 0; });
}

// Connections that say nothing, or half a request, hold no one up; past
// the most there may be, a connection is closed at once.
TEST_F(OscQueryServerTest, SilentConnectionsStallNothingAndAreBounded) {
  const int most = COscQueryServer::kMaxConnections;
  // The script holds a half-sent request and most - 2 idle connections, which leaves most - 1 open
  // and one place free.
  const auto silent = WebSocket({"half", "idle", std::to_string(most - 2), "hold"});
  TurnLoopUntil([&] { return server.Connections() == static_cast<std::size_t>(most - 1); });
  // curl takes the free place and must get its answer even though the other connections stall.
  EXPECT_EQ(Get("/dendrix?ACCESS").first, 200);  // the last place
  // This waits until curl's connection is gone and the count is back to most - 1.
  TurnLoopUntil([&] { return server.Connections() == static_cast<std::size_t>(most - 1); });
  // The idle connection fills the last place, so the request after it goes over the limit and gets
  // no answer.
  const auto more = WebSocket({"idle", "1", "get", "/"});
  EXPECT_EQ(more->Output(), "idle\nno answer\n");
  // Killing the holder closes all its connections; the server must release every one and answer
  // again.
  silent->Kill();
  TurnLoopUntil([&] { return server.Connections() == 0; });
  EXPECT_EQ(Get("/dendrix?ACCESS").first, 200);
}

}  // namespace
