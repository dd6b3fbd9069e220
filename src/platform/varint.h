#pragma once
// Numbers as varints: 7 bits a byte, least significant first, the high bit
// set on every byte but the last. The one writer of the stored forms'
// control parts, the deflate recipes and the catalog's columns.
#include <cstdint>
#include <vector>

namespace tolvu::platform {

inline void put_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace tolvu::platform
