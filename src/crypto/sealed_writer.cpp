/*
 * Encrypts a run of plaintext with XChaCha20-Poly1305 and lays it out as one part of a file
 * through positioned writes. Bytes gather in plain_ until a chunk is full and more follow;
 * seal_chunk() then encrypts it and put() writes it at the place its index decides. The header
 * goes out first with a length that marks the part unfinished, and finish() overwrites it after
 * the last chunk and the truncation. The first failure sticks in failed_ and is what later calls
 * return. The stdio functions at the end wrap a writer in a FILE* whose fclose runs finish().
 */
#include "crypto/sealed_writer.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace tolvu::crypto {

SealedWriter::SealedWriter(int descriptor, const SealKeys& keys, const PartPosition& position)
    : descriptor_(descriptor), keys_(keys.clone()), position_(position), sealed_(kSealedChunkBytes) {
  // With room for a full chunk from the start, the inserts in write() never reallocate, which
  // would leave plaintext in freed memory out of the destructor's reach.
  plain_.reserve(kChunkBytes);
  if (!platform::sodium_ready() || !keys_.usable()) failed_ = SealStatus::no_keys;
  // A fresh random prefix keeps this part's nonces apart from those of other parts under the same
  // key; the chunk index separates them within the part.
  randombytes_buf(nonce_prefix_.data(), nonce_prefix_.size());
}

SealedWriter::~SealedWriter() {
  // Plaintext is the archive's content: none of it is left in freed memory.
  if (!plain_.empty()) sodium_memzero(plain_.data(), plain_.size());
}

SealStatus SealedWriter::fail(SealStatus status) {
  if (failed_ == SealStatus::ok) failed_ = status;
  return failed_;
}

SealStatus SealedWriter::put(const uint8_t* bytes, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t done = ::pwrite(descriptor_, bytes, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno and makes no progress, so it ends as EIO instead of looping for
    // ever.
    if (done <= 0) {
      error_ = done < 0 ? errno : EIO;
      return fail(SealStatus::io_error);
    }
    bytes += done;
    size -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return SealStatus::ok;
}

SealStatus SealedWriter::write_header(uint64_t length) {
  if (!header_written_) {
    // Under O_APPEND, Linux puts every pwrite at the end whatever its
    // offset: the header could never be written again in place.
    const int flags = ::fcntl(descriptor_, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0) {
      error_ = flags < 0 ? errno : EINVAL;
      return fail(SealStatus::io_error);
    }
  }
  PartHeader header;
  header.number = position_.number;
  header.plain_start = position_.plain_start;
  header.plain_length = length;
  header.nonce_prefix = nonce_prefix_;
  const auto bytes = encode_part_header(header);
  return put(bytes.data(), bytes.size(), position_.file_offset);
}

SealStatus SealedWriter::seal_chunk(bool last) {
  // Associated data is authenticated but not part of the output: a reader must supply the same
  // identity, position, index and last flag, or the chunk does not open.
  const auto associated = chunk_associated_data(keys_.identity, position_, chunk_index_, last);
  const auto nonce = chunk_nonce(nonce_prefix_, chunk_index_);
  static const uint8_t kEmpty = 0;
  unsigned long long sealed_length = 0;
  // An empty part still seals one chunk, which is then just a tag; kEmpty gives it a valid
  // pointer, since data() of an empty vector may be null.
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed_.data(), &sealed_length, plain_.empty() ? &kEmpty : plain_.data(),
                                             plain_.size(), associated.data(), associated.size(), nullptr, nonce.data(),
                                             keys_.data_key.data());
  // Chunks before the last are all full, so a fixed stride finds each one: chunk 2 starts two
  // sealed chunks after the header.
  const uint64_t offset = position_.file_offset + kPartHeaderBytes + chunk_index_ * kSealedChunkBytes;
  const SealStatus status = put(sealed_.data(), static_cast<size_t>(sealed_length), offset);
  if (status != SealStatus::ok) return status;
  std::memcpy(last_tag_.data(), sealed_.data() + sealed_length - kTagBytes, kTagBytes);
  sodium_memzero(plain_.data(), plain_.size());
  plain_.clear();
  chunk_index_ += 1;
  return SealStatus::ok;
}

