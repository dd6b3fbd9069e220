#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/format/segment_index.h"
#include "archive/format/trailer.h"

namespace tolvu::test_support {

// The archive as a reader of the format without trailers sees it: the bytes
// before the integrity trailer. The whole archive when it has none.
inline std::string without_trailer(const std::string& archive) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  Trailer trailer;
  uint64_t coded_end = 0;
  const TrailerStatus status = parse_trailer(bytes, bytes.size(), header_checksum_of(bytes), trailer, coded_end);
  return status == TrailerStatus::ok ? archive.substr(0, coded_end) : archive;
}

inline std::vector<uint8_t> without_trailer(const std::vector<uint8_t>& archive) {
  const std::string prefix = without_trailer(std::string(archive.begin(), archive.end()));
  return std::vector<uint8_t>(prefix.begin(), prefix.end());
}

// True when the archive ends with an intact trailer of its own.
inline bool has_trailer(const std::string& archive) { return without_trailer(archive).size() != archive.size(); }

// The segment index that ends a segmented archive; empty (no segments) when
// none is intact.
inline SegmentIndex index_of(const std::string& archive) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  const size_t header_end = archive.find('\x1a') + 1;
  SegmentIndex index;
  for (size_t length = 1; length <= archive.size() - header_end; ++length) {
    if (parse_index(bytes.last(length), archive.size(), header_end, header_checksum_of(bytes), index) ==
        TrailerStatus::ok) {
      return index;
    }
  }
  return {};
}

}  // namespace tolvu::test_support
