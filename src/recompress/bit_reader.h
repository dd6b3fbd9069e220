#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvu::recompress {

// Reads bits least significant first, as deflate packs them. Reading past
// the end yields zeros and sets overrun(), so that a parser checks once per
// step instead of once per bit.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint32_t bits(unsigned count) {
    if (count <= kMostPeeked && count <= bits_left()) {
      const uint32_t value = peek(count);
      position_ += count;
      return value;
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) value |= static_cast<uint32_t>(bit()) << i;
    return value;
  }
  // The next count bits (at most kMostPeeked) without reading them, zeros
  // past the end.
  static constexpr unsigned kMostPeeked = 24;
  uint32_t peek(unsigned count) const {
    const size_t byte = position_ >> 3;
    uint32_t word = 0;
    if (byte + 4 <= bytes_.size()) {
      const uint8_t* at = bytes_.data() + byte;
      word = uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
    } else {
      for (size_t i = 0; byte + i < bytes_.size(); ++i) word |= uint32_t{bytes_[byte + i]} << (8 * i);
    }
    return (word >> (position_ & 7)) & ((uint32_t{1} << count) - 1);
  }
  // Past count bits that peek() showed and bits_left() says are there.
  void skip(unsigned count) { position_ += count; }
  unsigned bit() {
    const size_t byte = position_ >> 3;
    if (byte >= bytes_.size()) {
      overrun_ = true;
      return 0;
    }
    const unsigned value = (bytes_[byte] >> (position_ & 7)) & 1u;
    position_ += 1;
    return value;
  }
  // The bits up to the next byte boundary, and how many there were.
  uint32_t to_byte_boundary(unsigned& count) {
    count = static_cast<unsigned>((8 - (position_ & 7)) & 7);
    return bits(count);
  }
  // Past count bytes, from a byte boundary, that the caller has checked
  // are there (bits_left()).
  void skip_bytes(size_t count) { position_ += 8 * count; }
  size_t position() const { return position_; }
  bool overrun() const { return overrun_; }
  size_t bits_left() const { return bytes_.size() * 8 > position_ ? bytes_.size() * 8 - position_ : 0; }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  bool overrun_ = false;
};

}  // namespace tolvu::recompress
