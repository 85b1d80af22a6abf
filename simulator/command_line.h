// The options of the aoc-sim program.
#pragma once

#include <string>
#include <vector>

#include "simulator/sim_server.h"

namespace kalvenor::sim {

struct CommandLine {
  SimOptions options;
  std::string password_file;  // read by LoadCommandLineFiles
  std::string body_file;
  bool help = false;
  std::string error;  // not empty: the arguments cannot be used
};

// Reads the arguments (without the program name). Touches no file.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Reads the password file (its first line, without the line end) and the
// body file into the options, then checks the options as a whole. Returns
// an empty text, or what is wrong.
std::string LoadCommandLineFiles(CommandLine& command_line);

std::string UsageText();

}  // namespace kalvenor::sim
