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
// coded stream and an XXH3-64 of all that; followed by parity (the XOR of
// its blocks and a checksum of each), so that one damaged byte, or a run of
// them within a block, never loses the archive's description.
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

// A catalog's names are not header lines: they may be as long as a path
// the system takes (the header lines of the other forms hold 510 bytes).
inline constexpr size_t kLongestCatalogName = 4095;

struct Catalog {
  int level = 1;
  // The files in storing order: each size is >= 0; each name relative, not
  // empty, at most kLongestCatalogName bytes, with no CR, LF, 0x1A or NUL. All index.files of them; for a version that inherits its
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

// The parity of a framed catalog of `length` bytes: a block count k (4),
// the XXH3-64 of each of its k blocks of ceil(length / k) bytes (the last
// one shorter), and their XOR. k is one a kilobyte, from 1 to 64: a small
// catalog's parity is a copy of it, a large one's under 2 % of it.
uint64_t catalog_parity_length(uint64_t length);
std::vector<uint8_t> catalog_parity(std::span<const uint8_t> framed);

// The framed catalog, then its parity.
std::vector<uint8_t> encode_catalog_with_parity(const Catalog& catalog);

struct CatalogRead {
  CatalogStatus status = CatalogStatus::damaged;
  // Set for ok when something was damaged: a block of the catalog, rebuilt
  // from the parity, or the parity itself.
  bool mended = false;
};

// Bytes encode_catalog_with_parity wrote, of a catalog `length` bytes long:
// the catalog read, or, when it fails its check, its one damaged block (the
// one whose checksum differs) rebuilt from the parity and read.
CatalogRead decode_catalog_with_parity(std::span<const uint8_t> bytes, uint64_t length, Catalog& out);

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
  uint64_t length = 0;  // bytes of the framed catalog (its parity follows it)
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
// catalog and its parity, then its head twice.
std::vector<uint8_t> catalog_end(const Catalog& catalog, uint64_t start);

}  // namespace tolvu
