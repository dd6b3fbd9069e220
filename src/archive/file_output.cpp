#include "archive/file_output.h"

#include <cerrno>

#include "platform/file_io.h"

namespace tolvu {

namespace {

void progress(ArchiveEvents& events, int32_t i) {
  if (i > 0 && (i & 0x3FFF) == 0) events.progress(i);
}

// Decodes the rest of a file whose data cannot be used, keeping in step,
// unless the stream has nothing more to give.
// The data ended at byte at.
Decoded drain(Filter& filter, int32_t at, int32_t size, ContentHash& hash, ArchiveEvents& events) {
  if (filter.stream_overrun()) return {DecodeEnd::overrun, at};
  for (int32_t i = at + 1; i < size; ++i) {
    const int c = filter.decode();
    if (filter.stream_overrun()) return {DecodeEnd::overrun, at};
    hash.update_byte(static_cast<uint8_t>(c));
    progress(events, i);
  }
  return {DecodeEnd::short_data, at};
}

}  // namespace

Decoded write_file(Filter& filter, std::FILE* out, int32_t size, ContentHash& hash, bool& write_failed,
                   ArchiveEvents& events) {
  write_failed = false;
  Decoded end;
  for (int32_t i = 0; i < size; ++i) {
    const int c = filter.decode();
    if (c < 0) {
      end = drain(filter, i, size, hash, events);
      break;
    }
    hash.update_byte(static_cast<uint8_t>(c));
    if (!write_failed && platform::write_byte(c, out) == EOF) write_failed = true;
    progress(events, i);
  }
  if (std::fflush(out) != 0) write_failed = true;
  if (std::ferror(out)) write_failed = true;
  return end;
}

Decoded extract_file(Filter& filter, std::FILE* out, int32_t size, ContentHash& hash, bool& write_failed,
                       ArchiveEvents& events) {
  const Decoded end = write_file(filter, out, size, hash, write_failed, events);
  const int saved = errno;
  if (std::fclose(out) != 0) write_failed = true;
  if (!errno) errno = saved;
  return end;
}

Decoded compare_file(Filter& filter, std::FILE* existing, int32_t size, ContentHash& hash, FileResult& result,
                       ArchiveEvents& events) {
  bool differs = false;
  for (int32_t i = 0; i < size; ++i) {
    progress(events, i);
    const int b = differs ? -1 : platform::read_byte(existing);
    const int a = filter.decode();
    if (a < 0) {
      if (!differs) {
        result.outcome = FileOutcome::differs;
        result.first_difference = i;
        result.existing_byte = b;
        result.stored_byte = a;
      }
      return drain(filter, i, size, hash, events);
    }
    hash.update_byte(static_cast<uint8_t>(a));
    if (b != a && !differs) {
      result.outcome = FileOutcome::differs;
      result.first_difference = i;
      result.existing_byte = b;
      result.stored_byte = a;
      differs = true;
    }
  }
  if (!differs) result.outcome = platform::read_byte(existing) == EOF ? FileOutcome::identical : FileOutcome::longer;
  return {};
}

Decoded decode_file(Filter& filter, int32_t size, ContentHash& hash, ArchiveEvents& events) {
  for (int32_t i = 0; i < size; ++i) {
    const int c = filter.decode();
    if (c < 0) return drain(filter, i, size, hash, events);
    hash.update_byte(static_cast<uint8_t>(c));
    progress(events, i);
  }
  return {};
}

}  // namespace tolvu
