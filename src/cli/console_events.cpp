#include "cli/console_events.h"

#include <cstdio>

namespace tolvu {

void ConsoleEvents::file_started(int64_t size, std::string_view name) {
  std::printf("%d\t%.*s: ", static_cast<int>(size), static_cast<int>(name.size()), name.data());
}

void ConsoleEvents::note(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void ConsoleEvents::file_finished(std::string_view, const FileResult& result) {
  switch (result.outcome) {
    case FileOutcome::compressed: std::printf(" -> %4ld   \n", static_cast<long>(result.packed_bytes)); break;
    case FileOutcome::extracted: std::printf("extracted  \n"); break;
    case FileOutcome::identical: std::printf("identical  \n"); break;
    case FileOutcome::longer: std::printf("file is longer\n"); break;
    case FileOutcome::differs:
      std::printf("differ at %d: file=%d archive=%d\n", static_cast<int>(result.first_difference),
                  result.existing_byte, result.stored_byte);
      break;
    case FileOutcome::incomplete: std::printf("incomplete\n"); break;
    case FileOutcome::not_written: std::printf("not written\n"); break;
    case FileOutcome::skipped: std::printf("skipped    \n"); break;
    case FileOutcome::tested: std::printf("ok\n"); break;
    case FileOutcome::damaged: std::printf("damaged\n"); break;
  }
}

void ConsoleEvents::problem(std::string_view text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void ConsoleEvents::progress(int64_t bytes) {
  std::printf("%10d \b\b\b\b\b\b\b\b\b\b\b", static_cast<int>(bytes));
  std::fflush(stdout);
}

void ConsoleEvents::finished(const RunSummary& summary) {
  if (!summary.compressing && extra_names_given) std::printf("No more files to extract\n");
  const int total = static_cast<int>(summary.file_bytes);
  const long archive_size = static_cast<long>(summary.archive_bytes);
  if (summary.compressing) {
    std::printf("%d -> %ld", total, archive_size);
  } else {
    std::printf("%ld -> %d", archive_size, total);
  }
  const int64_t elapsed = summary.elapsed_ms;
  if (archive_size > 0 && total > 0 && elapsed > 0) {
    std::printf(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec)", archive_size * 8.0 / total, elapsed / 1000.0,
                total * 0.001 * 1000 / static_cast<double>(elapsed));
  }
  std::printf("\n");
}

}  // namespace tolvu
