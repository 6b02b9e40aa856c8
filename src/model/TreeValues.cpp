/*
 * Builds, once, the table of every named value of the tree and its view that can be read or set by
 * address, each row with its bounds, kind, description, file key and command-line option, and with
 * closures that act either on a TreeState or on the CViewHost. ValueOf and SetValue are the way
 * in: a state value changes inside one CTreeEdit made at once, and a host value changes straight
 * through the host, once readOnly and refuses have let it through. Handle rows come first, seven
 * to a handle, and HandleValueRow indexes them by that order. Accepts checks a single number
 * against a row's kind and bounds.
 */
#include "model/TreeValues.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace {

// How far from the origin the eye and what it looks at may be set: far
// beyond any tree (a full stroke reaches about 3).
constexpr double kEyeReach = 1000.0;
// A turn a second, either way.
constexpr double kMaxTurnSpeed = 2.0 * std::numbers::pi;
// The most screens a show window is asked for on.
constexpr int kMaxScreens = 16;

// The row exchanges a single number: get answers 1 or 0, and put treats any nonzero number as on,
// so 0.5 switches it on.
TreeValue Switch(std::string address, std::string description, Changes changes,
                 std::function<bool(const TreeState&)> get, std::function<void(TreeState&, bool)> put) {
  TreeValue value;
  value.address = std::move(address);
  value.kind = ValueKind::kSwitch;
  value.description = std::move(description);
  value.changes = changes;
  value.get = [get](const TreeState& state) { return Numbers{get(state) ? 1.0 : 0.0}; };
  value.put = [put](TreeState& state, const Numbers& v) { put(state, v[0] != 0.0); };
  return value;
}

