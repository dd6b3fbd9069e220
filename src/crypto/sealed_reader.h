#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "crypto/seal_format.h"
#include "crypto/seal_keys.h"

namespace tolvu::crypto {

enum class ReadStatus {
  ok,
  damaged,       // a chunk or header fails its check: nothing of it is given
  cut,           // the file ends inside a part (or the last part was never finished)
  out_of_range,  // past the plaintext of a file that ends cleanly
  io_error,      // a read failed (errno in the reader's error())
  not_sealed,    // no sealed preamble
  unsupported,   // a later format version
  wrong_keys     // the keys are another archive's
};

// One part as the walk found it. Its length is proven, not only stated: the
// walk opens every part's last chunk, whose place and last-chunk flag the
// length decides.
struct SealedPart {
  PartHeader header;
  uint64_t file_offset = 0;
  Tag previous_tag{};  // the last tag of the part before (zeros for the first)
  Tag last_tag{};
};

// One decrypted chunk, kept for the next read that falls in it: a reader's
// cache, one per thread or stream.
struct ChunkCache {
  size_t part = SIZE_MAX;
  uint64_t index = 0;
  std::vector<uint8_t> plain;
  std::vector<uint8_t> sealed;
  int error = 0;  // errno of the last read that failed with io_error
  ~ChunkCache();
};

// Reads a sealed file: walks its part headers from the preamble (one chunk
// opened per part), then gives any plaintext range, decrypting only the
// chunks it covers. After open() it does not change: several threads may
// read at once, each with a ChunkCache of its own (positioned reads, pread,
// leave the descriptor's offset alone).
class SealedReader {
 public:
  SealedReader() = default;
  // descriptor must stay open while the reader (or a stream of it) is used;
  // keys is copied. ok, or why not: the parts before a cut or a damaged
  // header are still listed and read (the integrity of what follows is the
  // caller's to judge).
  ReadStatus open(int descriptor, const SealKeys& keys);

  uint64_t plain_size() const { return plain_size_; }
  const std::vector<SealedPart>& parts() const { return parts_; }
  // What open() said.
  ReadStatus status() const { return status_; }
  // Where the next part goes: after the last complete part (a cut or
  // unfinished tail is written over).
  PartPosition append_position() const;
  // errno, when open() said io_error.
  int error() const { return error_; }

  // out.size() bytes from plain_offset. On any failure out is zeroed: no
  // byte that failed its check is ever handed out (and cache.error holds
  // errno after io_error).
  ReadStatus read(uint64_t plain_offset, std::span<uint8_t> out, ChunkCache& cache) const;
  ReadStatus read(uint64_t plain_offset, std::span<uint8_t> out) const;

 private:
  ReadStatus open_chunk(size_t part, uint64_t index, ChunkCache& cache) const;
  bool get(uint8_t* bytes, size_t size, uint64_t offset, int& error) const;

  int descriptor_ = -1;
  SealKeys keys_;
  std::vector<SealedPart> parts_;
  uint64_t plain_size_ = 0;
  uint64_t end_offset_ = kPreambleBytes;
  ReadStatus status_ = ReadStatus::io_error;
  int error_ = 0;
};

// A FILE* open for reading over the plaintext range [start, start + length)
// of reader, read in order with a chunk cache of its own; its positions run
// from 0 at start, and fseek moves within the range. A chunk that fails its
// check sets the stream's error (errno EBADMSG, EIO for a cut). Null, errno
// set, when the range passes the plaintext's end. reader must outlive it.
std::FILE* open_plain_range(const SealedReader& reader, uint64_t start, uint64_t length);

}  // namespace tolvu::crypto
