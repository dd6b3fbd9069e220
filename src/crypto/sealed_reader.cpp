/*
 * Presents a sealed archive as one run of plaintext and reads ranges of it, decrypting 64 KiB
 * chunks on demand. open comes first: it walks the parts in file order, checks each header,
 * decrypts each part's last chunk and builds the list that reads search by plaintext offset. If it
 * stops at a bad part, the parts before it stay readable. Chunks pass through a ChunkCache held by
 * the caller, so small reads in sequence decrypt a chunk once. open_plain_range puts a stdio
 * stream over the same read path.
 */
#include "crypto/sealed_reader.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace tolvu::crypto {

// Wipes the plaintext before the vector frees it; the sealed buffer holds only ciphertext and
// needs no wiping.
ChunkCache::~ChunkCache() {
  if (!plain.empty()) sodium_memzero(plain.data(), plain.size());
}

// Reads exactly size bytes or fails. End of file counts as EIO, because callers ask only for bytes
// that the file's size said were there.
bool SealedReader::get(uint8_t* bytes, size_t size, uint64_t offset, int& error) const {
  while (size > 0) {
    const ssize_t done = ::pread(descriptor_, bytes, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error = done < 0 ? errno : EIO;
      return false;
    }
    bytes += done;
    size -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return true;
}

ReadStatus SealedReader::open_chunk(size_t part, uint64_t index, ChunkCache& cache) const {
  // The entry is known by part and index, not by reader, so a cache must stay with one reader and
  // one open of it.
  if (cache.part == part && cache.index == index) return ReadStatus::ok;
  // Marks the cache empty before its buffers change; otherwise a failed read or decryption would
  // leave the old part and index naming bytes that are gone, and the next call would take them for
  // a hit.
  cache.part = SIZE_MAX;
  const SealedPart& sealed_part = parts_[part];
  const PartHeader& header = sealed_part.header;
  const size_t plain_bytes = chunk_plain_bytes(header.plain_length, index);
  const size_t sealed_bytes = plain_bytes + kTagBytes;
  cache.sealed.resize(kSealedChunkBytes);
  cache.plain.resize(kChunkBytes);
  // Chunks before the last are full, so they lie 65552 bytes apart: chunk 2 of a part at offset 87
  // starts at 87 + 48 + 131104 = 131239.
  const uint64_t offset = sealed_part.file_offset + kPartHeaderBytes + index * kSealedChunkBytes;
  if (!get(cache.sealed.data(), sealed_bytes, offset, cache.error)) return ReadStatus::io_error;
  // The associated data is rebuilt from the header and the tag of the part before, so a changed
  // start, a part out of order or a wrong end makes decryption fail.
  PartPosition position;
  position.number = header.number;
  position.plain_start = header.plain_start;
  position.previous_tag = sealed_part.previous_tag;
  const bool last = index + 1 == chunk_count(header.plain_length);
  const auto associated = chunk_associated_data(keys_.identity, position, index, last);
  const auto nonce = chunk_nonce(header.nonce_prefix, index);
  unsigned long long opened = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(cache.plain.data(), &opened, nullptr, cache.sealed.data(),
                                                 sealed_bytes, associated.data(), associated.size(), nonce.data(),
                                                 keys_.data_key.data()) != 0 ||
      opened != plain_bytes) {
    sodium_memzero(cache.plain.data(), cache.plain.size());
    return ReadStatus::damaged;
  }
  cache.part = part;
  cache.index = index;
  return ReadStatus::ok;
}

