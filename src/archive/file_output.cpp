/*
 * Decodes one stored file byte by byte through a filter, hashing as it goes, and writes, compares
 * or discards the bytes. A negative value from the filter hands the rest of the file to drain,
 * which goes on decoding so that the next file starts at the right place in the stream. LazyOutput
 * holds back creation until the first put or finish, and remembers failures instead of stopping
 * the decoding.
 */
#include "archive/file_output.h"

#include <cerrno>
#include <cstdio>

#include "platform/file_io.h"
#include "platform/output_file.h"

namespace tolvu {

namespace {

// Reports at 16384, 32768 and so on, so a file of up to 16384 bytes reports nothing.
void progress(ArchiveEvents& events, int32_t i) {
  if (i > 0 && (i & 0x3FFF) == 0) events.progress(i);
}

// Decodes the rest of a file whose data cannot be used, keeping in step,
// unless the stream has nothing more to give.
// The data ended at byte at.
Decoded drain(Filter& filter, int32_t at, int32_t size, ContentHash& hash, ArchiveEvents& events) {
  // The call that failed stands for byte at, so decoding resumes one further: with size 10 and at
  // 4, five more calls follow. The position returned stays at the first failure even if the stream
  // overruns later.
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

LazyOutput::~LazyOutput() {
  if (file_) std::fclose(file_);
}

bool LazyOutput::open() {
  // Creation is tried once: a refusal is remembered, and later bytes are dropped without another
  // attempt.
  if (created_ || create_failed_) return created_;
  platform::CreateOutcome outcome;
  file_ = platform::create_output_file(root_, name_, outcome);
  if (!file_) {
    create_failed_ = true;
    unsafe_ = outcome == platform::CreateOutcome::unsafe;
    error_ = errno;
    return false;
  }
  created_ = true;
  path_ = platform::path_in(root_, name_);
  return true;
}

void LazyOutput::put(int c) {
  if (write_failed_ || !open()) return;
  if (platform::write_byte(c, file_) == EOF) {
    write_failed_ = true;
    error_ = errno;
  }
}

void LazyOutput::finish() {
  if (!open() || !file_) return;
  const bool failed = std::fflush(file_) != 0 || std::ferror(file_);
  // Saved before fclose, which may overwrite errno.
  const int saved = errno;
  const bool close_failed = std::fclose(file_) != 0;
  file_ = nullptr;
  // An earlier write failure keeps its own error number.
  if ((failed || close_failed) && !write_failed_) {
    write_failed_ = true;
    error_ = failed ? saved : errno;
  }
}

void LazyOutput::remove() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  // Only a file created here is deleted; one that was there when creation failed stays.
  if (created_) std::remove(path_.c_str());
  created_ = false;
}

Decoded extract_file(Filter& filter, LazyOutput& out, int32_t size, ContentHash& hash, ArchiveEvents& events) {
  for (int32_t i = 0; i < size; ++i) {
    const int c = filter.decode();
    if (c < 0) return drain(filter, i, size, hash, events);
    hash.update_byte(static_cast<uint8_t>(c));
    out.put(c);
    progress(events, i);
  }
  // Reached only when every byte decoded; after a drain the file is still open, for remove or the
  // destructor to close.
  out.finish();
  return {};
}

Decoded write_file(Filter& filter, std::FILE* out, int32_t size, ContentHash& hash, bool& write_failed,
                   ArchiveEvents& events) {
  write_failed = false;
  for (int32_t i = 0; i < size; ++i) {
    const int c = filter.decode();
    if (c < 0) return drain(filter, i, size, hash, events);
    hash.update_byte(static_cast<uint8_t>(c));
    if (!write_failed && platform::write_byte(c, out) == EOF) write_failed = true;
    progress(events, i);
  }
  if (std::fflush(out) != 0) write_failed = true;
  if (std::ferror(out)) write_failed = true;
  return {};
}

Decoded compare_file(Filter& filter, std::FILE* existing, int32_t size, ContentHash& hash, FileResult& result,
                       ArchiveEvents& events) {
  bool differs = false;
  for (int32_t i = 0; i < size; ++i) {
    progress(events, i);
    const int b = differs ? -1 : platform::read_byte(existing);
    const int a = filter.decode();
    if (a < 0) {
      // Tested before the bytes are compared, since a negative value could equal the EOF of an
      // existing file that ends here too.
      if (!differs) {
        result.outcome = FileOutcome::differs;
        result.first_difference = i;
        result.existing_byte = b;
        result.stored_byte = a;
      }
      return drain(filter, i, size, hash, events);
    }
    hash.update_byte(static_cast<uint8_t>(a));
    // An existing file that is too short gives EOF, which no decoded byte equals: 3 bytes against
    // 5 stored differ at 3.
    if (b != a && !differs) {
      result.outcome = FileOutcome::differs;
      result.first_difference = i;
      result.existing_byte = b;
      result.stored_byte = a;
      differs = true;
    }
  }
  // All size bytes matched, so one more read tells an equal file from one that goes on.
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