SealStatus SealedWriter::write(std::span<const uint8_t> bytes) {
  if (failed_ != SealStatus::ok) return failed_;
  if (finished_) return SealStatus::finished;
  // The part's end must fit in 64 bits, its length must not read as
  // unfinished.
  const uint64_t end = position_.plain_start + written_;
  // The first test catches a sum that wrapped round. The second subtracts instead of adding, so a
  // huge size cannot wrap too.
  if (end < position_.plain_start || bytes.size() >= kUnfinishedLength - end) return fail(SealStatus::too_long);
  if (!header_written_) {
    if (write_header(kUnfinishedLength) != SealStatus::ok) return failed_;
    header_written_ = true;
  }
  while (!bytes.empty()) {
    // A full chunk waits for the next byte: only then is it known not to be
    // the last.
    if (plain_.size() == kChunkBytes && seal_chunk(false) != SealStatus::ok) return failed_;
    // With 65,000 bytes held and 1,000 coming in, this takes 536; the next pass seals the full
    // chunk and takes the other 464.
    const size_t take = std::min(bytes.size(), kChunkBytes - plain_.size());
    plain_.insert(plain_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    written_ += take;
  }
  return SealStatus::ok;
}

SealStatus SealedWriter::finish() {
  if (failed_ != SealStatus::ok) return failed_;
  if (finished_) return SealStatus::finished;
  if (!header_written_) {
    if (write_header(kUnfinishedLength) != SealStatus::ok) return failed_;
    header_written_ = true;
  }
  // plain_ is empty here only if the part is: 65,536 bytes give one full last chunk, 65,537 give a
  // full chunk sealed by write() and a last one of a single byte.
  if (seal_chunk(true) != SealStatus::ok) return failed_;
  // A part ends the file: whatever lay beyond (an earlier append that was
  // never finished) would otherwise read as a damaged part after it.
  uint64_t bytes = 0;
  part_file_bytes(written_, bytes);
  if (::ftruncate(descriptor_, static_cast<off_t>(position_.file_offset + bytes)) != 0) {
    error_ = errno;
    return fail(SealStatus::io_error);
  }
  // The length last: until it is there the part reads as unfinished.
  if (write_header(written_) != SealStatus::ok) return failed_;
  finished_ = true;
  return SealStatus::ok;
}

// Needs a successful finish(): before that, last_tag_ is not the tag of the part's last chunk.
PartPosition SealedWriter::next_position() const {
  PartPosition next;
  next.number = position_.number + 1;
  next.plain_start = position_.plain_start + written_;
  uint64_t bytes = 0;
  part_file_bytes(written_, bytes);
  next.file_offset = position_.file_offset + bytes;
  next.previous_tag = last_tag_;
  return next;
}

namespace {

struct SealingCookie {
  SealedWriter writer;
  SealOutcome* outcome;
};

ssize_t cookie_write(void* cookie, const char* bytes, size_t size) {
  auto* sealing = static_cast<SealingCookie*>(cookie);
  const SealStatus status = sealing->writer.write({reinterpret_cast<const uint8_t*>(bytes), size});
  if (status == SealStatus::ok) return static_cast<ssize_t>(size);
  // The writer records an errno only for io_error; the other failures have none of their own.
  errno = status == SealStatus::io_error ? sealing->writer.error() : EIO;
  return -1;
}

// Tells where the stream is; a stream that is only written in order cannot
// move.
int cookie_seek(void* cookie, off64_t* offset, int whence) {
  const auto* sealing = static_cast<const SealingCookie*>(cookie);
  const auto here = static_cast<off64_t>(sealing->writer.plain_position());
  // ftello asks for a move of 0 from the current position, so that must succeed, as may a seek to
  // where the stream already is.
  if ((whence == SEEK_CUR && *offset == 0) || (whence == SEEK_SET && *offset == here)) {
    *offset = here;
    return 0;
  }
  errno = ESPIPE;
  return -1;
}

int cookie_close(void* cookie) {
  auto* sealing = static_cast<SealingCookie*>(cookie);
  const SealStatus status = sealing->writer.finish();
  if (sealing->outcome != nullptr) {
    sealing->outcome->status = status;
    sealing->outcome->error = sealing->writer.error();
    if (status == SealStatus::ok) sealing->outcome->next_position = sealing->writer.next_position();
  }
  // Copied out first, because the writer goes with the cookie.
  const int error = sealing->writer.error();
  delete sealing;
  if (status == SealStatus::ok) return 0;
  errno = status == SealStatus::io_error ? error : EIO;
  return -1;
}

}  // namespace

std::FILE* open_sealing_stream(int descriptor, const SealKeys& keys, const PartPosition& position,
                               SealOutcome* outcome) {
  auto* cookie = new (std::nothrow) SealingCookie{SealedWriter(descriptor, keys, position), outcome};
  if (cookie == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  const cookie_io_functions_t functions = {nullptr, cookie_write, cookie_seek, cookie_close};
  std::FILE* stream = fopencookie(cookie, "w", functions);
  // No stream took ownership, so cookie_close will never run. Neither constructing nor destroying
  // the writer writes to the file.
  if (stream == nullptr) delete cookie;
  return stream;
}

}  // namespace tolvu::crypto
