#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace tolvu {

// The integrity trailer that follows the coded stream of an archive (layout
// in doc/format.md). It opens with four 0xFF bytes: a reader of the format
// without trailers takes the bytes past the flush byte as 0xFF anyway, so it
// decodes every file exactly as before and never looks further.

// What the trailer records of one stored file, in header order.
struct TrailerEntry {
  uint64_t content_hash = 0;       // XXH3-64 of the file's bytes as on disk, before any filter
  uint64_t original_size = 0;      // bytes on disk
  uint64_t packed_size = 0;        // bytes of coded stream attributed to the file (informative)
  int64_t mtime_seconds = 0;       // modification time since the epoch
  uint32_t mtime_nanoseconds = 0;  // 0 .. 999,999,999
  uint16_t mode = 0;               // permission bits, mode & 07777
  uint8_t filter_type = 0;         // the type byte that begins the file's stream
  friend bool operator==(const TrailerEntry&, const TrailerEntry&) = default;
};

// What a trailer closes: the one coded stream of an archive, one segment of a
// segmented archive (both with the table of files below), or the index of a
// segmented archive's segments (a body of its own, framed the same way). A
// reader refuses a kind it does not expect as unsupported.
// segment_index_forms: the index of a segmented archive in which some files
// are held in a stored form; readers that do not know stored forms refuse it.
// segment_index_tree: the same with a table of what the tree held besides
// regular files (directories, links, FIFOs, owners); readers without it
// refuse it whole.
// segment_index_attributes: a tree table followed by the extended
// attributes of files and entries; readers without it refuse it whole.
// version_index: the index of a version added to an archive (its record,
// then an index of one of the kinds before it).
// version_index_inherited: the same holding only what the version added
// (its segments, their pieces, its lines' tables and newly retired lines);
// the rest is the version before's, read from there.
enum class TrailerKind : uint16_t {
  single_stream = 0,
  segment = 1,
  segment_index = 2,
  segment_index_forms = 3,
  segment_index_tree = 4,
  version_index = 5,
  version_index_inherited = 6,
  segment_index_attributes = 7,
  catalog_head = 8,
};

struct Trailer {
  TrailerKind kind = TrailerKind::single_stream;
  uint64_t header_checksum = 0;  // XXH3-64 of the archive's first byte through the 0x1A
  std::vector<TrailerEntry> files;
  friend bool operator==(const Trailer&, const Trailer&) = default;
};

inline constexpr size_t kTrailerPadBytes = 4;
inline constexpr size_t kTrailerEntryBytes = 39;
inline constexpr size_t kTrailerFooterBytes = 36;
inline constexpr uint16_t kTrailerVersion = 1;

// Bytes of a trailer listing n files: 4 + 12 + 39 n + 36.
constexpr uint64_t trailer_size(uint64_t files) {
  return kTrailerPadBytes + 12 + kTrailerEntryBytes * files + kTrailerFooterBytes;
}

// The trailer as written after the coded stream. coded_stream_end is where it
// begins: the number of archive bytes before it. At most 2^32 - 1 files.
std::vector<uint8_t> serialize_trailer(const Trailer& trailer, uint64_t coded_stream_end);

// XXH3-64 of the header: the archive's bytes from the first through the
// first 0x1A (all of them when there is none).
uint64_t header_checksum_of(std::span<const uint8_t> archive);
inline uint64_t header_checksum_of(const std::string& header) {
  return header_checksum_of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
}

enum class TrailerStatus {
  ok,              // intact, in its place, and the header checksum matches
  absent,          // no trailer ends these bytes (an archive of the format without
                   // trailers), or the one found belongs to a stored file
  damaged,         // a trailer ends these bytes but fails its own check, or, with
                   // this header's checksum, does not begin where it says
  damaged_header,  // an intact trailer whose header checksum differs from the header's
  unsupported,     // an intact footer of a version or kind this reader does not know
  unreadable,      // (read_trailer only) the archive could not be sought or read
};

// Reads the trailer that ends `bytes`, the last bytes.size() bytes of an
// archive whose byte at offset trailer_end - 1 is the last of `bytes`: the
// whole archive (trailer_end = its size), or, when the archive arrives through
// a pipe, every byte after the coded stream. The bytes must hold the whole
// trailer; one that reaches further back is reported as damaged.
// header_checksum is the XXH3-64 of this archive's header.
//
// coded_stream_end is set for ok, damaged_header and unsupported to where the
// trailer begins, for absent and damaged to trailer_end. `out` is filled for
// ok and damaged_header.
//
// absent is not proof that nothing is wrong: a cut trailer and bytes appended
// after one look like no trailer at all. The decoder tells: at levels 1..9 it
// reads exactly three bytes past the flush byte (they fall on the 0xFF bytes
// opening the trailer), at level 0 none, so a reader that ends decoding
// anywhere but at the archive's end without a trailer, or but at the trailer's
// start with one, has a damaged archive.
//
// kind is the kind the reader expects: another kind is unsupported.
TrailerStatus parse_trailer(std::span<const uint8_t> bytes, uint64_t trailer_end, uint64_t header_checksum,
                            Trailer& out, uint64_t& coded_stream_end, TrailerKind kind = TrailerKind::single_stream);

// The same for a seekable archive: reads the footer at the end, then the rest
// of the trailer, and leaves the file position where it was. A pipe, or a
// failed seek or read, gives unreadable (coded_stream_end = 0); a reader of a
// pipe uses parse_trailer on the bytes after the coded stream instead.
// end: where the archive ends, when before the file's end (an earlier
// version of an archive that versions were added to).
TrailerStatus read_trailer(std::FILE* archive, uint64_t header_checksum, Trailer& out, uint64_t& coded_stream_end,
                           uint64_t end = UINT64_MAX);

// The frame every trailer has, for blocks with a body of their own (the
// segment index): four 0xFF bytes, the body, the footer. start is where the
// frame begins in the archive.
std::vector<uint8_t> serialize_frame(TrailerKind kind, std::span<const uint8_t> body, uint64_t start);

// The eight bytes that end every frame, so that a reader can look for
// frames among other bytes.
std::span<const uint8_t> frame_magic();

// The length a footer (the last kTrailerFooterBytes bytes of a frame) gives
// its frame, or 0 when the bytes are no footer (no magic).
uint64_t frame_length(std::span<const uint8_t> footer);

// Checks the frame that ends `bytes`, whose last byte is at offset
// frame_end - 1 of the archive, and sets body to what it frames: ok when
// its checks hold and it begins where it says; absent without a footer, or
// with an intact one that begins elsewhere; damaged when a check fails;
// unsupported for an intact frame of another version or kind.
TrailerStatus parse_frame(std::span<const uint8_t> bytes, uint64_t frame_end, TrailerKind kind,
                          std::span<const uint8_t>& body);

}  // namespace tolvu
