#pragma once
#include <cstddef>
#include <string>

namespace tolvu::test_support {

// A gzip member of one stored deflate block: a deflate stream anyone can
// write by hand, which a recompressing archive holds by the data it
// inflates to.
inline std::string gzip_stored(const std::string& data) {
  std::string bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  const size_t n = data.size();
  bytes += static_cast<char>(1);
  for (const size_t v : {n, n ^ 0xFFFF}) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  }
  bytes += data;
  bytes += std::string("\x12\x34\x56\x78", 4);  // a checksum nothing here reads
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace tolvu::test_support
