// Arbitrary bytes as a framed catalog, and as the columns inside a frame
// (so that the column reader sees what no encoder wrote): refused, or a
// catalog that encodes and decodes back to itself.
#include "archive/format/catalog.h"

#include <algorithm>

#include "fuzz/entries/fuzz_entries.h"

namespace tolvu::fuzz {

namespace {

std::string read_back(const Catalog& catalog) {
  Catalog again;
  if (decode_catalog(encode_catalog(catalog), again) != CatalogStatus::ok)
    return "a decoded catalog did not decode again\n";
  if (!(again == catalog)) return "a decoded catalog came back different\n";
  return "";
}

}  // namespace

std::string catalog_entry(Input data) {
  Catalog catalog;
  if (decode_catalog(data, catalog) == CatalogStatus::ok) {
    const std::string finding = read_back(catalog);
    if (!finding.empty()) return finding;
  }
  // The first byte says how many 8-byte digests end the input.
  if (data.empty()) return "";
  const size_t digest_bytes = std::min<size_t>((data.size() - 1) / 8, data[0] % 64) * 8;
  const Input columns = data.subspan(1, data.size() - 1 - digest_bytes);
  Catalog inner;
  if (!columns.empty() &&
      decode_catalog(frame_catalog_columns(columns, data.last(digest_bytes)), inner) == CatalogStatus::ok) {
    return read_back(inner);
  }
  return "";
}

}  // namespace tolvu::fuzz
