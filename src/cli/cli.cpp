#include "cli/cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "cli/console_events.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "codec/level_memory.h"
#include "platform/pending_file.h"
#include "platform/report.h"
#include "platform/system_error.h"
#include "platform/terminal.h"
#include "tolvu/archive.h"
#include "tolvu/version.h"

namespace tolvu {

namespace {

void print_usage(std::FILE* out) {
  std::fprintf(out,
               "tolvu %s: context-mixing file archiver\n"
               "\n"
               "To compress into a new ARCHIVE (it must not exist; '-' writes to standard output):\n"
               "  tolvu [-0..-9] [-T N] [-q] ARCHIVE FILE|DIRECTORY...\n"
               "  tolvu [-0..-9] [-T N] [-q] ARCHIVE         names from standard input, one per line\n"
               "To extract or compare (a file that exists is compared; '-' reads standard input):\n"
               "  tolvu [-C DIR] [-q] ARCHIVE [NAME...]\n"
               "To test every stored file against its checksum, writing nothing:\n"
               "  tolvu -t [-C DIR] [-q] ARCHIVE [NAME...]\n"
               "To list the stored files:\n"
               "  tolvu -l ARCHIVE\n"
               "\n"
               "Options:\n"
               "  -0 ... -9          level (default -4): -0 stores, -1 to -3 are faster, -4 to -9 smaller\n"
               "  -T N, --threads=N  code up to N streams in parallel (0: one per core)\n"
               "  -C DIR             extract, compare or test relative to DIR\n"
               "  -q                 print errors only\n"
               "  -h, --help         print this text\n"
               "  -V, --version      print the version\n"
               "\n"
               "Memory at each level (peak, to compress and to extract alike; inputs under 1 MB take less):\n",
               TOLVU_VERSION);
  for (int level = 0; level <= 9; ++level) {
    std::fprintf(out, "  -%d %5d MB%s", level, level_memory_mb(level), level % 5 == 4 ? "\n" : "");
  }
  std::fprintf(out, "\nExit status: 0 when every file was stored, restored or verified; 1 otherwise.\n");
}

// Names one per line: a CR before the LF is dropped, an empty line ends the
// list, and the last line counts without its LF. Any other byte is part of
// the name (the library refuses what the header cannot carry).
std::vector<std::string> read_names(std::FILE* in) {
  std::vector<std::string> names;
  std::string line;
  for (;;) {
    const int c = std::getc(in);
    if (c == EOF || c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      names.push_back(line);
      line.clear();
      if (c == EOF) break;
      continue;
    }
    line += static_cast<char>(c);
  }
  return names;
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

const char* type_name(FilterType type) {
  switch (type) {
    case FilterType::x86: return "x86";
    case FilterType::binary_text: return "binary+text";
    case FilterType::text: return "text";
    default: return "-";
  }
}

int list(const Command& command) {
  ConsoleEvents events(stdout, false, false);
  std::vector<ArchiveEntry> entries;
  int level = 4;
  if (command.archive == "-" ? !list_archive(stdin, "-", entries, level, events).ok()
                             : !list_archive(command.archive, entries, level, events).ok()) {
    return 1;
  }
  int64_t total = 0, packed = 0;
  bool details = !entries.empty();
  std::printf("%12s %12s  %-11s %s\n", "size", "packed", "type", "name");
  for (const ArchiveEntry& entry : entries) {
    if (entry.has_details) {
      std::printf("%12lld %12lld  %-11s %s\n", static_cast<long long>(entry.size),
                  static_cast<long long>(entry.packed_bytes), type_name(entry.type), printable(entry.name).c_str());
      packed += entry.packed_bytes;
    } else {
      std::printf("%12lld %12s  %-11s %s\n", static_cast<long long>(entry.size), "", "", printable(entry.name).c_str());
      details = false;
    }
    total += entry.size;
  }
  if (details) {
    std::printf("%12lld %12lld  %d files, level %d\n", static_cast<long long>(total), static_cast<long long>(packed),
                static_cast<int>(entries.size()), level);
  } else {
    std::printf("%12lld %12s  %d files, level %d\n", static_cast<long long>(total), "",
                static_cast<int>(entries.size()), level);
  }
  return 0;
}

int extract(const Command& command, bool test_only) {
  const bool from_stdin = command.archive == "-";
  if (from_stdin && platform::is_terminal(stdin)) {
    std::fprintf(stderr, "tolvu: standard input is a terminal; an archive is read from a file or a pipe\n");
    return 1;
  }
  if (!test_only && !command.directory.empty()) {
    // Like 7-Zip's -o, the directory is made when it is not there yet.
    std::error_code error;
    std::filesystem::create_directories(command.directory, error);
    if (error) {
      std::fprintf(stderr, "%s: %s\n", printable(command.directory).c_str(), error.message().c_str());
      return 1;
    }
  }
  ConsoleEvents events(stdout, command.quiet, platform::is_terminal(stdout));
  ExtractOptions options;
  options.directory = command.directory;
  options.test_only = test_only;
  options.selection = command.names;
  // A segmented archive is decoded on as many threads as it allows unless
  // -T says otherwise.
  options.threads = command.threads_given ? command.threads : 0;
  if (from_stdin) return extract_archive(stdin, "-", options, events).exit_code();
  return extract_archive(command.archive, options, events).exit_code();
}

int compress(const Command& command, std::vector<std::string> names) {
  const bool to_stdout = command.archive == "-";
  if (to_stdout && platform::is_terminal(stdout)) {
    std::fprintf(stderr, "tolvu: standard output is a terminal; write the archive to a file or a pipe\n");
    return 1;
  }
  if (names.empty()) {
    if (platform::is_terminal(stdin)) {
      std::fprintf(stderr, "Enter names of files to compress, followed by blank line\n");
    }
    names = read_names(stdin);
    if (names.empty()) {
      std::fprintf(stderr, "tolvu: no names given; no archive written\n");
      return 1;
    }
  }
  CompressOptions options;
  options.level = command.level;
  options.threads = command.threads;
  // The archive's own bytes go to standard output: everything said goes to
  // standard error then.
  std::FILE* out = to_stdout ? stderr : stdout;
  ConsoleEvents events(out, command.quiet, platform::is_terminal(out));
  if (to_stdout) return compress_archive(stdout, "-", names, options, events).exit_code();

  platform::PendingFile pending;
  std::FILE* archive = pending.create(command.archive);
  if (!archive) {
    std::fprintf(stderr, "%s\n", printable(platform::system_error_text(command.archive.c_str())).c_str());
    return 1;
  }
  remove_on_interrupt(pending.temp_path().c_str());
  const int status = compress_archive(archive, command.archive, names, options, events).exit_code();
  bool kept = false;
  if (events.completed()) {
    errno = 0;
    kept = pending.commit();
    if (!kept) {
      if (errno == EEXIST) {
        std::fprintf(stderr, "%s exists; remove it or choose another name\n", printable(command.archive).c_str());
      } else {
        std::fprintf(stderr, "%s\n", printable(platform::system_error_text(command.archive.c_str())).c_str());
      }
    }
  } else {
    pending.discard();
  }
  stop_removing_on_interrupt();
  return kept ? status : 1;
}

}  // namespace

int run_cli(int argc, char** argv) {
  Command command;
  std::string error;
  if (!parse_command_line(argc, argv, command, error)) {
    std::fprintf(stderr, "tolvu: %s\n", printable(error).c_str());
    return 1;
  }
  switch (command.action) {
    case Command::Action::usage:
    case Command::Action::help: print_usage(stdout); return 0;
    case Command::Action::version: std::printf("tolvu %s\n", TOLVU_VERSION); return 0;
    case Command::Action::list: return list(command);
    case Command::Action::test: return extract(command, true);
    case Command::Action::run: break;
  }
  const bool compressing = command.archive == "-" ? (command.level_given || !command.names.empty())
                                                  : !exists(command.archive);
  if (!compressing) {
    if (command.level_given && !command.names.empty()) {
      std::fprintf(stderr, "%s exists; remove it or choose another name\n", printable(command.archive).c_str());
      return 1;
    }
    return extract(command, false);
  }
  return compress(command, command.names);
}

}  // namespace tolvu
