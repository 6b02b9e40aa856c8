/*
 * Parses the desktop program's arguments into a ParsedCommandLine and produces the help and
 * version texts. ParseCommandLine walks the arguments once, left to right. A plain word is the
 * file, and "--" makes every later argument a file. Help and version return at once. Each of the
 * four value options takes its value after "=" or from the next argument. The first error returns
 * kError with a one-line message. The OSC defaults are set before the walk, and the OSCQuery port
 * copies the OSC port after it unless it was given.
 */
#include "app/shell/CommandLine.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "Version.h"
#include "remote/RemoteControl.h"

namespace {

constexpr int kMaxPort = 65535;
constexpr int kMaxScreen = 16;

// A whole number from 0 to max, written in decimal digits alone.
std::optional<int> ParseWhole(std::string_view text, int max) {
  int number = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts an optional minus but no plus or spaces, so "-5" is caught by the range
  // test. Empty text and overflow report an error, and stop != end rejects trailing text such as
  // "80x".
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stop != end || number < 0 || number > max) return std::nullopt;
  return number;
}

ParsedCommandLine Fail(std::string message) {
  ParsedCommandLine parsed;
  parsed.action = ParsedCommandLine::kError;
  parsed.error = std::move(message);
  return parsed;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  parsed.options.oscAddress = kDefaultOscAddress;
  parsed.options.oscPort = kDefaultOscPort;
  bool haveFile = false;
  bool haveOscQueryPort = false;
  bool optionsEnded = false;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is one character long, so it is taken as the file name; after "--", even "-x" is
    // a file.
    const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
    if (!isOption) {
      if (haveFile) return Fail("more than one file given: '" + argument + "'");
      parsed.options.file = argument;
      haveFile = true;
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Help and version win over any later argument, even a faulty one, but not over an error met
    // earlier.
    if (argument == "-h" || argument == "--help") {
      parsed.action = ParsedCommandLine::kHelp;
      return parsed;
    }
    if (argument == "--version") {
      parsed.action = ParsedCommandLine::kVersion;
      return parsed;
    }

    // --name VALUE or --name=VALUE
    const std::size_t equals = argument.find('=');
    // Without '=', npos makes substr keep the whole argument as the name.
    const std::string name = argument.substr(0, equals);
    if (name != "--osc-port" && name != "--osc-bind" && name != "--oscquery-port" && name != "--show") {
      return Fail("unknown option '" + name + "'");
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken as the value whatever it looks like, so "--show --help" fails
      // as a screen number.
      value = arguments[++i];
    } else {
      return Fail("option '" + name + "' needs a value");
    }

    if (name == "--osc-port" || name == "--oscquery-port") {
      const std::optional<int> port = ParseWhole(value, kMaxPort);
      if (!port) return Fail(name + " needs a port number from 0 to 65535, not '" + value + "'");
      (name == "--osc-port" ? parsed.options.oscPort : parsed.options.oscQueryPort) =
          *port == 0 ? std::nullopt : port;
      haveOscQueryPort = haveOscQueryPort || name == "--oscquery-port";
    } else if (name == "--show") {
      const std::optional<int> screen = ParseWhole(value, kMaxScreen);
      // 0 parses but is refused by the test for less than 1, and 17 is already refused by
      // ParseWhole's maximum.
      if (!screen || *screen < 1) return Fail("--show needs a screen number from 1, not '" + value + "'");
      parsed.options.showScreen = screen;
    } else {
      if (value.empty()) return Fail("--osc-bind needs an address");
      parsed.options.oscAddress = value;
    }
  }
  // Running after the loop makes order irrelevant: "--oscquery-port 9000 --osc-port 8000" keeps
  // 9000.
  if (!haveOscQueryPort) parsed.options.oscQueryPort = parsed.options.oscPort;
  return parsed;
}

// Wrapping the first literal in std::string makes each following + join strings rather than
// pointers.
std::string UsageText() {
  return std::string(
             "Usage: dendrix [OPTION]... [FILE]\n"
             "Model and view branching 3D trees: edit the branching rule in the left pane,\n"
             "draw a stroke in the right pane to plant a tree.\n"
             "\n"
             "FILE, if given, is opened as the document. A tree file (a name ending in\n"
             ".dendrix) is loaded: its rule, stroke, switches, colours and camera; if it is\n"
             "not a valid tree file, a message says what is wrong and the program starts\n"
             "without it. Any other file only names the document: nothing is read from it,\n"
             "and it is never written to.\n"
             "\n"
             "Options:\n"
             "  --osc-port N        receive Open Sound Control messages on UDP port N\n"
             "                      (default ") +
         std::to_string(kDefaultOscPort) +
         "; 0 turns remote control off)\n"
         "  --osc-bind ADDRESS  the local address to receive them on (default " +
         kDefaultOscAddress +
         ");\n"
         "                      any other address lets other machines drive the program\n"
         "  --oscquery-port N   serve the OSC address space to controllers that find it\n"
         "                      by themselves (OSCQuery: HTTP and WebSocket on TCP port\n"
         "                      N of the same address, announced by mDNS); default: the\n"
         "                      OSC port's number; 0 turns it off, as does remote\n"
         "                      control off\n"
         "  --show SCREEN       open the show window at start: the tree pane alone,\n"
         "                      full-screen on screen SCREEN (1 the first), for a\n"
         "                      projector\n"
         "  -h, --help          show this help and exit\n"
         "  --version           show the version and exit\n";
}

// DENDRIX_VERSION is joined to the adjacent literals at compile time, so it must expand to a
// string literal.
std::string VersionText() { return "dendrix " DENDRIX_VERSION "\n"; }
