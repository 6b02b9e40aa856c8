/*
 * Tests ParseCommandLine and the built program's answers. ParseCommandLine turns an argument list
 * into an action (run, help, version or error), the options and an error message. The last test
 * runs the executable to check what it prints and the exit code it returns.
 */
#include <gtest/gtest.h>
#include <wx/arrstr.h>
#include <wx/utils.h>

#include <optional>
#include <string>
#include <vector>

#include "Version.h"
#include "app/shell/CommandLine.h"
#include "remote/RemoteControl.h"

namespace {

TEST(CommandLineTest, ReadsTheFileAndTheRemoteControlOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::string file;
    std::string address;
    std::optional<int> port;
    std::optional<int> oscQueryPort;  // the OSC port's number unless given
  };
  // A port of 0 leaves the port unset, so that server is off. "--" ends the options, so what
  // follows is the file, and "-" is a plain file name. The OSC query port follows the OSC port
  // unless given; its own 0 turns it off even when the OSC port is set.
  const Case cases[] = {
      {{}, "", kDefaultOscAddress, kDefaultOscPort, kDefaultOscPort},
      {{"tree.txt"}, "tree.txt", kDefaultOscAddress, kDefaultOscPort, kDefaultOscPort},
      {{"--osc-port", "0"}, "", kDefaultOscAddress, std::nullopt, std::nullopt},
      {{"--osc-port=7000", "--osc-bind", "0.0.0.0", "a"}, "a", "0.0.0.0", 7000, 7000},
      {{"--osc-bind=::1", "--osc-port", "65535"}, "", "::1", 65535, 65535},
      {{"--", "--osc-port"}, "--osc-port", kDefaultOscAddress, kDefaultOscPort, kDefaultOscPort},
      {{"-"}, "-", kDefaultOscAddress, kDefaultOscPort, kDefaultOscPort},
      {{"--oscquery-port", "8080"}, "", kDefaultOscAddress, kDefaultOscPort, 8080},
      {{"--oscquery-port=0", "--osc-port", "7000"}, "", kDefaultOscAddress, 7000, std::nullopt},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    SCOPED_TRACE(c.file + " " + c.address);
    // Prints the parser's error when the action is not kRun.
    EXPECT_EQ(parsed.action, ParsedCommandLine::kRun) << parsed.error;
    EXPECT_EQ(parsed.options.file, c.file);
    EXPECT_EQ(parsed.options.oscAddress, c.address);
    EXPECT_EQ(parsed.options.oscPort, c.port);
    EXPECT_EQ(parsed.options.oscQueryPort, c.oscQueryPort);
  }
}

TEST(CommandLineTest, HelpVersionAndMistakes) {
  // Help and version win over anything else given, in any position, even after valid options and a
  // file.
  EXPECT_EQ(ParseCommandLine({"--help"}).action, ParsedCommandLine::kHelp);
  EXPECT_EQ(ParseCommandLine({"a", "-h"}).action, ParsedCommandLine::kHelp);
  EXPECT_EQ(ParseCommandLine({"--version"}).action, ParsedCommandLine::kVersion);
  EXPECT_EQ(ParseCommandLine({"--osc-port", "0", "--version", "a"}).action, ParsedCommandLine::kVersion);
  // Ports must be whole numbers from 0 to 65535, an empty --osc-bind= value is refused, and a
  // second file name is refused.
  const std::pair<std::vector<std::string>, std::string> mistakes[] = {
      {{"--osc-port"}, "option '--osc-port' needs a value"},
      {{"--osc-port", "x"}, "--osc-port needs a port number from 0 to 65535, not 'x'"},
      {{"--osc-port", "65536"}, "--osc-port needs a port number from 0 to 65535, not '65536'"},
      {{"--osc-port=-1"}, "--osc-port needs a port number from 0 to 65535, not '-1'"},
      {{"--osc-bind="}, "--osc-bind needs an address"},
      {{"--oscquery-port", "http"}, "--oscquery-port needs a port number from 0 to 65535, not 'http'"},
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"a", "b"}, "more than one file given: 'b'"},
  };
  for (const auto& [arguments, error] : mistakes) {
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    EXPECT_EQ(parsed.action, ParsedCommandLine::kError) << error;
    EXPECT_EQ(parsed.error, error);
  }
}

TEST(CommandLineTest, TheProgramAnswersHelpAndMistakesWithoutStarting) {
  wxArrayString output, errors;
  // Runs the program to its end; help and version exit with 0 and print on standard output.
  EXPECT_EQ(wxExecute(DENDRIX_EXECUTABLE " --help", output, errors, wxEXEC_SYNC), 0);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output[0], "Usage: dendrix [OPTION]... [FILE]");
  EXPECT_NE(wxJoin(output, '\n').find("--osc-port N"), wxString::npos);
  EXPECT_NE(wxJoin(output, '\n').find("--osc-bind ADDRESS"), wxString::npos);
  EXPECT_NE(wxJoin(output, '\n').find("--oscquery-port N"), wxString::npos);

  output.clear();
  EXPECT_EQ(wxExecute(DENDRIX_EXECUTABLE " --version", output, errors, wxEXEC_SYNC), 0);
  ASSERT_EQ(output.size(), 1u);
  EXPECT_EQ(output[0], "dendrix " DENDRIX_VERSION);

  output.clear();
  // A mistake exits with 2 and goes to standard error with the program's name in front.
  EXPECT_EQ(wxExecute(DENDRIX_EXECUTABLE " --osc-port nine", output, errors, wxEXEC_SYNC), 2);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0],
            "dendrix: --osc-port needs a port number from 0 to 65535, not 'nine'");
}

}  // namespace
