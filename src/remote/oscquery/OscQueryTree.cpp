/*
 * Answers OSCQuery GET requests by building a fresh node tree from the value and action tables for
 * each request, finding the node at the path and turning it, with everything under it, into JSON.
 * MakeTree hangs each readable value and each action at its address and creates the containers
 * between. Find walks the tree one name at a time, and Describe recurses through the children
 * under CONTENTS. HOST_INFO is answered from the host description without a tree.
 */
#include "remote/oscquery/OscQueryTree.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/TreeValues.h"
#include "remote/DendrixNamespace.h"

namespace {

using Json = nlohmann::ordered_json;

// A node of the address space: a container, a value or an action, or a
// value that is a container too.
struct Node {
  std::string name;
  std::string path;
  const TreeValue* value = nullptr;
  const DendrixAction* action = nullptr;
  std::vector<std::unique_ptr<Node>> children;

  // A linear scan finds an existing child by name, or a new one is appended. The root's path "/"
  // gives no prefix, so the root's child "dendrix" gets "/dendrix" and that child's "stroke" gets
  // "/dendrix/stroke".
  Node* Child(const std::string& childName) {
    for (const auto& child : children) {
      if (child->name == childName) return child.get();
    }
    auto child = std::make_unique<Node>();
    child->name = childName;
    child->path = (path == "/" ? "" : path) + "/" + childName;
    children.push_back(std::move(child));
    return children.back().get();
  }
};

// The node of address, made with the containers above it.
Node* Place(Node& root, std::string_view address) {
  Node* node = &root;
  // Starts past the address's leading slash, and each pass takes the name up to the next slash or
  // the end, so "/dendrix/stroke" places "dendrix" then "stroke".
  std::size_t start = 1;
  while (start <= address.size()) {
    const std::size_t end = std::min(address.find('/', start), address.size());
    node = node->Child(std::string(address.substr(start, end - start)));
    start = end + 1;
  }
  return node;
}

Node MakeTree(const CTreeDocument& document) {
  Node root;
  root.path = "/";
  for (const TreeValue& value : TreeValues()) {
    // A value for which ValueOf gives nothing gets no node. Actions always get one; where an
    // action shares a value's address, the node holds both and Describe shows the value.
    if (ValueOf(document, value)) Place(root, value.address)->value = &value;
  }
  for (const DendrixAction& action : DendrixActions()) Place(root, action.address)->action = &action;
  return root;
}

// The node at path, or null.
const Node* Find(const Node& root, std::string_view path) {
  // A trailing slash is dropped first, so "/dendrix/" and "/dendrix" find the same node. A path
  // without a leading slash finds nothing, and the walk ends null at the first name no child has.
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return &root;
  if (path.empty() || path.front() != '/') return nullptr;
  const Node* node = &root;
  std::size_t start = 1;
  while (node && start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view name = path.substr(start, end - start);
    const auto child = std::find_if(node->children.begin(), node->children.end(),
                                    [&](const auto& c) { return c->name == name; });
    node = child == node->children.end() ? nullptr : child->get();
    start = end + 1;
  }
  return node;
}

char TypeTag(ValueKind kind) {
  // These are OSC type tags: 'f' is a 32-bit float, 'h' a 64-bit integer and 'T' true. The return
  // after the switch covers a value outside the enumerators.
  switch (kind) {
    case ValueKind::kNumber:
      return 'f';
    case ValueKind::kWhole:
      return 'h';
    case ValueKind::kSwitch:
      return 'T';
  }
  return 'f';
}


// A number of a value of kind as JSON: true/false, an integer, or a real.
Json NumberOf(ValueKind kind, double number) {
  switch (kind) {
    case ValueKind::kSwitch:
      // Any nonzero number is true.
      return number != 0.0;
    case ValueKind::kWhole:
      // Truncated toward zero, so 2.7 is written as 2.
      return static_cast<std::int64_t>(number);
    case ValueKind::kNumber:
      break;
  }
  return number;  // written as null if it is not finite, so the JSON stays valid
}

// The value's range, one object for each of its count numbers; none when it
// has no bounds.
std::optional<Json> RangeOf(const TreeValue& value, std::size_t count) {
  // -DBL_MAX and DBL_MAX mean no bound on that side, and a switch never has a range. A low bound
  // of 0 alone with count 2 gives [{"MIN":0},{"MIN":0}].
  if (value.kind == ValueKind::kSwitch || (value.low == -DBL_MAX && value.high == DBL_MAX)) return std::nullopt;
  Json bounds = Json::object();
  if (value.low != -DBL_MAX) bounds["MIN"] = NumberOf(value.kind, value.low);
  if (value.high != DBL_MAX) bounds["MAX"] = NumberOf(value.kind, value.high);
  return Json(std::vector<Json>(count, bounds));
}

// The unit as OSCQuery's list of units names it, where it has a name there.
std::string UnitName(const std::string& unit) {
  if (unit == "degrees") return "angle.degree";
  if (unit == "radians") return "angle.radian";
  return unit;
}

Json Describe(const CTreeDocument& document, const Node& node) {
  Json json;
  json["FULL_PATH"] = node.path;
  if (node.value) {
    const TreeValue& value = *node.value;
    // Taken without a check, because MakeTree gives a node a value only where ValueOf returned one
    // for this same document.
    const Numbers present = *ValueOf(document, value);
    // A list (the stroke) is as many numbers as it holds now.
    const std::size_t count = value.listUpTo > 0 ? present.size() : static_cast<std::size_t>(value.count);
    json["TYPE"] = std::string(count, TypeTag(value.kind));
    // These are OSCQuery's ACCESS numbers: 1 is read only, 2 write only (actions), 3 both, and 0
    // neither (plain containers).
    json["ACCESS"] = value.readOnly ? 1 : 3;
    Json numbers = Json::array();
    for (double number : present) numbers.push_back(NumberOf(value.kind, number));
    json["VALUE"] = numbers;
    if (const std::optional<Json> range = RangeOf(value, count)) json["RANGE"] = *range;
    json["DESCRIPTION"] = value.description + "; LISTEN sends at most " + std::to_string(kFeedbackPerSecond) +
                          " changes a second, the latest value last";
    if (!value.unit.empty()) {
      json["UNIT"] = std::vector<std::string>(count, UnitName(value.unit));
    }
  } else if (node.action) {
    // An action that takes no numbers gets no TYPE.
    if (node.action->count > 0) json["TYPE"] = std::string(static_cast<std::size_t>(node.action->count), 'f');
    json["ACCESS"] = 2;
    json["DESCRIPTION"] = node.action->description;
  } else {
    json["ACCESS"] = 0;
  }
  if (!node.children.empty()) {
    // ordered_json keeps the children in the order they were placed, so CONTENTS follows the order
    // of the tables.
    Json contents = Json::object();
    for (const auto& child : node.children) contents[child->name] = Describe(document, *child);
    json["CONTENTS"] = contents;
  }
  return json;
}

Json HostInfo(const OscQueryHost& host) {
  Json info;
  info["NAME"] = host.name;
  Json extensions = Json::object();
  for (const char* attribute : {"ACCESS", "VALUE", "RANGE", "DESCRIPTION", "UNIT", "LISTEN"}) {
    extensions[attribute] = true;
  }
  info["EXTENSIONS"] = extensions;
  // OSC_IP is written only for a specific address, while WS_PORT is written even when no WebSocket
  // address is set.
  if (!host.oscAddress.empty()) info["OSC_IP"] = host.oscAddress;
  info["OSC_PORT"] = host.oscPort;
  info["OSC_TRANSPORT"] = "UDP";
  if (!host.wsAddress.empty()) info["WS_IP"] = host.wsAddress;
  info["WS_PORT"] = host.wsPort;
  return info;
}

// The attributes a node may have here.
constexpr std::array<std::string_view, 8> kAttributes = {"FULL_PATH", "CONTENTS", "TYPE",        "ACCESS",
                                                         "VALUE",     "RANGE",    "DESCRIPTION", "UNIT"};

OscQueryAnswer Ok(const Json& json) { return {200, json.dump()}; }

}  // namespace

OscQueryAnswer AnswerOscQuery(const CTreeDocument& document, const OscQueryHost& host, std::string_view path,
                              std::string_view query) {
  // Checked before the tree is built, so any path, even an unknown one, answers HOST_INFO.
  if (query == "HOST_INFO") return Ok(HostInfo(host));
  const bool known = std::find(kAttributes.begin(), kAttributes.end(), query) != kAttributes.end();
  // An empty query passes on to the whole description, while a query such as "FOO" is 400.
  if (!query.empty() && !known) return {400, {}};
  const Node root = MakeTree(document);
  const Node* node = Find(root, path);
  if (!node) return {404, {}};
  Json json = Describe(document, *node);
  if (query.empty()) return Ok(json);
  // A container or action asked for its VALUE answers 204 with no body.
  if (query == "VALUE" && !node->value) return {204, {}};
  Json attribute = Json::object();
  // An attribute the node lacks, such as RANGE of a switch, leaves the object as {}.
  if (json.contains(query)) attribute[std::string(query)] = json[std::string(query)];
  return Ok(attribute);
}
