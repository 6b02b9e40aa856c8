// dendrix-values: prints the table of values (TreeValues) as a Markdown
// table, each value with its OSC type, range, unit, what it is, and where a
// tree file and dendrix-render's options hold it; with --actions, the
// "/dendrix" space's actions (DendrixActions), each with what it takes and
// what it does.

#include <charconv>
#include <cfloat>
#include <iostream>
#include <string>

#include "model/TreeValues.h"
#include "remote/DendrixNamespace.h"

namespace {

std::string Number(double value) {
  char text[32];
  return std::string(text, std::to_chars(std::begin(text), std::end(text), value).ptr);
}

// The type tags a value is answered with.
std::string Tags(const TreeValue& value) {
  const char* tag = value.kind == ValueKind::kSwitch ? "T/F" : value.kind == ValueKind::kWhole ? "h" : "f";
  std::string tags;
  for (int i = 0; i < value.count; ++i) tags += std::string(i ? " " : "") + tag;
  if (value.listUpTo > 0) return "`" + tags + "`, 0 to " + std::to_string(value.listUpTo) + " times";
  return "`" + tags + "`";
}

std::string Range(const TreeValue& value) {
  if (value.kind == ValueKind::kSwitch) return "";
  if (value.low == -DBL_MAX) return "finite";
  return Number(value.low) + " to " + Number(value.high);
}

// text as code in a table's cell, a bar escaped so that it ends no cell.
std::string Code(const std::string& text) {
  if (text.empty()) return "";
  std::string code = "`";
  for (char c : text) code += c == '|' ? std::string("\\|") : std::string(1, c);
  return code + "`";
}

std::string Option(const TreeValue& value) {
  if (value.option.empty()) return "";
  if (!value.optionArgument.empty()) return Code(value.option + " " + value.optionArgument);
  return Code(value.option) + ", " + Code(value.offOption);
}

}  // namespace

void PrintActions() {
  std::cout << "| address | takes | does |\n"
               "|---|---|---|\n";
  for (const DendrixAction& action : DendrixActions()) {
    std::string takes;
    for (int i = 0; i < action.count; ++i) takes += i ? " f" : "f";
    std::cout << "| " << Code(action.address) << " | " << Code(takes) << " | " << action.description << " |\n";
  }
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--actions") {
    PrintActions();
    return 0;
  }
  if (argc != 1) {
    std::cerr << "usage: dendrix-values [--actions]\n";
    return 2;
  }
  std::cout << "| address | answered as | range | unit | what it is | tree file | dendrix-render |\n"
               "|---|---|---|---|---|---|---|\n";
  for (const TreeValue& value : TreeValues()) {
    std::cout << "| " << Code(value.address) << " | " << Tags(value) << " | " << Range(value) << " | "
              << value.unit << " | " << value.description << (value.readOnly ? " (only read)" : "")
              << (value.hostValue ? " (the desktop program only)" : "")
              << " | " << Code(value.fileKey) << " | " << Option(value) << " |\n";
  }
  return 0;
}