ReadStatus SealedReader::open(int descriptor, const SealKeys& keys) {
  // The descriptor is kept, not duplicated, and must stay open while the reader is used. The keys
  // are cloned, so the caller's may go; a clone without its memory fails usable() and gives
  // wrong_keys.
  descriptor_ = descriptor;
  keys_ = keys.clone();
  parts_.clear();
  plain_size_ = 0;
  end_offset_ = kPreambleBytes;
  // The lambda brings each early return into status_, which read later gives as the reason when
  // asked for bytes past the last good part.
  status_ = [&] {
    if (!platform::sodium_ready() || !keys_.usable()) return ReadStatus::wrong_keys;
    struct stat file {};
    if (fstat(descriptor_, &file) != 0) {
      error_ = errno;
      return ReadStatus::io_error;
    }
    // The size is taken once, so parts appended afterwards are not seen until open runs again.
    const auto file_size = static_cast<uint64_t>(file.st_size);
    std::array<uint8_t, kPreambleBytes> preamble_bytes{};
    const size_t preamble_seen = static_cast<size_t>(std::min<uint64_t>(file_size, kPreambleBytes));
    if (!get(preamble_bytes.data(), preamble_seen, 0, error_)) return ReadStatus::io_error;
    Preamble preamble;
    switch (parse_preamble({preamble_bytes.data(), preamble_seen}, preamble)) {
      case PreambleStatus::ok: break;
      case PreambleStatus::not_sealed: return ReadStatus::not_sealed;
      case PreambleStatus::damaged: return ReadStatus::damaged;
      case PreambleStatus::unsupported: return ReadStatus::unsupported;
      case PreambleStatus::cut: return ReadStatus::cut;
      case PreambleStatus::io_error: return ReadStatus::io_error;
    }
    // Tells another archive's keys from damage: without this test the first part's chunk would
    // fail to decrypt and be reported as damaged.
    if (sodium_memcmp(preamble.identity.data(), keys_.identity.data(), kIdentityBytes) != 0) {
      return ReadStatus::wrong_keys;
    }
    ChunkCache cache;
    SealedPart next;
    next.file_offset = kPreambleBytes;
    while (next.file_offset < file_size) {
      if (file_size - next.file_offset < kPartHeaderBytes) return ReadStatus::cut;
      std::array<uint8_t, kPartHeaderBytes> header_bytes{};
      if (!get(header_bytes.data(), header_bytes.size(), next.file_offset, error_)) return ReadStatus::io_error;
      const PartHeaderStatus parsed = parse_part_header(header_bytes, next.header);
      if (parsed == PartHeaderStatus::damaged) return ReadStatus::damaged;
      if (parsed == PartHeaderStatus::unfinished) return ReadStatus::cut;
      // Parts follow each other without gaps: numbers 0, 1, 2..., each
      // starting where the one before ended.
      if (next.header.number != parts_.size() || next.header.plain_start != plain_size_) {
        return ReadStatus::damaged;
      }
      uint64_t bytes = 0;
      // Tested ahead of the additions below, so that neither the file offset nor plain_size_ can
      // wrap on a huge plain_length.
      if (!part_file_bytes(next.header.plain_length, bytes) || next.header.plain_length > UINT64_MAX - plain_size_) {
        return ReadStatus::damaged;
      }
      if (bytes > file_size - next.file_offset) return ReadStatus::cut;
      // Goes in before its chunk is opened, because open_chunk finds the part by its place in
      // parts_. Both failures that follow take it out again, so the list keeps only parts whose
      // last chunk opened.
      parts_.push_back(next);
      // Opening one chunk per part keeps the walk short, and its tag already binds the part to the
      // one before. Damage in the other chunks shows only when they are read.
      const uint64_t last = chunk_count(next.header.plain_length) - 1;
      const ReadStatus opened = open_chunk(parts_.size() - 1, last, cache);
      if (opened != ReadStatus::ok) {
        error_ = cache.error;
        parts_.pop_back();
        return opened;
      }
      // The tag follows the last chunk's data: for length 65537, last is 1 and the tag starts 48 +
      // 65552 + 1 = 65601 bytes into the part, 16 before its end at 65617.
      const uint64_t last_offset = next.file_offset + kPartHeaderBytes + last * kSealedChunkBytes +
                                   chunk_plain_bytes(next.header.plain_length, last);
      if (!get(parts_.back().last_tag.data(), kTagBytes, last_offset, error_)) {
        parts_.pop_back();
        return ReadStatus::io_error;
      }
      plain_size_ += next.header.plain_length;
      next.previous_tag = parts_.back().last_tag;
      next.file_offset += bytes;
      end_offset_ = next.file_offset;
      if (parts_.size() > UINT32_MAX) return ReadStatus::damaged;
    }
    return ReadStatus::ok;
  }();
  return status_;
}

// After an open that stopped early this is the place just past the last part that read. After an
// ok open the cast is exact, since open refuses more than UINT32_MAX parts.
PartPosition SealedReader::append_position() const {
  PartPosition position;
  position.number = static_cast<uint32_t>(parts_.size());
  position.plain_start = plain_size_;
  position.file_offset = end_offset_;
  if (!parts_.empty()) position.previous_tag = parts_.back().last_tag;
  return position;
}

