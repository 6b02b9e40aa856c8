#include "files/TreeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "files/OutputFile.h"
#include "model/TreeValues.h"

namespace {

// Fields keep the order they are written in.
using Json = nlohmann::ordered_json;

// Limits of what a tree file may hold beyond the rule's own ranges. Every
// coordinate stays far inside a double's range, so that the products and
// sums drawing and turning the camera make of them stay finite.
constexpr double kMaxCoordinate = 1e50;
constexpr double kMaxTrunkSize = 100.0;
// How far a rotation may stray from orthonormal: far more than rounding adds
// in any session, far less than anything that shows.
constexpr double kRotationTolerance = 1e-6;
// Below this the line of sight or the up vector has no direction.
constexpr double kMinCameraLength = 1e-9;
// A tree file nests four levels deep.
constexpr int kMaxDepth = 8;

// ---- writing ----

// The float as the shortest decimal that reads back as the same float, held
// as a double: 0.3f is written 0.3, not 0.30000001192092896.
double ShortestDecimal(float value) {
  char text[32];
  const auto written = std::to_chars(std::begin(text), std::end(text), value);
  double shortest = 0.0;
  std::from_chars(text, written.ptr, shortest);
  return static_cast<float>(shortest) == value ? shortest : value;
}

Json ColourJson(const TreeColours::Rgba& rgba) {
  Json array = Json::array();
  for (float component : rgba) array.push_back(ShortestDecimal(component));
  return array;
}

Json PointJson(const Vec3& p) { return Json::array({p.x, p.y, p.z}); }

// The row of the table of values that the file's field key holds, and
// whether it holds it the other way round ("!key").
const TreeValue& RowOfField(std::string_view key, bool& negated) {
  for (const TreeValue& value : TreeValues()) {
    negated = value.fileKey.starts_with('!');
    if (std::string_view(value.fileKey).substr(negated ? 1 : 0) == key) return value;
  }
  throw std::logic_error("no value of the table is held in a tree file's \"" + std::string(key) + "\"");
}

// The field key as the file holds it: its row's value, as JSON of its kind.
Json FieldJson(const TreeState& state, std::string_view key) {
  bool negated = false;
  const TreeValue& row = RowOfField(key, negated);
  const double value = row.get(state)[0];
  switch (row.kind) {
    case ValueKind::kSwitch: return (value != 0.0) != negated;
    case ValueKind::kWhole: return static_cast<std::uint64_t>(value);
    case ValueKind::kNumber: break;
  }
  return value;
}

std::string RecordKey(std::size_t index, const char* field) {
  return "rule.records[" + std::to_string(index) + "]." + field;
}

Json StateJson(const TreeState& state) {
  Json records = Json::array();
  for (std::size_t i = 0; i < CBranchModel::kRecordCount; ++i) {
    const HandleRecord& record = state.rule.records[i];
    const bool handle = i >= 2;  // the branch handles' fields are values of the table
    records.push_back({{"active", handle ? FieldJson(state, RecordKey(i, "active")) : Json(record.active)},
                       {"lengthRatio", handle ? FieldJson(state, RecordKey(i, "lengthRatio")) : Json(record.lengthRatio)},
                       {"widthRatio", handle ? FieldJson(state, RecordKey(i, "widthRatio")) : Json(record.widthRatio)},
                       {"rotation", record.rotation.m}});
  }
  Json stroke = Json::array();
  for (const Vec3& point : state.stroke) stroke.push_back(PointJson(point));
  Json variation = Json::object();
  for (const char* name : {"angle", "length", "prune", "seed"}) {
    variation[name] = FieldJson(state, std::string("variation.") + name);
  }
  return {{"format", kTreeFileFormat},
          {"version", kTreeFileVersion},
          {"rule",
           {{"trunkLength", state.rule.trunkLength},
            {"trunkWidth", state.rule.trunkWidth},
            {"records", records}}},
          {"stroke", stroke},
          {"lighting", FieldJson(state, "lighting")},
          {"polygonMode", FieldJson(state, "polygonMode")},
          {"variation", variation},
          {"colours",
           {{"barkAmbient", ColourJson(state.colours.barkAmbient)},
            {"barkDiffuse", ColourJson(state.colours.barkDiffuse)},
            {"leafAmbient", ColourJson(state.colours.leafAmbient)},
            {"leafDiffuse", ColourJson(state.colours.leafDiffuse)}}},
          {"camera",
           {{"eye", PointJson(state.camera.eye)},
            {"center", PointJson(state.camera.center)},
            {"up", PointJson(state.camera.up)}}}};
}

// Indented JSON with every array of plain values on one line, so that a
// point or a matrix reads as one. Numbers are written as nlohmann writes
// them: the shortest text that reads back as the same double.
void AppendJson(const Json& value, int indent, std::string& out) {
  const bool nested = value.is_object() ||
                      (value.is_array() && std::any_of(value.begin(), value.end(), [](const Json& item) {
                         return item.is_structured();
                       }));
  if (!nested) {
    if (!value.is_array()) {
      out += value.dump();
      return;
    }
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + value[i].dump();
    out += ']';
    return;
  }
  const std::string inner(indent + 2, ' ');
  out += value.is_object() ? "{\n" : "[\n";
  bool first = true;
  for (auto item = value.begin(); item != value.end(); ++item) {
    out += first ? "" : ",\n";
    first = false;
    out += inner;
    if (value.is_object()) out += Json(item.key()).dump() + ": ";
    AppendJson(*item, indent + 2, out);
  }
  out += "\n" + std::string(indent, ' ') + (value.is_object() ? "}" : "]");
}

// ---- reading ----

// A tree file that is not valid; what() names the field and the fault.
class Invalid : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw Invalid(path.empty() ? what : path + ": " + what);
}

