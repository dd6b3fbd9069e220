#pragma once
// The index that ends a segmented archive: where each segment's coded
// stream lies and which pieces of which stored files it holds, framed as a
// trailer is (kind segment_index). Layout in doc/format.md.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive/format/trailer.h"
#include "platform/extended_attributes.h"

namespace tolvu {

// Bytes [offset, offset + length) of stored file `file` (its header line).
struct SegmentPiece {
  uint32_t file = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
  friend bool operator==(const SegmentPiece&, const SegmentPiece&) = default;
};

// Where a stored file's piece is in a plan: the stream and the entry
// within it.
struct PieceAt {
  size_t stream = 0;
  size_t entry = 0;
};

struct IndexedSegment {
  uint64_t start = 0;                // archive offset of its coded stream
  uint64_t coded_length = 0;         // bytes of coded stream; its trailer follows
  std::vector<SegmentPiece> pieces;  // in coding order
  friend bool operator==(const IndexedSegment&, const IndexedSegment&) = default;
};

// A stored file held in its stored form (deflate streams inflated): its
// pieces cover the stored form's bytes instead of the file's own.
struct IndexedForm {
  uint32_t file = 0;
  uint64_t stored_length = 0;
  uint32_t streams = 0;  // deflate streams it holds inflated
  friend bool operator==(const IndexedForm&, const IndexedForm&) = default;
};

// A stored file whose bytes are those of an earlier one (same size and
// XXH3-128): it has no pieces of its own and is restored from the
// source's. What a trailer entry would say of it is kept here.
struct IndexedCopy {
  uint32_t file = 0;
  uint32_t source = 0;    // an earlier file that is no copy itself
  uint64_t checksum = 0;  // XXH3-64 of its bytes
  uint16_t mode = 0;
  int64_t mtime_seconds = 0;
  uint32_t mtime_nanoseconds = 0;
  friend bool operator==(const IndexedCopy&, const IndexedCopy&) = default;
};

// Bytes of a stored file (of its stored form, for one held so) that are
// the same as coded bytes of a file before it, or of itself before them:
// restored from there, coded nowhere.
struct IndexedShare {
  uint32_t file = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
  uint32_t source = 0;
  uint64_t source_offset = 0;
  friend bool operator==(const IndexedShare&, const IndexedShare&) = default;
};

// Where a segment of an archive with versions was written: its level and
// the trailer that follows it (a segment's, or, for the one stream of an
// archive of the one-stream form taken in as it is, that stream's), with
// the header checksum of the archive it was written for.
struct SegmentOrigin {
  uint8_t level = 0;
  TrailerKind trailer_kind = TrailerKind::segment;
  uint64_t header_checksum = 0;
  // Where it began in the archive it was coded for (its trailer says where
  // it is by that): a new version's segments are coded apart, then moved.
  uint64_t written_start = 0;
  friend bool operator==(const SegmentOrigin&, const SegmentOrigin&) = default;
};

// What a version says of each of its files, whichever version coded it:
// the whole file's XXH3-64, mode and time as they were when it was added.
struct VersionedFile {
  uint64_t checksum = 0;
  uint16_t mode = 0;
  int64_t mtime_seconds = 0;
  uint32_t mtime_nanoseconds = 0;
  // False for a file of a first version without a record, which no record
  // speaks of: its segment trailers say what is known (never written).
  bool recorded = true;
  friend bool operator==(const VersionedFile&, const VersionedFile&) = default;
};

// A content-defined chunk of a file's stored bytes, known by its XXH3-128,
// so that a later version's files can share it.
struct RecordedChunk {
  uint32_t length = 0;
  uint64_t low = 0;
  uint64_t high = 0;
  friend bool operator==(const RecordedChunk&, const RecordedChunk&) = default;
};

// The record of a version: the archive up to previous_end is the version
// before it, untouched, and this version's header begins there (for a
// first version, number 1, at the archive's start). Segments of earlier
// versions are taken as they are.
struct VersionRecord {
  uint32_t number = 2;
  int64_t time = 0;        // when it was added, seconds since the epoch
  int64_t first_time = 0;  // when the first version was written (its file's time then)
  uint64_t previous_end = 0;
  uint32_t file_count = 0;  // files in it (retired ones not counted)
  // Header lines taken from the version before, as they are (its header
  // and records speak of them; this version's header holds the lines after
  // them only).
  uint32_t inherited = 0;
  uint32_t added = 0;
  uint32_t changed = 0;
  uint32_t deleted = 0;
  std::vector<SegmentOrigin> origins;  // per segment
  // Per header line from `inherited` on, as read; once the version before
  // is taken in (full_version_record), per header line.
  std::vector<VersionedFile> files;
  // Inherited lines whose mode or time changed (same bytes), and inherited
  // lines whose chunks became known, in this version.
  std::vector<std::pair<uint32_t, VersionedFile>> touched;
  std::vector<std::pair<uint32_t, std::vector<RecordedChunk>>> chunked;
  // Header lines of files no longer in the tree (earlier versions of
  // changed files, deleted ones): kept because segments hold their bytes,
  // never extracted or listed as files of this version. Ascending.
  std::vector<uint32_t> retired;
  // As files: the chunks of each one's stored bytes in order, when known
  // (empty otherwise); what later versions may share.
  std::vector<std::vector<RecordedChunk>> chunks;
  // The index around it holds only what this version added (segments and
  // their origins, the tables of its own lines, newly retired lines): the
  // rest is the version before's (inherit_index). Written as its own kind.
  bool inherits_index = false;
  friend bool operator==(const VersionRecord&, const VersionRecord&) = default;
};

// Who owned a stored file or entry where the archive was made: the
// numbers, and the names they had there (empty when none was known).
struct IndexedOwner {
  uint32_t user_id = 0;
  uint32_t group_id = 0;
  std::string user;
  std::string group;
  friend bool operator==(const IndexedOwner&, const IndexedOwner&) = default;
};

// No owner recorded.
inline constexpr uint32_t kNoOwner = UINT32_MAX;

enum class EntryKind : uint8_t { directory = 1, symbolic_link = 2, fifo = 3 };

// Something the tree held that is not a regular file.
struct IndexedEntry {
  EntryKind kind = EntryKind::directory;
  uint16_t mode = 0;  // mode & 07777
  int64_t mtime_seconds = 0;
  uint32_t mtime_nanoseconds = 0;
  uint32_t owner = kNoOwner;  // into IndexedTree::owners
  std::string name;
  std::string target;  // a link's text, as readlink gives it; empty otherwise
  friend bool operator==(const IndexedEntry&, const IndexedEntry&) = default;
};

// A stored file that is a second name of an earlier one (a hard link): it
// is a copy of its bytes as well, so a reader that cannot link restores it
// as one.
struct IndexedLink {
  uint32_t file = 0;
  uint32_t target = 0;  // an earlier file that is no link itself
  friend bool operator==(const IndexedLink&, const IndexedLink&) = default;
};

// Longest link text and owner name a reader takes.
inline constexpr size_t kLongestLinkTarget = 4095;
inline constexpr size_t kLongestOwnerName = 255;

// The extended attributes of one header file or tree entry, by name.
struct AttributedItem {
  uint32_t item = 0;                                    // header line, or index into IndexedTree::entries
  std::vector<platform::ExtendedAttribute> attributes;  // at least one, names distinct and ascending
  friend bool operator==(const AttributedItem&, const AttributedItem&) = default;
};

struct IndexedTree {
  std::vector<IndexedOwner> owners;   // distinct
  std::vector<uint32_t> file_owners;  // per header file when owners are recorded, else empty
  std::vector<IndexedEntry> entries;
  std::vector<IndexedLink> links;  // in file order
  // Ascending by item; only what has some. Written in a kind of its own
  // (after the tree table), so that an index without them stays as it was.
  std::vector<AttributedItem> file_attributes;
  std::vector<AttributedItem> entry_attributes;
  // The tree table holds nothing (the attributes are apart).
  bool empty() const { return owners.empty() && entries.empty() && links.empty(); }
  bool has_attributes() const { return !file_attributes.empty() || !entry_attributes.empty(); }
  friend bool operator==(const IndexedTree&, const IndexedTree&) = default;
};

struct SegmentIndex {
  uint64_t header_checksum = 0;
  uint32_t files = 0;  // header lines
  std::vector<IndexedSegment> segments;
  // In file order. An index with none is written as one of the kind that
  // has no such table, so archives without stored forms stay as they were.
  std::vector<IndexedForm> forms;
  std::vector<IndexedCopy> copies;   // in file order; written in the same kind as forms
  std::vector<IndexedShare> shares;  // by file, then offset
  // The catalogued form only: the XXH3-64 of each file that no one trailer
  // entry covers (in several pieces, or with shared runs), by line.
  std::vector<std::pair<uint32_t, uint64_t>> whole_checksums;
  // Set for a version added to an archive (written as its own kind).
  std::optional<VersionRecord> version;
  // Written only when not empty, in a kind of its own.
  IndexedTree tree;
  friend bool operator==(const SegmentIndex&, const SegmentIndex&) = default;
};

// The index as written at start, the archive offset after the last
// segment's trailer.
std::vector<uint8_t> serialize_index(const SegmentIndex& index, uint64_t start);

// Reads the index that ends `bytes` (ending at archive offset end - 1):
// ok when intact, in place, of this header (header_checksum) and
// consistent: segments back to back from header_end, each followed by its
// trailer, the last ending where the index begins, and pieces naming
// existing files. A version's index may first name segments of earlier
// versions, each with its trailer before the version's previous_end. damaged_header for an intact index of another header;
// absent, damaged and unsupported as for a trailer. `out` is set for ok.
TrailerStatus parse_index(std::span<const uint8_t> bytes, uint64_t end, uint64_t header_end, uint64_t header_checksum,
                          SegmentIndex& out);

// The tree table alone, as an index of kind 4 holds it, followed by the
// attributes as kind 7 has them when there are some (for files holding a
// plan); parse_tree_table is true when bytes are exactly one such table
// that fits `files` header lines and these copies.
std::vector<uint8_t> serialize_tree(const IndexedTree& tree);
bool parse_tree_table(std::span<const uint8_t> bytes, uint64_t files, const std::vector<IndexedCopy>& copies,
                      IndexedTree& tree);

// The record of the version whose index ends `bytes` (at archive offset
// end - 1), without its tables: ok when an intact version index is there;
// unsupported for an intact frame of another kind, absent or damaged
// otherwise. Only number, times, previous_end and the counts are set.
TrailerStatus parse_version_record(std::span<const uint8_t> bytes, uint64_t end, VersionRecord& out);

}  // namespace tolvu
