// The segmented archive: after the header, segments coded independently,
// each followed by a trailer of its pieces, and an index of the segments at
// the end (layout in doc/format.md).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <span>

#include "archive/format/catalog.h"
#include "archive/format/segmented_header.h"
#include "archive/layout/layout.h"
#include "archive/layout/version_chain.h"
#include "platform/file_range.h"
#include "platform/report.h"

namespace tolvu {

namespace {

TrailerStatus load_index(const ArchiveSource& source, const Header& header, SegmentIndex& index) {
  if (source.size < kTrailerFooterBytes) return TrailerStatus::absent;
  std::vector<uint8_t> footer(kTrailerFooterBytes);
  if (!source.read(source.size - footer.size(), footer)) return TrailerStatus::unreadable;
  const uint64_t length = frame_length(footer);
  if (length == 0) return TrailerStatus::absent;
  if (source.size < header.end() || length > source.size - header.end() || length < kTrailerFooterBytes) {
    return TrailerStatus::damaged;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!source.read(source.size - length, bytes)) return TrailerStatus::unreadable;
  const TrailerStatus status = parse_index(bytes, source.size, header.end(), header_checksum_of(header.raw), index);
  // The header of a version is where the record says the version before
  // it ends; a record of a version from elsewhere does not fit this one.
  if (status == TrailerStatus::ok &&
      (index.version ? index.version->previous_end != header.offset : header.offset != 0)) {
    return TrailerStatus::damaged;
  }
  return status;
}

// Every file's pieces, in index order, cover it exactly and in order, and
// each fits in one stream. False when the index says otherwise.
// A file held in its stored form is covered by the stored form's bytes,
// which take at least two pieces (control part, body) of one segment.
// A copy has no pieces; its source has the same size and is no copy.
// Shared runs fill the gaps between a file's pieces, and each takes its
// bytes from coded pieces of its source (of its own file: from before it).
bool pieces_cover(const SegmentIndex& index, const Header& header, std::vector<std::vector<PieceAt>>& pieces_of,
                  std::vector<int32_t>& form_of, std::vector<int32_t>& copy_of,
                  std::vector<std::vector<size_t>>& shares_of) {
  if (index.files != header.entries.size()) return false;
  form_of.assign(header.entries.size(), -1);
  copy_of.assign(header.entries.size(), -1);
  for (size_t i = 0; i < index.forms.size(); ++i) form_of[index.forms[i].file] = static_cast<int32_t>(i);
  for (size_t i = 0; i < index.copies.size(); ++i) copy_of[index.copies[i].file] = static_cast<int32_t>(i);
  for (const IndexedCopy& copy : index.copies) {
    if (copy_of[copy.source] >= 0 || header.entries[copy.source].size != header.entries[copy.file].size) return false;
  }
  // A second name is of a file of its size.
  for (const IndexedLink& link : index.tree.links) {
    if (header.entries[link.target].size != header.entries[link.file].size) return false;
  }
  pieces_of.assign(header.entries.size(), {});
  shares_of.assign(header.entries.size(), {});
  for (size_t i = 0; i < index.shares.size(); ++i) shares_of[index.shares[i].file].push_back(i);
  std::vector<size_t> next_share(header.entries.size(), 0);
  std::vector<uint64_t> covered(header.entries.size(), 0);
  // Consumes the shared runs of file f that start where it is covered to.
  const auto take_shares = [&](uint32_t f) {
    while (next_share[f] < shares_of[f].size()) {
      const IndexedShare& share = index.shares[shares_of[f][next_share[f]]];
      if (share.offset != covered[f] || share.length > UINT64_MAX - covered[f]) return;
      covered[f] += share.length;
      ++next_share[f];
    }
  };
  // The coded bytes of each file, as [offset, end) in order.
  std::vector<std::vector<std::pair<uint64_t, uint64_t>>> coded(header.entries.size());
  for (size_t s = 0; s < index.segments.size(); ++s) {
    const std::vector<SegmentPiece>& pieces = index.segments[s].pieces;
    for (size_t e = 0; e < pieces.size(); ++e) {
      const SegmentPiece& piece = pieces[e];
      take_shares(piece.file);
      if (piece.offset != covered[piece.file] || piece.length > INT32_MAX) return false;
      covered[piece.file] += piece.length;
      pieces_of[piece.file].push_back({s, e});
      coded[piece.file].push_back({piece.offset, piece.offset + piece.length});
    }
  }
  for (size_t f = 0; f < header.entries.size(); ++f) {
    take_shares(static_cast<uint32_t>(f));
    if (next_share[f] != shares_of[f].size()) return false;
  }
  // Within coded bytes of the source, one piece after another.
  const auto coded_range = [&](uint32_t g, uint64_t from, uint64_t length) {
    const auto& ranges = coded[g];
    auto it = std::upper_bound(ranges.begin(), ranges.end(), std::pair{from, UINT64_MAX});
    if (it == ranges.begin()) return false;
    --it;
    uint64_t at = from;
    const uint64_t end = from + length;
    for (; it != ranges.end() && at < end; ++it) {
      if (it->first > at || it->second <= at) return false;
      at = it->second;
    }
    return at >= end;
  };
  for (const IndexedShare& share : index.shares) {
    if (copy_of[share.source] >= 0 || share.source_offset > UINT64_MAX - share.length) return false;
    if (share.source == share.file && share.source_offset + share.length > share.offset) return false;
    if (!coded_range(share.source, share.source_offset, share.length)) return false;
  }
  for (size_t f = 0; f < header.entries.size(); ++f) {
    const int64_t size = header.entries[f].size;
    if (size < 0) return false;
    if (copy_of[f] >= 0) {
      if (!pieces_of[f].empty() || form_of[f] >= 0 || !shares_of[f].empty()) return false;
      continue;
    }
    if (pieces_of[f].empty()) return false;
    if (form_of[f] < 0) {
      if (covered[f] != static_cast<uint64_t>(size)) return false;
    } else if (covered[f] != index.forms[static_cast<size_t>(form_of[f])].stored_length || pieces_of[f].size() < 2) {
      return false;
    }
  }
  return true;
}

// The trailer of a segment, checked against the index; false when it is
// missing or damaged.
bool load_trailer(const ArchiveSource& source, const IndexedSegment& segment, const SegmentOrigin& origin,
                  Trailer& trailer) {
  const uint64_t begin = segment.start + segment.coded_length;
  std::vector<uint8_t> bytes(static_cast<size_t>(trailer_size(segment.pieces.size())));
  uint64_t coded_end = 0;
  if (!source.read(begin, bytes) ||
      parse_trailer(bytes, origin.written_start + segment.coded_length + bytes.size(), origin.header_checksum, trailer,
                    coded_end, origin.trailer_kind) != TrailerStatus::ok ||
      trailer.files.size() != segment.pieces.size()) {
    return false;
  }
  for (size_t e = 0; e < segment.pieces.size(); ++e) {
    if (trailer.files[e].original_size != segment.pieces[e].length) return false;
  }
  return true;
}

}  // namespace

bool header_bytes_at(const ArchiveSource& source, uint64_t offset, uint64_t end, std::vector<uint8_t>& raw) {
  raw.clear();
  std::vector<uint8_t> block;
  while (offset < end) {
    block.resize(static_cast<size_t>(std::min<uint64_t>(end - offset, 1 << 16)));
    if (!source.read(offset, block)) return false;
    const auto stop = std::find(block.begin(), block.end(), uint8_t{0x1A});
    raw.insert(raw.end(), block.begin(), stop == block.end() ? stop : stop + 1);
    if (stop != block.end()) return true;
    offset += block.size();
  }
  return false;
}

namespace {

bool complete_record(const ArchiveSource& source, VersionRecord& record, int depth);

}  // namespace

void take_lines_from(const VersionRecord& before, VersionRecord& record) {
  std::vector<VersionedFile> files(before.files.begin(), before.files.begin() + record.inherited);
  std::vector<std::vector<RecordedChunk>> chunks(before.chunks.begin(), before.chunks.begin() + record.inherited);
  for (const auto& [file, attributes] : record.touched) files[file] = attributes;
  for (auto& [file, recorded] : record.chunked) chunks[file] = std::move(recorded);
  files.insert(files.end(), record.files.begin(), record.files.end());
  for (std::vector<RecordedChunk>& own : record.chunks) chunks.push_back(std::move(own));
  record.files = std::move(files);
  record.chunks = std::move(chunks);
  record.touched.clear();
  record.chunked.clear();
}

namespace {

// The index of the version whose frame ends the archive at end, as it is
// written (a version that inherits holds what it added only).
bool index_ending_at(const ArchiveSource& source, uint64_t end, SegmentIndex& index) {
  std::vector<uint8_t> footer(kTrailerFooterBytes);
  VersionRecord head;
  const uint64_t length = end >= footer.size() && source.read(end - footer.size(), footer) ? frame_length(footer) : 0;
  std::vector<uint8_t> frame(static_cast<size_t>(length <= end && length >= kTrailerFooterBytes ? length : 0));
  std::vector<uint8_t> raw;
  return !frame.empty() && source.read(end - frame.size(), frame) &&
         parse_version_record(frame, end, head) == TrailerStatus::ok &&
         header_bytes_at(source, head.previous_end, end, raw) &&
         parse_index(frame, end, head.previous_end + raw.size(), header_checksum_of(raw), index) == TrailerStatus::ok &&
         index.version && index.version->previous_end == head.previous_end;
}

}  // namespace

void take_into(SegmentIndex& base, SegmentIndex&& newer) {
  VersionRecord& record = *newer.version;
  VersionRecord& before = *base.version;
  const uint32_t owners = static_cast<uint32_t>(base.tree.owners.size());
  const auto moved_owner = [owners](uint32_t owner) { return owner == kNoOwner ? kNoOwner : owner + owners; };
  for (IndexedSegment& segment : newer.segments) base.segments.push_back(std::move(segment));
  before.origins.insert(before.origins.end(), record.origins.begin(), record.origins.end());
  record.origins = std::move(before.origins);
  base.forms.insert(base.forms.end(), newer.forms.begin(), newer.forms.end());
  base.copies.insert(base.copies.end(), newer.copies.begin(), newer.copies.end());
  base.shares.insert(base.shares.end(), newer.shares.begin(), newer.shares.end());
  base.whole_checksums.insert(base.whole_checksums.end(), newer.whole_checksums.begin(), newer.whole_checksums.end());
  IndexedTree& tree = base.tree;
  const size_t own = newer.files - base.files;
  if (!tree.file_owners.empty() || !newer.tree.file_owners.empty()) {
    tree.file_owners.resize(base.files, kNoOwner);
    for (size_t f = 0; f < own; ++f) {
      tree.file_owners.push_back(f < newer.tree.file_owners.size() ? moved_owner(newer.tree.file_owners[f]) : kNoOwner);
    }
  }
  tree.owners.insert(tree.owners.end(), newer.tree.owners.begin(), newer.tree.owners.end());
  // The tree's entries are as the newer version found them.
  tree.entries = std::move(newer.tree.entries);
  for (IndexedEntry& entry : tree.entries) entry.owner = moved_owner(entry.owner);
  tree.links.insert(tree.links.end(), newer.tree.links.begin(), newer.tree.links.end());
  // Inherited lines keep the attributes the version before gave them; the
  // newer version's own lines (all after them) and its entries have theirs.
  tree.file_attributes.insert(tree.file_attributes.end(), newer.tree.file_attributes.begin(),
                              newer.tree.file_attributes.end());
  tree.entry_attributes = std::move(newer.tree.entry_attributes);
  std::vector<uint32_t> retired;
  std::set_union(before.retired.begin(), before.retired.end(), record.retired.begin(), record.retired.end(),
                 std::back_inserter(retired));
  record.retired = std::move(retired);
  base.header_checksum = newer.header_checksum;
  base.files = newer.files;
  base.version = std::move(newer.version);
}

namespace {

// A version that inherits its index, with the rest of it taken from the
// versions before, back to one that holds its whole index. False when one
// of them does not read or does not fit the one after it.
bool inherit_index(const ArchiveSource& source, SegmentIndex& index) {
  std::vector<SegmentIndex> newer;  // newest first
  SegmentIndex base = std::move(index);
  while (base.version && base.version->inherits_index) {
    SegmentIndex before;
    // Each version ends where the next one's header begins, so a chain
    // is never longer than the archive has versions.
    if (!index_ending_at(source, base.version->previous_end, before) || !before.version ||
        before.files != base.version->inherited || before.version->number + 1 != base.version->number) {
      return false;
    }
    newer.push_back(std::move(base));
    base = std::move(before);
  }
  for (auto it = newer.rbegin(); it != newer.rend(); ++it) take_into(base, std::move(*it));
  index = std::move(base);
  return true;
}

// The full record of the version that ends the archive at end, its
// inherited lines filled in; for a first version without a record, as
// many lines as it has, of which no record speaks.
bool record_ending_at(const ArchiveSource& source, uint64_t end, uint32_t lines, VersionRecord& out, int depth) {
  std::vector<uint8_t> footer(kTrailerFooterBytes);
  VersionRecord head;
  const uint64_t length = end >= footer.size() && source.read(end - footer.size(), footer) ? frame_length(footer) : 0;
  std::vector<uint8_t> frame(static_cast<size_t>(length <= end && length >= kTrailerFooterBytes ? length : 0));
  if (frame.empty() || !source.read(end - frame.size(), frame) ||
      parse_version_record(frame, end, head) != TrailerStatus::ok) {
    out = VersionRecord{};
    out.files.assign(lines, VersionedFile{0, 0, 0, 0, false});
    out.chunks.assign(lines, {});
    return true;
  }
  std::vector<uint8_t> raw;
  SegmentIndex index;
  if (!header_bytes_at(source, head.previous_end, end, raw) ||
      parse_index(frame, end, head.previous_end + raw.size(), header_checksum_of(raw), index) != TrailerStatus::ok ||
      !index.version) {
    return false;
  }
  out = std::move(*index.version);
  return complete_record(source, out, depth + 1) && out.files.size() == index.files;
}

// Fills in what a version's record takes from the version before: the
// lines it inherited, with the changes it records to them.
bool complete_record(const ArchiveSource& source, VersionRecord& record, int depth) {
  if (record.inherited == 0) return true;
  // Each version reads the one before; a chain longer than the archive
  // has versions is no archive's.
  if (depth > 1 << 16) return false;
  VersionRecord before;
  if (!record_ending_at(source, record.previous_end, record.inherited, before, depth) ||
      before.files.size() < record.inherited) {
    return false;
  }
  take_lines_from(before, record);
  return true;
}

// A version says each file's mode and time as they were when it was
// added: a file taken unchanged from an earlier version's segment may have
// been touched since (same bytes, new time).
void take_version(VersionRecord version, ReadPlan& plan) {
  plan.retired.assign(plan.files, 0);
  for (const uint32_t f : version.retired) plan.retired[f] = 1;
  for (size_t f = 0; f < plan.files; ++f) {
    const VersionedFile& file = version.files[f];
    if (!file.recorded) continue;  // as its segment's trailer says
    if (const IndexedCopy* copy = plan.copy(f)) {
      IndexedCopy& own = plan.copies[static_cast<size_t>(plan.copy_of[f])];
      own.mode = file.mode;
      own.mtime_seconds = file.mtime_seconds;
      own.mtime_nanoseconds = file.mtime_nanoseconds;
      (void)copy;
      continue;
    }
    if (plan.pieces_of[f].empty()) continue;
    StreamToRead& stream = plan.streams[plan.pieces_of[f][0].stream];
    if (!stream.verified) continue;
    TrailerEntry& entry = stream.trailer.files[plan.pieces_of[f][0].entry];
    entry.mode = file.mode;
    entry.mtime_seconds = file.mtime_seconds;
    entry.mtime_nanoseconds = file.mtime_nanoseconds;
  }
  plan.version = std::move(version);
}

// The level a header's first line names.
int level_of(const std::string& raw) {
  int level = 0;
  const size_t line_end = raw.find('\r');
  segmented::parse_catalog_first_line(raw.substr(0, line_end), level);
  return level;
}

class SegmentedLayout final : public Layout {
 public:
  explicit SegmentedLayout(bool catalogued) : catalogued_(catalogued) {}
  bool segmented() const override { return true; }
  bool catalogued() const override { return catalogued_; }