std::string Field(const std::string& path, const char* name) {
  return path.empty() ? name : path + "." + name;
}

std::string Item(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// A name from the file, quoted and in plain ASCII, cut short if it is long.
std::string Quoted(const std::string& name) {
  constexpr std::size_t kMaxShown = 40;
  const std::string quoted = Json(name).dump(-1, ' ', true);
  return quoted.size() <= kMaxShown ? quoted : quoted.substr(0, kMaxShown) + "...\"";
}

// A field's name from the file as a path shows it: as it stands when it is
// a plain name (as every field of a tree file is), quoted otherwise, so that
// no name breaks the message's one line.
std::string PathName(const std::string& name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_';
  });
  return plain ? name : Quoted(name);
}

std::string Kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "true or false";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "a number";
  }
}

std::string NumberText(double value) {
  char text[32];
  return std::string(text, std::to_chars(std::begin(text), std::end(text), value).ptr);
}

// value must be an object with exactly the fields names.
const Json& Object(const Json& value, const std::string& path,
                   std::initializer_list<const char*> names) {
  if (!value.is_object()) Fail(path, "must be an object, not " + Kind(value));
  for (const char* name : names) {
    if (!value.contains(name)) Fail(path, std::string("the field \"") + name + "\" is missing");
  }
  for (const auto& item : value.items()) {
    if (std::none_of(names.begin(), names.end(), [&](const char* name) { return item.key() == name; })) {
      Fail(path, "unknown field " + Quoted(item.key()));
    }
  }
  return value;
}

// value must be a list of count items, or of at most count if !exact.
const Json& List(const Json& value, const std::string& path, std::size_t count, bool exact,
                 const char* items) {
  if (!value.is_array()) Fail(path, "must be a list, not " + Kind(value));
  if (exact ? value.size() != count : value.size() > count) {
    Fail(path, std::string(exact ? "must hold " : "may hold at most ") + std::to_string(count) +
                   " " + items + ", not " + std::to_string(value.size()));
  }
  return value;
}

bool Boolean(const Json& value, const std::string& path) {
  if (!value.is_boolean()) Fail(path, "must be true or false, not " + Kind(value));
  return value.get<bool>();
}

// A number from low to high (inclusive, or exclusive of low if lowOpen).
double Number(const Json& value, const std::string& path, double low, double high,
              bool lowOpen = false) {
  if (!value.is_number()) Fail(path, "must be a number, not " + Kind(value));
  const double number = value.get<double>();
  if (!std::isfinite(number)) Fail(path, "must be a finite number");
  if (number < low || number > high || (lowOpen && number == low)) {
    Fail(path, "must lie " + std::string(lowOpen ? "above " : "in ") + NumberText(low) +
                   (lowOpen ? " and at most " : " to ") + NumberText(high) + ", not " +
                   NumberText(number));
  }
  return number;
}

