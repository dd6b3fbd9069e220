#pragma once
// What differs between the two forms of an archive, behind one interface:
// the single stream every reader of the format decodes (a first line
// "tolvu -L", 32-bit sizes, one coded stream and its trailer) and the
// segmented archive (its own first line, 64-bit sizes, independently coded
// segments each with a trailer, and an index at the end). Everything else,
// from the header's order to restoring a file, is one pipeline for both.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/format/catalog.h"
#include "archive/format/segment_index.h"
#include "archive/format/single_stream_header.h"
#include "archive/format/trailer.h"
#include "archive/layout/header.h"
#include "tolvu/archive.h"

namespace tolvu {

// An archive being read, as a descriptor read by offset (a seekable file).
struct ArchiveSource {
  std::FILE* file = nullptr;
  int descriptor = -1;
  uint64_t size = 0;
  bool read(uint64_t offset, std::vector<uint8_t>& bytes) const;
};

// One coded stream to decode and what it holds.
struct StreamToRead {
  uint64_t start = 0;
  int64_t limit = -1;  // bytes of coded stream; -1 when not known (to the archive's end)
  std::vector<SegmentPiece> pieces;
  bool verified = false;        // its trailer is intact: every entry has a checksum
  bool trailer_absent = false;  // none follows it (an archive written before them, or cut)
  Trailer trailer;
  // What the codec is told it will decode; -1: the pieces' total.
  int64_t expected_input = -1;
  int level = -1;  // the level it was coded at; -1: the archive's
};

struct ReadPlan {
  std::vector<StreamToRead> streams;
  // The pieces of each stored file, in order; files past `files` are in no
  // stream (a single stream's list ends early at a size no reader takes).
  std::vector<std::vector<PieceAt>> pieces_of;
  size_t files = 0;
  // Known whole: a read past a stream's end is damage, not a cut.
  bool complete = false;
  uint64_t header_checksum = 0;
  // Files held in a stored form, and for each file its entry there (-1:
  // its pieces are its own bytes). Empty for a single stream.
  std::vector<IndexedForm> forms;
  std::vector<int32_t> form_of;
  const IndexedForm* form(size_t file) const {
    return file < form_of.size() && form_of[file] >= 0 ? &forms[static_cast<size_t>(form_of[file])] : nullptr;
  }
  // Files that are copies of earlier ones (no pieces of their own), and
  // for each file its entry there (-1: none).
  std::vector<IndexedCopy> copies;
  std::vector<int32_t> copy_of;
  const IndexedCopy* copy(size_t file) const {
    return file < copy_of.size() && copy_of[file] >= 0 ? &copies[static_cast<size_t>(copy_of[file])] : nullptr;
  }
  // Runs of files restored from coded bytes of others, and for each file
  // its own (entries of shares, by offset).
  std::vector<IndexedShare> shares;
  std::vector<std::vector<size_t>> shares_of;
  // Per file, the XXH3-64 of the whole where a catalog holds one (a file
  // no one trailer entry covers).
  std::vector<std::optional<uint64_t>> whole_checksum;
  bool has_shares(size_t file) const { return file < shares_of.size() && !shares_of[file].empty(); }
  // An archive with versions: the one read, and per file whether it is
  // retired (an earlier version's, kept for the bytes segments hold of it).
  std::optional<VersionRecord> version;
  std::vector<char> retired;
  bool is_retired(size_t file) const { return file < retired.size() && retired[file]; }
  // The highest level any stream was coded at (memory is that level's).
  int highest_level(int archive_level) const {
    int level = archive_level;
    for (const StreamToRead& stream : streams) level = std::max(level, stream.level);
    return level;
  }
  // What the tree held besides its files, and for each file the earlier
  // one it is a second name of (-1: none).
  IndexedTree tree;
  std::vector<int32_t> link_of;
  int32_t link(size_t file) const { return file < link_of.size() ? link_of[file] : -1; }
};

// What the coding of one stream left for the layout to write.
struct CodedStream {
  std::FILE* coded = nullptr;  // null when it was coded into the archive itself
  int64_t bytes = 0;
  std::vector<SegmentPiece> pieces;
  std::vector<TrailerEntry> files;
};

// The end of a segmented archive, or of a version of one, after its header
// (which ends at header_end): each coded stream, its trailer (for
// index.header_checksum), and the index. index holds the tables and any
// segments of earlier versions (with their origins, in a version's
// record); each stream written is added to it, and, in a version's record,
// its origin at `level`. end: where the index ends. False when a write
// failed (errno).
// catalog_files: for a catalogued archive, the files its header would
// list (a version's own lines): then the streams are written without
// trailers and the catalog, which holds them, ends it.
bool write_segmented_end(std::FILE* archive, uint64_t header_end, int level, std::vector<CodedStream>& streams,
                         SegmentIndex& index, uint64_t& end, const std::vector<HeaderEntry>* catalog_files = nullptr);

// All a catalogued version says, with what it inherits from the versions
// before it taken in: every file's header entry, the whole index (its
// version's record completed), each segment's trailer entries.
struct CatalogChain {
  std::vector<HeaderEntry> files;
  SegmentIndex index;
  std::vector<std::vector<TrailerEntry>> trailers;
  bool mended = false;          // one copy of a catalog read was damaged (the other read)
  bool header_damaged = false;  // a version's first line was (its catalog read)
  int level = 0;                // the newest version's, as its catalog says
};

// The head of the catalogued version that ends at `end` (the first copy
// when the last is damaged). heads: how many copies end the version (2; 1
// when a run stopped between writing them; 0 when that cannot be told from
// the heads); damaged: one copy is.
TrailerStatus catalog_head_at(const ArchiveSource& source, uint64_t end, CatalogHead& head, int* heads = nullptr,
                              bool* damaged = nullptr);

// The catalogued version that ends at end, whole; ok, or why not (damaged
// for a catalog neither of whose copies reads, or a chain that does not
// fit; damaged_header for one of another header; unsupported for a later
// version's).
TrailerStatus read_catalog_chain(const ArchiveSource& source, uint64_t end, CatalogChain& out);

class Layout {
 public:
  virtual ~Layout() = default;
  // Segmented: streams coded apart (each into a temporary file, put
  // together by write_end); else the one stream is coded into the archive.
  virtual bool segmented() const = 0;
  // Its files are described by a catalog at the end, not header lines.
  virtual bool catalogued() const { return false; }

