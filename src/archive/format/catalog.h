#pragma once
// All that describes the files of a segmented archive in one block: the
// header's files, the index (segments, pieces, stored forms, copies, shared
// runs, the tree table, a version's record) and every segment trailer's
// entries. Laid out in columns of small numbers (deltas from the entry
// before), names sorted by directory and front-coded, then coded with the
// archive's arithmetic coder and a model of one fixed configuration
// (CatalogModel), so that it reads without any segment. Checksums are kept
// whole: they are what extraction proves.
//
// Framed: a version byte, the lengths of what the coded stream decodes to
// and of its columns, the checksums and digests (stored as they are), the
// coded stream and an XXH3-64 of all that; written twice, so that one
// damaged byte never loses the archive's description.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/format/segment_index.h"
#include "archive/format/trailer.h"

namespace tolvu {

// A header line's file: its size and stored name.
struct CatalogFile {
  int64_t size = 0;
  std::string name;
  friend bool operator==(const CatalogFile&, const CatalogFile&) = default;
};

struct Catalog {
  int level = 1;
  // The files in storing order: each size is >= 0; each name one a header
  // line could carry (not empty, relative, at most 510 bytes, no CR, LF,
  // 0x1A or NUL). All index.files of them; for a version that inherits its
  // index, those after its inherited lines only (the catalogs before it
  // describe those).
  std::vector<CatalogFile> files;
  SegmentIndex index;
  // Per segment of index, the trailer entry of each of its pieces, in order.
  std::vector<std::vector<TrailerEntry>> trailers;
  friend bool operator==(const Catalog&, const Catalog&) = default;
};

enum class CatalogStatus {
  ok,
  damaged,      // fails its check, is cut, or says what no writer gives
  unsupported,  // intact, of a version this reader does not know
};

inline constexpr uint8_t kCatalogVersion = 1;

// The framed catalog, once. The catalog must be one decode_catalog takes
// (what it refuses is no catalog a writer gives).
std::vector<uint8_t> encode_catalog(const Catalog& catalog);

// One framed catalog, exactly these bytes. `out` is set for ok only.
CatalogStatus decode_catalog(std::span<const uint8_t> bytes, Catalog& out);

// The framed catalog twice, back to back.
std::vector<uint8_t> encode_catalog_copies(const Catalog& catalog);

struct CatalogRead {
  CatalogStatus status = CatalogStatus::damaged;
  // Set for ok when one copy is damaged (the first refused and the second
  // read, or the first read and the second not the same bytes).
  bool copy_damaged = false;
};

// Bytes encode_catalog_copies wrote: each half is one copy; the first that
// decodes is taken, and the other checked. unsupported only when neither decodes and one is of an
// unknown version.
CatalogRead decode_catalog_copies(std::span<const uint8_t> bytes, Catalog& out);

// The catalog's numbers and names before coding (what encode_catalog codes;
// its checksums and digests are stored apart, as they are).
std::vector<uint8_t> catalog_columns(const Catalog& catalog);

// The frame around bytes taken as the catalog's columns and digests, coded
// as encode_catalog codes them: for the fuzz target, which feeds the column
// reader bytes no encoder wrote.
std::vector<uint8_t> frame_catalog_columns(std::span<const uint8_t> columns, std::span<const uint8_t> digests);

// What a reader needs of a catalogued version before it decodes its
// catalog (to walk the chain of versions, say): a small frame of kind
// catalog_head, of fixed size, written twice after the catalog's two
// copies, so that one damaged byte at the archive's end leaves the other.
struct CatalogHead {
  uint64_t copy_length = 0;  // bytes of one copy of the catalog
  uint64_t header_checksum = 0;
  uint8_t level = 0;
  // A version's record: number, times, previous_end, the counts and
  // inherits_index only.
  std::optional<VersionRecord> version;
  friend bool operator==(const CatalogHead&, const CatalogHead&) = default;
};

inline constexpr size_t kCatalogHeadBodyBytes = 67;
inline constexpr size_t kCatalogHeadFrameBytes = kTrailerPadBytes + kCatalogHeadBodyBytes + kTrailerFooterBytes;

std::vector<uint8_t> serialize_catalog_head(const CatalogHead& head, uint64_t start);

// The head frame that ends `bytes` (its last byte at archive offset
// end - 1): ok when intact and in place; unsupported for an intact frame
// of another kind; absent or damaged as for a trailer.
TrailerStatus parse_catalog_head(std::span<const uint8_t> bytes, uint64_t end, CatalogHead& out);

// All that ends a catalogued version written at archive offset start: the
// catalog twice, then its head twice.
std::vector<uint8_t> catalog_end(const Catalog& catalog, uint64_t start);

}  // namespace tolvu