  std::string first_line(int level) const override {
    return catalogued_ ? segmented::catalog_first_line(level) : segmented::first_line(level);
  }

  std::string header_line(int64_t size, const std::string& name) const override {
    return segmented::header_line(size, name);
  }

  // A line with no size a writer gives is taken with size -1: the index
  // then does not fit the header, which says more than a line number.
  bool parse_header_line(const std::string& line, HeaderEntry& entry) const override {
    const segmented::HeaderLine read = segmented::parse_header_line(line);
    entry.size = read.size;
    entry.name = read.name;
    return true;
  }

  int64_t largest_total() const override { return INT64_MAX; }
  size_t longest_name() const override { return catalogued_ ? kLongestCatalogName : format::kLongestReadableLine; }

  bool locate(const ArchiveSource& source, const std::string& archive_name, const Header& header, ReadPlan& plan,
              ArchiveEvents& events) const override {
    if (catalogued_) return locate_catalogued(header, archive_name, plan, events);
    SegmentIndex index;
    errno = 0;
    switch (load_index(source, header, index)) {
      case TrailerStatus::ok:
        if ((!index.version || !index.version->inherits_index || inherit_index(source, index)) &&
            pieces_cover(index, header, plan.pieces_of, plan.form_of, plan.copy_of, plan.shares_of)) {
          break;
        }
        events.problem(make_problem(ErrorCode::index_mismatch, archive_name));
        return false;
      case TrailerStatus::damaged_header:
        events.problem(make_problem(ErrorCode::header_damaged, archive_name));
        return false;
      case TrailerStatus::unsupported:
        events.problem(make_problem(ErrorCode::later_version, archive_name));
        return false;
      case TrailerStatus::unreadable:
        events.problem(system_problem(ErrorCode::archive_unreadable, archive_name));
        return false;
      case TrailerStatus::absent:
      case TrailerStatus::damaged: events.problem(make_problem(ErrorCode::index_missing, archive_name)); return false;
    }
    for (size_t s = 0; s < index.segments.size(); ++s) {
      IndexedSegment& segment = index.segments[s];
      StreamToRead stream;
      stream.start = segment.start;
      stream.limit = static_cast<int64_t>(segment.coded_length);
      SegmentOrigin origin{0, TrailerKind::segment, index.header_checksum, segment.start};
      if (index.version) {
        origin = index.version->origins[s];
        stream.level = origin.level;
      }
      stream.verified = load_trailer(source, segment, origin, stream.trailer);
      if (!stream.verified) {
        stream.trailer.files.clear();
        events.problem(make_problem(ErrorCode::segment_trailer_damaged, archive_name, static_cast<int64_t>(s) + 1));
      }
      stream.pieces = std::move(segment.pieces);
      plan.streams.push_back(std::move(stream));
    }
    take_tables(std::move(index), header, plan);
    if (plan.version) {
      if (!complete_record(source, *plan.version, 0) || plan.version->files.size() != plan.files) {
        events.problem(make_problem(ErrorCode::index_mismatch, archive_name));
        return false;
      }
      take_version(std::move(*plan.version), plan);
    }
    return true;
  }

