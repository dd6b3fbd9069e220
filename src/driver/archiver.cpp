/*
 * Runs one session from command line to exit code. Whether the archive can already be opened picks
 * the mode; a new one first gets its whole header written and closed, then is reopened, so both
 * modes read the level and file list back from the archive. One coder serves all files, so their
 * data must be coded in header order and to the last byte. A single stream serves both header and
 * data, with header_position and data_position remembering where each left off.
 */
#include "driver/archiver.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "coder/arithmetic_coder.h"
#include "coder/coding_state.h"
#include "driver/file_output.h"
#include "driver/header.h"
#include "filters/filter_factory.h"
#include "filters/filter_trial.h"
#include "platform/clock.h"
#include "platform/output_file.h"
#include "platform/system_error.h"

namespace tolvu {

namespace {

// Starts the archive's first line; run_archiver later checks that line against the literal "tolvu
// -", so the two must agree.
constexpr const char* kProgramName = "tolvu";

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

[[noreturn]] void fail_archive_write(const char* archive_name) {
  // An error flag left by an earlier write can arrive with errno at 0, so EIO stands in to give a
  // real message.
  if (!errno) errno = EIO;
  platform::print_system_error(archive_name);
  std::exit(1);
}

// Header pass: detect every file, order by key (input order among equal
// keys) and write the header lines and the end-of-header byte.
void write_header(const char* archive_name, std::FILE* archive,
                  const std::vector<std::string>& names) {
  std::multimap<int32_t, std::string> order;
  for (const auto& name : names) {
    create_filter(name.c_str(), nullptr);
    order.emplace(file_order_key(), name);  // goes after equal keys
  }
  int32_t running_total = 0;
  for (const auto& [key, name] : order) write_header_line(archive, name.c_str(), running_total);
  std::fputc(0x1A, archive);
  errno = 0;
  const bool failed = std::ferror(archive) || std::fflush(archive) != 0;
  // fclose comes first in the condition so that the stream is closed even when a write has already
  // failed.
  if (std::fclose(archive) != 0 || failed) fail_archive_write(archive_name);
}

std::vector<std::string> read_names_from_input() {
  std::printf("Enter names of files to compress, followed by blank line\n");
  std::fflush(stdout);
  std::vector<std::string> names;
  while (const char* line = read_line(stdin)) {
    if (!*line) break;
    names.emplace_back(line);
  }
  return names;
}

}  // namespace

int run_archiver(int argc, char** argv) {
  const int64_t start_time = platform::clock_ms();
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
  // Control characters, the NUL of a bare "-" and negative values of the signed char become a
  // space, which keeps the error message printable.
  if (level_char < 32) level_char = ' ';
  if (level_char < '0' || level_char > '9') {
    std::fprintf(stderr, "Bad option -%c (use -0 to -9)\n", level_char);
    return 1;
  }
  if (argc <= 1) {  // only an option
    print_usage();
    return 0;
  }

  const char* archive_name = argv[1];
  CoderMode mode = CoderMode::compress;
  // A readable archive means extract or compare, and file names given after it are ignored;
  // otherwise a new archive is created.
  if (std::FILE* probe = std::fopen(archive_name, "rb")) {
    std::fclose(probe);
    mode = CoderMode::decompress;
  } else {
    std::FILE* archive = std::fopen(archive_name, "wb");
    if (!archive) {
      platform::print_system_error(archive_name);
      return 1;
    }
    std::fprintf(archive, "%s -%c\r\n", kProgramName, level_char);
    std::vector<std::string> names;
    if (argc == 2) {
      names = read_names_from_input();
    } else {
      for (int i = 2; i < argc; ++i) names.emplace_back(argv[i]);
    }
    write_header(archive_name, archive, names);
  }

  // Opening for coding: the level always comes from the archive itself.
  std::FILE* archive = std::fopen(archive_name, mode == CoderMode::decompress ? "rb" : "r+b");
  if (!archive) {
    platform::print_system_error(archive_name);
    return 1;
  }
  const char* first_line = read_line(archive);
  // The seven matched characters also guarantee that first_length - 1 below is a valid index.
  if (!first_line || std::strncmp(first_line, "tolvu -", 7) != 0) {
    std::fprintf(stderr, "%s: not a tolvu file\n", archive_name);
    return 1;
  }
  const size_t first_length = std::strlen(first_line);
  const int level_digit = first_line[first_length - 1] - '0';
  g_stream.level = (level_digit >= 0 && level_digit <= 9) ? level_digit : 4;
  // Level 4 gives 0x80000 << 4 = 8388608.
  g_coding.resize_history(0x80000 << g_stream.level);

  long header_position = std::ftell(archive);
  if (mode == CoderMode::decompress) {
    int c;
    while ((c = std::getc(archive)) != 0x1A) {
      if (c == EOF) {
        std::fprintf(stderr, "Archive %s is incomplete\n", archive_name);
        return 1;
      }
    }
  } else {
    std::fseek(archive, 0, SEEK_END);
  }

  // The archive stands at the first data byte here: just past 0x1A when reading, at the end of the
  // header when writing. data_position is taken after construction to include any bytes the coder
  // has used already.
  ArithmeticCoder coder(mode, archive, g_stream.level);
  long data_position = std::ftell(archive);
  int32_t running_total = 0;
  bool all_restored = true;

  for (;;) {
    std::fseek(archive, header_position, SEEK_SET);
    const char* line = read_line(archive);
    if (!line) break;
    const int32_t size = static_cast<int32_t>(std::strtol(line, nullptr, 10));
    // Added as unsigned so that overflow wraps: 2147483647 + 1 becomes negative, and the check
    // below ends the loop.
    running_total = static_cast<int32_t>(static_cast<uint32_t>(running_total) + static_cast<uint32_t>(size));
    const char* tab = std::strchr(line, '\t');
    const std::string name = tab ? tab + 1 : "";
    std::printf("%d\t%s", size, name.c_str());
    g_stream.current_file_size = size;
    std::printf(": ");
    if (size < 0 || running_total < 0) break;

    header_position = std::ftell(archive);
    std::fseek(archive, data_position, SEEK_SET);
    // When compressing this is the source; when decompressing, its presence selects comparison
    // instead of extraction.
    std::FILE* file = std::fopen(name.c_str(), "rb");

    if (mode == CoderMode::compress) {
      if (!file) {
        platform::print_system_error(name.c_str());
        return 1;
      }
      g_stream.current_filter_type = 0;
      auto filter = create_filter(name.c_str(), &coder);
      compress_file(*filter, file, size);
      std::printf(" -> %4ld   \n", std::ftell(archive) - data_position);
      errno = 0;
      if (std::ferror(archive)) fail_archive_write(archive_name);
    } else {
      g_stream.current_filter_type = 0;
      // This byte is decoded while the type is still 0; its value is in place before create_filter
      // runs, which gets no name to inspect.
      g_stream.current_filter_type = coder.decode_byte();
      auto filter = create_filter(nullptr, &coder);
      if (file) {
        // A difference in content still returns true; only stored data that ends early affects the
        // exit code.
        if (!compare_file(*filter, file, name.c_str(), size)) all_restored = false;
      } else {
        platform::CreateOutcome outcome;
        std::FILE* out = platform::create_output_file(name, outcome);
        if (out) {
          if (!extract_file(*filter, out, name.c_str(), size)) all_restored = false;
        } else {
          if (outcome == platform::CreateOutcome::unsafe) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: unsafe path, skipped\n", name.c_str());
          } else {
            platform::print_system_error(name.c_str());
          }
          // The bytes are still decoded, or the next file would start at the wrong place in the
          // coded stream.
          skip_file(*filter, size);
        }
      }
    }
    if (file) std::fclose(file);
    data_position = std::ftell(archive);
  }

