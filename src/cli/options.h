#pragma once
#include <string>
#include <vector>

namespace tolvu {

// What the command line asks for.
struct Command {
  enum class Action { usage, help, version, run, test, list };
  Action action = Action::usage;
  bool level_given = false;
  int level = 4;
  bool threads_given = false;
  int threads = 1;
  std::string directory;  // -C
  bool quiet = false;     // -q
  std::string archive;    // "-" for standard input or output
  std::vector<std::string> names;
};

// Parses the arguments strictly: a level is one digit, every option is
// known, an archive name starting with '-' (other than "-" itself) is
// refused; names after the archive are taken as they are. False with a
// message in error when the line makes no sense.
bool parse_command_line(int argc, char** argv, Command& command, std::string& error);

}  // namespace tolvu