  // Everything the catalog said, read as the header was (header.catalog);
  // the trailers are its too, so no segment is read.
  bool locate_catalogued(const Header& header, const std::string& archive_name, ReadPlan& plan,
                         ArchiveEvents& events) const {
    if (!header.catalog) {
      events.problem(make_problem(ErrorCode::index_missing, archive_name));
      return false;
    }
    SegmentIndex index = std::move(header.catalog->index);
    std::vector<std::vector<TrailerEntry>> trailers = std::move(header.catalog->trailers);
    header.catalog->index = SegmentIndex{};
    if (trailers.size() != index.segments.size() ||
        (index.version && index.version->origins.size() != index.segments.size()) ||
        !pieces_cover(index, header, plan.pieces_of, plan.form_of, plan.copy_of, plan.shares_of)) {
      events.problem(make_problem(ErrorCode::index_mismatch, archive_name));
      return false;
    }
    for (size_t s = 0; s < index.segments.size(); ++s) {
      IndexedSegment& segment = index.segments[s];
      StreamToRead stream;
      stream.start = segment.start;
      stream.limit = static_cast<int64_t>(segment.coded_length);
      if (index.version) stream.level = index.version->origins[s].level;
      stream.trailer.kind = TrailerKind::segment;
      stream.trailer.header_checksum = index.header_checksum;
      stream.trailer.files = std::move(trailers[s]);
      stream.verified = stream.trailer.files.size() == segment.pieces.size();
      for (size_t e = 0; stream.verified && e < segment.pieces.size(); ++e) {
        stream.verified = stream.trailer.files[e].original_size == segment.pieces[e].length;
      }
      if (!stream.verified) {
        events.problem(make_problem(ErrorCode::index_mismatch, archive_name));
        return false;
      }
      stream.pieces = std::move(segment.pieces);
      plan.streams.push_back(std::move(stream));
    }
    take_tables(std::move(index), header, plan);
    if (plan.version) {
      if (plan.version->files.size() != plan.files) {
        events.problem(make_problem(ErrorCode::index_mismatch, archive_name));
        return false;
      }
      take_version(std::move(*plan.version), plan);
    }
    return true;
  }

