#include "recompress/huffman_code.h"

namespace tolvu::recompress {

bool HuffmanCode::build(std::span<const uint8_t> lengths) {
  table_.fill(0);
  count_.fill(0);
  lengths_.assign(lengths.begin(), lengths.end());
  for (const uint8_t length : lengths) {
    if (length > kMaxBits) return false;
    count_[length] += 1;
  }
  int left = 1;
  for (unsigned bits = 1; bits <= kMaxBits; ++bits) {
    left = left * 2 - count_[bits];
    if (left < 0) return false;
  }
  std::array<uint16_t, kMaxBits + 2> offset{};
  for (unsigned bits = 1; bits <= kMaxBits; ++bits) offset[bits + 1] = offset[bits] + count_[bits];
  sorted_.assign(offset[kMaxBits + 1], 0);
  std::array<uint32_t, kMaxBits + 1> next{};
  // Lengths of zero take no codes, so count_[0] stays out of the sums.
  uint32_t code = 0;
  for (unsigned bits = 1; bits <= kMaxBits; ++bits) {
    code = (code + (bits == 1 ? 0u : count_[bits - 1])) << 1;
    next[bits] = code;
  }
  codes_.assign(lengths.size(), 0);
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    sorted_[offset[length]++] = static_cast<uint16_t>(symbol);
    uint32_t value = next[length]++;
    uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i, value >>= 1) reversed = (reversed << 1) | (value & 1u);
    codes_[symbol] = reversed;
    if (length <= kTableBits) {
      for (uint32_t rest = 0; rest < (uint32_t{1} << (kTableBits - length)); ++rest) {
        table_[reversed | (rest << length)] = static_cast<uint16_t>(symbol << 4 | length);
      }
    }
  }
  return true;
}

int HuffmanCode::decode_bitwise(BitReader& in) const {
  // Canonical codes of one length are consecutive, so each length is one
  // range check (the first code of a length follows the last of the shorter).
  int code = 0;
  int first = 0;
  int index = 0;
  for (unsigned bits = 1; bits <= kMaxBits; ++bits) {
    code |= static_cast<int>(in.bit());
    const int count = count_[bits];
    if (code - first < count) return in.overrun() ? -1 : sorted_[index + code - first];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

}  // namespace tolvu::recompress
