#include "archive/file_output.h"

#include <cerrno>

#include "platform/file_io.h"
#include "platform/report.h"
#include "platform/system_error.h"

namespace tolvu {

namespace {

void progress(ArchiveEvents& events, int32_t i) {
  if (i > 0 && (i & 0x3FFF) == 0) events.progress(i);
}

// Decodes the rest of a file whose data cannot be used, keeping in step.
void drain(Filter& filter, int32_t from, int32_t size, ArchiveEvents& events) {
  for (int32_t i = from; i < size; ++i) {
    filter.decode();
    progress(events, i);
  }
}

void report_short_data(const char* name, int32_t at, int32_t size, ArchiveEvents& events) {
  events.problem(format_message("%s: stored data ends after %d of %d bytes", name, at, size));
}

void finish(ArchiveEvents& events, const char* name, FileOutcome outcome) {
  FileResult result;
  result.outcome = outcome;
  events.file_finished(name, result);
}

}  // namespace

bool extract_file(Filter& filter, std::FILE* out, const char* name, int32_t size, ArchiveEvents& events) {
  bool write_failed = false;
  for (int32_t i = 0; i < size; ++i) {
    const int c = filter.decode();
    if (c < 0) {
      drain(filter, i + 1, size, events);
      std::fclose(out);
      finish(events, name, FileOutcome::incomplete);
      report_short_data(name, i, size, events);
      return false;
    }
    if (!write_failed && platform::write_byte(c, out) == EOF) write_failed = true;
    progress(events, i);
  }
  if (std::fflush(out) != 0) write_failed = true;
  if (std::ferror(out)) write_failed = true;
  const int saved = errno;
  if (std::fclose(out) != 0) write_failed = true;
  if (write_failed) {
    if (!errno) errno = saved;
    const std::string why = platform::system_error_text(name);
    finish(events, name, FileOutcome::not_written);
    events.problem(why);
    return false;
  }
  finish(events, name, FileOutcome::extracted);
  return true;
}

bool compare_file(Filter& filter, std::FILE* existing, const char* name, int32_t size, ArchiveEvents& events) {
  bool differs = false;
  for (int32_t i = 0; i < size; ++i) {
    progress(events, i);
    const int b = differs ? -1 : platform::read_byte(existing);
    const int a = filter.decode();
    if (a < 0) {
      if (!differs) {
        FileResult result;
        result.outcome = FileOutcome::differs;
        result.first_difference = i;
        result.existing_byte = b;
        result.stored_byte = a;
        events.file_finished(name, result);
      }
      drain(filter, i + 1, size, events);
      report_short_data(name, i, size, events);
      return false;
    }
    if (b != a && !differs) {
      FileResult result;
      result.outcome = FileOutcome::differs;
      result.first_difference = i;
      result.existing_byte = b;
      result.stored_byte = a;
      events.file_finished(name, result);
      differs = true;
    }
  }
  if (!differs) finish(events, name, platform::read_byte(existing) == EOF ? FileOutcome::identical : FileOutcome::longer);
  return true;
}

void skip_file(Filter& filter, int32_t size, const char* name, ArchiveEvents& events) {
  for (int32_t i = 0; i < size; ++i) {
    filter.decode();
    progress(events, i);
  }
  finish(events, name, FileOutcome::skipped);
}

}  // namespace tolvu