// Gives the whole range or none of it: a failure midway clears all of out, including chunks
// already copied.
ReadStatus SealedReader::read(uint64_t plain_offset, std::span<uint8_t> out, ChunkCache& cache) const {
  const auto refuse = [&](ReadStatus status) {
    if (!out.empty()) std::memset(out.data(), 0, out.size());
    return status;
  };
  if (plain_offset > plain_size_ || out.size() > plain_size_ - plain_offset) {
    // Past the parts that read: a file that ends there cleanly has no more;
    // one that was cut or damaged there had more, now lost.
    return refuse(status_ == ReadStatus::ok ? ReadStatus::out_of_range : status_);
  }
  size_t done = 0;
  while (done < out.size()) {
    const uint64_t at = plain_offset + done;
    // The last part starting at or before at: it holds at, since an empty
    // part starts where the next one does.
    const auto after = std::upper_bound(parts_.begin(), parts_.end(), at, [](uint64_t offset, const SealedPart& p) {
      return offset < p.header.plain_start;
    });
    // The first part starts at 0, so after is never begin() and the subtraction cannot wrap.
    const size_t part = static_cast<size_t>(after - parts_.begin()) - 1;
    const uint64_t within = at - parts_[part].header.plain_start;
    const uint64_t index = within / kChunkBytes;
    const ReadStatus opened = open_chunk(part, index, cache);
    if (opened != ReadStatus::ok) return refuse(opened);
    // For a part that starts at 100000 and is 80000 long, offset 170000 is 70000 within: chunk 1,
    // from 4464, with 14464 - 4464 = 10000 bytes available. A longer request goes on in the next
    // part.
    const size_t from = static_cast<size_t>(within - index * kChunkBytes);
    const size_t available = chunk_plain_bytes(parts_[part].header.plain_length, index) - from;
    const size_t take = std::min(available, out.size() - done);
    std::memcpy(out.data() + done, cache.plain.data() + from, take);
    done += take;
  }
  return ReadStatus::ok;
}

// The cache lasts for this call only, so repeated small reads decrypt the same chunk again; the
// overload above avoids that.
ReadStatus SealedReader::read(uint64_t plain_offset, std::span<uint8_t> out) const {
  ChunkCache cache;
  return read(plain_offset, out, cache);
}

namespace {

// The state of one stream, which owns it. position never passes length, so the subtraction in
// range_read cannot wrap; reader is borrowed and must outlive the stream.
struct RangeCookie {
  const SealedReader* reader;
  uint64_t start;
  uint64_t length;
  uint64_t position = 0;
  ChunkCache cache;
};

ssize_t range_read(void* cookie, char* bytes, size_t size) {
  auto* range = static_cast<RangeCookie*>(cookie);
  const uint64_t left = range->length - range->position;
  const size_t take = static_cast<size_t>(std::min<uint64_t>(left, size));
  if (take == 0) return 0;
  const ReadStatus status = range->reader->read(range->start + range->position,
                                                {reinterpret_cast<uint8_t*>(bytes), take}, range->cache);
  if (status != ReadStatus::ok) {
    // stdio passes on only errno, so damage becomes EBADMSG and a failed read keeps its own error.
    // position has not moved, so a retry asks for the same bytes.
    errno = status == ReadStatus::damaged ? EBADMSG : status == ReadStatus::io_error ? range->cache.error : EIO;
    return -1;
  }
  range->position += take;
  return static_cast<ssize_t>(take);
}

int range_seek(void* cookie, off64_t* offset, int whence) {
  auto* range = static_cast<RangeCookie*>(cookie);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(range->position);
  if (whence == SEEK_END) base = static_cast<int64_t>(range->length);
  // SEEK_SET leaves base at 0. With length 100, SEEK_END and -10 give 90; a target equal to length
  // is allowed, and the next read returns 0.
  const int64_t target = base + *offset;
  if (target < 0 || static_cast<uint64_t>(target) > range->length) {
    errno = EINVAL;
    return -1;
  }
  // fopencookie expects the new position, counted from the start of the stream, back in offset.
  range->position = static_cast<uint64_t>(target);
  *offset = target;
  return 0;
}

int range_close(void* cookie) {
  delete static_cast<RangeCookie*>(cookie);
  return 0;
}

}  // namespace

std::FILE* open_plain_range(const SealedReader& reader, uint64_t start, uint64_t length) {
  // Subtracting instead of adding start and length keeps the test from wrapping. The INT64_MAX
  // limit is there for range_seek, which works in signed 64 bits.
  if (start > reader.plain_size() || length > reader.plain_size() - start ||
      length > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return nullptr;
  }
  auto* cookie = new (std::nothrow) RangeCookie{&reader, start, length, 0, {}};
  if (cookie == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  const cookie_io_functions_t functions = {range_read, nullptr, range_seek, range_close};
  std::FILE* stream = fopencookie(cookie, "r", functions);
  // Once a stream exists, fclose frees the cookie through range_close; without one it has to be
  // freed here.
  if (stream == nullptr) delete cookie;
  return stream;
}

}  // namespace tolvu::crypto