template <std::size_t N>
std::array<double, N> Numbers(const Json& value, const std::string& path, double low, double high,
                              const char* items = "numbers") {
  List(value, path, N, true, items);
  std::array<double, N> numbers;
  for (std::size_t i = 0; i < N; ++i) numbers[i] = Number(value[i], Item(path, i), low, high);
  return numbers;
}

Vec3 Point(const Json& value, const std::string& path) {
  const std::array<double, 3> p = Numbers<3>(value, path, -kMaxCoordinate, kMaxCoordinate, "coordinates");
  return Vec3(p[0], p[1], p[2]);
}

TreeColours::Rgba Colour(const Json& value, const std::string& path) {
  const std::array<double, 4> components = Numbers<4>(value, path, 0.0, 1.0, "components");
  TreeColours::Rgba rgba;
  std::transform(components.begin(), components.end(), rgba.begin(),
                 [](double c) { return static_cast<float>(c); });
  return rgba;
}

// Reads the field key, at path, as its row of the table of values: of the
// row's kind and range, into state.
void ReadField(const Json& value, const std::string& path, std::string_view key, TreeState& state) {
  bool negated = false;
  const TreeValue& row = RowOfField(key, negated);
  double number = 0.0;
  switch (row.kind) {
    case ValueKind::kSwitch:
      number = Boolean(value, path) != negated ? 1.0 : 0.0;
      break;
    case ValueKind::kWhole:
      if (!value.is_number_integer() || !row.Accepts(value.get<double>())) {
        Fail(path, "must be a whole number from " + NumberText(row.low) + " to " + NumberText(row.high) +
                       ", not " + value.dump());
      }
      number = value.get<double>();
      break;
    case ValueKind::kNumber:
      number = Number(value, path, row.low, row.high);
      break;
  }
  row.put(state, {number});
}

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Turns only: orthonormal columns with determinant 1, no translation and no
// projection, as every rotation the rule is built from.
bool IsRotation(const double (&m)[16]) {
  if (m[3] != 0.0 || m[7] != 0.0 || m[11] != 0.0 || m[12] != 0.0 || m[13] != 0.0 ||
      m[14] != 0.0 || m[15] != 1.0) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (std::abs(Dot3(&m[4 * i], &m[4 * j]) - (i == j ? 1.0 : 0.0)) > kRotationTolerance) return false;
    }
  }
  const double determinant = m[0] * (m[5] * m[10] - m[9] * m[6]) -
                             m[4] * (m[1] * m[10] - m[9] * m[2]) +
                             m[8] * (m[1] * m[6] - m[5] * m[2]);
  return std::abs(determinant - 1.0) <= kRotationTolerance;
}

// Reads record index of the rule, at path, into state: a branch handle's
// switch and ratios as values of the table, the others' ratios in the same
// ranges.
void Record(const Json& value, const std::string& path, std::size_t index, TreeState& state) {
  Object(value, path, {"active", "lengthRatio", "widthRatio", "rotation"});
  HandleRecord& record = state.rule.records[index];
  if (index >= 2) {
    for (const char* field : {"active", "lengthRatio", "widthRatio"}) {
      ReadField(value[field], Field(path, field), RecordKey(index, field), state);
    }
  } else {
    record.active = Boolean(value["active"], Field(path, "active"));
    const TreeValue& length = HandleValueRow(0, HandleValue::kLength);
    const TreeValue& width = HandleValueRow(0, HandleValue::kWidth);
    record.lengthRatio = Number(value["lengthRatio"], Field(path, "lengthRatio"), length.low, length.high);
    record.widthRatio = Number(value["widthRatio"], Field(path, "widthRatio"), width.low, width.high);
  }
  const std::string rotation = Field(path, "rotation");
  const std::array<double, 16> m = Numbers<16>(value["rotation"], rotation, -kMaxCoordinate, kMaxCoordinate);
  std::copy(m.begin(), m.end(), record.rotation.m);
  if (!IsRotation(record.rotation.m)) {
    Fail(rotation, "is not a rotation: its columns must be orthonormal with determinant 1, and "
                   "it must not translate");
  }
}