  // The loop leaves off in the header, so return to the data before flush() finishes the coded
  // stream.
  std::fseek(archive, data_position, SEEK_SET);
  coder.flush();
  if (mode == CoderMode::decompress && argc > 2) std::printf("No more files to extract\n");
  errno = 0;
  if (mode == CoderMode::compress && (std::ferror(archive) || std::fflush(archive) != 0)) {
    fail_archive_write(archive_name);
  }
  std::fseek(archive, 0, SEEK_END);
  const long archive_size = std::ftell(archive);
  if (mode == CoderMode::compress) {
    std::printf("%d -> %ld", running_total, archive_size);
  } else {
    std::printf("%ld -> %d", archive_size, running_total);
  }
  const int64_t elapsed = platform::clock_ms() - start_time;
  // Guards the divisions. 1000 bytes stored in 250 give 2.0 bpc, and bytes per millisecond equal
  // KB per second.
  if (archive_size > 0 && running_total > 0 && elapsed > 0) {
    std::printf(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec)", archive_size * 8.0 / running_total, elapsed / 1000.0,
                running_total * 0.001 * 1000 / static_cast<double>(elapsed));
  }
  std::printf("\n");
  errno = 0;
  if (std::fclose(archive) != 0 && mode == CoderMode::compress) fail_archive_write(archive_name);
  return all_restored ? 0 : 1;
}

}  // namespace tolvu
