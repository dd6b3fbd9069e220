#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tolvu {

namespace {

constexpr const char* kLevels = "levels are -0 to -9 (-9 is the highest)";

bool parse_count(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end || errno || n < 0 || n > 4096) return false;
  value = static_cast<int>(n);
  return true;
}

// A segment number or count: 0 to 2^31 - 1.
bool parse_number(const std::string& text, int& value) {
  if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const long long n = std::stoll(text);
  if (n > 2147483647) return false;
  value = static_cast<int>(n);
  return true;
}

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Habits from tar, 7-Zip, zpaq, xz and zstd, answered with tolvu's way of
// doing the same; null for a letter no other archiver gave users.
const char* short_hint(char letter) {
  switch (letter) {
    case 'v': return "a line per file is printed by default; -q prints errors only";
    case 'a': return "the archive is named without an option: tolvu ARCHIVE FILE...";
    case 'k': return "tolvu always keeps the files it compresses";
    case 'x':
    case 'd':
    case 'e': return "tolvu extracts by default: tolvu ARCHIVE";
    case 'o': return "to extract into DIR: tolvu -C DIR ARCHIVE";
    case 'r': return "directories are walked recursively by default";
    case 'p': return "permissions and modification times are always stored and restored";
    case 'c':
      return "an archive that does not exist is created: tolvu ARCHIVE FILE... ('-' as ARCHIVE writes it to "
             "standard output)";
    case 'm': return kLevels;
    default: return nullptr;
  }
}

const char* long_hint(const std::string& name) {
  static const struct {
    const char* name;
    char like;  // the short option it stands for
  } kAliases[] = {{"verbose", 'v'}, {"file", 'a'},       {"keep", 'k'},   {"extract", 'x'},
                  {"get", 'x'},     {"decompress", 'x'}, {"uncompress", 'x'}, {"recursive", 'r'},  {"preserve-permissions", 'p'}, {"stdout", 'c'}, {"create", 'c'},
                  {"best", 'm'},    {"fast", 'm'}};
  for (const auto& alias : kAliases) {
    if (name == alias.name) return short_hint(alias.like);
  }
  if (name == "long") return "the history grows with the level (512 KiB x 2^level): -5 to -9 reach further back";
  if (name == "directory") return "the directory is given with -C DIR";
  return nullptr;
}

}  // namespace