  void check_end(const ArchiveSource&, const std::string&, int, const ReadPlan&, int64_t, int,
                 ArchiveEvents&) const override {}  // the index ends the archive where it says

  bool write_end(std::FILE* archive, const Header& header, std::vector<CodedStream>& streams,
                 const std::vector<IndexedForm>& forms, const std::vector<IndexedCopy>& copies,
                 const std::vector<IndexedShare>& shares, const IndexedTree* tree,
                 const std::vector<std::pair<uint32_t, uint64_t>>& whole_checksums, uint64_t& end) const override {
    SegmentIndex index;
    if (catalogued_) index.whole_checksums = whole_checksums;
    if (tree) index.tree = *tree;
    index.forms = forms;
    index.copies = copies;
    index.shares = shares;
    index.header_checksum = header_checksum_of(header.raw);
    index.files = static_cast<uint32_t>(header.entries.size());
    // A first version's segments need no origins; its catalog says its level.
    return write_segmented_end(archive, header.raw.size(), catalogued_ ? level_of(header.raw) : 0, streams, index, end,
                               catalogued_ ? &header.entries : nullptr);
  }

 private:
  // The index's tables, once its segments are in the plan.
  static void take_tables(SegmentIndex&& index, const Header& header, ReadPlan& plan) {
    plan.forms = std::move(index.forms);
    plan.copies = std::move(index.copies);
    plan.shares = std::move(index.shares);
    plan.whole_checksum.assign(header.entries.size(), std::nullopt);
    for (const auto& [file, checksum] : index.whole_checksums) {
      if (file < plan.whole_checksum.size()) plan.whole_checksum[file] = checksum;
    }
    plan.link_of.assign(header.entries.size(), -1);
    for (const IndexedLink& link : index.tree.links) plan.link_of[link.file] = static_cast<int32_t>(link.target);
    plan.tree = std::move(index.tree);
    plan.files = header.entries.size();
    plan.complete = true;
    plan.version = std::move(index.version);
  }

