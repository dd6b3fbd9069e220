/*
 * Carries one archived file from its filter to disk, to a comparison or to nowhere. In each case
 * decode() is called exactly size times, even after an error, because the next file's data follows
 * in the same coded stream. A negative value from decode() means the stored data ended early, and
 * extraction and comparison then return false.
 */
#include "driver/file_output.h"

#include <cerrno>

#include "platform/file_io.h"
#include "platform/progress.h"
#include "platform/system_error.h"

namespace tolvu {

namespace {

// Decodes the rest of a file whose data cannot be used, keeping in step.
void drain(Filter& filter, int32_t from, int32_t size) {
  for (int32_t i = from; i < size; ++i) {
    filter.decode();
    show_progress(i);
  }
}

void report_short_data(const char* name, int32_t at, int32_t size) {
  std::printf("incomplete\n");
  std::fflush(stdout);
  std::fprintf(stderr, "%s: stored data ends after %d of %d bytes\n", name, at, size);
}

}  // namespace

// Takes over out and closes it on every path. After a failed write the loop goes on decoding but
// stops writing.
bool extract_file(Filter& filter, std::FILE* out, const char* name, int32_t size) {
  bool write_failed = false;
  for (int32_t i = 0; i < size; ++i) {
    const int c = filter.decode();
    if (c < 0) {
      drain(filter, i + 1, size);
      std::fclose(out);
      report_short_data(name, i, size);
      return false;
    }
    if (!write_failed && platform::write_byte(c, out) == EOF) write_failed = true;
    show_progress(i);
  }
  // Buffered bytes may fail only here or in fclose, so success is reported after both.
  if (std::fflush(out) != 0) write_failed = true;
  if (std::ferror(out)) write_failed = true;
  const int saved = errno;
  if (std::fclose(out) != 0) write_failed = true;
  if (write_failed) {
    if (!errno) errno = saved;
    std::printf("not written\n");
    platform::print_system_error(name);
    return false;
  }
  std::printf("extracted  \n");
  return true;
}

bool compare_file(Filter& filter, std::FILE* existing, const char* name, int32_t size) {
  bool differs = false;
  for (int32_t i = 0; i < size; ++i) {
    show_progress(i);
    // Past the first difference the file is no longer read. A file that is too short gives EOF
    // here and so counts as different.
    const int b = differs ? -1 : platform::read_byte(existing);
    const int a = filter.decode();
    if (a < 0) {
      if (!differs) std::printf("differ at %d: file=%d archive=%d\n", i, b, a);
      drain(filter, i + 1, size);
      std::fflush(stdout);
      std::fprintf(stderr, "%s: stored data ends after %d of %d bytes\n", name, i, size);
      return false;
    }
    if (b != a && !differs) {
      std::printf("differ at %d: file=%d archive=%d\n", i, b, a);
      differs = true;
    }
  }
  // All size bytes matched, so one more read tells an equal file from a longer one.
  if (!differs) std::printf(platform::read_byte(existing) == EOF ? "identical  \n" : "file is longer\n");
  return true;
}

void skip_file(Filter& filter, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    filter.decode();
    show_progress(i);
  }
  std::printf("skipped    \n");
}

}  // namespace tolvu
