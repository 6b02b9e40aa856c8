/*
 * Tests of the OSC listener, run through RemoteFixture: each case builds a packet with Message,
 * Command, Bundle or Bytes and feeds it to Process, or to ProcessRejected for packets expected to
 * throw. It then checks the text written, the tree and rule state, and the repaint counts. Take
 * before a packet and ExpectUnchanged after it show that a packet changed nothing. Diagnostic
 * addresses echo their arguments, and /lsystem takes a string sub-command that edits rule handles,
 * the stroke, pane visibility or the eye. A bundle's elements run in order, and the tree pane is
 * repainted once per packet.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "RemoteFixture.h"
#include "remote/RemoteCommands.h"

namespace {

// Used both as a diagnostic float argument and as a ratio that the range checks must refuse.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// π/2 radians, so that each turn maps one axis exactly onto another. For example, a quarter turn
// about X takes +y to +z.
constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2;

using OscListenerTest = RemoteFixture;

// OSC carries angles and coordinates in single precision.
constexpr double kFloat = 1e-6;

// Compares all 16 elements with a default-constructed Matrix4, which the tests take as the
// identity. The default eps of 0 demands exact equality, so rotations built from zero angles must
// come out exact.
void ExpectIdentity(const Matrix4& m, double eps = 0.0) {
  const Matrix4 identity;
  for (int e = 0; e < 16; ++e) EXPECT_NEAR(m.m[e], identity.m[e], eps) << "element " << e;
}

// One packet and the exact text, trailing newline included, that Process must return for it. The
// name is shown by SCOPED_TRACE when a row fails.
struct OutputCase {
  const char* name;
  Packet packet;
  std::string line;
};

// Each row pins one printed form. Bools print as 1 or 0, and floats and doubles print with six
// significant digits (123456789 gives 1.23457e+08). Chars and strings are quoted. Rgba, midi and
// time tags print as unsigned decimal (0x01020304 gives 16909060). Nil, infinitum and blob
// messages print no value. Any address not matched exactly, case and length included and with no
// pattern matching, is reported as unrecognised.
TEST_F(OscListenerTest, DiagnosticAddressesWriteTheirLines) {
  const char blob[3] = {1, 2, 3};
  const std::vector<OutputCase> cases = {
      {"no arguments", Message("/no_arguments"), "received '/no_arguments' message\n"},
      {"true", Message("/a_bool", true), "received '/a_bool' message: 1\n"},
      {"false", Message("/a_bool", false), "received '/a_bool' message: 0\n"},
      {"nil", Message("/nil"), "received '/nil' message\n"},
      {"nil with arguments", Message("/nil", 1, "x", osc::OscNil), "received '/nil' message\n"},
      {"inf with arguments", Message("/inf", osc::Infinitum, 2.5f), "received '/inf' message\n"},
      {"int", Message("/an_int", -42), "received '/an_int' message: -42\n"},
      {"int max", Message("/an_int", INT_MAX), "received '/an_int' message: 2147483647\n"},
      {"float", Message("/a_float", 0.1f), "received '/a_float' message: 0.1\n"},
      {"float, six digits", Message("/a_float", 123456789.0f), "received '/a_float' message: 1.23457e+08\n"},
      {"float NaN", Message("/a_float", kNaN), "received '/a_float' message: nan\n"},
      {"char", Message("/a_char", 'x'), "received '/a_char' message: 'x'\n"},
      {"char zero", Message("/a_char", '\0'), "received '/a_char' message: ''\n"},
      {"rgba", Message("/an_rgba_color", osc::RgbaColor(0x01020304)),
       "received '/an_rgba_color' message: 16909060\n"},
      {"rgba all ones", Message("/an_rgba_color", osc::RgbaColor(0xffffffff)),
       "received '/an_rgba_color' message: 4294967295\n"},
      {"midi", Message("/a_midi_message", osc::MidiMessage(0x90403f00)),
       "received '/a_midi_message' message: 2420129536\n"},
      {"int64", Message("/an_int64", osc::int64(-1099511627776)),
       "received '/an_int64' message: -1099511627776\n"},
      {"time tag", Message("/a_time_tag", osc::TimeTag(0xffffffffffffffffull)),
       "received '/a_time_tag' message: 18446744073709551615\n"},
      {"double", Message("/a_double", 3.14159265358979), "received '/a_double' message: 3.14159\n"},
      {"string", Message("/a_string", "hello world"), "received '/a_string' message: 'hello world'\n"},
      {"empty string", Message("/a_string", ""), "received '/a_string' message: ''\n"},
      {"symbol", Message("/a_symbol", osc::Symbol("sym")), "received '/a_symbol' message: 'sym'\n"},
      {"blob", Message("/a_blob", osc::Blob(blob, 3)), "received '/a_blob' message\n"},
      {"other address", Message("/foo", 1), "unrecognised address pattern: /foo\n"},
      {"longer than /lsystem", Message("/lsystemx", "turnon"), "unrecognised address pattern: /lsystemx\n"},
      {"other case", Message("/LSystem", "turnon"), "unrecognised address pattern: /LSystem\n"},
      {"no pattern matching", Message("/a_*"), "unrecognised address pattern: /a_*\n"},
  };
  // EXPECT rather than ASSERT, so every row is checked even after one fails.
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Process(c.packet), c.line);
  }
}

// Control bytes, 0x7f and bytes that form no valid UTF-8 are written as \x with two lowercase hex
// digits: a newline becomes \x0a and a tab \x09. A valid multi-byte UTF-8 sequence passes through
// unchanged.
TEST_F(OscListenerTest, ControlCharactersAndInvalidUtf8FromAPacketAreWrittenEscaped) {
  const std::vector<OutputCase> cases = {
      {"address", Message("/a\nb"), "unrecognised address pattern: /a\\x0ab\n"},
      {"string", Message("/a_string", "red \x1b[31m"), "received '/a_string' message: 'red \\x1b[31m'\n"},
      {"symbol", Message("/a_symbol", osc::Symbol("\x7f")), "received '/a_symbol' message: '\\x7f'\n"},
      {"char", Message("/a_char", '\r'), "received '/a_char' message: '\\x0d'\n"},
      {"error line", Message("/\t", 1), "unrecognised address pattern: /\\x09\n"},
      {"text beyond ASCII", Message("/a_string", "\xe6\x9c\xa8"), "received '/a_string' message: '\xe6\x9c\xa8'\n"},
      {"bytes of no valid UTF-8", Message("/lsystem\xa7"), "unrecognised address pattern: /lsystem\\xa7\n"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Process(c.packet), c.line);
  }
}

// Every argument fault writes one line of the form "error while parsing message: <address>:
// <reason>". There are three reasons: too few arguments, an argument of another OSC type (an int
// for a bool flag, a double for a float, a symbol for a string, or the reverse), or more arguments
// than the address takes.
TEST_F(OscListenerTest, ArgumentErrorsWriteTheErrorLineAndChangeNothing) {
  const char* const missing = "missing argument";
  const char* const wrongType = "wrong argument type";
  const char* const tooMany = "too many arguments";
  struct ErrorCase {
    const char* name;
    Packet packet;
    const char* address;
    const char* text;
  };
  // For /lsystem the first argument must be an OSC string, not a symbol or int. Then each
  // sub-command checks its own list; eyerotation, for example, takes exactly two int32 deltas.
  const std::vector<ErrorCase> cases = {
      {"no sub-command", Message("/lsystem"), "/lsystem", missing},
      {"int for the sub-command", Message("/lsystem", 3), "/lsystem", wrongType},
      {"symbol for the sub-command", Message("/lsystem", osc::Symbol("turnon")), "/lsystem", wrongType},
      {"turnon with an argument", Command("turnon", 1), "/lsystem", tooMany},
      {"setdefoult with an argument", Command("setdefoult", true), "/lsystem", tooMany},
      {"float index", Command("sethangleparameter", 1.0f, true, 1.0f, 1.0f, 0.f, 0.f, 0.f), "/lsystem",
       wrongType},
      {"int for the flag", Command("sethangleparameter", 1, 1, 1.0f, 1.0f, 0.f, 0.f, 0.f), "/lsystem",
       wrongType},
      {"last angle missing", Command("sethangleparameter", 1, true, 1.0f, 1.0f, 0.f, 0.f), "/lsystem", missing},
      {"double for a float", Command("sethandlerotation", 0, 1.0, 0.f, 0.f), "/lsystem", wrongType},
      {"mult with one more", Command("multhandlerotation", 0, 1.f, 0.f, 0.f, 0.f), "/lsystem", tooMany},
      {"width ratio missing", Command("sethandlewidthratio", 0), "/lsystem", missing},
      {"length ratio as int", Command("sethandlelengthratio", 0, 1), "/lsystem", wrongType},
      {"flag as string", Command("sethandleisactive", 0, "T"), "/lsystem", wrongType},
      {"flag missing", Command("sethandleisactive", 0), "/lsystem", missing},
      {"int coordinate", Command("initlsystem", 0.f, 1, 0.f), "/lsystem", wrongType},
      {"two coordinates", Command("drawlsystem", 0.f, 1.f), "/lsystem", missing},
      {"turnoff with an argument", Command("turnoff", 0.f), "/lsystem", tooMany},
      {"eyepointinit with an argument", Command("eyepointinit", "now"), "/lsystem", tooMany},
      {"float delta", Command("eyerotation", 20, -10.f), "/lsystem", wrongType},
      {"three deltas", Command("eyerotation", 20, -10, 0), "/lsystem", tooMany},
      {"no_arguments with one", Message("/no_arguments", 1), "/no_arguments", tooMany},
      {"bool missing", Message("/a_bool"), "/a_bool", missing},
      {"int as float", Message("/an_int", 1.0f), "/an_int", wrongType},
      {"int as int64", Message("/an_int", osc::int64(1)), "/an_int", wrongType},
      {"float as double", Message("/a_float", 1.0), "/a_float", wrongType},
      {"char with more", Message("/a_char", 'a', 'b'), "/a_char", tooMany},
      {"rgba as midi", Message("/an_rgba_color", osc::MidiMessage(1)), "/an_rgba_color", wrongType},
      {"midi missing", Message("/a_midi_message"), "/a_midi_message", missing},
      {"int64 as int", Message("/an_int64", 1), "/an_int64", wrongType},
      {"time tag as int64", Message("/a_time_tag", osc::int64(1)), "/a_time_tag", wrongType},
      {"double with more", Message("/a_double", 1.0, 2.0), "/a_double", tooMany},
      {"string as symbol", Message("/a_string", osc::Symbol("s")), "/a_string", wrongType},
      {"symbol as string", Message("/a_symbol", "s"), "/a_symbol", wrongType},
      {"blob missing", Message("/a_blob"), "/a_blob", missing},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A snapshot for each case, so that each failed message is shown to have changed nothing on
    // its own.
    const Snapshot before = Take();
    EXPECT_EQ(Process(c.packet), std::string("error while parsing message: ") + c.address + ": " + c.text + "\n");
    ExpectUnchanged(before);
  }
}

// Unlike an unknown address, which writes a line, a sub-command string that is not matched exactly
// writes nothing and changes nothing. This covers a trailing space, another case, an empty string,
// or a near name with valid-looking arguments.
TEST_F(OscListenerTest, UnknownSubCommandsAreIgnoredSilently) {
  // Set first so that the check at the end shows this value survived all six packets.
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(0).widthRatio = 0.5; });
  const std::vector<Packet> packets = {
      Command("setdefault"),  // an a in place of the o
      Command("setdefoult "),
      Command("SETDEFOULT"),
      Command("nothing", 1, "x", 2.0),
      Command(""),
      Command("sethandleisactiv", 0, false),
  };
  for (const Packet& packet : packets) {
    const Snapshot before = Take();
    EXPECT_EQ(Process(packet), "");
    ExpectUnchanged(before);
  }
  EXPECT_EQ(Handle(0).widthRatio, 0.5);
}

// The rule's change shows in the tree pane, as every change of the rule does.
TEST_F(OscListenerTest, SetDefaultResetsTheRuleAndShowsIt) {
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(1).active = true; });
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(2).lengthRatio = 1.3; });
  EditTree(change::kRule, [&](TreeState& t) { t.rule.trunkWidth = 0.06; });
  // Counted after the three edits, so the one extra repaint belongs to setdefoult alone.
  const int repaints = Repaints();
  EXPECT_EQ(Process(Command("setdefoult")), "");
  // A default-constructed CBranchModel supplies the values that setdefoult must restore.
  const CBranchModel defaults;
  EXPECT_FALSE(Handle(1).active);
  EXPECT_EQ(Handle(2).lengthRatio, defaults.records[4].lengthRatio);
  EXPECT_EQ(Tree().rule.trunkWidth, 0.04);
  EXPECT_EQ(Repaints(), repaints + 1);
}

// One message sets a handle's flag, both ratios and its rotation from three angles, and repaints
// once. The second message shows each field checked on its own: length 1.6 and width 0.1 fall
// outside the ranges tested below, so the ratios keep 1.5 and 1.0.
TEST_F(OscListenerTest, SetHandleParameterSetsEveryFieldAndRepaints) {
  EXPECT_EQ(Process(Command("sethangleparameter", 1, true, 1.5f, 1.0f, 0.f, 0.f, 0.f)), "");
  EXPECT_TRUE(Handle(1).active);
  EXPECT_EQ(Handle(1).lengthRatio, 1.5);
  EXPECT_EQ(Handle(1).widthRatio, 1.0);
  ExpectIdentity(Handle(1).rotation);
  EXPECT_EQ(Repaints(), 1);

  // Rejected ratios leave their fields; the flag and rotation still change.
  EXPECT_EQ(Process(Command("sethangleparameter", 1, false, 1.6f, 0.1f, kQuarterTurn, 0.f, 0.f)), "");
  EXPECT_FALSE(Handle(1).active);
  EXPECT_EQ(Handle(1).lengthRatio, 1.5);
  EXPECT_EQ(Handle(1).widthRatio, 1.0);
  // A quarter turn about X takes +y to +z, so the rotation was applied even though both ratios
  // were refused.
  ExpectNear(Handle(1).rotation.TransformPoint({0, 1, 0}), {0, 0, 1}, kFloat);
  EXPECT_EQ(Repaints(), 2);
}

// Both ratios are kept only within inclusive ranges: 0.2 to 1.0 for width and 0.2 to 1.5 for
// length. One float step outside either end, NaN and negatives are refused. Each command repaints
// even when it stores nothing.
TEST_F(OscListenerTest, RatiosAreStoredOnlyWithinTheirInclusiveRanges) {
  // nextafter toward zero gives the largest float below 0.2f, so the lower bound is shown
  // inclusive down to the last representable step.
  const float justBelowFifth = std::nextafter(0.2f, 0.0f);
  struct RatioCase {
    float value;
    bool stored;
  };
  const std::vector<RatioCase> width = {{0.2f, true},  {justBelowFifth, false}, {0.5f, true},
                                        {1.0f, true},  {std::nextafter(1.0f, 2.0f), false},
                                        {1.2f, false}, {kNaN, false},           {-0.5f, false}};
  for (const char* command : {"sethandlewidthratio", "sethandlelengthratio"}) {
    for (const RatioCase& c : width) {
      SCOPED_TRACE(std::string(command) + " " + std::to_string(c.value));
      // 0.7 lies inside the range and differs from every case value, so a kept old value and a
      // stored new one are told apart.
      EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(2).widthRatio = 0.7; });
      const double length = Handle(2).lengthRatio;
      const int repaints = Repaints();
      EXPECT_EQ(Process(Command(command, 2, c.value)), "");
      // The field is a double holding the widened float. For example, 0.2f is stored as
      // 0.2000000029802322…, not as 0.2.
      EXPECT_EQ(Handle(2).widthRatio, c.stored ? static_cast<double>(c.value) : 0.7);
      EXPECT_EQ(Handle(2).lengthRatio, length);  // no command writes it alone
      EXPECT_EQ(Repaints(), repaints + 1);       // also when nothing was stored
    }
  }
  // The length range reaches 1.5, past the width's top of 1.0. It is checked through
  // sethangleparameter.
  const std::vector<RatioCase> length = {{0.2f, true},
                                         {justBelowFifth, false},
                                         {1.5f, true},
                                         {std::nextafter(1.5f, 2.0f), false},
                                         {kNaN, false}};
  for (const RatioCase& c : length) {
    SCOPED_TRACE("length " + std::to_string(c.value));
    EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(0).lengthRatio = 0.7; });
    // The width 0.5 is always in range, so the check below shows width stored even when length is
    // refused.
    Process(Command("sethangleparameter", 0, true, c.value, 0.5f, 0.f, 0.f, 0.f));
    EXPECT_EQ(Handle(0).lengthRatio, c.stored ? static_cast<double>(c.value) : 0.7);
    EXPECT_EQ(Handle(0).widthRatio, 0.5);
  }
}

// An index outside 0 to 3 makes every handle command write nothing and change nothing. This holds
// at the extremes INT_MIN and INT_MAX too.
TEST_F(OscListenerTest, HandleIndicesOutsideZeroToThreeChangeNothing) {
  for (int index : {4, -1, INT_MIN, INT_MAX}) {
    const std::vector<Packet> packets = {
        Command("sethangleparameter", index, false, 1.0f, 0.5f, 1.f, 1.f, 1.f),
        Command("sethandlerotation", index, 1.f, 1.f, 1.f),
        Command("multhandlerotation", index, 1.f, 1.f, 1.f),
        Command("sethandlewidthratio", index, 0.5f),
        Command("sethandlelengthratio", index, 0.5f),
        Command("sethandleisactive", index, false),
    };
    for (const Packet& packet : packets) {
      SCOPED_TRACE(index);
      const Snapshot before = Take();
      EXPECT_EQ(Process(packet), "");
      ExpectUnchanged(before);
    }
  }
}

TEST_F(OscListenerTest, SetHandleIsActiveSetsTheFlagAndRepaints) {
  // The flag starts false, so the first message is seen to change it. Two messages give two
  // repaints.
  ASSERT_FALSE(Handle(3).active);
  Process(Command("sethandleisactive", 3, true));
  EXPECT_TRUE(Handle(3).active);
  Process(Command("sethandleisactive", 3, false));
  EXPECT_FALSE(Handle(3).active);
  EXPECT_EQ(Repaints(), 2);
}

TEST_F(OscListenerTest, RotationsTurnYFirstThenZThenX) {
  // Rz(c) × Ry(b): a quarter turn about Y takes +x to −z, which the quarter
  // turn about Z keeps. (Ry × Rz would give +y.)
  Process(Command("sethandlerotation", 0, 0.f, kQuarterTurn, kQuarterTurn));
  // Probing +x shows the Y turn acts before the Z turn.
  ExpectNear(Handle(0).rotation.TransformPoint({1, 0, 0}), {0, 0, -1}, kFloat);
  // Then the X turn: −z goes to +y.
  Process(Command("sethandlerotation", 0, kQuarterTurn, kQuarterTurn, kQuarterTurn));
  ExpectNear(Handle(0).rotation.TransformPoint({1, 0, 0}), {0, 1, 0}, kFloat);
  // A second probe pins the Z turn: +y is kept by the Y turn, Rz takes it to −x, and the X turn
  // keeps −x.
  ExpectNear(Handle(0).rotation.TransformPoint({0, 1, 0}), {-1, 0, 0}, kFloat);
  EXPECT_EQ(Repaints(), 2);

  // All-zero angles must rebuild an exact identity, checked with eps 0.
  Process(Command("sethandlerotation", 0, 0.f, 0.f, 0.f));
  ExpectIdentity(Handle(0).rotation);
}

TEST_F(OscListenerTest, MultHandleRotationMultipliesOnTheRight) {
  const Matrix4 before = Handle(2).rotation;
  // Multiplying by zero angles leaves every element bit-identical, and it still repaints.
  Process(Command("multhandlerotation", 2, 0.f, 0.f, 0.f));
  for (int e = 0; e < 16; ++e) EXPECT_EQ(Handle(2).rotation.m[e], before.m[e]);
  EXPECT_EQ(Repaints(), 1);

  // rotation × R: R acts first. Rx × Rz takes +x to +y, then to +z.
  Process(Command("sethandlerotation", 2, kQuarterTurn, 0.f, 0.f));
  // Rz takes +x to +y, then the earlier Rx takes +y to +z. This shows the new turn applied on the
  // right.
  Process(Command("multhandlerotation", 2, 0.f, 0.f, kQuarterTurn));
  ExpectNear(Handle(2).rotation.TransformPoint({1, 0, 0}), {0, 0, 1}, kFloat);

  // 0.7 followed by −0.7 about X cancels to within 1e-12, because the multiply composes with the
  // stored rotation rather than replacing it.
  Process(Command("sethandlerotation", 2, 0.7f, 0.f, 0.f));
  Process(Command("multhandlerotation", 2, -0.7f, 0.f, 0.f));
  ExpectIdentity(Handle(2).rotation, 1e-12);
}

TEST_F(OscListenerTest, StrokeCommandsPlantAndGrowTheTree) {
  // drawlsystem before any initlsystem adds nothing, but it still repaints.
  Process(Command("drawlsystem", 0.f, 1.f, 0.f));  // no stroke yet: nothing to grow
  EXPECT_TRUE(Tree().stroke.empty());
  EXPECT_EQ(Repaints(), 1);

  // initlsystem starts the stroke at the given point. Each drawlsystem appends one point stepped
  // from the last point in the given direction.
  EXPECT_EQ(Process(Command("initlsystem", 0.f, 0.8f, 0.f)), "");
  ASSERT_EQ(Tree().stroke.size(), 1u);
  ExpectNear(Tree().stroke[0], {0, 0.8, 0}, kFloat);
  EXPECT_FALSE(Tree().stroke[0].degenerate);

  Process(Command("drawlsystem", 0.f, 2.f, 0.f));
  ASSERT_EQ(Tree().stroke.size(), 2u);
  // Only the direction of the step is checked: upward with no sideways drift. Its length is not
  // fixed here.
  EXPECT_GT(Tree().stroke[1].y, 0.8);
  ExpectNear({Tree().stroke[1].x, 0, Tree().stroke[1].z}, {0, 0, 0}, kFloat);

  Process(Command("drawlsystem", 0.f, 0.f, 0.f));  // the zero direction has no step
  EXPECT_EQ(Tree().stroke.size(), 2u);
  // Four repaints, one for each /lsystem message above, including the two that added no point.
  EXPECT_EQ(Repaints(), 4);

  Process(Command("initlsystem", 1.f, 0.f, 0.f));  // a new stroke replaces the old
  ASSERT_EQ(Tree().stroke.size(), 1u);
  ExpectNear(Tree().stroke[0], {1, 0, 0}, kFloat);
}

// DrawnPixels measures what the pane shows. turnoff blanks it, and turnon restores exactly the
// same count. Six repaints: one for initlsystem, three for drawlsystem, one for turnoff and one
// for turnon.
TEST_F(OscListenerTest, TurnOffBlanksTheTreePaneAndTurnOnBringsItBack) {
  Process(Command("initlsystem", 0.f, 0.f, 0.f));
  for (int i = 0; i < 3; ++i) Process(Command("drawlsystem", 0.f, 1.f, 0.f));
  const int drawn = DrawnPixels();
  EXPECT_GT(drawn, 0);

  EXPECT_EQ(Process(Command("turnoff")), "");
  EXPECT_FALSE(Tree().visible);
  EXPECT_EQ(DrawnPixels(), 0);

  EXPECT_EQ(Process(Command("turnon")), "");
  EXPECT_TRUE(Tree().visible);
  EXPECT_EQ(DrawnPixels(), drawn);
  EXPECT_EQ(Repaints(), 6);
}

TEST_F(OscListenerTest, EyeCommandsTurnAndResetTheTreePaneEye) {
  const Vec3 eye = Tree().camera.eye, up = Tree().camera.up;
  const Camera reference = Tree().camera.Turned(1.0, 0.5);

  EXPECT_EQ(Process(Command("eyerotation", 20, -10)), "");
  ExpectNear(Tree().camera.eye, reference.eye, 1e-12);
  ExpectNear(Tree().camera.up, reference.up, 1e-12);
  EXPECT_EQ(Repaints(), 1);

  // Even the most negative delta must leave the eye finite.
  Process(Command("eyerotation", 0, INT_MIN));
  EXPECT_TRUE(std::isfinite(Tree().camera.eye.x + Tree().camera.eye.y + Tree().camera.eye.z));

  // eyepointinit restores the starting eye and up vector exactly. Three repaints, one for each
  // eyerotation and one for the reset.
  EXPECT_EQ(Process(Command("eyepointinit")), "");
  ExpectNear(Tree().camera.eye, eye, 0.0);
  ExpectNear(Tree().camera.up, up, 0.0);
  EXPECT_EQ(Repaints(), 3);
}

// A bundle is painted once, after all its elements have run, and not once per element. A bundle
// with no elements is not painted.
TEST_F(OscListenerTest, APacketRepaintsOnceWhenAllOfItHasTakenEffect) {
  // The eye at each paint, so that the paint is known to show the end.
  std::vector<Vec3> paintedEyes;
  // The fixture's handler is kept and called first, so its repaint counting goes on.
  const std::function<void()> paint = pane.surface.onPaint;
  pane.surface.onPaint = [&] {
    paint();
    paintedEyes.push_back(Tree().camera.eye);
  };
  const Camera start = Tree().camera;
  // Resets the camera through EditTree and clears the record, so each round starts from the same
  // eye.
  const auto restart = [&](Camera& expected) {
    EditTree(change::kCamera, [&](TreeState& t) { t.camera = start; });
    expected = start;
    paintedEyes.clear();
  };
  for (int commands : {0, 1, 2, 500}) {
    SCOPED_TRACE(commands);
    // Turns about the up vector and the side axis in turn: only the order
    // given gives the eye expected.
    Camera expected;
    restart(expected);
    std::vector<Packet> elements;
    for (int i = 0; i < commands; ++i) {
      // Even i turns sideways only and odd i turns up or down only. For example, i = 0 gives dx 1,
      // dy 0 and i = 1 gives dx 0, dy 2.
      const int dx = i % 2 ? 0 : 1 + i % 7, dy = i % 2 ? 1 + i % 5 : 0;
      elements.push_back(Command("eyerotation", dx, dy));
      // Advanced in the same order as the messages, since turns about different axes do not
      // commute.
      expected = expected.Turned(dx * 0.05, -dy * 0.05);
    }
    EXPECT_EQ(Process(Bundle(elements)), "");
    ExpectNear(Tree().camera.eye, expected.eye, 0.0);
    ExpectNear(Tree().camera.up, expected.up, 0.0);
    // ASSERT, so that back() is never reached on an empty record.
    ASSERT_EQ(paintedEyes.size(), commands > 0 ? 1u : 0u);
    if (commands > 0) ExpectNear(paintedEyes.back(), expected.eye, 0.0);
  }

  // A packet rejected partway shows what its elements before the fault did.
  Camera expected;
  restart(expected);
  std::vector<Packet> elements(3, Command("eyerotation", 1, 0));
  elements.push_back(Bytes("/an_int\0i\0\0\0\0\0\0\x05"));  // type tags without a comma
  // The bundle throws on its fourth element, yet it is painted once, showing the three turns that
  // ran before it.
  ProcessRejected(Bundle(elements));
  for (int i = 0; i < 3; ++i) expected = expected.Turned(0.05, 0.0);
  ASSERT_EQ(paintedEyes.size(), 1u);
  ExpectNear(paintedEyes.back(), expected.eye, 0.0);
}

// With the tree window destroyed, commands still change visibility, handles and the eye, but no
// repaint is counted.
TEST_F(OscListenerTest, CommandsWithoutATreeWindowChangeStateWithoutRepainting) {
  TreeWindow().Destroy();
  Process(Command("turnoff"));
  Process(Command("sethandleisactive", 1, true));
  Process(Command("eyerotation", 20, -10));
  EXPECT_FALSE(Tree().visible);
  EXPECT_TRUE(Handle(1).active);
  EXPECT_EQ(Repaints(), 0);
}

TEST_F(OscListenerTest, RuleEditsRepaintTheControllerPane) {
  // A second headless pane on the controller window. Its own repaintCount is rose only by rule
  // edits.
  HeadlessPane controller(&CSceneWindows::controllerWindow, nullptr, 64, 64);
  ASSERT_TRUE(controller.Open());
  struct EditCase {
    Packet packet;
    bool editsRule;
  };
  const std::vector<EditCase> cases = {
      {Command("setdefoult"), true},
      {Command("sethangleparameter", 0, true, 1.0f, 0.5f, 0.f, 0.f, 0.f), true},
      {Command("sethandlerotation", 1, 0.f, 1.f, 0.f), true},
      {Command("multhandlerotation", 2, 0.f, 1.f, 0.f), true},
      {Command("sethandlewidthratio", 3, 0.5f), true},
      {Command("sethandlelengthratio", 3, 0.5f), true},
      {Command("sethandleisactive", 1, true), true},
      {Command("sethandleisactive", 4, true), false},
      {Command("sethandlerotation", -1, 0.f, 1.f, 0.f), false},
      {Command("initlsystem", 0.f, 0.f, 0.f), false},
      {Command("turnoff"), false},
      {Command("eyerotation", 1, 1), false},
  };
  for (const EditCase& c : cases) {
    // The case's index serves as the trace, since these rows carry no name.
    SCOPED_TRACE(&c - cases.data());
    const int before = controller.surface.repaintCount;
    Process(c.packet);
    // A rule edit adds exactly one controller repaint. An out-of-range handle, stroke, visibility
    // or eye command adds none.
    EXPECT_EQ(controller.surface.repaintCount, before + (c.editsRule ? 1 : 0));
  }
  controller.Close();
}

TEST_F(OscListenerTest, BundleElementsRunAtOnceAndInOrderNestedOnesInPlace) {
  // Far-future time tags do not delay anything: elements run as they are reached.
  const std::uint64_t farFuture = 0xfffffffff0000000ull;
  const Packet bundle = Bundle({Message("/an_int", 1),
                                Bundle({Message("/an_int", 2), Bundle({Message("/an_int", 3)}), Command("turnoff")},
                                       farFuture),
                                Message("/lsystem"),  // an argument error does not end the walk
                                Message("/an_int", 4)},
                               farFuture);
  // Nested bundles run in place, depth first. The argument error writes its line, and the walk
  // goes on to the next element.
  EXPECT_EQ(Process(bundle),
            "received '/an_int' message: 1\n"
            "received '/an_int' message: 2\n"
            "received '/an_int' message: 3\n"
            "error while parsing message: /lsystem: missing argument\n"
            "received '/an_int' message: 4\n");
  EXPECT_FALSE(Tree().visible);
  // One repaint for the whole packet, caused by the turnoff inside it. An empty bundle writes
  // nothing.
  EXPECT_EQ(Repaints(), 1);
  EXPECT_EQ(Process(Bundle({})), "");

  // Nested as deep as the largest datagram allows.
  Packet deep = Message("/an_int", 9);
  int depth = 0;
  // Each wrap adds 20 bytes: "#bundle" with its terminator (8), the time tag (8) and the element's
  // size (4). Wrapping stops before the packet would pass kMaxDatagram.
  while (deep.size() + 20 <= CUdpReceiver::kMaxDatagram) {
    deep = Bundle({deep});
    ++depth;
  }
  // The walk must reach a message nested more than 3000 bundles deep within one datagram.
  EXPECT_GT(depth, 3000);
  EXPECT_EQ(Process(deep), "received '/an_int' message: 9\n");
}

// An element that fails to parse ends the walk. The elements before it have taken effect, and
// those after it do not run.
TEST_F(OscListenerTest, AMalformedElementEndsTheWalkAfterTheElementsBeforeIt) {
  // Type tags that do not begin with a comma.
  const Packet malformed = Bytes("/an_int\0i\0\0\0\0\0\0\x05");
  const Packet bundle = Bundle({Command("turnoff"), malformed, Message("/an_int", 3)});
  EXPECT_EQ(ProcessRejected(bundle), "");
  EXPECT_FALSE(Tree().visible);  // the first element took effect

  // An element size beyond the end of the bundle: rejected whole.
  Packet unsound = Bundle({Command("turnon"), Message("/an_int", 3)});
  unsound[unsound.size() - 17] = 0x40;  // the second element's size, low byte
  // A size that runs past the end is caught before any element runs, so turnon never brings the
  // pane back.
  EXPECT_EQ(ProcessRejected(unsound), "");
  EXPECT_FALSE(Tree().visible);
  // The single repaint is the one from the first bundle's turnoff.
  EXPECT_EQ(Repaints(), 1);
}

// Each framing fault in sizes, terminators, padding, blob lengths or bundle element sizes leaves
// Process through an exception. Unlike an argument error, it writes no line and changes no state.
TEST_F(OscListenerTest, MalformedPacketsLeaveProcessPacketAsExceptions) {
  const std::vector<std::pair<const char*, Packet>> cases = {
      {"empty", Packet()},
      {"length not a multiple of four", Bytes("/an_int\0,i\0\0\0\0\0")},
      {"address not terminated", Bytes("/an_int0")},
      {"type tags without comma", Bytes("/x\0\0i\0\0\0\0\0\0\x01")},
      {"type tags not terminated", Bytes("/x\0\0,iii")},
      {"argument missing its bytes", Bytes("/an_int\0,i\0\0")},
      {"string argument not terminated", Bytes("/a_string\0\0\0,s\0\0abcd")},
      {"blob longer than the packet", Bytes("/a_blob\0,b\0\0\0\0\0\x10")},
      {"blob of negative size", Bytes("/a_blob\0,bi\0\xff\xff\xff\xfc\0\0\0\x01")},
      {"blob padding past the end", Bytes("/a_blob\0,b\0\0\0\0\0\x01")},
      {"blob size missing", Bytes("/a_blob\0,bis\0\0\0\0")},
      {"type tag padding not zero", Bytes("/a_blob\0,b\0\xcb\0\0\0\x05\x01\x02\x03\x04\x05\0\x5d\0")},
      {"address padding not zero", Bytes("/x\0y,i\0\0\0\0\0\x01")},
      {"bundle header cut short", Bytes("#bundle\0\0\0\0\0")},
      {"bundle element of size -4", Bytes("#bundle\0\0\0\0\0\0\0\0\x01\xff\xff\xff\xfc")},
      {"bundle element of size -8", Bytes("#bundle\0\0\0\0\0\0\0\0\x01\xff\xff\xff\xf8")},
      {"bundle element size beyond the end", Bytes("#bundle\0\0\0\0\0\0\0\0\x01\0\0\0\x08/x\0\0")},
      {"bundle element of zero size", Bytes("#bundle\0\0\0\0\0\0\0\0\x01\0\0\0\0")},
      {"a nested element not a bundle", Bundle({Bytes("#bun")})},
  };
  for (const auto& [name, packet] : cases) {
    SCOPED_TRACE(name);
    const Snapshot before = Take();
    EXPECT_EQ(ProcessRejected(packet), "");
    ExpectUnchanged(before);
  }
}

TEST_F(OscListenerTest, TheListenerIsASingleton) {
  // GetOscListener returns the same listener the fixture holds.
  EXPECT_EQ(GetOscListener(), listener);
  EXPECT_EQ(listener->transport, nullptr);
  // With no transport attached, Close runs and leaves the transport null.
  listener->Close();  // nothing attached: nothing to release
  EXPECT_EQ(listener->transport, nullptr);
}

}  // namespace