  bool catalogued_;
};

}  // namespace

bool write_segmented_end(std::FILE* archive, uint64_t header_end, int level, std::vector<CodedStream>& streams,
                         SegmentIndex& index, uint64_t& end, const std::vector<HeaderEntry>* catalog_files) {
  uint64_t position = header_end;
  bool ok = true;
  if (catalog_files) {
    Catalog catalog;
    for (const HeaderEntry& entry : *catalog_files) catalog.files.push_back({entry.size, entry.name});
    for (CodedStream& stream : streams) {
      const uint64_t coded = static_cast<uint64_t>(stream.bytes);
      ok = ok && platform::copy_range(stream.coded, 0, coded, archive);
      catalog.trailers.push_back(std::move(stream.files));
      index.segments.push_back({position, coded, std::move(stream.pieces)});
      if (index.version) {
        index.version->origins.push_back({static_cast<uint8_t>(level), TrailerKind::segment, index.header_checksum,
                                          position});
      }
      position += coded;
    }
    // A version's catalog holds its own segments only: those before it
    // are in the catalogs of the versions that wrote them, trailers too.
    if (catalog.trailers.size() != index.segments.size()) {
      errno = EINVAL;
      return false;
    }
    catalog.index = index;
    catalog.level = level;
    const std::vector<uint8_t> bytes = catalog_end(catalog, position);
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), archive) == bytes.size();
    end = position + bytes.size();
    return ok;
  }
  for (CodedStream& stream : streams) {
    Trailer trailer;
    trailer.kind = TrailerKind::segment;
    trailer.header_checksum = index.header_checksum;
    trailer.files = std::move(stream.files);
    const uint64_t coded = static_cast<uint64_t>(stream.bytes);
    const std::vector<uint8_t> trailer_bytes = serialize_trailer(trailer, position + coded);
    ok = ok && platform::copy_range(stream.coded, 0, coded, archive) &&
         std::fwrite(trailer_bytes.data(), 1, trailer_bytes.size(), archive) == trailer_bytes.size();
    index.segments.push_back({position, coded, std::move(stream.pieces)});
    if (index.version) {
      index.version->origins.push_back({static_cast<uint8_t>(level), TrailerKind::segment, index.header_checksum,
                                        position});
    }
    position += coded + trailer_bytes.size();
  }
  const std::vector<uint8_t> index_bytes = serialize_index(index, position);
  ok = ok && std::fwrite(index_bytes.data(), 1, index_bytes.size(), archive) == index_bytes.size();
  end = position + index_bytes.size();
  return ok;
}

bool index_fits_header(const SegmentIndex& index, const Header& header) {
  std::vector<std::vector<PieceAt>> pieces_of;
  std::vector<int32_t> form_of, copy_of;
  std::vector<std::vector<size_t>> shares_of;
  return pieces_cover(index, header, pieces_of, form_of, copy_of, shares_of);
}

const Layout& segmented_layout() {
  static const SegmentedLayout layout(false);
  return layout;
}

const Layout& catalog_layout() {
  static const SegmentedLayout layout(true);
  return layout;
}

}  // namespace tolvu
