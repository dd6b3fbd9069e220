/*
 * Reads and writes the text lines of an archive header, one size and name per file. The writer
 * leaves out a name whose line the reader could not store whole, so both depend on the same buffer
 * limit. The running total is owned by the caller and passed from call to call.
 */
#include "driver/header.h"

#include <cstdlib>
#include <cstring>

#include "platform/system_error.h"

namespace tolvu {

namespace {
char line_buffer[512];
// A header line longer than this (size, TAB and name) cannot be read back.
constexpr size_t kLongestReadableLine = 510;
}  // namespace

const char* read_line(std::FILE* file) {
  int stored = 0;
  for (;;) {
    const int c = std::getc(file);
    if (c == EOF || c == 0x1A) {
      line_buffer[stored] = 0;
      return nullptr;
    }
    if (c == '\n') break;
    // With 511 bytes stored, the CR of a CR LF pair is consumed here and its LF then reads as an
    // empty line. With 510 the CR is dropped below and the LF ends the line, hence the writer's
    // limit.
    if (stored >= 511) break;  // this byte is lost, even a CR
    if (c == '\r') continue;
    line_buffer[stored++] = static_cast<char>(c);
  }
  line_buffer[stored] = 0;
  return line_buffer;
}

bool write_header_line(std::FILE* archive, const char* name, int32_t& running_total) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) {
    platform::print_system_error(name);
    return false;
  }
  std::fseek(file, 0, SEEK_END);
  const long position = std::ftell(file);
  std::fclose(file);
  const int32_t size = position > INT32_MAX ? -1 : static_cast<int32_t>(position);
  // The sum wraps in unsigned arithmetic, so a total past INT32_MAX turns negative and is caught
  // below.
  const int32_t total = static_cast<int32_t>(static_cast<uint32_t>(running_total) + static_cast<uint32_t>(size));
  if (size < 0 || total < 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "File sizes must total less than 2 gigabytes\n");
    std::fprintf(archive, "-1\tError: over 2 GB\r\n");
    std::fclose(archive);
    std::exit(1);
  }
  char digits[16];
  const int digit_count = std::snprintf(digits, sizeof digits, "%d", size);
  if (static_cast<size_t>(digit_count) + 1 + std::strlen(name) > kLongestReadableLine) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: name too long for the archive header, left out\n", name);
    return false;
  }
  // Updated only here, so a file that is left out adds nothing to the total.
  running_total = total;
  std::fprintf(archive, "%d\t%s\r\n", size, name);
  return true;
}

}  // namespace tolvu