bool parse_command_line(int argc, char** argv, Command& command, std::string& error) {
  command.action = Command::Action::run;
  bool listing = false, testing = false, updating = false, options_end = false, archive_seen = false;
  // At most one of the commands of a spread run.
  Command::Action spread = Command::Action::run;
  std::string spread_option;
  const auto set_spread = [&](Command::Action action, const std::string& option) {
    if (spread != Command::Action::run && spread_option != option) {
      error = spread_option + " and " + option + " are steps of their own: give one of the two";
      return false;
    }
    spread = action;
    spread_option = option;
    return true;
  };
  const auto fail = [&error](std::string text) {
    error = std::move(text);
    return false;
  };
  const auto set_threads = [&](const std::string& value) {
    if (!parse_count(value, command.threads)) {
      return fail("bad number of threads '" + value + "' (use 0 for one per core)");
    }
    command.threads_given = true;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (archive_seen) {
        command.names.push_back(arg);
      } else {
        command.archive = arg;
        archive_seen = true;
      }
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const bool inline_value = equals != std::string::npos;
      std::string value = inline_value ? arg.substr(equals + 1) : "";
      const auto take_value = [&](const char* what) {
        if (!inline_value) {
          if (i + 1 >= argc) return fail("--" + name + " needs " + what);
          value = argv[++i];
        }
        return value.empty() ? fail("--" + name + " needs " + what) : true;
      };
      if (name == "at" || (name == "version" && inline_value)) {
        if (!take_value("a version number or a time")) return false;
        command.version = value;
        // The older name of --at: kept, and the new one shown.
        if (name == "version") command.version_hint = true;
        continue;
      }
      const bool flag = name == "help" || name == "version" || name == "list" || name == "test" || name == "null" ||
                        name == "force" || name == "no-recompress" || name == "versions" || name == "update" ||
                        name == "single-stream" || name == "no-same-owner" || name == "no-xattrs" || name == "no-overwrite-dir" || name == "join" ||
                        name == "list-segments" || name == "join-pieces" || name == "to-stdout";
      if (flag && inline_value) return fail("--" + name + " takes no value");
      if (name == "version" && argc > 2) {
        // "tolvu -l a.tlv --version 2" meant a version of the archive; the
        // program's version printed instead would drop the listing unsaid.
        return fail("--version alone prints tolvu's version; to read a version of the archive write --at=V (a "
                    "number, a date or @SECONDS)");
      }
      if (name == "help" || name == "version") {
        command.action = name == "help" ? Command::Action::help : Command::Action::version;
        return true;
      }
      if (name == "list") {
        listing = true;
      } else if (name == "test") {
        testing = true;
      } else if (name == "null") {
        command.null_names = true;
      } else if (name == "force") {
        command.force = true;
      } else if (name == "no-recompress") {
        command.recompress = false;
      } else if (name == "versions") {
        command.versions = true;
      } else if (name == "update") {
        updating = true;
      } else if (name == "single-stream") {
        command.single_stream = true;
      } else if (name == "no-same-owner") {
        command.same_owner = false;
      } else if (name == "no-xattrs") {
        command.xattrs = false;
      } else if (name == "no-overwrite-dir") {
        command.overwrite_directories = false;
      } else if (name == "plan") {
        if (!take_value("a number of segments")) return false;
        if (!parse_number(value, command.segments) || command.segments < 1) {
          return fail("bad number of segments '" + value + "' (--plan=N plans N segments, N from 1)");
        }
        if (!set_spread(Command::Action::plan, "--plan")) return false;
      } else if (name == "code-segment" || name == "decode-segment") {
        if (!take_value("a segment number (from 0)")) return false;
        if (!parse_number(value, command.segment)) {
          return fail("bad segment number '" + value + "' (segments are counted from 0)");
        }
        if (!set_spread(name == "code-segment" ? Command::Action::code_segment : Command::Action::decode_segment,
                        "--" + name)) {
          return false;
        }
      } else if (name == "join" || name == "list-segments" || name == "join-pieces") {
        const Command::Action action = name == "join"            ? Command::Action::join
                                       : name == "list-segments" ? Command::Action::list_segments
                                                                 : Command::Action::join_pieces;
        if (!set_spread(action, "--" + name)) return false;
      } else if (name == "threads") {
        if (!take_value("a number of threads") || !set_threads(value)) return false;
      } else if (name == "exclude") {
        if (!take_value("a pattern")) return false;
        command.exclude.push_back(value);
      } else if (name == "stdin-name") {
        if (!take_value("the name to store standard input under")) return false;
        command.stdin_name = value;
      } else if (name == "to-stdout") {
        command.to_stdout = true;
      } else {
        const char* hint = long_hint(name);
        return fail("unknown option --" + name + (hint ? std::string(": ") + hint : " (tolvu --help lists them)"));
      }
      continue;
    }
    // A group of short options (-q5); -T and -C take the rest of the word
    // or, when nothing is left, the next one.
    for (size_t at = 1; at < arg.size(); ++at) {
      const char letter = arg[at];
      if (digit(letter)) {
        const char next = at + 1 < arg.size() ? arg[at + 1] : '\0';
        if (digit(next) || next == 'e' || (at > 1 && digit(arg[at - 1]))) {
          return fail("bad option " + arg + ": " + kLevels);
        }
        command.level_given = true;
        command.level = letter - '0';
        continue;
      }
      switch (letter) {
        case 'q': command.quiet = true; continue;
        case 'f': command.force = true; continue;
        case 't': testing = true; continue;
        case 'l': listing = true; continue;
        case 'u': updating = true; continue;
        case 'O': command.to_stdout = true; continue;
        case 'h': command.action = Command::Action::help; return true;
        case 'V': command.action = Command::Action::version; return true;
        case 'T':
        case 'C': {
          std::string value = arg.substr(at + 1);
          if (value.empty()) {
            if (i + 1 >= argc) return fail(letter == 'T' ? "-T needs a number of threads" : "-C needs a directory");
            value = argv[++i];
          }
          if (letter == 'T') {
            if (!set_threads(value)) return false;
          } else if (value.empty()) {
            return fail("-C needs a directory");
          } else {
            command.directory = value;
          }
          at = arg.size();
          continue;
        }
        default: break;
      }
      const char* hint = short_hint(letter);
      const std::string option = std::string("-") + letter;
      if (arg.size() == 2) {
        return fail("unknown option " + arg + (hint ? std::string(": ") + hint : " (tolvu --help lists them)"));
      }
      if (letter == 'm' && at == 1) return fail("bad option " + arg + ": " + kLevels);
      return fail("bad option " + arg + ": no option " + option +
                  (hint ? std::string("; ") + hint : " (tolvu --help lists them)"));
    }
  }
  if (testing && listing) return fail("-t tests every stored file and -l lists them: give one of the two");
  // Standard input stored as a file, and files extracted to standard output.
  if (!command.stdin_name.empty() && (testing || listing || updating || spread != Command::Action::run)) {
    return fail("--stdin-name goes with compressing a new archive: some-command | tolvu --stdin-name=NAME ARCHIVE");
  }
  if (command.to_stdout && (testing || listing || updating || spread != Command::Action::run)) {
    return fail("-O goes with extracting: tolvu -O ARCHIVE [NAME...] writes the files' bytes to standard output");
  }
  if (!command.stdin_name.empty() && command.to_stdout) {
    return fail("--stdin-name compresses standard input and -O extracts to standard output: give one of the two");
  }
  if (!command.stdin_name.empty() && command.null_names) {
    return fail("--null is for names read from standard input, and --stdin-name stores what it holds");
  }
  if (command.to_stdout && (command.level_given || !command.exclude.empty() || command.null_names ||
                            command.single_stream || !command.recompress)) {
    return fail("-O extracts: a level, --exclude, --null, --single-stream and --no-recompress go with compressing");
  }
  if (command.to_stdout && (command.force || !command.directory.empty())) {
    return fail(std::string("-O writes the files' bytes to standard output and no file: ") +
                (command.force ? "-f has nothing to replace" : "-C has no place there"));
  }
  if (updating && (testing || listing)) return fail("-u adds to an archive; -t and -l only read one");
  if (updating && spread != Command::Action::run) return fail("-u adds to an archive; " + spread_option + " is a step of a spread run");
  if (spread != Command::Action::run) {
    if (testing || listing) return fail(spread_option + " goes with neither -t nor -l");
    if (!archive_seen) {
      return fail(spread_option + (spread == Command::Action::plan          ? " needs a plan file and the files to plan"
                                   : spread == Command::Action::code_segment ? " needs the plan and the segment file to write"
                                   : spread == Command::Action::join ? " needs the plan, the archive and the segments"
                                                                     : " needs an archive"));
    }
    if (command.archive.size() > 1 && command.archive[0] == '-') {
      return fail("a file name may not begin with '-': " + command.archive + " (write ./" + command.archive + ")");
    }
    const size_t names = command.names.size();
    const bool compressing = spread == Command::Action::plan;
    const bool extracting = spread == Command::Action::decode_segment || spread == Command::Action::join_pieces;
    if (spread == Command::Action::plan && names == 0) return fail("--plan needs the files to plan after the plan file");
    if (spread == Command::Action::code_segment && names != 1) {
      return fail("--code-segment=K takes the plan and the segment file to write: tolvu --code-segment=K PLAN OUT");
    }
    if (spread == Command::Action::join && names < 2) {
      return fail("--join takes the plan, the archive to write and the segments: tolvu --join PLAN ARCHIVE SEGMENT...");
    }
    if ((spread == Command::Action::list_segments || extracting) && names != 0) {
      return fail(spread_option + " takes only the archive");
    }
    if (!compressing && (command.level_given || command.threads_given || !command.exclude.empty() ||
                         command.null_names || !command.recompress)) {
      return fail("a level, -T, --exclude, --null and --no-recompress go with --plan (the plan keeps them)");
    }
    if (compressing && (command.threads_given || command.null_names)) {
      return fail("--plan=N plans N segments, so -T has no place there; the files are named after the plan");
    }
    if (!command.directory.empty() && !compressing && !extracting) {
      return fail("-C goes with --plan (where the files are read), --decode-segment and --join-pieces (where they "
                  "are restored)");
    }
    if (command.force && !extracting) return fail("-f goes with --decode-segment and --join-pieces");
    command.action = spread;
    return true;
  }
  if (listing) command.action = Command::Action::list;
  if (testing) command.action = Command::Action::test;
  if (updating) command.action = Command::Action::update;
  if (command.versions && command.action != Command::Action::list) return fail("--versions goes with -l");
  if (!command.version.empty() && updating) return fail("--at=V reads a version; -u adds one");
  if (!archive_seen) {
    // Nothing but options (or nothing at all): the usage, as ever.
    if (command.action == Command::Action::run) {
      command.action = Command::Action::usage;
      return true;
    }
    return fail("no archive named");
  }
  if (command.archive.size() > 1 && command.archive[0] == '-') {
    return fail("an archive name may not begin with '-': " + command.archive + " (write ./" + command.archive + ")");
  }
  if (command.action == Command::Action::list && command.versions && !command.names.empty()) {
    return fail("-l --versions lists the versions of the whole archive and takes no names");
  }
  if (command.action == Command::Action::update && (command.archive == "-" || command.names.empty())) {
    return fail("-u adds to an archive file: tolvu -u ARCHIVE FILE|DIRECTORY...");
  }
  if ((command.action == Command::Action::test || command.action == Command::Action::list) &&
      (command.level_given || command.threads_given)) {
    return fail("a level or -T only goes with compressing");
  }
  if ((command.action == Command::Action::test || command.action == Command::Action::list) &&
      (command.null_names || !command.exclude.empty())) {
    return fail("--null and --exclude only go with compressing");
  }
  if (command.single_stream && (command.action == Command::Action::test || command.action == Command::Action::list)) {
    return fail("--single-stream only goes with compressing");
  }
  if (command.single_stream && command.threads_given && command.threads != 1) {
    return fail("--single-stream writes one stream, coded on one thread: it does not go with -T" +
                std::to_string(command.threads));
  }
  if (!command.same_owner && (command.action == Command::Action::test || command.action == Command::Action::list)) {
    return fail("--no-same-owner goes with compressing (no owners stored) or extracting (none restored)");
  }
  if (!command.xattrs && (command.action == Command::Action::test || command.action == Command::Action::list)) {
    return fail("--no-xattrs goes with compressing (none stored) or extracting (none restored)");
  }
  if (!command.overwrite_directories &&
      (command.action == Command::Action::test || command.action == Command::Action::list)) {
    return fail("--no-overwrite-dir keeps existing directories when extracting; -t and -l write none");
  }
  if (command.force && (command.action == Command::Action::test || command.action == Command::Action::list)) {
    return fail("-f replaces existing files when extracting; -t and -l write none");
  }
  return true;
}

}  // namespace tolvu
