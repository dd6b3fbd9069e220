#pragma once
// Little-endian fields appended in order, as FieldReader reads them back:
// the one way the index, the trailers and a plan write their numbers.
#include <cstdint>
#include <string>
#include <vector>

namespace tolvu {

inline void put_field(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A text after its length in `width` bytes.
inline void put_text_field(std::vector<uint8_t>& out, const std::string& text, int width) {
  put_field(out, text.size(), width);
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace tolvu