Camera CameraOf(const Json& value, const std::string& path) {
  Object(value, path, {"eye", "center", "up"});
  Camera camera;
  camera.eye = Point(value["eye"], Field(path, "eye"));
  camera.center = Point(value["center"], Field(path, "center"));
  camera.up = Point(value["up"], Field(path, "up"));
  // gluLookAt needs a line of sight and an up vector across it.
  const Vec3 sight = camera.center - camera.eye;
  const double sightLength = sight.Length(), upLength = camera.up.Length();
  if (!(sightLength >= kMinCameraLength)) Fail(path, "the eye is at the center: it looks nowhere");
  if (!(upLength >= kMinCameraLength)) Fail(Field(path, "up"), "has no direction");
  if (!(sight.Cross(camera.up).Length() >= kMinCameraLength * sightLength * upLength)) {
    Fail(Field(path, "up"), "points along the line of sight");
  }
  return camera;
}

TreeState State(const Json& root) {
  if (!root.is_object() || !root.contains("format") || !root["format"].is_string() ||
      root["format"].get_ref<const std::string&>() != kTreeFileFormat) {
    throw Invalid("not a Dendrix tree file (it has no \"format\": \"Dendrix tree\")");
  }
  if (!root.contains("version")) Fail("", "the field \"version\" is missing");
  const Json& version = root["version"];
  if (!version.is_number_integer()) Fail("version", "must be a whole number, not " + version.dump());
  if (version.get<double>() > kTreeFileVersion) {
    Fail("version", version.dump() + " is newer than this Dendrix reads (" +
                        std::to_string(kTreeFileVersion) + "): the file was written by a newer Dendrix");
  }
  if (version.get<double>() < 1) Fail("version", version.dump() + " is no version of the format");
  // Version 1 has no variation.
  if (version == 1) {
    Object(root, "",
           {"format", "version", "rule", "stroke", "lighting", "polygonMode", "colours", "camera"});
  } else {
    Object(root, "",
           {"format", "version", "rule", "stroke", "lighting", "polygonMode", "variation", "colours",
            "camera"});
  }

  TreeState state;
  // The switches first: the rendering sets the trunk's width, which the rule
  // below then gives as the file has it.
  ReadField(root["lighting"], "lighting", "lighting", state);
  ReadField(root["polygonMode"], "polygonMode", "polygonMode", state);
  if (root.contains("variation")) {
    const Json& variation = Object(root["variation"], "variation", {"angle", "length", "prune", "seed"});
    for (const char* name : {"angle", "length", "prune", "seed"}) {
      const std::string key = std::string("variation.") + name;
      ReadField(variation[name], key, key, state);
    }
  }

  const Json& rule = Object(root["rule"], "rule", {"trunkLength", "trunkWidth", "records"});
  state.rule.trunkLength = Number(rule["trunkLength"], "rule.trunkLength", 0.0, kMaxTrunkSize, true);
  state.rule.trunkWidth = Number(rule["trunkWidth"], "rule.trunkWidth", 0.0, kMaxTrunkSize, true);
  const Json& records = List(rule["records"], "rule.records", CBranchModel::kRecordCount, true, "records");
  for (std::size_t i = 0; i < CBranchModel::kRecordCount; ++i) {
    Record(records[i], Item("rule.records", i), i, state);
  }

  const Json& stroke = List(root["stroke"], "stroke", TreeState::kMaxStrokePoints, false, "points");
  for (std::size_t i = 0; i < stroke.size(); ++i) state.stroke.push_back(Point(stroke[i], Item("stroke", i)));

  const Json& colours = Object(root["colours"], "colours",
                               {"barkAmbient", "barkDiffuse", "leafAmbient", "leafDiffuse"});
  state.colours.barkAmbient = Colour(colours["barkAmbient"], "colours.barkAmbient");
  state.colours.barkDiffuse = Colour(colours["barkDiffuse"], "colours.barkDiffuse");
  state.colours.leafAmbient = Colour(colours["leafAmbient"], "colours.leafAmbient");
  state.colours.leafDiffuse = Colour(colours["leafDiffuse"], "colours.leafDiffuse");

  state.camera = CameraOf(root["camera"], "camera");
  return state;
}

