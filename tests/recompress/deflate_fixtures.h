#pragma once
// The deflate streams of tests/recompress/fixtures/ (made by
// tools/make_deflate_fixtures.sh), as raw deflate: a gzip file's header and
// trailer are cut off.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace tolvu::recompress::testing {

using Bytes = std::vector<uint8_t>;

inline const std::filesystem::path kFixtures = std::filesystem::path(TOLVU_SOURCE_DIR) / "tests/recompress/fixtures";

inline Bytes read_bytes(const std::filesystem::path& path) {
  const std::string bytes = test_support::read_file(path);
  return Bytes(bytes.begin(), bytes.end());
}

// The deflate stream of a gzip file (RFC 1952): after the header, before the
// CRC-32 and size.
inline Bytes gzip_member_stream(const Bytes& file) {
  if (file.size() < 18 || file[0] != 0x1F || file[1] != 0x8B) return {};
  const uint8_t flags = file[3];
  size_t at = 10;
  if (flags & 4) at += 2 + (file[at] | (file[at + 1] << 8));
  for (const uint8_t bit : {8, 16}) {
    if ((flags & bit) == 0) continue;
    while (at < file.size() && file[at] != 0) ++at;
    ++at;
  }
  if (flags & 2) at += 2;
  if (at + 8 > file.size()) return {};
  return Bytes(file.begin() + static_cast<long>(at), file.end() - 8);
}

// A fixture by name (text-zlib-6.deflate, binary-gzip-9.gz), as raw deflate.
inline Bytes fixture_stream(const std::string& name) {
  const Bytes file = read_bytes(kFixtures / name);
  return name.ends_with(".gz") ? gzip_member_stream(file) : file;
}

// The data a fixture inflates to: text.raw or binary.raw, after its name's first word.
inline Bytes fixture_data(const std::string& name) {
  return read_bytes(kFixtures / (name.substr(0, name.find('-')) + ".raw"));
}

}  // namespace tolvu::recompress::testing
