#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// Small helpers for filter tests: byte vectors in and out of anonymous
// temporary files.
namespace tolvu::test {

inline std::FILE* file_holding(const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

inline std::vector<uint8_t> contents_of(std::FILE* f) {
  std::vector<uint8_t> bytes;
  std::rewind(f);
  for (int c; (c = std::getc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  return bytes;
}

}  // namespace tolvu::test
