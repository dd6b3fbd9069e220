#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "crypto/seal_format.h"
#include "crypto/seal_keys.h"

namespace tolvu::crypto {

enum class SealStatus {
  ok,
  io_error,  // a write failed (error() holds errno)
  finished,  // written to after finish()
  too_long,  // the part would pass 2^64 plaintext bytes
  no_keys    // the keys hold no usable key
};

// Appends one part to a sealed file: its header at position.file_offset,
// then its plaintext, sealed one 64 KiB chunk at a time as it comes (a part
// may be many GB: only one chunk is held). The header says how long the
// part is, which is known only at the end, so it is written first with the
// length kUnfinishedLength and written again by finish(): the file must be
// open for writing, seekable and not in O_APPEND mode (positioned writes,
// pwrite, so that the descriptor's own offset is left alone; O_APPEND is
// refused as io_error, EINVAL). A part not finished stays
// "unfinished" on disk, which readers take as cut, so the parts before it
// still read; finish() cuts the file where the part ends, so that such a
// leftover after it goes.
class SealedWriter {
 public:
  // keys is copied; descriptor stays the caller's.
  SealedWriter(int descriptor, const SealKeys& keys, const PartPosition& position);
  ~SealedWriter();
  SealedWriter(const SealedWriter&) = delete;
  SealedWriter& operator=(const SealedWriter&) = delete;

  SealStatus write(std::span<const uint8_t> bytes);
  // Seals the last chunk and writes the header with the part's length.
  SealStatus finish();

  // The plaintext position the next byte goes to (the part's start plus
  // what it has taken so far).
  uint64_t plain_position() const { return position_.plain_start + written_; }
  // After finish(): where the part after this one goes.
  PartPosition next_position() const;
  int error() const { return error_; }

 private:
  SealStatus seal_chunk(bool last);
  SealStatus write_header(uint64_t length);
  SealStatus fail(SealStatus status);
  SealStatus put(const uint8_t* bytes, size_t size, uint64_t offset);

  int descriptor_;
  SealKeys keys_;
  PartPosition position_;
  NoncePrefix nonce_prefix_{};
  std::vector<uint8_t> plain_;   // the chunk being filled
  std::vector<uint8_t> sealed_;  // its sealed form
  uint64_t written_ = 0;
  uint64_t chunk_index_ = 0;
  Tag last_tag_{};
  bool header_written_ = false;
  bool finished_ = false;
  SealStatus failed_ = SealStatus::ok;
  int error_ = 0;
};

// What a sealing stream said when it was closed.
struct SealOutcome {
  SealStatus status = SealStatus::ok;
  int error = 0;
  PartPosition next_position;  // when ok: where the next part goes
};

// A FILE* open for writing whose bytes become one sealed part (see
// SealedWriter): for code that writes with fwrite and fputs. fclose
// finishes the part (EOF when anything failed; outcome, when given, says
// what). ftello reports plaintext positions (the part's start plus what
// was written); it cannot seek. Null, errno set, when no stream could be
// made. keys is copied; descriptor must stay open until fclose.
std::FILE* open_sealing_stream(int descriptor, const SealKeys& keys, const PartPosition& position,
                               SealOutcome* outcome = nullptr);

}  // namespace tolvu::crypto