// Reads back the diffuse colour of the pair and writes through the pair's setter, which may also
// derive the ambient colour. For the bark, setting 1 0 0 reads back 1 0 0 while the ambient red
// becomes 0.85.
TreeValue Colour(std::string address, std::string description, std::string option,
                 TreeColours::Rgba TreeColours::*diffuse, void (TreeColours::*set)(float, float, float)) {
  TreeValue value;
  value.address = std::move(address);
  value.count = 3;
  value.description = std::move(description);
  value.option = std::move(option);
  value.optionArgument = "R,G,B";
  value.changes = change::kColours;
  value.get = [diffuse](const TreeState& state) {
    const TreeColours::Rgba& c = state.colours.*diffuse;
    return Numbers{c[0], c[1], c[2]};
  };
  // The doubles are narrowed to float before the setter sees them, so a value read back may differ
  // from the one sent in its last digits.
  value.put = [set](TreeState& state, const Numbers& v) {
    (state.colours.*set)(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
  };
  return value;
}

// Row order matters: each handle's active, length, width, rotation and x, y, z angle rows come
// first, handle after handle, which HandleValueRow's index arithmetic depends on.
std::vector<TreeValue> MakeValues() {
  std::vector<TreeValue> values;
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
    const std::string handle = "/dendrix/handle/" + std::to_string(k) + "/";
    // The file key names record k+2 for handle k, so handle 0 is saved under
    // "rule.records[2].active".
    const std::string record = "rule.records[" + std::to_string(k + 2) + "].";
    const std::string which = "branch handle " + std::to_string(k);
    TreeValue active = Switch(
        handle + "active", "whether " + which + " grows side branches", change::kRule,
        [k](const TreeState& s) { return s.rule.Handle(k).active; },
        [k](TreeState& s, bool on) { s.rule.Handle(k).active = on; });
    active.fileKey = record + "active";
    values.push_back(std::move(active));

    struct Ratio {
      const char* name;
      const char* field;
      double HandleRecord::*member;
      double low, high;
      const char* of;
    };
    for (const Ratio& ratio :
         {Ratio{"length", "lengthRatio", &HandleRecord::lengthRatio, CBranchModel::kMinLengthRatio,
                CBranchModel::kMaxLengthRatio, "length"},
          Ratio{"width", "widthRatio", &HandleRecord::widthRatio, CBranchModel::kMinWidthRatio,
                CBranchModel::kMaxWidthRatio, "width"}}) {
      TreeValue value;
      value.address = handle + ratio.name;
      value.low = ratio.low;
      value.high = ratio.high;
      value.unit = "ratio";
      value.description = "the " + std::string(ratio.of) + " of " + which + "'s segment against its parent's";
      value.changes = change::kRule;
      value.fileKey = record + ratio.field;
      // The pointer to a member picks which ratio of the HandleRecord the closure reads or writes,
      // so one loop body serves both ratios.
      value.get = [k, m = ratio.member](const TreeState& s) { return Numbers{s.rule.Handle(k).*m}; };
      value.put = [k, m = ratio.member](TreeState& s, const Numbers& v) { s.rule.Handle(k).*m = v[0]; };
      values.push_back(std::move(value));
    }

    TreeValue rotation;
    rotation.address = handle + "rotation";
    rotation.count = 3;
    // Bounds of ±DBL_MAX let Accepts take any finite angle but refuse infinities and NaN, since
    // those fail one of the two comparisons.
    rotation.low = -DBL_MAX;
    rotation.high = DBL_MAX;
    rotation.unit = "radians";
    rotation.description = "three angles x y z that turn " + which +
                           " at the branching point: Rx(x) Rz(z) Ry(y), the Y turn first; answered as they "
                           "were set";
    rotation.changes = change::kRule;
    rotation.get = [k](const TreeState& s) {
      const std::array<double, 3> angles = RotationAngles(s.rule.Handle(k));
      return Numbers(angles.begin(), angles.end());
    };
    // The three numbers are passed on in x, y, z order. SetRotationAngles rebuilds the handle's
    // rotation from them.
    rotation.put = [k](TreeState& s, const Numbers& v) { SetRotationAngles(s.rule.Handle(k), {v[0], v[1], v[2]}); };
    values.push_back(std::move(rotation));

    // Each angle alone, for a knob of its own: the other two stay as they
    // were set.
    for (int axis = 0; axis < 3; ++axis) {
      const char name = static_cast<char>('x' + axis);
      TreeValue angle;
      angle.address = handle + "rotation/" + name;
      angle.low = -DBL_MAX;
      angle.high = DBL_MAX;
      angle.unit = "radians";
      angle.description = std::string("the ") + name + " angle of " + which + "'s rotation alone";
      angle.changes = change::kRule;
      angle.get = [k, axis](const TreeState& s) { return Numbers{RotationAngles(s.rule.Handle(k))[axis]}; };
      // Reads all three angles as RotationAngles reports them now, replaces only this axis and
      // writes the three back, so the other two keep their current values.
      angle.put = [k, axis](TreeState& s, const Numbers& v) {
        std::array<double, 3> angles = RotationAngles(s.rule.Handle(k));
        angles[axis] = v[0];
        SetRotationAngles(s.rule.Handle(k), angles);
      };
      values.push_back(std::move(angle));
    }
  }

  TreeValue lighting = Switch(
      "/dendrix/render/lighting", "OpenGL lighting; off: flat plain colours", change::kLighting,
      [](const TreeState& s) { return s.lighting; }, [](TreeState& s, bool on) { s.lighting = on; });
  lighting.fileKey = "lighting";
  lighting.option = "--lighting";
  lighting.optionArgument = "on|off";
  values.push_back(std::move(lighting));

  // The trunk's width goes with the mode, so the rule changes too.
  TreeValue tree = Switch(
      "/dendrix/render/tree", "tree rendering, bark and leaves; off: polygon rendering, plain coloured boxes",
      change::kRenderMode | change::kRule, [](const TreeState& s) { return !s.polygonMode; },
      [](TreeState& s, bool on) { s.SetPolygonMode(!on); });
  // The row's value is the inverse of polygonMode, as its get shows, which is why the file key
  // carries the negation.
  tree.fileKey = "!polygonMode";
  tree.option = "--tree";
  tree.offOption = "--polygon";
  values.push_back(std::move(tree));

  values.push_back(Switch(
      "/dendrix/render/visible", "whether the tree pane draws anything at all", change::kVisible,
      [](const TreeState& s) { return s.visible; }, [](TreeState& s, bool on) { s.visible = on; }));

  // Beside the tree, as visible is: a way of looking at it, neither saved
  // with it nor undone.
  TreeValue geometry = Switch(
      "/dendrix/render/geometry",
      "the Smooth view (on, round): each branch a round tube welded to the branch it grows on, with bark by "
      "the metre and several leaf cards round each tip; off (boxes): the tree pane's boxes",
      change::kGeometry, [](const TreeState& s) { return s.smooth; }, [](TreeState& s, bool on) { s.smooth = on; });
  // No file key is set, so a tree file leaves this row out, as it does the visible row.
  geometry.option = "--geometry";
  geometry.optionArgument = "round|boxes";
  values.push_back(std::move(geometry));

  // Beside the tree too.
  TreeValue wind;
  // Only the upper bound is set here, to kMaxWind; the lower bound is the row's default.
  wind.address = "/dendrix/wind/strength";
  wind.high = TreeState::kMaxWind;
  wind.description =
      "the wind that sways the Smooth view's tree by the round geometry's wind data, as a game engine's "
      "foliage shaders do: 0 still, 1 a breeze, 3 a gale";
  wind.changes = change::kWind;
  wind.option = "--wind";
  wind.optionArgument = "STRENGTH";
  wind.get = [](const TreeState& s) { return Numbers{s.wind}; };
  wind.put = [](TreeState& s, const Numbers& v) { s.wind = v[0]; };
  values.push_back(std::move(wind));

  values.push_back(Colour("/dendrix/colour/bark",
                          "the bark's colour, red green blue from 0 to 1 as the tree pane shows it (as Branch "
                          "Color sets it: its ambient colour is 255/300 of it)",
                          "--bark-colour", &TreeColours::barkDiffuse, &TreeColours::SetBark));
  values.push_back(Colour("/dendrix/colour/leaf",
                          "the leaves' colour, red green blue from 0 to 1 as the tree pane shows it (as Leaf "
                          "Color sets it)",
                          "--leaf-colour", &TreeColours::leafDiffuse, &TreeColours::SetLeaf));

  struct Amount {
    VariationAmount amount;
    const char* option;
    const char* argument;
    const char* unit;
    const char* description;
  };
  for (const Amount& a :
       {Amount{VariationAmount::kAngle, "--vary-angle", "DEG", "degrees",
               "natural variation: each side branch turned further by a random rotation of at most this "
               "angle about a random axis"},
        Amount{VariationAmount::kLength, "--vary-length", "F", "",
               "natural variation: each side branch's segment length multiplied by a random factor from "
               "1-F to 1+F"},
        Amount{VariationAmount::kPrune, "--prune", "F", "",
               "natural variation: the chance that a side branch below the first level is left out, "
               "with all that grows from it"}}) {
    // The row's name and its maximum come from the variation's own table, so the address, the file
    // key and the bound stay in step with it.
    const VariationAmountInfo& info = InfoOf(a.amount);
    TreeValue value;
    value.address = std::string("/dendrix/variation/") + info.name;
    value.high = info.max;
    value.unit = a.unit;
    value.description = a.description;
    value.changes = change::kVariation;
    value.fileKey = std::string("variation.") + info.name;
    value.option = a.option;
    value.optionArgument = a.argument;
    // get works on a copy because the state it receives is const, while AmountOf yields an
    // assignable reference, as put uses it.
    value.get = [amount = a.amount](const TreeState& s) {
      TreeVariation variation = s.variation;
      return Numbers{AmountOf(variation, amount)};
    };
    value.put = [amount = a.amount](TreeState& s, const Numbers& v) { AmountOf(s.variation, amount) = v[0]; };
    values.push_back(std::move(value));
  }

  TreeValue seed;
  seed.address = "/dendrix/variation/seed";
  // The row is whole and topped at the largest 32-bit unsigned number, so Accepts only lets
  // through integers that fit that range from above.
  seed.high = std::numeric_limits<std::uint32_t>::max();
  seed.kind = ValueKind::kWhole;
  seed.description = "the seed of the variation's random numbers: the same seed gives the same tree on every machine";
  seed.changes = change::kVariation;
  seed.fileKey = "variation.seed";
  seed.option = "--seed";
  seed.optionArgument = "N";
  seed.get = [](const TreeState& s) { return Numbers{static_cast<double>(s.variation.seed)}; };
  seed.put = [](TreeState& s, const Numbers& v) { s.variation.seed = static_cast<std::uint32_t>(v[0]); };
  values.push_back(std::move(seed));

  // The tree pane's eye, where it stands and what it looks at.
  struct EyePoint {
    const char* name;
    Vec3 Camera::*point;
    const char* description;
  };
  for (const EyePoint& e :
       {EyePoint{"position", &Camera::eye, "where the tree pane's eye stands, x y z"},
        EyePoint{"target", &Camera::center, "the point the tree pane's eye looks at, x y z; the eye turns about it"}}) {
    TreeValue point;
    point.address = std::string("/dendrix/eye/") + e.name;
    point.count = 3;
    point.low = -kEyeReach;
    point.high = kEyeReach;
    point.unit = "world units";
    point.description = e.description;
    point.changes = change::kCamera;
    point.get = [m = e.point](const TreeState& s) {
      const Vec3& p = s.camera.*m;
      return Numbers{p.x, p.y, p.z};
    };
    point.put = [m = e.point](TreeState& s, const Numbers& v) {
      Camera moved = s.camera;
      moved.*m = Vec3(v[0], v[1], v[2]);
      // The new eye and target go through Camera::Looking rather than being stored raw, so the
      // camera's other parts are derived again from the new pair.
      s.camera = s.camera.Looking(moved.eye, moved.center);
    };
    // Refuses a position equal to the current target, or a target equal to the current eye.
    // SetValue asks this before put, so Looking is never handed two equal points along this path.
    point.refuses = [m = e.point](const CTreeDocument& document, const Numbers& v) {
      Camera moved = document.State().camera;
      moved.*m = Vec3(v[0], v[1], v[2]);
      return moved.eye == moved.center ? std::string("the eye cannot stand where it looks") : std::string();
    };
    values.push_back(std::move(point));
  }

  TreeValue rotating;
  rotating.address = "/dendrix/view/rotating";
  rotating.kind = ValueKind::kSwitch;
  rotating.description = "the auto-rotation of the tree pane, as the space bar switches it";
  rotating.changes = change::kRotation;
  // A host value lives in the CViewHost, not in TreeState: get and put are left unset, and ValueOf
  // and SetValue go through hostGet and hostPut.
  rotating.hostValue = true;
  rotating.hostGet = [](const CViewHost& host) { return Numbers{host.Rotating() ? 1.0 : 0.0}; };
  rotating.hostPut = [](CViewHost& host, const Numbers& v) { host.SetRotating(v[0] != 0.0); };
  values.push_back(std::move(rotating));

  // Beside the tree, as visible is: neither saved with it nor undone.
  values.push_back(Switch(
      "/dendrix/view/motion-detail",
      "while the tree moves, the tree pane draws a lighter level of it that fits a frame's time, and the "
      "whole tree once it has been still for 0.3 s; off: every frame shows the whole tree",
      change::kMotionDetail, [](const TreeState& s) { return s.motionDetail; },
      [](TreeState& s, bool on) { s.motionDetail = on; }));

  TreeValue speed;
  speed.address = "/dendrix/view/speed";
  speed.low = -kMaxTurnSpeed;
  speed.high = kMaxTurnSpeed;
  speed.unit = "radians a second";
  speed.description = "how fast the auto-rotation turns the eye about the tree, negative the other way round";
  speed.changes = change::kRotation;
  speed.hostValue = true;
  speed.hostGet = [](const CViewHost& host) { return Numbers{host.TurnSpeed()}; };
  speed.hostPut = [](CViewHost& host, const Numbers& v) { host.SetTurnSpeed(v[0]); };
  values.push_back(std::move(speed));

  TreeValue show;
  show.address = "/dendrix/view/show";
  show.high = kMaxScreens;
  show.kind = ValueKind::kWhole;
  show.description = "the show window: the tree pane alone, full-screen on this screen (1 the first); 0 closes it";
  show.changes = change::kShow;
  show.hostValue = true;
  show.hostGet = [](const CViewHost& host) { return Numbers{static_cast<double>(host.ShowScreen())}; };
  show.hostPut = [](CViewHost& host, const Numbers& v) { host.SetShowScreen(static_cast<int>(v[0])); };
  // With no host the count is 0, so only 0 passes. With 2 screens, a request for 3 is refused with
  // "there is no screen 3, only 2".
  show.refuses = [](const CTreeDocument& document, const Numbers& v) {
    const int screens = document.ViewHost() ? document.ViewHost()->ScreenCount() : 0;
    if (v[0] <= screens) return std::string();
    return "there is no screen " + std::to_string(static_cast<int>(v[0])) + ", only " +
           std::to_string(screens);
  };
  values.push_back(std::move(show));

  // Last, as the state has always ended with it.
  TreeValue stroke;
  stroke.address = "/dendrix/stroke";
  stroke.count = 3;
  // The row takes up to kMaxStrokePoints groups of three numbers, one group for each point of the
  // stroke.
  stroke.listUpTo = TreeState::kMaxStrokePoints;
  stroke.low = -DBL_MAX;
  stroke.high = DBL_MAX;
  stroke.unit = "world units";
  stroke.description = "the stroke the trunk follows, x y z of each of its points; drawn by the mouse, "
                       "/dendrix/stroke/start and /dendrix/stroke/grow";
  stroke.changes = change::kStroke;
  // The stroke is read here but not written: SetValue refuses it.
  stroke.readOnly = true;
  stroke.get = [](const TreeState& s) {
    Numbers numbers;
    // The points are flattened into x y z triples, so a stroke of 2 points answers 6 numbers, and
    // an empty stroke answers none.
    for (const Vec3& p : s.stroke) numbers.insert(numbers.end(), {p.x, p.y, p.z});
    return numbers;
  };
  values.push_back(std::move(stroke));
  return values;
}

}  // namespace

