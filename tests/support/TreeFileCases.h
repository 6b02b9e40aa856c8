/*
 * Every text comes from TreeFileText on a TreeState, so the cases follow whatever the writer
 * produces. Each malformed case starts from the grown tree's file and changes one thing. Most
 * parse that file, edit the JSON and dump it again. A few replace raw text instead, where the JSON
 * library cannot produce the fault, such as a key given twice or a number beyond a double. A case
 * pairs its name with the text and with the fragment expected in the reader's message.
 */
#pragma once

// Tree files for the reader's tests and the fuzz target's seeds: valid ones,
// and malformed ones each with the message the reader must give.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "files/TreeFile.h"
#include "model/BranchModel.h"
#include "model/TreeState.h"

// The default tree with a stroke of three points, drawn as a tree.
inline TreeState GrownTreeState() {
  TreeState state = TreeState();
  state.stroke = {{-0.1, -0.1, 0.0}, {-0.1, 0.25, 0.0}, {0.05, 0.55, 0.0}};
  state.polygonMode = false;
  state.rule.trunkWidth = 0.06;
  return state;
}

struct TreeFileCase {
  const char* name;
  std::string text;
  std::string error;  // what the reader's message holds; empty for a valid file
};

// The four-handle tree on a stroke of six nodes curving up and out of the
// XY plane.
inline TreeState FourHandleTree() {
  TreeState state = GrownTreeState();
  // Sets records 2 to kHandleCount + 1 active, one record for each handle.
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) state.rule.records[k + 2].active = true;
  // Adds points for i = 3, 4 and 5 to the three grown ones, six in all. Because z grows with i
  // squared, i = 5 gives (0.25, 1.5, 0.5).
  for (int i = 3; i < 6; ++i) state.stroke.push_back({0.05 * i, 0.3 * i, 0.02 * i * i});
  return state;
}

// The grown tree's file as the first version of the format wrote it, before
// trees had variation.
inline std::string FirstVersionTreeFile() {
  // ordered_json keeps the writer's key order when the text is dumped again. Version 1 with no
  // variation field is what a first-version file must be, as first-version-varied below shows.
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(TreeFileText(GrownTreeState()));
  json["version"] = 1;
  json.erase("variation");
  return json.dump(2);
}

inline std::vector<TreeFileCase> ValidTreeFiles() {
  TreeState varied = GrownTreeState();
  // The last value, 4294967295, is the largest 32-bit seed and the top of the range that the seed
  // messages below name.
  varied.variation = {12.5, 0.25, 0.5, 4294967295u};
  TreeState full = GrownTreeState();
  // All handle records are switched on and the stroke is filled to 10 points, the most the reader
  // takes (see eleven-points). The point added at size n is (0.1n, 0.3n, 0), so the fourth point
  // is (0.3, 0.9, 0).
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) full.rule.records[k + 2].active = true;
  while (full.stroke.size() < 10) full.stroke.push_back({0.1 * full.stroke.size(), 0.3 * full.stroke.size(), 0.0});
  return {{"default", TreeFileText(TreeState()), ""},
          {"grown", TreeFileText(GrownTreeState()), ""},
          {"full", TreeFileText(full), ""},
          {"varied", TreeFileText(varied), ""},
          {"first-version", FirstVersionTreeFile(), ""}};
}

