#include "filters/exe_filter.h"

#include <algorithm>

#include "components/aligned_array.h"
#include "filters/executable_format.h"
#include "platform/file_io.h"

namespace tolvu {

namespace {

constexpr int32_t kBlockSize = 65536;

void write_big_endian(uint32_t x, std::FILE* out) {
  for (int shift = 24; shift >= 0; shift -= 8) platform::write_byte(static_cast<int>((x >> shift) & 0xFF), out);
}

// Copies bit 24 into bits 25..31, so that the top byte of a rewritten
// displacement is again 0x00 or 0xFF.
uint32_t sign_extend_from_bit24(uint32_t a) { return (a & 0x01000000u) ? (a | 0xFE000000u) : (a & 0x01FFFFFFu); }

bool is_call_or_jump(uint8_t opcode) { return opcode == 0xE8 || opcode == 0xE9; }

// Only displacements within +-16 MB are rewritten.
bool is_near_top_byte(uint8_t top) { return top == 0x00 || top == 0xFF; }

// The offset before which displacements are rewritten: the byte before the
// first FF E0 00 10 'J' 'F' 'I' 'F' (an embedded JPEG), else size.
int32_t find_transform_end(std::FILE* source, int32_t size) {
  uint32_t hi = 0, lo = 0;  // the last eight bytes, newest in the low byte of lo
  for (int32_t i = 0; i < size; ++i) {
    const int c = platform::read_byte(source);
    if (c == EOF) break;
    hi = (hi << 8) | (lo >> 24);
    lo = (lo << 8) | static_cast<uint32_t>(c);
    if (hi == 0xFFE00010u && lo == 0x4A464946u) return i - 8;
  }
  return size;
}

// Rewrites the displacements of one block that starts at file offset
// block_start and holds count bytes.
void transform_block(uint8_t* block, int32_t count, int32_t block_start, int32_t transform_end) {
  // Backwards, so that a candidate at a lower k sees the bytes already
  // rewritten by candidates above it; decode undoes them in the mirror order.
  for (int32_t k = count - 1; k >= 4; --k) {
    const int32_t next_instruction = block_start + k + 1;
    if (!is_call_or_jump(block[k - 4]) || !is_near_top_byte(block[k]) || next_instruction >= transform_end) continue;
    const uint32_t v = block[k - 3] | (uint32_t{block[k - 2]} << 8) | (uint32_t{block[k - 1]} << 16) |
                       (uint32_t{block[k]} << 24);
    const uint32_t a = sign_extend_from_bit24(v + static_cast<uint32_t>(next_instruction));
    block[k - 3] = static_cast<uint8_t>(a);
    block[k - 2] = static_cast<uint8_t>(a >> 8);
    block[k - 1] = static_cast<uint8_t>(a >> 16);
    block[k] = static_cast<uint8_t>(a >> 24);
  }
}

}  // namespace

void ExeFilter::encode(std::FILE* source, int32_t size) {
  write_big_endian(static_cast<uint32_t>(size), temp_file);
  // In an ELF file nothing after the code is rewritten; for all others the
  // limit is size and leaves the end found here.
  const int32_t transform_end = std::min(find_transform_end(source, size), x86_elf_code_end(source, size));
  write_big_endian(static_cast<uint32_t>(transform_end), temp_file);
  std::rewind(source);

  AlignedArray<uint8_t> block(kBlockSize);
  // The remaining size is tested before stepping on, so that a file just
  // under 2 GB does not overflow the block offset.
  for (int32_t block_start = 0; block_start < size;) {
    // Never past the size the stream header announces, even if the file has
    // grown since it was measured: the decoder stops there.
    const int32_t remaining = size - block_start;
    const auto wanted = static_cast<size_t>(std::min(kBlockSize, remaining));
    const auto count = static_cast<int32_t>(std::fread(block.data(), 1, wanted, source));
    transform_block(block.data(), count, block_start, transform_end);
    std::fwrite(block.data(), 1, static_cast<size_t>(count), temp_file);
    if (static_cast<size_t>(count) < wanted || remaining <= kBlockSize) break;
    block_start += kBlockSize;
  }
}

int ExeFilter::decode() {
  // Header fields are assembled in wrapping arithmetic: a cut stream at
  // level 0 delivers -1 here and must not overflow.
  while (position_ < -4) {
    original_size_ = static_cast<int32_t>((static_cast<uint32_t>(original_size_) << 8) +
                                          static_cast<uint32_t>(next_filtered_byte()));
    ++position_;
  }
  while (position_ < 0) {
    transform_end_ = static_cast<int32_t>((static_cast<uint32_t>(transform_end_) << 8) +
                                          static_cast<uint32_t>(next_filtered_byte()));
    ++position_;
  }
  if (position_ == 0 && expected_size >= 0 && original_size_ != expected_size) {
    // The stream's own size is the header's: anything else is damage.
    stream_damaged = true;
    return -1;
  }
  while (position_ < original_size_ && window_count_ <= 4) {
    window_[4] = window_[3];
    window_[3] = window_[2];
    window_[2] = window_[1];
    window_[1] = window_[0];
    const int c = next_filtered_byte();
    // A stream that ran dry (cut, or read past its end) has no more bytes
    // to give: going on would hand out filler up to the size it claims.
    if (c < 0) return -1;
    window_[0] = static_cast<uint8_t>(c);
    ++position_;
    ++window_count_;
  }
  // window_[4] is the opcode at position - 5, window_[3..0] its displacement,
  // position the offset of the next instruction; both ends in one block.
  if (window_count_ == 5 && is_call_or_jump(window_[4]) && is_near_top_byte(window_[0]) &&
      (((position_ - 1) ^ (position_ - 5)) & ~0xFFFF) == 0 && position_ < transform_end_) {
    const uint32_t v = (uint32_t{window_[0]} << 24) | (uint32_t{window_[1]} << 16) | (uint32_t{window_[2]} << 8) |
                       window_[3];
    const uint32_t a = sign_extend_from_bit24(v - static_cast<uint32_t>(position_));
    window_[3] = static_cast<uint8_t>(a);
    window_[2] = static_cast<uint8_t>(a >> 8);
    window_[1] = static_cast<uint8_t>(a >> 16);
    window_[0] = static_cast<uint8_t>(a >> 24);
  }
  // More calls than the header's size: nothing is left to hand back. Reading
  // on would eat the next file's bytes, so report the gap instead.
  if (window_count_ == 0) return -1;
  --window_count_;
  return window_[window_count_];
}

}  // namespace tolvu
