#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "recompress/bit_reader.h"

namespace tolvu::recompress {

// The canonical prefix code that deflate derives from a list of code
// lengths, for reading and for writing. Incomplete codes are allowed (zlib
// writes a one-code distance tree with one bit); over-subscribed ones are
// not, since no decoder reads them.
class HuffmanCode {
 public:
  static constexpr unsigned kMaxBits = 15;

  // False when the lengths over-subscribe the code space or exceed kMaxBits.
  bool build(std::span<const uint8_t> lengths);
  // The next symbol, or -1 when the bits name no code (or run out).
  int decode(BitReader& in) const {
    // Most codes are short: one look, when all their bits are there.
    const uint16_t entry = table_[in.peek(kTableBits)];
    const unsigned length = entry & 15u;
    if (length != 0 && length <= in.bits_left()) {
      in.skip(length);
      return entry >> 4;
    }
    return decode_bitwise(in);
  }
  // The code of a symbol, bit-reversed for writing least significant first,
  // and its length (0: the symbol has no code).
  uint32_t code(unsigned symbol) const { return symbol < codes_.size() ? codes_[symbol] : 0; }
  unsigned length(unsigned symbol) const { return symbol < lengths_.size() ? lengths_[symbol] : 0; }

 private:
  int decode_bitwise(BitReader& in) const;

  // Codes of up to kTableBits bits looked up at once, by the next
  // kTableBits bits: the symbol << 4 | the code's length, 0 for longer
  // codes and for bits that name none, which are read a bit at a time.
  static constexpr unsigned kTableBits = 9;
  std::array<uint16_t, size_t{1} << kTableBits> table_{};
  std::array<uint16_t, kMaxBits + 1> count_{};
  std::vector<uint16_t> sorted_;
  std::vector<uint32_t> codes_;
  std::vector<uint8_t> lengths_;
};

}  // namespace tolvu::recompress
