#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/format/catalog.h"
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

// The catalog that ends a catalogued archive (or its newest version), as
// written; false when none is intact.
inline bool catalog_of(const std::string& archive, Catalog& catalog) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  CatalogHead head;
  if (bytes.size() < 2 * kCatalogHeadFrameBytes ||
      parse_catalog_head(bytes.last(2 * kCatalogHeadFrameBytes), bytes.size(), head) != TrailerStatus::ok ||
      head.length > bytes.size() ||
      head.length + catalog_parity_length(head.length) > bytes.size() - 2 * kCatalogHeadFrameBytes) {
    return false;
  }
  const auto guarded =
      bytes.first(bytes.size() - 2 * kCatalogHeadFrameBytes).last(head.length + catalog_parity_length(head.length));
  return decode_catalog_with_parity(guarded, head.length, catalog).status == CatalogStatus::ok;
}

// The stored names of a segmented archive of one version, by line: its
// header lines', or its catalog's.
inline std::vector<std::string> names_of(const std::string& archive) {
  std::vector<std::string> names;
  Catalog catalog;
  if (catalog_of(archive, catalog)) {
    for (const CatalogFile& file : catalog.files) names.push_back(file.name);
    return names;
  }
  const size_t end = archive.find('\x1a');
  size_t at = archive.find('\n') + 1;
  while (at < end) {
    const size_t line_end = archive.find("\r\n", at);
    const size_t tab = archive.find('\t', at);
    if (line_end == std::string::npos || tab > line_end) break;
    names.push_back(archive.substr(tab + 1, line_end - tab - 1));
    at = line_end + 2;
  }
  return names;
}

// The segment index that ends a segmented archive (for a catalogued one, its
// catalog's); empty (no segments) when none is intact.
inline SegmentIndex index_of(const std::string& archive) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  if (archive.rfind("tolvu catalog -", 0) == 0) {
    Catalog catalog;
    return catalog_of(archive, catalog) ? catalog.index : SegmentIndex{};
  }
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
