/*
 * Recognises a sealed archive, unpacks its whole plaintext into a memory file, and seals further
 * plaintext onto its end. Opening is a chain in which each step feeds the next: preamble, keys,
 * reader, then a block by block copy into the stream that the view owns. Appending runs the other
 * way, from a range of a plaintext stream through a writer, and cuts the archive back to its old
 * size on failure.
 */
#include "archive/read/sealed_view.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/seal_format.h"
#include "crypto/sealed_file.h"
#include "crypto/sealed_writer.h"
#include "platform/report.h"

namespace tolvu {

bool is_sealed(int descriptor) {
  uint8_t first[16];
  // pread leaves the descriptor's offset alone. A file shorter than 16 bytes gives a short count,
  // and only those bytes are examined; testing got > 0 first keeps -1 from becoming a huge length
  // in the cast.
  const ssize_t got = pread(descriptor, first, sizeof first, 0);
  return got > 0 && crypto::looks_sealed(std::span<const uint8_t>(first, static_cast<size_t>(got)));
}

namespace {

Problem sealed_problem(const std::string& archive_name, const char* why) {
  return make_problem(ErrorCode::archive_sealed_unreadable, archive_name, 0, 0, 0, why);
}

}  // namespace

// Each failed return has reported exactly one problem, so the caller need not add its own; plain
// reports nothing.
SealedOpen open_sealed(int descriptor, const std::string& archive_name, std::span<const uint8_t> passphrase,
                       SealedView& view, ArchiveEvents& events) {
  // Tested before the passphrase, so that an ordinary archive opens without one.
  if (descriptor < 0 || !is_sealed(descriptor)) return SealedOpen::plain;
  if (passphrase.empty()) {
    events.problem(make_problem(ErrorCode::passphrase_needed, archive_name));
    return SealedOpen::failed;
  }
  crypto::Preamble preamble;
  int error = 0;
  switch (crypto::read_preamble(descriptor, preamble, error)) {
    case crypto::PreambleStatus::ok: break;
    case crypto::PreambleStatus::io_error:
      events.problem(system_problem(ErrorCode::archive_unreadable, archive_name, error));
      return SealedOpen::failed;
    case crypto::PreambleStatus::unsupported:
      events.problem(sealed_problem(archive_name, "its encryption is of a later version of tolvu"));
      return SealedOpen::failed;
    default: events.problem(sealed_problem(archive_name, "its clear preamble is damaged")); return SealedOpen::failed;
  }
  switch (crypto::derive_keys(passphrase, preamble, view.keys)) {
    case crypto::KeyStatus::ok: break;
    case crypto::KeyStatus::wrong_passphrase:
      events.problem(make_problem(ErrorCode::wrong_passphrase, archive_name));
      return SealedOpen::failed;
    case crypto::KeyStatus::out_of_memory:
      events.problem(sealed_problem(archive_name, "no memory to derive its key"));
      return SealedOpen::failed;
    default: events.problem(sealed_problem(archive_name, "its clear preamble is damaged")); return SealedOpen::failed;
  }
  switch (view.reader.open(descriptor, view.keys)) {
    case crypto::ReadStatus::ok: break;
    case crypto::ReadStatus::cut:
      events.problem(sealed_problem(archive_name, "it is cut short"));
      return SealedOpen::failed;
    case crypto::ReadStatus::io_error:
      events.problem(system_problem(ErrorCode::archive_unreadable, archive_name, view.reader.error()));
      return SealedOpen::failed;
    default:
      events.problem(sealed_problem(archive_name, "its encrypted parts are damaged, moved or of another archive"));
      return SealedOpen::failed;
  }
  // Decrypted whole before anything reads it: what fails its check is never
  // decoded, and the readers keep their random access.
  std::FILE* plain = plain_memory_file();
  if (!plain) {
    events.problem(system_problem(ErrorCode::temp_file, "memory"));
    return SealedOpen::failed;
  }
  // From here the view closes the stream, also on the failures below; plain is only borrowed.
  view.plain.reset(plain);
  crypto::ChunkCache cache;
  std::vector<uint8_t> block(size_t{1} << 20);
  for (uint64_t at = 0; at < view.reader.plain_size();) {
    // The last block is cut to what remains: 2,500,000 bytes go as 1,048,576 twice, then 402,848.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), view.reader.plain_size() - at));
    if (view.reader.read(at, std::span<uint8_t>(block.data(), n), cache) != crypto::ReadStatus::ok) {
      events.problem(sealed_problem(archive_name, "its encrypted parts are damaged, moved or of another archive"));
      return SealedOpen::failed;
    }
    if (std::fwrite(block.data(), 1, n, plain) != n) {
      events.problem(system_problem(ErrorCode::temp_file, "memory"));
      return SealedOpen::failed;
    }
    at += n;
  }
  std::fill(block.begin(), block.end(), uint8_t{0});
  // fwrite may only have buffered the last bytes, so a write can still fail here, and rewind would
  // not report it.
  if (std::fflush(plain) != 0) {
    events.problem(system_problem(ErrorCode::temp_file, "memory"));
    return SealedOpen::failed;
  }
  std::rewind(plain);
  return SealedOpen::opened;
}

std::FILE* plain_memory_file() {
  const int memory = memfd_create("tolvu-plain", MFD_CLOEXEC);
  std::FILE* plain = memory >= 0 ? fdopen(memory, "w+b") : nullptr;
  // A failed fdopen does not take over the descriptor, so it is closed here; after success, fclose
  // closes it.
  if (!plain && memory >= 0) close(memory);
  return plain;
}

bool seal_appended(int descriptor, const crypto::SealKeys& keys, const crypto::PartPosition& position,
                   std::FILE* plain_file, uint64_t from, uint64_t to) {
  struct stat info;
  // The loop reads through the descriptor, beneath stdio, so bytes still in the stream's buffer
  // must be pushed out first.
  if (std::fflush(plain_file) != 0 || fstat(descriptor, &info) != 0) return false;
  // Taken before the writer exists, since this is the length a failed append returns to.
  const off_t old_size = info.st_size;
  crypto::SealedWriter writer(descriptor, keys, position);
  std::vector<uint8_t> block(size_t{1} << 20);
  const int plain = fileno(plain_file);
  bool ok = true;
  for (uint64_t at = from; ok && at < to;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), to - at));
    // A short read counts as failure, so a range reaching past the end of the plaintext is refused
    // and no partial block reaches the writer.
    ok = pread(plain, block.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n) &&
         writer.write(std::span<const uint8_t>(block.data(), n)) == crypto::SealStatus::ok;
    at += n;
  }
  std::fill(block.begin(), block.end(), uint8_t{0});
  // fsync comes after finish so that it covers whatever finish writes.
  ok = ok && writer.finish() == crypto::SealStatus::ok && fsync(descriptor) == 0;
  if (!ok) {
    // Saved first because ftruncate may change errno. A short read sets none, hence EIO in place
    // of zero.
    const int error = errno ? errno : EIO;
    if (ftruncate(descriptor, old_size) != 0) {
    }
    errno = error;
  }
  return ok;
}

}  // namespace tolvu
