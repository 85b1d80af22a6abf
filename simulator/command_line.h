// The options of the aoc-sim program, read with kalvenor-host's parser
// (host/reference/settings/option_parser.h) against aoc-sim's own table.
#pragma once

#include <string>
#include <vector>

#include "host/reference/settings/option_parser.h"
#include "simulator/sim_server.h"

namespace kalvenor::sim {

struct CommandLine {
  SimOptions options;
  std::string password_file;  // read by LoadCommandLineFiles
  std::string body_file;
  bool help = false;
  std::string error;  // not empty: the arguments cannot be used
};

// Reads the arguments (without the program name, in UTF-8). Touches no file.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Reads the password file (as kalvenor-host reads its own:
// host/reference/settings/password_file.h) and the body file into the
// options, then checks the options as a whole. Returns an empty text, or
// what is wrong.
std::string LoadCommandLineFiles(CommandLine& command_line);

// The text of --help, drawn from the option table.
std::string UsageText();

// The option table's rows as the parser reads them, in its order (for the
// tests that hold the docs and the help texts to the table).
std::vector<host::OptionSpec> OptionSpecs();

}  // namespace kalvenor::sim