  virtual std::string first_line(int level) const = 0;
  // The line for a file, empty when this layout cannot hold that size.
  virtual std::string header_line(int64_t size, const std::string& name) const = 0;
  // False when the line is none this layout reads.
  virtual bool parse_header_line(const std::string& line, HeaderEntry& entry) const = 0;
  // The most bytes of files one archive of this layout holds.
  virtual int64_t largest_total() const = 0;
  // The longest stored name it holds (of a file or a tree entry).
  virtual size_t longest_name() const { return format::kLongestReadableLine; }

  // Reading: the streams to decode after the header, and their checks.
  // False (reported) when nothing can be extracted.
  virtual bool locate(const ArchiveSource& source, const std::string& archive_name, const Header& header,
                      ReadPlan& plan, ArchiveEvents& events) const = 0;
  // After every stream was decoded: what only the layout can tell about the
  // archive's end (bytes past a stream with no trailer). stream_end is where
  // decoding stopped reading, bytes_past_end the decoder's reads past it.
  virtual void check_end(const ArchiveSource& source, const std::string& archive_name, int level, const ReadPlan& plan,
                         int64_t stream_end, int bytes_past_end, ArchiveEvents& events) const = 0;

  // Writing: writes what follows the header (segments, trailers, index).
  // forms, copies: the files held in a stored form or as copies; tree:
  // what the tree held besides (only a segmented layout has them). end is the archive's size after it. False
  // when a write failed (errno).
  // whole_checksums: the XXH3-64 of each file no one trailer entry covers
  // (kept by the catalogued form).
  virtual bool write_end(std::FILE* archive, const Header& header, std::vector<CodedStream>& streams,
                         const std::vector<IndexedForm>& forms, const std::vector<IndexedCopy>& copies,
                         const std::vector<IndexedShare>& shares, const IndexedTree* tree,
                         const std::vector<std::pair<uint32_t, uint64_t>>& whole_checksums, uint64_t& end) const = 0;
};

const Layout& single_stream_layout();
const Layout& segmented_layout();
const Layout& catalog_layout();

// The rules a reader of a segmented archive holds its index to (every
// file's pieces cover it in order, copies and shared runs point where they
// may), for an index not read from an archive: a plan's.
bool index_fits_header(const SegmentIndex& index, const Header& header);

// The layout whose first line this is (CR and LF dropped) and the level it
// names; null when it is neither's.
const Layout* layout_of_first_line(const std::string& line, int& level);

}  // namespace tolvu
