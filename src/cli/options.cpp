/*
 * Turns the argument vector into a Command, or into an error text saying what is wrong with the
 * line. parse_command_line sorts words into archive, names and options; read_long and read_short
 * look options up in kOptions and call the entry's apply function, which writes to the Command or
 * to Parsing. Combinations are judged at the end, by settle and, for a step of a spread run,
 * settle_spread, so these checks do not depend on the order of the options. The first failure ends
 * the parse with false. -h and -V end it early with success, without settle.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tolvu {

namespace {

// Shared by the hint for -m and by read_short's complaints about badly written levels, so that
// they agree on the range.
constexpr const char* kLevels = "levels are -0 to -9 (-9 is the highest)";

// A small number, 0 to 4096, for threads and descriptors; value is written only on success. strtol
// itself skips leading blanks and takes a sign, so "+8" gives 8, while "-1" converts and then
// fails the range test.
bool parse_count(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow through errno and never resets it, so a value left by an earlier call
  // would refuse a good number.
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  // *end is the first character not converted: "8x" stops at the x and is refused, and a lone
  // blank converts nothing and stops at itself.
  if (*end || errno || n < 0 || n > 4096) return false;
  value = static_cast<int>(n);
  return true;
}

// A segment number or count: 0 to 2^31 - 1.
bool parse_number(const std::string& text, int& value) {
  // Checked before converting, because std::stoll throws on text that is no number or does not
  // fit. Ten digits, at most 9999999999, fit a long long; 2147483648 passes here and is refused by
  // the range test below. Leading zeros count toward the ten.
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const long long n = std::stoll(text);
  if (n > 2147483647) return false;
  value = static_cast<int>(n);
  return true;
}

// std::isdigit is undefined for negative values other than EOF, and a byte from 0x80 up is
// negative where char is signed; hence the cast.
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Habits from tar, 7-Zip, zpaq, xz and zstd, answered with tolvu's way of
// doing the same; null for a letter no other archiver gave users.
const char* short_hint(char letter) {
  // Asked only after short_option has found nothing, or by long_hint for an alias, so a letter
  // tolvu itself uses needs no case here.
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

// Long spellings borrow the answer of the letter they stand for, so it is worded once: --verbose
// gets what -v gets. On null, read_long points to --help instead.
const char* long_hint(const std::string& name) {
  static const struct {
    const char* name;
    char like;  // the short option it stands for
  } kAliases[] = {{"verbose", 'v'},    {"file", 'a'},      {"keep", 'k'},
                  {"extract", 'x'},    {"get", 'x'},       {"decompress", 'x'},
                  {"uncompress", 'x'}, {"recursive", 'r'}, {"preserve-permissions", 'p'},
                  {"stdout", 'c'},     {"create", 'c'},    {"best", 'm'},
                  {"fast", 'm'}};
  for (const auto& alias : kAliases) {
    if (name == alias.name) return short_hint(alias.like);
  }
  // By this formula -5 gives 512 KiB x 32 = 16 MiB, and -9 gives 256 MiB.
  if (name == "long") return "the history grows with the level (512 KiB x 2^level): -5 to -9 reach further back";
  if (name == "directory") return "the directory is given with -C DIR";
  return nullptr;
}

// What the line asked for beyond the Command's own fields: the step (-t, -l,
// -u or one of a spread run) is kept apart until every word is read, so
// that the combinations are judged once, whatever their order.
struct Parsing {
  // Command and error are held by reference: both belong to parse_command_line's caller, and
  // options write to them as they are read, so a failed parse can leave the command partly filled.
  Parsing(Command& command, std::string& error, int argc) : command(command), error(error), argc(argc) {}

  Command& command;
  std::string& error;
  int argc;
  bool listing = false, testing = false, updating = false, archive_seen = false;
  bool done = false;  // -h or -V: the rest of the line is not read
  // At most one of the commands of a spread run.
  Command::Action spread = Command::Action::run;
  // The spelling that chose the step: set_spread compares it, and the messages of settle and
  // settle_spread quote it.
  std::string spread_option;

  // Returns false so that a check can set the error and stop in one statement.
  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }
  // The same step given twice is accepted and the later value stands: --decode-segment=1
  // --decode-segment=2 leaves segment 2. --plan=4 together with --join is refused.
  bool set_spread(Command::Action action, const std::string& option) {
    if (spread != Command::Action::run && spread_option != option) {
      return fail(spread_option + " and " + option + " are steps of their own: give one of the two");
    }
    spread = action;
    spread_option = option;
    return true;
  }
};

// An option as the line wrote it ("--plan", "-T"), which messages name, and
// its value ("" for one that takes none).
struct Given {
  // Both refer to strings local to read_long or read_short, which live until apply returns, so an
  // apply function copies what it keeps.
  const std::string& option;
  const std::string& value;
};

// Every option but the levels (-0 to -9): its long name, its letter, what
// its value is (said when it is missing; null for an option that takes
// none) and what it does. A letter that takes a value takes the rest of its
// word or, when nothing is left, the next word; a long name takes "=VALUE"
// or the next word.
struct Option {
  const char* name;  // after "--"; null: none
  char letter;       // after "-"; '\0': none
  const char* value;
  // Returns false only after setting the error; the caller passes that on and the parse ends.
  bool (*apply)(Parsing&, const Given&);
};

// The field and its new value are template arguments, so each instance is a plain function that
// fits the apply pointer. With false it serves the options that switch something off: --no-xattrs
// clears xattrs.
template <bool Command::*field, bool to>
bool set(Parsing& p, const Given&) {
  p.command.*field = to;
  return true;
}

// Unlike set, this marks a flag of Parsing, not of the Command: settle turns it into the action
// once -t, -l and -u have been checked against each other.
template <bool Parsing::*step>
bool ask(Parsing& p, const Given&) {
  p.*step = true;
  return true;
}

template <Command::Action action>
bool spread_step(Parsing& p, const Given& given) {
  return p.set_spread(action, given.option);
}

template <Command::Action action>
bool segment_step(Parsing& p, const Given& given) {
  if (!parse_number(given.value, p.command.segment)) {
    return p.fail("bad segment number '" + given.value + "' (segments are counted from 0)");
  }
  return p.set_spread(action, given.option);
}

bool plan_step(Parsing& p, const Given& given) {
  // parse_number lets 0 through, which is a valid segment number but no number of segments, hence
  // the second test. That test runs only after a successful parse has written the field.
  if (!parse_number(given.value, p.command.segments) || p.command.segments < 1) {
    return p.fail("bad number of segments '" + given.value + "' (--plan=N plans N segments, N from 1)");
  }
  return p.set_spread(Command::Action::plan, given.option);
}

// Ends the parse with success at once. The words before it have been read, so an unknown option
// there is still an error, but settle never judges the line: tolvu -t -l -h asks for help and does
// not complain about the pair.
bool help(Parsing& p, const Given&) {
  p.command.action = Command::Action::help;
  p.done = true;
  return true;
}

bool version(Parsing& p, const Given& given) {
  // argc counts the program's name, so more than 2 means that another word stands on the line. -V
  // is let through in any company, and --version=2 never gets here, because read_long looks it up
  // as --at.
  if (given.option == "--version" && p.argc > 2) {
    // "tolvu -l a.tlv --version 2" meant a version of the archive; the
    // program's version printed instead would drop the listing unsaid.
    return p.fail("--version alone prints tolvu's version; to read a version of the archive write --at=V (a "
                  "number, a date or @SECONDS)");
  }
  p.command.action = Command::Action::version;
  p.done = true;
  return true;
}

bool threads(Parsing& p, const Given& given) {
  if (!parse_count(given.value, p.command.threads)) {
    return p.fail("bad number of threads '" + given.value + "' (use 0 for one per core)");
  }
  // The checks ask whether -T was given, which the number alone cannot tell: -T0 is a request too.
  p.command.threads_given = true;
  return true;
}

bool directory(Parsing& p, const Given& given) {
  // -C "" (the next word empty) names no directory.
  if (given.value.empty()) return p.fail("-C needs a directory");
  p.command.directory = given.value;
  return true;
}

bool exclude(Parsing& p, const Given& given) {
  // Repeatable: each --exclude adds its pattern, in the order of the line.
  p.command.exclude.push_back(given.value);
  return true;
}

bool password_file(Parsing& p, const Given& given) {
  if (given.value.empty()) return p.fail("--password-file needs a file");
  p.command.password_file = given.value;
  return true;
}

bool password_fd(Parsing& p, const Given& given) {
  // parse_count refuses negative numbers, which settle relies on: it takes a password_fd of 0 or
  // more as given.
  if (!parse_count(given.value, p.command.password_fd)) return p.fail("bad descriptor '" + given.value + "'");
  return true;
}

bool stdin_name(Parsing& p, const Given& given) {
  // read_long refuses an empty value, so to settle an empty stdin_name means that the option was
  // not given.
  p.command.stdin_name = given.value;
  return true;
}

bool at_version(Parsing& p, const Given& given) {
  // Kept as text: whether it is a number, a date or @SECONDS is not looked at here.
  p.command.version = given.value;
  // --version=V, the older name of --at: kept, and the new one shown.
  if (given.option == "--version") p.command.version_hint = true;
  return true;
}

// In the order --help lists them.
constexpr Option kOptions[] = {
    {"threads", 'T', "a number of threads", threads},
    {nullptr, 'C', "a directory", directory},
    {"test", 't', nullptr, ask<&Parsing::testing>},
    {"list", 'l', nullptr, ask<&Parsing::listing>},
    {"exclude", '\0', "a pattern", exclude},
    {"null", '\0', nullptr, set<&Command::null_names, true>},
    {"no-recompress", '\0', nullptr, set<&Command::recompress, false>},
    {"single-stream", '\0', nullptr, set<&Command::single_stream, true>},
    {"indexed", '\0', nullptr, set<&Command::indexed, true>},
    {"encrypt", '\0', nullptr, set<&Command::encrypt, true>},
    {"password-file", '\0', "a file", password_file},
    {"password-fd", '\0', "a descriptor", password_fd},
    {"no-same-owner", '\0', nullptr, set<&Command::same_owner, false>},
    {"no-xattrs", '\0', nullptr, set<&Command::xattrs, false>},
    {"stdin-name", '\0', "the name to store standard input under", stdin_name},
    {"to-stdout", 'O', nullptr, set<&Command::to_stdout, true>},
    {"update", 'u', nullptr, ask<&Parsing::updating>},
    {"versions", '\0', nullptr, set<&Command::versions, true>},
    {"at", '\0', "a version number or a time", at_version},
    {"force", 'f', nullptr, set<&Command::force, true>},
    {"no-overwrite-dir", '\0', nullptr, set<&Command::overwrite_directories, false>},
    {nullptr, 'q', nullptr, set<&Command::quiet, true>},
    {"plan", '\0', "a number of segments", plan_step},
    {"code-segment", '\0', "a segment number (from 0)", segment_step<Command::Action::code_segment>},
    {"join", '\0', nullptr, spread_step<Command::Action::join>},
    {"list-segments", '\0', nullptr, spread_step<Command::Action::list_segments>},
    {"decode-segment", '\0', "a segment number (from 0)", segment_step<Command::Action::decode_segment>},
    {"join-pieces", '\0', nullptr, spread_step<Command::Action::join_pieces>},
    {"help", 'h', nullptr, help},
    {"version", 'V', nullptr, version},
};

// Names match whole, so a shortened one such as --thread is unknown. The null test comes first
// because an entry with only a letter has no name to compare.
const Option* long_option(const std::string& name) {
  for (const Option& option : kOptions) {
    if (option.name && name == option.name) return &option;
  }
  return nullptr;
}

const Option* short_option(char letter) {
  for (const Option& option : kOptions) {
    if (option.letter != '\0' && letter == option.letter) return &option;
  }
  return nullptr;
}

// One word that starts with "--": a long option and, when it takes one, its
// value from after '=' or the next word.
bool read_long(Parsing& p, char** argv, int& i) {
  const std::string arg = argv[i];
  // Only the first '=' splits, so a value may hold more of them: --exclude=a=b has the name
  // "exclude" and the value "a=b".
  const size_t equals = arg.find('=');
  // Skips the two dashes: in --at=3 the '=' is at 4, so the 4 - 2 = 2 characters from 2 on give
  // "at".
  const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  const bool inline_value = equals != std::string::npos;
  std::string value = inline_value ? arg.substr(equals + 1) : "";
  // Built from the name as typed, so it stays "--version" when the lookup below goes to "at":
  // at_version knows the older spelling by it.
  const std::string written = "--" + name;
  // --version=V is the older name of --at=V; --version alone prints the
  // program's version.
  const Option* option = long_option(inline_value && name == "version" ? "at" : name);
  if (!option) {
    const char* hint = long_hint(name);
    return p.fail("unknown option " + written + (hint ? std::string(": ") + hint : " (tolvu --help lists them)"));
  }
  if (!option->value && inline_value) return p.fail(written + " takes no value");
  if (option->value) {
    if (!inline_value) {
      if (i + 1 >= p.argc) return p.fail(written + " needs " + option->value);
      // i is the main loop's own index: moving it keeps the value from being read again as a word.
      // The next word is taken whatever it looks like, so --exclude -q makes "-q" the pattern.
      value = argv[++i];
    }
    // Catches both --at= and --at followed by an empty word, so behind a long name that takes a
    // value, apply gets one that is not empty.
    if (value.empty()) return p.fail(written + " needs " + option->value);
  }
  return option->apply(p, {written, value});
}

// One word that starts with a single '-': a group of short options (-q5).
bool read_short(Parsing& p, char** argv, int& i) {
  // Letters are applied from left to right, each before the next is looked at: -q5 sets quiet,
  // then level 5, and -qT4 sets quiet, then 4 threads. In -5q3 the later level, 3, stands.
  const std::string arg = argv[i];
  for (size_t at = 1; at < arg.size(); ++at) {
    const char letter = arg[at];
    if (digit(letter)) {
      const char next = at + 1 < arg.size() ? arg[at + 1] : '\0';
      // A level is a single digit. Without this test -10 would be level 1 and then level 0, and
      // -9e, as xz writes it, would set level 9 and then get the answer for -e, which is about
      // extracting.
      if (digit(next) || next == 'e' || (at > 1 && digit(arg[at - 1]))) {
        return p.fail("bad option " + arg + ": " + kLevels);
      }
      p.command.level_given = true;
      p.command.level = letter - '0';
      continue;
    }
    const std::string written = std::string("-") + letter;
    if (const Option* option = short_option(letter)) {
      std::string value;
      if (option->value) {
        // -T4 has its value in the word itself; in -T 4 nothing is left here and the next word is
        // taken. Unlike read_long, this passes an empty next word on, so directory has to check
        // for one.
        value = arg.substr(at + 1);
        if (value.empty()) {
          if (i + 1 >= p.argc) return p.fail(written + " needs " + option->value);
          value = argv[++i];
        }
        // The rest of the word was the value: this ends the loop after apply, so that the 4 of -T4
        // is not read as a level as well.
        at = arg.size();
      }
      if (!option->apply(p, {written, value})) return false;
      // -h or -V within a group: the letters after it are not read.
      if (p.done) return true;
      continue;
    }
    const char* hint = short_hint(letter);
    if (arg.size() == 2) {
      return p.fail("unknown option " + arg + (hint ? std::string(": ") + hint : " (tolvu --help lists them)"));
    }
    // In a word such as -m5 the letter introduces a level, so the answer is the range of levels.
    if (letter == 'm' && at == 1) return p.fail("bad option " + arg + ": " + kLevels);
    return p.fail("bad option " + arg + ": no option " + written +
                  (hint ? std::string("; ") + hint : " (tolvu --help lists them)"));
  }
  return true;
}

// The checks of a step of a spread run, which has its own words.
bool settle_spread(Parsing& p) {
  // settle has already refused -u, -O and --stdin-name for these steps, so they are not checked
  // again. command.archive holds the first word, whatever the step makes of it: for --plan,
  // --code-segment and --join that is the plan file, and names holds the words after it.
  Command& command = p.command;
  const bool testing = p.testing, listing = p.listing, archive_seen = p.archive_seen;
  const Command::Action spread = p.spread;
  const std::string& spread_option = p.spread_option;
  const auto fail = [&p](std::string text) { return p.fail(std::move(text)); };
  if (testing || listing) return fail(spread_option + " goes with neither -t nor -l");
  if (!archive_seen) {
    const char* needs = " needs an archive";
    if (spread == Command::Action::plan) needs = " needs a plan file and the files to plan";
    if (spread == Command::Action::code_segment) needs = " needs the plan and the segment file to write";
    if (spread == Command::Action::join) needs = " needs the plan, the archive and the segments";
    return fail(spread_option + needs);
  }
  // Only a word after "--" can get here with a leading '-' and more behind it; elsewhere
  // parse_command_line reads it as options. A lone "-" passes.
  if (command.archive.size() > 1 && command.archive[0] == '-') {
    return fail("a file name may not begin with '-': " + command.archive + " (write ./" + command.archive + ")");
  }
  const size_t names = command.names.size();
  const bool compressing = spread == Command::Action::plan;
  const bool extracting = spread == Command::Action::decode_segment || spread == Command::Action::join_pieces;
  if (spread == Command::Action::plan && names == 0) return fail("--plan needs the files to plan after the plan file");
  // The plan is the archive word, so in --code-segment=2 PLAN OUT the single name is OUT.
  if (spread == Command::Action::code_segment && names != 1) {
    return fail("--code-segment=K takes the plan and the segment file to write: tolvu --code-segment=K PLAN OUT");
  }
  // In --join PLAN ARCHIVE SEGMENT the names are the archive to write and at least one segment,
  // hence two.
  if (spread == Command::Action::join && names < 2) {
    return fail("--join takes the plan, the archive to write and the segments: tolvu --join PLAN ARCHIVE SEGMENT...");
  }
  if ((spread == Command::Action::list_segments || extracting) && names != 0) {
    return fail(spread_option + " takes only the archive");
  }
  if (!compressing && (command.level_given || command.threads_given || !command.exclude.empty() || command.null_names ||
                       !command.recompress)) {
    return fail("a level, -T, --exclude, --null and --no-recompress go with --plan (the plan keeps them)");
  }
  // --plan accepts a level, --exclude and --no-recompress, so of the options refused above these
  // two are left to refuse for it.
  if (compressing && (command.threads_given || command.null_names)) {
    return fail("--plan=N plans N segments, so -T has no place there; the files are named after the plan");
  }
  if (!command.directory.empty() && !compressing && !extracting) {
    return fail("-C goes with --plan (where the files are read), --decode-segment and --join-pieces (where they "
                "are restored)");
  }
  if (command.force && !extracting) return fail("-f goes with --decode-segment and --join-pieces");
  // Refused for every step of a spread run; only the reason given differs.
  if (command.encrypt) {
    return fail(compressing ? "--plan does not go with --encrypt: the segment jobs would hold the key, or leave the "
                              "coded files in clear, on other machines; compress there with --encrypt instead"
                            : spread_option + " does not go with --encrypt");
  }
  // Set last, so a line refused above leaves the action at run.
  command.action = spread;
  return true;
}

// The action the whole line asks for, once every word is read; false for a
// combination that makes no sense.
bool settle(Parsing& p) {
  // Checks that must also hold for a spread run stand before the call of settle_spread, whose
  // result is returned as it is: nothing after that call is tested for those steps. Once the
  // action is set, the checks read command.action instead of the flags.
  Command& command = p.command;
  const bool testing = p.testing, listing = p.listing, updating = p.updating, archive_seen = p.archive_seen;
  const Command::Action spread = p.spread;
  const std::string& spread_option = p.spread_option;
  const auto fail = [&p](std::string text) { return p.fail(std::move(text)); };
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
  if (updating && spread != Command::Action::run) {
    return fail("-u adds to an archive; " + spread_option + " is a step of a spread run");
  }
  if (spread != Command::Action::run) return settle_spread(p);
  // At most one of the three flags is set by now, as the pairs were refused above, so the order of
  // these lines does not matter. With none the action stays run, which covers both compressing and
  // extracting: --stdin-name and -O both keep it.
  if (listing) command.action = Command::Action::list;
  if (testing) command.action = Command::Action::test;
  if (updating) command.action = Command::Action::update;
  if (command.versions && command.action != Command::Action::list) return fail("--versions goes with -l");
  if (!command.version.empty() && updating) return fail("--at=V reads a version; -u adds one");
  // tolvu -q alone shows the usage, but tolvu -l is an error, because it asked for something that
  // needs an archive.
  if (!archive_seen) {
    // Nothing but options (or nothing at all): the usage, as ever.
    if (command.action == Command::Action::run) {
      command.action = Command::Action::usage;
      return true;
    }
    return fail("no archive named");
  }
  // A lone "-" is let through: as the archive it stands for standard output. The checks for -u and
  // --encrypt below, which need a file, refuse it themselves.
  if (command.archive.size() > 1 && command.archive[0] == '-') {
    return fail("an archive name may not begin with '-': " + command.archive + " (write ./" + command.archive + ")");
  }
  if (command.action == Command::Action::list && command.versions && !command.names.empty()) {
    return fail("-l --versions lists the versions of the whole archive and takes no names");
  }
  if (command.action == Command::Action::update && (command.archive == "-" || command.names.empty())) {
    return fail("-u adds to an archive file: tolvu -u ARCHIVE FILE|DIRECTORY...");
  }
  // -t and -l only read, so options that steer compressing or restoring are refused with them,
  // here and further down, and not passed over in silence.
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
  if (!command.password_file.empty() && command.password_fd >= 0) {
    return fail("--password-file and --password-fd each give the passphrase: one of them");
  }
  if (command.encrypt) {
    if (command.action != Command::Action::run && command.action != Command::Action::update) {
      return fail("--encrypt goes with compressing or -u (an encrypted archive is read with its passphrase alone)");
    }
    if (command.single_stream) return fail("--encrypt writes the catalogued form: the one-stream form has none");
    if (command.indexed) return fail("--encrypt writes the catalogued form: the indexed form has none");
    if (command.archive == "-") return fail("--encrypt writes to a file, not standard output");
  }
  // -T1 agrees with a single stream and passes; -T0 and -T4 are refused.
  if (command.single_stream && command.threads_given && command.threads != 1) {
    return fail("--single-stream writes one stream, coded on one thread: it does not go with -T" +
                std::to_string(command.threads));
  }
  // The option clears its field, so false means it was given; the checks of xattrs and
  // overwrite_directories below read the same way.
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

}  // namespace

bool parse_command_line(int argc, char** argv, Command& command, std::string& error) {
  // Only the action is set here: any other field keeps what the caller's Command held unless a
  // word of the line writes it.
  command.action = Command::Action::run;
  Parsing p(command, error, argc);
  bool options_end = false;
  // i goes to read_long and read_short by reference, so that they can step over a value taken from
  // the next word.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and an empty word are too short to be options and count as the archive or a name.
    // After "--" every word does, even "-x" or a second "--", which is why this test comes before
    // the one for "--".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      // The first such word is the archive and the later ones are names, wherever options stand
      // between them: tolvu a.tlv f -5 still sets level 5.
      if (p.archive_seen) {
        command.names.push_back(arg);
      } else {
        command.archive = arg;
        p.archive_seen = true;
      }
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (!(arg[1] == '-' ? read_long(p, argv, i) : read_short(p, argv, i))) return false;
    if (p.done) return true;
  }
  return settle(p);
}

// The spellings as they are typed, in table order, up to two for an entry. The levels -0 to -9 are
// handled in read_short and have no entry, so they are not in the list.
std::vector<std::string> known_options() {
  std::vector<std::string> names;
  for (const Option& option : kOptions) {
    if (option.name) names.push_back(std::string("--") + option.name);
    if (option.letter != '\0') names.push_back(std::string("-") + option.letter);
  }
  return names;
}

}  // namespace tolvu
