#include "cli/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tolvu {

namespace {

bool parse_count(const char* text, int& value) {
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (*end || errno || n < 0 || n > 4096) return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace

bool parse_command_line(int argc, char** argv, Command& command, std::string& error) {
  command.action = Command::Action::run;
  int i = 1;
  bool options_end = false;
  for (; i < argc && !options_end; ++i) {
    const std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // the archive (or "-")
    if (arg == "--") {
      options_end = true;
      ++i;
      break;
    }
    if (arg == "-h" || arg == "--help") {
      command.action = Command::Action::help;
      return true;
    }
    if (arg == "-V" || arg == "--version") {
      command.action = Command::Action::version;
      return true;
    }
    if (arg.size() == 2 && arg[1] >= '0' && arg[1] <= '9') {
      command.level_given = true;
      command.level = arg[1] - '0';
    } else if (arg == "-t") {
      command.action = Command::Action::test;
    } else if (arg == "-l") {
      command.action = Command::Action::list;
    } else if (arg == "-q") {
      command.quiet = true;
    } else if (arg == "-C") {
      if (i + 1 >= argc) {
        error = "-C needs a directory";
        return false;
      }
      command.directory = argv[++i];
    } else if (arg == "-T" || arg.rfind("-T", 0) == 0 || arg.rfind("--threads=", 0) == 0) {
      const char* value = nullptr;
      if (arg == "-T") {
        if (i + 1 >= argc) {
          error = "-T needs a number of threads";
          return false;
        }
        value = argv[++i];
      } else {
        value = arg[1] == 'T' ? argv[i] + 2 : argv[i] + std::strlen("--threads=");
      }
      if (!parse_count(value, command.threads)) {
        error = std::string("bad number of threads '") + value + "' (use 0 for one per core)";
        return false;
      }
      command.threads_given = true;
    } else if (arg.size() >= 2 && arg[1] >= '0' && arg[1] <= '9') {
      error = "bad option " + arg + ": a level is one digit, -0 to -9";
      return false;
    } else {
      error = "unknown option " + arg + " (tolvu --help lists them)";
      return false;
    }
  }
  if (i >= argc) {
    // Nothing but options (or nothing at all): the usage, as ever.
    if (command.action == Command::Action::run) {
      command.action = Command::Action::usage;
      return true;
    }
    error = "no archive named";
    return false;
  }
  command.archive = argv[i];
  if (command.archive.size() > 1 && command.archive[0] == '-') {
    error = "an archive name may not begin with '-': " + command.archive + " (write ./" + command.archive + ")";
    return false;
  }
  for (++i; i < argc; ++i) command.names.emplace_back(argv[i]);
  if (command.action == Command::Action::list && !command.names.empty()) {
    error = "-l takes only the archive";
    return false;
  }
  if ((command.action == Command::Action::test || command.action == Command::Action::list) &&
      (command.level_given || command.threads_given)) {
    error = "a level or -T only goes with compressing";
    return false;
  }
  return true;
}

}  // namespace tolvu
