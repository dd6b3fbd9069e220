#pragma once
#include <array>
#include <cstdint>

namespace tolvu::recompress {

// The length and distance codes of deflate (RFC 1951, 3.2.5): base value
// and extra bits of each code.
inline constexpr unsigned kMinMatch = 3;
inline constexpr unsigned kMaxMatch = 258;
inline constexpr unsigned kMaxDistance = 32768;
inline constexpr unsigned kEndOfBlock = 256;
inline constexpr unsigned kLengthCodes = 29;
inline constexpr unsigned kDistanceCodes = 30;

inline constexpr std::array<uint16_t, kLengthCodes> kLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<uint8_t, kLengthCodes> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<uint16_t, kDistanceCodes> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<uint8_t, kDistanceCodes> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The code (0-based, add 257 for the symbol) of a length in [3, 258]; 258
// always takes the last code, as every decoder expects of a canonical writer.
constexpr unsigned length_code(unsigned length) {
  unsigned code = kLengthCodes - 1;
  while (kLengthBase[code] > length) code -= 1;
  return code;
}
// The code of a distance in [1, 32768].
constexpr unsigned distance_code(unsigned distance) {
  unsigned code = kDistanceCodes - 1;
  while (kDistanceBase[code] > distance) code -= 1;
  return code;
}

}  // namespace tolvu::recompress
