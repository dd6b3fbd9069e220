// A catalogued archive's versions read from their catalogs alone: each
// one's head, its catalog mended from its parity where it must be, and the
// catalogs a version inherits from taken in, back to the first.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "archive/format/catalog.h"
#include "archive/format/segmented_header.h"
#include "archive/layout/layout.h"
#include "archive/layout/version_chain.h"

namespace tolvu {

namespace {

// The catalog of the version that ends at end, mended from its parity
// where it must be (mended then set).
TrailerStatus catalog_at(const ArchiveSource& source, uint64_t end, Catalog& catalog, CatalogHead& head, bool& mended) {
  int heads = 2;
  bool head_damaged = false;
  const TrailerStatus status = catalog_head_at(source, end, head, &heads, &head_damaged);
  if (status != TrailerStatus::ok) return status;
  CatalogRead read;
  // Where the catalog and its parity end: before both heads, or (heads
  // unknown) before one.
  const uint64_t guarded = head.length + catalog_parity_length(head.length);
  for (const int before : {2, 1}) {
    if (heads != 0 && before != heads) continue;
    const uint64_t at = before * kCatalogHeadFrameBytes;
    if (head.length > end || guarded > end - at) continue;
    std::vector<uint8_t> copies(static_cast<size_t>(guarded));
    if (!source.read(end - at - copies.size(), copies)) return TrailerStatus::unreadable;
    read = decode_catalog_with_parity(copies, head.length, catalog);
    if (read.status == CatalogStatus::ok) {
      head_damaged = head_damaged || (heads == 0 && before == 2);
      break;
    }
  }
  mended = read.mended || head_damaged;
  switch (read.status) {
    case CatalogStatus::ok: break;
    case CatalogStatus::unsupported: return TrailerStatus::unsupported;
    case CatalogStatus::damaged: return TrailerStatus::damaged;
  }
  // The head and the catalog were written together.
  const bool versioned = catalog.index.version.has_value();
  if (catalog.index.header_checksum != head.header_checksum || catalog.level != head.level ||
      versioned != head.version.has_value() ||
      (versioned && (catalog.index.version->number != head.version->number ||
                     catalog.index.version->previous_end != head.version->previous_end ||
                     catalog.index.version->inherited != head.version->inherited ||
                     catalog.index.version->inherits_index != head.version->inherits_index))) {
    return TrailerStatus::damaged;
  }
  return TrailerStatus::ok;
}

// What a first version without a record is to the versions after it: a
// record whose lines are as its segments' trailers say.
VersionRecord implied_record(const SegmentIndex& index, uint8_t level) {
  VersionRecord record;
  record.number = 1;
  record.file_count = index.files;
  record.added = index.files;
  for (const IndexedSegment& segment : index.segments) {
    record.origins.push_back({level, TrailerKind::segment, index.header_checksum, segment.start});
  }
  record.files.assign(index.files, VersionedFile{0, 0, 0, 0, false});
  record.chunks.assign(index.files, {});
  return record;
}

}  // namespace

TrailerStatus catalog_head_at(const ArchiveSource& source, uint64_t end, CatalogHead& head, int* heads, bool* damaged) {
  if (heads) *heads = 2;
  if (damaged) *damaged = false;
  if (end < 2 * kCatalogHeadFrameBytes || end > source.size) return TrailerStatus::absent;
  std::vector<uint8_t> frames(2 * kCatalogHeadFrameBytes);
  if (!source.read(end - frames.size(), frames)) return TrailerStatus::unreadable;
  const std::span<const uint8_t> all(frames);
  const std::span<const uint8_t> first = all.first(kCatalogHeadFrameBytes);
  const TrailerStatus last = parse_catalog_head(all, end, head);
  if (last == TrailerStatus::unsupported) return last;
  CatalogHead before_head;
  const TrailerStatus before = parse_catalog_head(first, end - kCatalogHeadFrameBytes, before_head);
  if (last == TrailerStatus::ok) {
    if (before == TrailerStatus::ok && before_head == head) return last;
    // The first copy damaged where its magic still is, or not there at
    // all: a run stopped after writing one head (its catalog ends right
    // before it) or one whose first head lost its magic.
    const bool framed = frame_length(first.last(kTrailerFooterBytes)) != 0;
    if (heads) *heads = framed ? 2 : 0;
    if (damaged) *damaged = framed;
    return last;
  }
  // The last copy damaged (or gone with its magic): the one before it.
  if (before != TrailerStatus::ok) return last;
  head = std::move(before_head);
  if (damaged) *damaged = true;
  return before;
}

TrailerStatus read_catalog_chain(const ArchiveSource& source, uint64_t end, CatalogChain& out) {
  // Newest first, back to a version that inherits nothing.
  struct Read {
    Catalog catalog;
    CatalogHead head;
  };
  std::vector<Read> chain;
  CatalogChain whole;
  bool mended = false;
  for (uint64_t at = end;;) {
    Read read;
    bool mended_here = false;
    const TrailerStatus status = catalog_at(source, at, read.catalog, read.head, mended_here);
    if (status != TrailerStatus::ok) return status;
    mended = mended || mended_here;
    const std::optional<VersionRecord>& version = read.catalog.index.version;
    const uint64_t header_at = version ? version->previous_end : 0;
    // The header is a first line the catalog knows by its checksum: one
    // that differs is damaged (the catalog and its head, checked apart,
    // say where everything is).
    std::vector<uint8_t> raw;
    const std::string expected = segmented::catalog_first_line(read.catalog.level) + '\x1a';
    if (!header_bytes_at(source, header_at, at, raw) || std::string(raw.begin(), raw.end()) != expected ||
        header_checksum_of(std::span<const uint8_t>(raw)) != read.catalog.index.header_checksum) {
      if (header_checksum_of(expected) != read.catalog.index.header_checksum) return TrailerStatus::damaged;
      whole.header_damaged = true;
    }
    if (read.catalog.index.files != read.catalog.files.size() + (version ? version->inherited : 0)) {
      return TrailerStatus::damaged;
    }
    const bool inherits = version && version->inherited > 0;
    if (version && (version->number > 1) != version->inherits_index) return TrailerStatus::damaged;
    if (inherits && !version->inherits_index) return TrailerStatus::damaged;
    // Each version ends where the next one's header begins: the chain is
    // never longer than the archive has versions.
    chain.push_back(std::move(read));
    if (!version || version->number == 1) break;
    at = version->previous_end;
  }
  Read& base = chain.back();
  for (const CatalogFile& file : base.catalog.files) whole.files.push_back({file.size, file.name});
  whole.index = std::move(base.catalog.index);
  whole.trailers = std::move(base.catalog.trailers);
  if (whole.index.version && whole.index.version->inherited != 0) return TrailerStatus::damaged;
  for (size_t i = chain.size() - 1; i-- > 0;) {
    Catalog& newer = chain[i].catalog;
    VersionRecord& record = *newer.index.version;
    if (!whole.index.version) whole.index.version = implied_record(whole.index, base.head.level);
    const VersionRecord& before = *whole.index.version;
    if (record.inherited != whole.index.files || record.number != before.number + 1 ||
        before.files.size() != whole.index.files || before.chunks.size() != whole.index.files) {
      return TrailerStatus::damaged;
    }
    take_lines_from(before, record);
    for (const CatalogFile& file : newer.files) whole.files.push_back({file.size, file.name});
    for (auto& trailer : newer.trailers) whole.trailers.push_back(std::move(trailer));
    take_into(whole.index, std::move(newer.index));
  }
  whole.mended = mended;
  whole.level = chain.front().catalog.level;
  out = std::move(whole);
  return TrailerStatus::ok;
}

}  // namespace tolvu
