#include "cli/cli.h"

#include <cstdio>
#include <string>
#include <vector>

#include "archive/format.h"
#include "cli/console_events.h"
#include "platform/system_error.h"
#include "tolvu/archive.h"

namespace tolvu {

namespace {

void print_usage() {
  std::printf(
      "tolvu: context-mixing file archiver\n"
      "\n"
      "To compress:\n"
      "  tolvu -level archive files... (archive will be created)\n"
      "or (Windows):\n"
      "  dir/b | tolvu archive  (file names read from input)\n"
      "\n"
      "level: -0 = store, -1 -2 -3 = faster (uses 21, 28, 42 MB)\n"
      "-4 -5 -6 -7 -8 = smaller (uses 120, 225, 450, 900, 1800 MB)\n"
      "level -%d is default\n"
      "\n"
      "To extract or compare:\n"
      "  tolvu archive  (extracts to stored names)\n"
      "\n"
      "To view contents: more < archive\n"
      "\n",
      4);
}

std::vector<std::string> read_names_from_input() {
  std::printf("Enter names of files to compress, followed by blank line\n");
  std::fflush(stdout);
  std::vector<std::string> names;
  std::string line;
  while (format::read_line(stdin, line)) {
    if (line.empty() || line[0] == '\0') break;
    names.emplace_back(line.c_str());
  }
  return names;
}

}  // namespace

int run_cli(int argc, char** argv) {
  if (argc <= 1) {
    print_usage();
    return 0;
  }

  signed char level_char = '4';
  if (argv[1][0] == '-') {
    level_char = static_cast<signed char>(argv[1][1]);
    --argc;
    ++argv;
  }
  if (level_char < 32) level_char = ' ';
  if (level_char < '0' || level_char > '9') {
    std::fprintf(stderr, "Bad option -%c (use -0 to -9)\n", level_char);
    return 1;
  }
  // -T N, -TN, --threads=N after the level: segments coded at once.
  int threads = 1;
  if (argc > 1 && (std::string(argv[1]).rfind("-T", 0) == 0 || std::string(argv[1]).rfind("--threads=", 0) == 0)) {
    const std::string option = argv[1];
    std::string value = option[1] == 'T' ? option.substr(2) : option.substr(10);
    --argc;
    ++argv;
    if (value.empty() && option[1] == 'T' && argc > 1) {
      value = argv[1];
      --argc;
      ++argv;
    }
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 4) {
      std::fprintf(stderr, "Bad option %s (use -T N, N = 0 for one thread per processor)\n", option.c_str());
      return 1;
    }
    threads = std::stoi(value);
  }
  if (argc <= 1) {  // only an option
    print_usage();
    return 0;
  }

  const std::string archive_name = argv[1];
  ConsoleEvents events;
  if (std::FILE* probe = std::fopen(archive_name.c_str(), "rb")) {
    std::fclose(probe);
    events.extra_names_given = argc > 2;
    ExtractOptions extract;
    extract.threads = threads == 1 ? 0 : threads;
    return extract_archive(archive_name, extract, events);
  }
  std::vector<std::string> names;
  if (argc == 2) {
    names = read_names_from_input();
  } else {
    for (int i = 2; i < argc; ++i) names.emplace_back(argv[i]);
  }
  CompressOptions options;
  options.level = level_char - '0';
  options.threads = threads;
  return compress_archive(archive_name, names, options, events);
}

}  // namespace tolvu
