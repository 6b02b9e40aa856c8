#pragma once

#include <optional>
#include <string>
#include <vector>

// What the desktop program is asked to do by its command line.
struct CommandLineOptions {
  std::string file;  // opened as the document; empty for a new one
  std::string oscAddress;
  // None: no remote control ("--osc-port 0"); 0: a port the system chooses.
  std::optional<int> oscPort;
  // The OSCQuery service's TCP port, on the same address (it runs only with
  // remote control); as oscPort.
  std::optional<int> oscQueryPort;
  // The screen the show window opens on at start (1 the first); none: it
  // does not open.
  std::optional<int> showScreen;
};

struct ParsedCommandLine {
  enum Action { kRun, kHelp, kVersion, kError };
  Action action = kRun;
  CommandLineOptions options;
  std::string error;  // for kError: what is wrong, one line
};

// Parses the arguments after the program name:
//   [--osc-port N] [--osc-bind ADDRESS] [--oscquery-port N] [--show SCREEN]
//   [-h | --help] [--version] [--] [FILE]
// Options also take the form --osc-port=N. The defaults are those of remote
// control (RemoteControl.h); the OSCQuery service's port is the OSC port's
// number unless given.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string UsageText();

// The line --version prints.
std::string VersionText();