// Checks one number. A row of several numbers needs each of them checked.
bool TreeValue::Accepts(double number) const {
  // Any number but NaN passes for a switch, because NaN is the only value not equal to itself.
  if (kind == ValueKind::kSwitch) return number == number;
  // NaN fails both comparisons and is refused. A whole row also refuses fractions, so 2.5 is
  // refused and 2.0 passes.
  return number >= low && number <= high && (kind != ValueKind::kWhole || number == std::floor(number));
}

const std::vector<TreeValue>& TreeValues() {
  // The table is built on the first call and the same vector is returned afterwards, so pointers
  // and references into it stay valid for the life of the process.
  static const std::vector<TreeValue> values = MakeValues();
  return values;
}

// Linear search that returns the first row with exactly this address, or null when no row has it.
const TreeValue* FindTreeValue(std::string_view address) {
  for (const TreeValue& value : TreeValues()) {
    if (value.address == address) return &value;
  }
  return nullptr;
}

const TreeValue& HandleValueRow(int k, HandleValue which) {
  // Each handle has its rows in this order, handle after handle.
  constexpr std::size_t kRowsPerHandle = static_cast<std::size_t>(HandleValue::kAngleZ) + 1;
  // MakeValues pushes seven rows per handle, so this index holds only while kAngleZ+1 equals that
  // count and HandleValue follows the same order. For handle 2 and the first row kind, the index
  // is 14.
  return TreeValues()[kRowsPerHandle * static_cast<std::size_t>(k) + static_cast<std::size_t>(which)];
}

std::optional<Numbers> ValueOf(const CTreeDocument& document, const TreeValue& value) {
  // A state value is always answered. A host value is answered only when the document has a host,
  // and is empty otherwise.
  if (!value.hostValue) return value.get(document.State());
  const CViewHost* host = document.ViewHost();
  if (!host) return std::nullopt;
  return value.hostGet(*host);
}

bool SetValue(CTreeDocument& document, const TreeValue& value, const Numbers& numbers) {
  // A read-only row or a refusal leaves everything unchanged and returns false, before any edit is
  // opened.
  if (value.readOnly || (value.refuses && !value.refuses(document, numbers).empty())) return false;
  if (!value.hostValue) {
    // The edit is made at once, so it is an undo step of its own. Its destructor, run at the
    // return, commits the change and tells the listeners what changed.
    const CTreeEdit edit(document, value.changes);
    value.put(edit.state, numbers);
    return true;
  }
  CViewHost* host = document.ViewHost();
  // A host value with no host is not set. Otherwise SetValue itself opens no edit and records no
  // undo step.
  if (!host) return false;
  value.hostPut(*host, numbers);
  return true;
}
