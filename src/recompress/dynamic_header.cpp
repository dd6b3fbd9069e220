/*
 * Builds the literal/length and distance codes of a compressed block, either from the bits of a
 * dynamic header or from the fixed lengths. A dynamic header is read in two stages: a small code
 * comes first, and its symbols then spell out the lengths of the two real codes.
 */
#include "recompress/dynamic_header.h"

#include <array>

namespace tolvu::recompress {

namespace {

constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

}  // namespace

bool read_dynamic_header(BitReader& in, HuffmanCode& literals, HuffmanCode& distances) {
  // Five bits can give up to 288 literal and 32 distance codes, so the check below also keeps the
  // counts within the lengths array.
  const unsigned literal_count = in.bits(5) + 257;
  const unsigned distance_count = in.bits(5) + 1;
  const unsigned code_length_count = in.bits(4) + 4;
  if (literal_count > 286 || distance_count > 30) return false;
  std::array<uint8_t, 19> code_length_lengths{};
  // Lengths that are not sent stay zero: a count of 4 sets only symbols 16, 17, 18 and 0.
  for (unsigned i = 0; i < code_length_count; ++i) code_length_lengths[kCodeLengthOrder[i]] = in.bits(3);
  HuffmanCode code_lengths;
  if (in.overrun() || !code_lengths.build(code_length_lengths)) return false;

  // Both codes share one array because a repeat may run from the literal lengths into the distance
  // lengths.
  std::array<uint8_t, 286 + 30> lengths{};
  const unsigned total = literal_count + distance_count;
  unsigned filled = 0;
  while (filled < total) {
    const int symbol = code_lengths.decode(in);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[filled++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      if (filled == 0) return false;
      value = lengths[filled - 1];
      repeat = 3 + in.bits(2);
    } else if (symbol == 17) {
      repeat = 3 + in.bits(3);
    } else {
      repeat = 11 + in.bits(7);
    }
    // This comes before the copy, so a run cannot write past total: at 300 of 316, a repeat of 20
    // is refused.
    if (in.overrun() || filled + repeat > total) return false;
    for (unsigned i = 0; i < repeat; ++i) lengths[filled++] = value;
  }
  // A block must be able to end.
  if (lengths[256] == 0) return false;
  return literals.build({lengths.data(), literal_count}) &&
         distances.build({lengths.data() + literal_count, distance_count});
}

void fixed_codes(HuffmanCode& literals, HuffmanCode& distances) {
  std::array<uint8_t, 288> literal_lengths{};
  // Symbols 286 and 287 need lengths too: they bring the 8-bit codes to 152, which puts the first
  // 9-bit code at (48 + 152) * 2 = 400.
  for (unsigned i = 0; i < 288; ++i) literal_lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  std::array<uint8_t, 30> distance_lengths{};
  distance_lengths.fill(5);
  literals.build(literal_lengths);
  distances.build(distance_lengths);
}

}  // namespace tolvu::recompress