// nlohmann's message without its "[json.exception.parse_error.101] " tag.
std::string Untagged(const std::string& message) {
  const std::size_t tagEnd = message.find("] ");
  return tagEnd == std::string::npos ? message : message.substr(tagEnd + 2);
}

// The JSON of text. Refuses, besides what the JSON grammar refuses, a field
// given twice in one object (which of them would count?) and nesting deeper
// than a tree file's. A number too large to read is reported with the path
// of its field.
Json ParseJson(std::string_view text) {
  // Each object or array being read: an object's fields so far and the
  // last of them; the items of an array read so far.
  struct Level {
    bool array = false;
    std::set<std::string> keys;
    std::string key;
    std::size_t items = 0;
  };
  std::vector<Level> levels;
  const auto itemRead = [&] {
    if (!levels.empty() && levels.back().array) ++levels.back().items;
  };
  const Json::parser_callback_t check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth > kMaxDepth) throw Invalid("nested deeper than a tree file is");
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        levels.emplace_back().array = event == Json::parse_event_t::array_start;
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        levels.pop_back();
        itemRead();
        break;
      case Json::parse_event_t::key:
        levels.back().key = parsed.get<std::string>();
        if (!levels.back().keys.insert(levels.back().key).second) {
          throw Invalid("the field " + Quoted(levels.back().key) + " appears twice");
        }
        break;
      case Json::parse_event_t::value:
        itemRead();
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), check);
  } catch (const Json::out_of_range& e) {
    std::string path;
    for (const Level& level : levels) {
      path = level.array ? Item(path, level.items) : Field(path, PathName(level.key).c_str());
    }
    Fail(path, "holds a number too large to read (" + Untagged(e.what()) + ")");
  }
}

}  // namespace

bool IsTreeFilePath(std::string_view path) {
  if (path.size() < kTreeFileExtension.size()) return false;
  const std::string_view ending = path.substr(path.size() - kTreeFileExtension.size());
  return std::equal(ending.begin(), ending.end(), kTreeFileExtension.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string TreeFileText(const TreeState& state) {
  std::string text;
  AppendJson(StateJson(state), 0, text);
  return text + "\n";
}

bool ParseTreeFile(std::string_view text, TreeState& state, std::string& error) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    error = "it is empty";
    return false;
  }
  try {
    state = State(ParseJson(text));
    return true;
  } catch (const Invalid& e) {
    error = e.what();
  } catch (const Json::exception& e) {
    error = "not valid JSON: " + Untagged(e.what());
  }
  return false;
}

bool ReadTreeFile(const std::string& path, TreeState& state, std::string& error) {
  // Non-blocking, so that a named pipe without a writer cannot hang us.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::string text, problem;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    problem = "it is a folder, not a file";
  } else if (!S_ISREG(info.st_mode)) {
    problem = "it is not a regular file";
  } else {
    // Never more than one byte beyond the limit, however long the file has
    // grown since fstat.
    text.resize(std::min<std::size_t>(info.st_size, kMaxTreeFileBytes) + 1);
    std::size_t length = 0;
    ssize_t got = 0;
    while (length < text.size() &&
           (got = ::read(fd, text.data() + length, text.size() - length)) > 0) {
      length += static_cast<std::size_t>(got);
    }
    if (got < 0) {
      problem = std::strerror(errno);
    } else if (length > kMaxTreeFileBytes) {
      problem = "too large for a tree file (a tree file has at most " +
                std::to_string(kMaxTreeFileBytes) + " bytes)";
    }
    text.resize(length);
  }
  ::close(fd);
  if (!problem.empty()) {
    error = problem;
    return false;
  }
  return ParseTreeFile(text, state, error);
}

bool WriteTreeFile(const std::string& path, const TreeState& state, std::string& error) {
  const std::string text = TreeFileText(state);
  return WriteReplacing(
      path, [&](const std::string& temporary, std::string& why) { return WriteFileBytes(temporary, text, why); },
      error);
}