inline std::vector<TreeFileCase> MalformedTreeFiles() {
  using Json = nlohmann::ordered_json;
  const std::string base = TreeFileText(GrownTreeState());
  // The grown tree's file with one change.
  const auto edited = [&](const std::function<void(Json&)>& edit) {
    // Each case parses base afresh, so one edit never leaks into another.
    Json json = Json::parse(base);
    edit(json);
    return json.dump(2);
  };
  // Replaces the first match of from in the text. It serves faults that parsed JSON cannot hold,
  // such as a duplicate key or 1e400.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = base;
    return text.replace(text.find(from), from.size(), to);
  };
  std::string deep;
  // Wraps an empty list 100 times: after two turns deep is "[[]]", and at the end it holds 200
  // brackets.
  for (int i = 0; i < 100; ++i) deep = "[" + deep + "]";
  // Apart from its one change, each edited text keeps the grown tree's valid fields, so each case
  // meets a single check of the reader.
  return {
      {"empty", "\n", "it is empty"},
      {"truncated", base.substr(0, base.size() / 2), "not valid JSON: parse error at line"},
      {"not-an-object", "[1, 2]", "not a Dendrix tree file"},
      {"other-json", R"({"format": "Dendrix forest", "version": 1})", "not a Dendrix tree file"},
      {"no-version", edited([](Json& j) { j.erase("version"); }), "the field \"version\" is missing"},
      {"newer-version", edited([](Json& j) {
         // The unknown leaves field comes along, yet the expected message is the version one, so
         // the reader must judge the version before the fields.
         j["version"] = 3;
         j["leaves"] = Json::array();
       }),
       "version: 3 is newer than this Dendrix reads (2): the file was written by a newer Dendrix"},
      {"first-version-varied", edited([](Json& j) { j["version"] = 1; }), "unknown field \"variation\""},
      {"no-variation", edited([](Json& j) { j.erase("variation"); }), "the field \"variation\" is missing"},
      {"variation-angle", edited([](Json& j) { j["variation"]["angle"] = 50; }),
       "variation.angle: must lie in 0 to 45, not 50"},
      {"variation-length", edited([](Json& j) { j["variation"]["length"] = -0.1; }),
       "variation.length: must lie in 0 to 0.5, not -0.1"},
      {"variation-prune", edited([](Json& j) { j["variation"]["prune"] = "0.2"; }),
       "variation.prune: must be a number, not a string"},
      {"negative-seed", edited([](Json& j) { j["variation"]["seed"] = -1; }),
       "variation.seed: must be a whole number from 0 to 4294967295, not -1"},
      {"large-seed", edited([](Json& j) { j["variation"]["seed"] = 4294967296; }),
       "variation.seed: must be a whole number from 0 to 4294967295, not 4294967296"},
      {"fraction-seed", edited([](Json& j) { j["variation"]["seed"] = 1.5; }),
       "variation.seed: must be a whole number from 0 to 4294967295, not 1.5"},
      {"version-zero", edited([](Json& j) { j["version"] = 0; }), "version: 0 is no version of the format"},
      {"version-text", edited([](Json& j) { j["version"] = "1"; }), "version: must be a whole number, not \"1\""},
      {"version-fraction", edited([](Json& j) { j["version"] = 1.5; }), "version: must be a whole number, not 1.5"},
      {"missing-field", edited([](Json& j) { j["camera"].erase("up"); }), "camera: the field \"up\" is missing"},
      {"missing-rule", edited([](Json& j) { j.erase("rule"); }), "the field \"rule\" is missing"},
      {"extra-field", edited([](Json& j) { j["rule"]["records"][2]["colour"] = 1; }),
       "rule.records[2]: unknown field \"colour\""},
      {"extra-top-field", edited([](Json& j) { j["comment"] = "mine"; }), "unknown field \"comment\""},
      {"duplicate-field", replaced("\"lighting\": true", "\"lighting\": true, \"lighting\": false"),
       "the field \"lighting\" appears twice"},
      {"wrong-type-switch", edited([](Json& j) { j["lighting"] = 1; }), "lighting: must be true or false, not a number"},
      {"wrong-type-number", edited([](Json& j) { j["rule"]["trunkLength"] = "0.5"; }),
       "rule.trunkLength: must be a number, not a string"},
      {"wrong-type-list", edited([](Json& j) { j["stroke"] = Json::object(); }), "stroke: must be a list, not an object"},
      {"wrong-type-record", edited([](Json& j) { j["rule"]["records"][4] = nullptr; }),
       "rule.records[4]: must be an object, not null"},
      {"short-point", edited([](Json& j) { j["stroke"][0] = {0, 1}; }), "stroke[0]: must hold 3 coordinates, not 2"},
      {"five-records", edited([](Json& j) { j["rule"]["records"].erase(5); }),
       "rule.records: must hold 6 records, not 5"},
      {"length-ratio", edited([](Json& j) { j["rule"]["records"][3]["lengthRatio"] = 1.7; }),
       "rule.records[3].lengthRatio: must lie in 0.2 to 1.5, not 1.7"},
      {"width-ratio", edited([](Json& j) { j["rule"]["records"][0]["widthRatio"] = 0.1; }),
       "rule.records[0].widthRatio: must lie in 0.2 to 1, not 0.1"},
      {"zero-trunk", edited([](Json& j) { j["rule"]["trunkLength"] = 0; }),
       "rule.trunkLength: must lie above 0 and at most 100, not 0"},
      {"eleven-points", edited([](Json& j) {
         // i = 3 to 10 adds eight points to the grown three, giving 11, one past the limit.
         for (int i = 3; i < 11; ++i) j["stroke"].push_back({0.0, 0.1 * i, 0.0});
       }),
       "stroke: may hold at most 10 points, not 11"},
      {"far-point", edited([](Json& j) { j["stroke"][1][2] = 1e51; }),
       "stroke[1][2]: must lie in -1e+50 to 1e+50, not 1e+51"},
      {"overflow", replaced("\"trunkLength\": 0.5", "\"trunkLength\": 1e400"),
       "rule.trunkLength: holds a number too large to read (number overflow parsing '1e400')"},
      {"overflow-in-an-odd-field", replaced("\"trunkLength\": 0.5", "\"trunk\\nLength\": 1e400"),
       "rule.\"trunk\\nLength\": holds a number too large to read (number overflow parsing '1e400')"},
      {"overflow-in-a-list",
       [&] {
         // JSON cannot hold -1e999 as a number, so the string "huge" is written first. Its six
         // characters with quotes are then replaced by the raw number text.
         std::string text = edited([](Json& j) { j["stroke"][1][2] = "huge"; });
         return text.replace(text.find("\"huge\""), 6, "-1e999");
       }(),
       "stroke[1][2]: holds a number too large to read (number overflow parsing '-1e999')"},
      {"colour", edited([](Json& j) { j["colours"]["leafDiffuse"][1] = 1.5; }),
       "colours.leafDiffuse[1]: must lie in 0 to 1, not 1.5"},
      {"stretched-rotation", edited([](Json& j) { j["rule"]["records"][2]["rotation"][0] = 2.0; }),
       "rule.records[2].rotation: is not a rotation"},
      {"translating-rotation", edited([](Json& j) { j["rule"]["records"][1]["rotation"][13] = 0.5; }),
       "rule.records[1].rotation: is not a rotation"},
      {"mirroring-rotation", edited([](Json& j) { j["rule"]["records"][0]["rotation"][0] = -1.0; }),
       "rule.records[0].rotation: is not a rotation"},
      {"eye-at-center", edited([](Json& j) { j["camera"]["eye"] = j["camera"]["center"]; }),
       "camera: the eye is at the center: it looks nowhere"},
      {"no-up", edited([](Json& j) { j["camera"]["up"] = {0.0, 0.0, 0.0}; }), "camera.up: has no direction"},
      {"up-along-sight", edited([](Json& j) { j["camera"]["up"] = {0.0, 0.0, -3.0}; }),
       "camera.up: points along the line of sight"},
      {"deep", deep, "nested deeper than a tree file is"},
  };
}
