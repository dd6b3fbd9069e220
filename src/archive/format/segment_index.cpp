/*
 * Turns a segment index into the body of a trailer frame and back. A plain body holds the segments
 * and their pieces, then optional tables in a fixed order, and the frame's kind tells how far it
 * goes; a version's body wraps a plain one between its head and its lists. Reading goes from
 * parse_index to parse_body, directly or through parse_version, and hands the index out only once
 * the whole of it has passed. Writers and parsers share no description of the layout but the byte
 * counts below, so a change to one side needs the same change in the other.
 */
#include "archive/format/segment_index.h"

#include <algorithm>

#include "archive/format/field_reader.h"
#include "archive/format/field_writer.h"
#include "archive/format/file_tables.h"
#include "archive/format/single_stream_header.h"

namespace tolvu {

namespace {

// Bytes of one entry, or the least it can take when texts follow: a tree entry is 1 + 2 + 8 + 4 +
// 4 + 2 + 2 = 23 with both texts empty. The parsers divide the bytes left by these before they
// size a vector, so a forged count cannot claim more entries than the body could hold.
constexpr size_t kFixedBytes = 16;      // header checksum, files, segments
constexpr size_t kSegmentBytes = 20;    // start, coded length, pieces
constexpr size_t kPieceBytes = 20;      // file, offset, length
constexpr size_t kFormBytes = 16;       // file, stored length, streams
constexpr size_t kOwnerBytes = 10;      // user id, group id, the two name lengths (names apart)
constexpr size_t kEntryBytes = 23;      // kind, mode, mtime, owner, the two text lengths (texts apart)
constexpr size_t kLinkBytes = 8;        // file, target
constexpr size_t kAttributedBytes = 6;  // item, attribute count
constexpr size_t kAttributeBytes = 4;   // name length (1), value length (3), the texts apart

constexpr auto put = put_field;
constexpr auto put_text = put_text_field;

using Fields = FieldReader;

// Four lists, each after its own count, in the order parse_tree reads them. An owner's names must
// fit a length of one byte and an entry's texts one of two: put_text_field writes only that many
// bytes of the length but the whole text, so a longer text would shift all that follows.
void put_tree(std::vector<uint8_t>& body, const IndexedTree& tree) {
  put(body, tree.owners.size(), 4);
  for (const IndexedOwner& owner : tree.owners) {
    put(body, owner.user_id, 4);
    put(body, owner.group_id, 4);
    put_text(body, owner.user, 1);
    put_text(body, owner.group, 1);
  }
  put(body, tree.file_owners.size(), 4);
  for (const uint32_t owner : tree.file_owners) put(body, owner, 4);
  put(body, tree.entries.size(), 4);
  for (const IndexedEntry& entry : tree.entries) {
    put(body, static_cast<uint8_t>(entry.kind), 1);
    put(body, entry.mode, 2);
    put(body, static_cast<uint64_t>(entry.mtime_seconds), 8);
    put(body, entry.mtime_nanoseconds, 4);
    put(body, entry.owner, 4);
    put_text(body, entry.name, 2);
    put_text(body, entry.target, 2);
  }
  put(body, tree.links.size(), 4);
  for (const IndexedLink& link : tree.links) {
    put(body, link.file, 4);
    put(body, link.target, 4);
  }
}

void put_attributes(std::vector<uint8_t>& body, const std::vector<AttributedItem>& items) {
  put(body, items.size(), 4);
  for (const AttributedItem& item : items) {
    put(body, item.item, 4);
    put(body, item.attributes.size(), 2);
    for (const platform::ExtendedAttribute& attribute : item.attributes) {
      put_text(body, attribute.name, 1);
      put_text(body, attribute.value, 3);
    }
  }
}

// One list of attributed items (of `items` files or entries, from
// own_from), every count checked against the bytes left before anything
// is kept; false for anything a writer never gives.
bool parse_attributes(Fields& fields, uint64_t items, uint64_t own_from, std::vector<AttributedItem>& out) {
  uint64_t count = 0;
  // Items rise strictly and stay below items, so their number cannot exceed it. The bytes left are
  // divided, not the count multiplied, and the vector is sized only after both checks.
  if (!fields.get(4, count) || count > items || count > fields.left() / kAttributedBytes) return false;
  out.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < out.size(); ++i) {
    uint64_t item = 0, attributes = 0;
    // These two reads can fail, as the texts of earlier items may have used up the bytes the count
    // was checked against. Then either attributes is still 0 or too few bytes are left for one
    // attribute, and the check below refuses both.
    fields.get(4, item);
    fields.get(2, attributes);
    if (item >= items || item < own_from || (i > 0 && item <= out[i - 1].item) || attributes == 0 ||
        attributes > fields.left() / kAttributeBytes) {
      return false;
    }
    out[i].item = static_cast<uint32_t>(item);
    out[i].attributes.resize(static_cast<size_t>(attributes));
    std::vector<platform::ExtendedAttribute>& list = out[i].attributes;
    for (size_t a = 0; a < list.size(); ++a) {
      uint64_t length = 0;
      // Names must rise strictly within an item, so a name given twice is refused along with one
      // out of order.
      if (!fields.get(1, length) || length == 0 || !fields.text_of_length(length, list[a].name) ||
          list[a].name.find('\0') != std::string::npos || (a > 0 && list[a].name <= list[a - 1].name)) {
        return false;
      }
      if (!fields.get(3, length) || length > platform::kLongestAttributeValue ||
          !fields.text_of_length(length, list[a].value)) {
        return false;
      }
    }
  }
  return true;
}

// A name the header could carry as a line: the same bytes are refused here.
bool carried_name(const std::string& name) {
  // The length 4 is given because the set itself holds a NUL, at which a plain C string would end.
  return !name.empty() && name.size() <= format::kLongestReadableLine &&
         name.find_first_of(std::string("\r\n\x1a\0", 4)) == std::string::npos;
}

bool owner_ok(uint64_t owner, size_t owners) { return owner == kNoOwner || owner < owners; }

// The tree table, every count checked against the bytes left before
// anything is kept; false for anything a writer never gives.
// own_from: the first line whose owner the table gives (a version that
// inherits its index gives those of its own lines only).
// may_be_empty: the table comes before attributes, which may be all there is.
bool parse_tree(Fields& fields, uint64_t files, const std::vector<IndexedCopy>& copies, IndexedTree& tree,
                uint64_t own_from = 0, bool may_be_empty = false) {
  uint64_t owners = 0;
  if (!fields.get(4, owners) || owners > fields.left() / kOwnerBytes) return false;
  tree.owners.resize(static_cast<size_t>(owners));
  for (IndexedOwner& owner : tree.owners) {
    uint64_t user = 0, group = 0, length = 0;
    if (!fields.get(4, user) || !fields.get(4, group) || !fields.get(1, length) ||
        !fields.text_of_length(length, owner.user) || !fields.get(1, length) ||
        !fields.text_of_length(length, owner.group)) {
      return false;
    }
    if (owner.user.find('\0') != std::string::npos || owner.group.find('\0') != std::string::npos) return false;
    owner.user_id = static_cast<uint32_t>(user);
    owner.group_id = static_cast<uint32_t>(group);
  }
  uint64_t file_owners = 0;
  // Either no line has an owner field or each line from own_from on has one: with 10 files and
  // own_from 7 the count is 0 or 3. Should own_from exceed files, the difference wraps to a number
  // that a four-byte count cannot reach, so only 0 passes here.
  if (!fields.get(4, file_owners) || (file_owners != 0 && file_owners != files - own_from) ||
      file_owners > fields.left() / 4) {
    return false;
  }
  tree.file_owners.resize(static_cast<size_t>(file_owners));
  for (uint32_t& owner : tree.file_owners) {
    uint64_t value = 0;
    fields.get(4, value);
    if (!owner_ok(value, tree.owners.size())) return false;
    owner = static_cast<uint32_t>(value);
  }
  uint64_t entries = 0;
  if (!fields.get(4, entries) || entries > fields.left() / kEntryBytes) return false;
  tree.entries.resize(static_cast<size_t>(entries));
  for (IndexedEntry& entry : tree.entries) {
    uint64_t kind = 0, mode = 0, seconds = 0, nanoseconds = 0, owner = 0, length = 0;
    // The fixed fields are read without looking at the result, though earlier names may have used
    // up the bytes counted on. If one of them falls short, the bytes still left cannot hold the
    // name and the target's length, and those checked reads fail.
    fields.get(1, kind);
    fields.get(2, mode);
    fields.get(8, seconds);
    fields.get(4, nanoseconds);
    fields.get(4, owner);
    if (kind < 1 || kind > 3 || mode > 07777 || nanoseconds > 999'999'999u || !owner_ok(owner, tree.owners.size())) {
      return false;
    }
    if (!fields.get(2, length) || !fields.text_of_length(length, entry.name) || !carried_name(entry.name)) return false;
    if (!fields.get(2, length) || length > kLongestLinkTarget || !fields.text_of_length(length, entry.target))
      return false;
    entry.kind = static_cast<EntryKind>(kind);
    // A link's text is never empty and holds no NUL; nothing else has one.
    if ((entry.kind == EntryKind::symbolic_link) != !entry.target.empty() ||
        entry.target.find('\0') != std::string::npos) {
      return false;
    }
    entry.mode = static_cast<uint16_t>(mode);
    entry.mtime_seconds = static_cast<int64_t>(seconds);
    entry.mtime_nanoseconds = static_cast<uint32_t>(nanoseconds);
    entry.owner = static_cast<uint32_t>(owner);
  }
  uint64_t links = 0;
  // Without attributes the links end the body, so their bytes must match exactly; with attributes
  // after them they need only fit. The product cannot overflow, since links was first held to
  // files, itself a four-byte number.
  if (!fields.get(4, links) || links > files || fields.left() < links * kLinkBytes ||
      (!may_be_empty && fields.left() != links * kLinkBytes)) {
    return false;
  }
  tree.links.resize(static_cast<size_t>(links));
  for (size_t i = 0; i < tree.links.size(); ++i) {
    uint64_t file = 0, target = 0;
    fields.get(4, file);
    fields.get(4, target);
    // In file order, to an earlier file that is no link itself, and a copy
    // of bytes (what a reader that cannot link restores).
    if (file >= files || file < own_from || target >= file || (i > 0 && file <= tree.links[i - 1].file)) return false;
    // The search needs copies in rising file order, which get_copies has made sure of for an
    // index; a caller of parse_tree_table must pass them so.
    const auto copy = std::lower_bound(copies.begin(), copies.end(), file,
                                       [](const IndexedCopy& c, uint64_t f) { return c.file < f; });
    if (copy == copies.end() || copy->file != file) return false;
    tree.links[i] = {static_cast<uint32_t>(file), static_cast<uint32_t>(target)};
  }
  // A link must not lead to another link. The links are in file order by now, so each target can
  // be searched for among them: with links 5 to 2 and 7 to 5, looking for 5 finds the first one
  // and the table is refused.
  for (const IndexedLink& link : tree.links) {
    const auto earlier = std::lower_bound(tree.links.begin(), tree.links.end(), link.target,
                                          [](const IndexedLink& l, uint32_t f) { return l.file < f; });
    if (earlier != tree.links.end() && earlier->file == link.target) return false;
  }
  if (may_be_empty) {
    // The attributes end the body, and there is at least one.
    return parse_attributes(fields, files, own_from, tree.file_attributes) &&
           parse_attributes(fields, tree.entries.size(), 0, tree.entry_attributes) && fields.left() == 0 &&
           tree.has_attributes();
  }
  // A table with nothing in it is refused, because plain_body writes such an index under a kind
  // that has no tree table.
  return !tree.empty();
}

}  // namespace

namespace {

// The body of an index of the kinds without versions, and which it is.
std::vector<uint8_t> plain_body(const SegmentIndex& index, TrailerKind& kind) {
  std::vector<uint8_t> body;
  put(body, index.header_checksum, 8);
  put(body, index.files, 4);
  put(body, index.segments.size(), 4);
  for (const IndexedSegment& segment : index.segments) {
    put(body, segment.start, 8);
    put(body, segment.coded_length, 8);
    put(body, segment.pieces.size(), 4);
  }
  // The pieces come after all the segments' fixed fields, so a reader can add up the piece counts
  // and check the total against the bytes left before it reads the first piece.
  for (const IndexedSegment& segment : index.segments) {
    for (const SegmentPiece& piece : segment.pieces) {
      put(body, piece.file, 4);
      put(body, piece.offset, 8);
      put(body, piece.length, 8);
    }
  }
  kind = TrailerKind::segment_index;
  // The shortest kind serves when there is nothing but segments. Otherwise forms, copies and
  // shares are all written, an empty one as a count of 0, so that their places need no flags.
  if (index.forms.empty() && index.copies.empty() && index.shares.empty() && index.tree.empty() &&
      !index.tree.has_attributes()) {
    return body;
  }
  kind = TrailerKind::segment_index_forms;
  put(body, index.forms.size(), 4);
  for (const IndexedForm& form : index.forms) {
    put(body, form.file, 4);
    put(body, form.stored_length, 8);
    put(body, form.streams, 4);
  }
  put_copies(body, index.copies);
  put_shares(body, index.shares);
  // When there are attributes but no tree, the tree table is still written, because the attributes
  // are found only by reading through it. This is why parse_tree lets the table be empty when
  // attributes must follow.
  if (index.tree.empty() && !index.tree.has_attributes()) return body;
  put_tree(body, index.tree);
  kind = TrailerKind::segment_index_tree;
  if (!index.tree.has_attributes()) return body;
  put_attributes(body, index.tree.file_attributes);
  put_attributes(body, index.tree.entry_attributes);
  kind = TrailerKind::segment_index_attributes;
  return body;
}

// Where an index's segments may lie: back to back from header_end up to
// index_start; in a version's index, first segments of earlier versions,
// each with its trailer before previous_end.
struct Placement {
  uint64_t header_end = 0;
  uint64_t index_start = 0;
  bool versioned = false;
  uint64_t previous_end = 0;
  // A version that inherits its index: the lines before this one are the
  // version before's, and nothing here speaks of them but as sources.
  uint64_t own_from = 0;
};

// kind: which of the kinds without versions the body is.
TrailerStatus parse_body(std::span<const uint8_t> body, TrailerKind kind, const Placement& at, SegmentIndex& out);

// The widths read_version_head reads, 4 + 3 × 8 + 5 × 4 + 2 + 8 = 58. It is also the offset at
// which parse_version cuts out the inner index, so it must be the exact sum and not just a lower
// bound.
constexpr size_t kVersionFixedBytes = 58;   // number, times, previous end, counts, inherited, inner kind, length
constexpr size_t kOriginBytes = 18;         // level, trailer kind, header checksum, start as written
constexpr size_t kVersionedFileBytes = 22;  // checksum, mode, mtime seconds, nanoseconds
constexpr size_t kChunkBytes = 20;          // length, XXH3-128

}  // namespace

std::vector<uint8_t> serialize_index(const SegmentIndex& index, uint64_t start) {
  TrailerKind kind = TrailerKind::segment_index;
  // The plain body is built first in either case: a version writes that body's kind and length
  // ahead of it, which is how parse_version knows where it ends and how to read it.
  std::vector<uint8_t> inner = plain_body(index, kind);
  if (!index.version) return serialize_frame(kind, inner, start);
  const VersionRecord& version = *index.version;
  std::vector<uint8_t> body;
  put(body, version.number, 4);
  put(body, static_cast<uint64_t>(version.time), 8);
  put(body, static_cast<uint64_t>(version.first_time), 8);
  put(body, version.previous_end, 8);
  put(body, version.file_count, 4);
  put(body, version.added, 4);
  put(body, version.changed, 4);
  put(body, version.deleted, 4);
  put(body, version.inherited, 4);
  put(body, static_cast<uint16_t>(kind), 2);
  put(body, inner.size(), 8);
  body.insert(body.end(), inner.begin(), inner.end());
  // No count is written for the origins. The reader takes one for each segment of the inner index,
  // so there must be exactly as many here, in the same order.
  for (const SegmentOrigin& origin : version.origins) {
    put(body, origin.level, 1);
    put(body, static_cast<uint16_t>(origin.trailer_kind), 1);
    put(body, origin.header_checksum, 8);
    put(body, origin.written_start, 8);
  }
  const auto put_file = [&](const VersionedFile& file) {
    put(body, file.checksum, 8);
    put(body, file.mode, 2);
    put(body, static_cast<uint64_t>(file.mtime_seconds), 8);
    put(body, file.mtime_nanoseconds, 4);
  };
  const auto put_chunks = [&](const std::vector<RecordedChunk>& chunks) {
    put(body, chunks.size(), 4);
    for (const RecordedChunk& chunk : chunks) {
      put(body, chunk.length, 4);
      put(body, chunk.low, 8);
      put(body, chunk.high, 8);
    }
  };
  // The version's own lines; the inherited ones only where they changed.
  for (size_t f = version.inherited; f < index.files; ++f) put_file(version.files[f - version.inherited]);
  put(body, version.retired.size(), 4);
  for (const uint32_t file : version.retired) put(body, file, 4);
  for (size_t f = version.inherited; f < index.files; ++f) {
    const size_t own = f - version.inherited;
    put_chunks(own < version.chunks.size() ? version.chunks[own] : std::vector<RecordedChunk>{});
  }
  // The two lists that follow speak of inherited lines, so each entry carries its line number,
  // while the own lines above go by position alone.
  put(body, version.touched.size(), 4);
  for (const auto& [file, attributes] : version.touched) {
    put(body, file, 4);
    put_file(attributes);
  }
  put(body, version.chunked.size(), 4);
  for (const auto& [file, chunks] : version.chunked) {
    put(body, file, 4);
    put_chunks(chunks);
  }
  return serialize_frame(version.inherits_index ? TrailerKind::version_index_inherited : TrailerKind::version_index,
                         body, start);
}

namespace {

// The fixed fields that begin a version's record, up to the kind and the
// length of the index it holds. False when they do not fit a version whose
// header ends at header_end (before it, for the record alone): a first
// version begins the archive, each later one where the one before ends.
bool read_version_head(Fields& fields, uint64_t header_end, VersionRecord& version, uint64_t& kind, uint64_t& length) {
  uint64_t number = 0, time = 0, first_time = 0, files = 0, added = 0, changed = 0, deleted = 0;
  // One check for the whole head, so none of the reads below can fail.
  if (fields.left() < kVersionFixedBytes) return false;
  fields.get(4, number);
  fields.get(8, time);
  fields.get(8, first_time);
  fields.get(8, version.previous_end);
  fields.get(4, files);
  fields.get(4, added);
  fields.get(4, changed);
  fields.get(4, deleted);
  uint64_t inherited = 0;
  fields.get(4, inherited);
  fields.get(2, kind);
  fields.get(8, length);
  version.inherited = static_cast<uint32_t>(inherited);
  // A head is either a first version or a later one, with nothing between: number 1 with a
  // previous_end of 500 fails both tests, and so does number 2 with a previous_end of 0.
  // header_end is only an upper bound for previous_end, so bytes may lie between the two.
  const bool first = number == 1 && version.previous_end == 0 && header_end > 0 && inherited == 0;
  if (!first && (number < 2 || version.previous_end == 0 || version.previous_end >= header_end)) return false;
  version.number = static_cast<uint32_t>(number);
  version.time = static_cast<int64_t>(time);
  version.first_time = static_cast<int64_t>(first_time);
  version.file_count = static_cast<uint32_t>(files);
  version.added = static_cast<uint32_t>(added);
  version.changed = static_cast<uint32_t>(changed);
  version.deleted = static_cast<uint32_t>(deleted);
  return true;
}

// A version's record around the index it holds.
TrailerStatus parse_version(std::span<const uint8_t> body, Placement at, bool inherits, SegmentIndex& out) {
  Fields fields(body);
  VersionRecord version;
  uint64_t kind = 0, length = 0;
  if (!read_version_head(fields, at.header_end, version, kind, length) || length > fields.left() ||
      (inherits && (version.number < 2 || version.inherited == 0)) ||
      (kind != static_cast<uint64_t>(TrailerKind::segment_index) &&
       kind != static_cast<uint64_t>(TrailerKind::segment_index_forms) &&
       kind != static_cast<uint64_t>(TrailerKind::segment_index_tree) &&
       kind != static_cast<uint64_t>(TrailerKind::segment_index_attributes))) {
    return TrailerStatus::damaged;
  }
  // at is a copy, so it can be completed here with what the head has just told; parse_body needs
  // it to place the segments, so the head has to be read first. own_from stays 0 for a version
  // that does not inherit its index, even if its inherited count is above 0: its inner index may
  // speak of every line.
  at.versioned = true;
  at.previous_end = version.previous_end;
  if (inherits) at.own_from = version.inherited;
  version.inherits_index = inherits;
  SegmentIndex index;
  const TrailerStatus inner = parse_body(body.subspan(kVersionFixedBytes, static_cast<size_t>(length)),
                                         static_cast<TrailerKind>(kind), at, index);
  if (inner != TrailerStatus::ok) return inner;
  // length was held to the bytes after the head, so this cut stays inside the body.
  Fields rest(body.subspan(kVersionFixedBytes + static_cast<size_t>(length)));
  const uint64_t segments = index.segments.size();
  // Must come before the subtraction, which would otherwise wrap to a huge count of own lines.
  if (version.inherited > index.files) return TrailerStatus::damaged;
  const uint64_t own = index.files - version.inherited;
  // The least the rest can hold: an origin for each segment, a record for each own line and the
  // count of retired lines. It lets the origins be read unchecked, and it keeps the vectors sized
  // by own below in proportion to the bytes really there.
  if (rest.left() < segments * kOriginBytes + own * kVersionedFileBytes + 4) return TrailerStatus::damaged;
  version.origins.resize(static_cast<size_t>(segments));
  for (SegmentOrigin& origin : version.origins) {
    uint64_t level = 0, trailer = 0;
    rest.get(1, level);
    rest.get(1, trailer);
    rest.get(8, origin.header_checksum);
    rest.get(8, origin.written_start);
    if (level > 9 || (trailer != static_cast<uint64_t>(TrailerKind::segment) &&
                      trailer != static_cast<uint64_t>(TrailerKind::single_stream))) {
      return TrailerStatus::damaged;
    }
    origin.level = static_cast<uint8_t>(level);
    origin.trailer_kind = static_cast<TrailerKind>(trailer);
  }
  const auto get_file = [&](VersionedFile& file) {
    uint64_t mode = 0, seconds = 0, nanoseconds = 0;
    if (!rest.get(8, file.checksum) || !rest.get(2, mode) || !rest.get(8, seconds) || !rest.get(4, nanoseconds) ||
        mode > 07777 || nanoseconds > 999'999'999u) {
      return false;
    }
    file.mode = static_cast<uint16_t>(mode);
    file.mtime_seconds = static_cast<int64_t>(seconds);
    file.mtime_nanoseconds = static_cast<uint32_t>(nanoseconds);
    return true;
  };
  // The count is held to whole chunks of 20 bytes, so the reads in the loop cannot fail. An empty
  // list is fine, but a chunk of length 0 is not.
  const auto get_chunks = [&](std::vector<RecordedChunk>& chunks) {
    uint64_t count = 0;
    if (!rest.get(4, count) || count > rest.left() / kChunkBytes) return false;
    chunks.resize(static_cast<size_t>(count));
    for (RecordedChunk& chunk : chunks) {
      uint64_t length = 0;
      rest.get(4, length);
      rest.get(8, chunk.low);
      rest.get(8, chunk.high);
      if (length == 0) return false;
      chunk.length = static_cast<uint32_t>(length);
    }
    return true;
  };
  version.files.resize(static_cast<size_t>(own));
  for (VersionedFile& file : version.files) {
    if (!get_file(file)) return TrailerStatus::damaged;
  }
  uint64_t retired = 0;
  if (!rest.get(4, retired) || retired > rest.left() / 4) return TrailerStatus::damaged;
  version.retired.resize(static_cast<size_t>(retired));
  for (size_t i = 0; i < version.retired.size(); ++i) {
    uint64_t file = 0;
    rest.get(4, file);
    // A version that inherits its index may retire inherited lines only; one with a full index may
    // name any of its lines. Strictly rising numbers also rule out a line retired twice.
    if (file >= index.files || (inherits && file >= version.inherited) || (i > 0 && file <= version.retired[i - 1])) {
      return TrailerStatus::damaged;
    }
    version.retired[i] = static_cast<uint32_t>(file);
  }
  version.chunks.resize(static_cast<size_t>(own));
  for (std::vector<RecordedChunk>& chunks : version.chunks) {
    if (!get_chunks(chunks)) return TrailerStatus::damaged;
  }
  // Changes to inherited lines, each line once, in order.
  uint64_t count = 0;
  if (!rest.get(4, count) || count > rest.left() / (4 + kVersionedFileBytes)) return TrailerStatus::damaged;
  version.touched.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < version.touched.size(); ++i) {
    uint64_t file = 0;
    // A line must be below inherited, so for a version that inherits nothing this list can only be
    // empty.
    if (!rest.get(4, file) || file >= version.inherited || (i > 0 && file <= version.touched[i - 1].first) ||
        !get_file(version.touched[i].second)) {
      return TrailerStatus::damaged;
    }
    version.touched[i].first = static_cast<uint32_t>(file);
  }
  // An entry takes at least 8 bytes, its line number and the count of an empty chunk list.
  if (!rest.get(4, count) || count > rest.left() / 8) return TrailerStatus::damaged;
  version.chunked.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < version.chunked.size(); ++i) {
    uint64_t file = 0;
    if (!rest.get(4, file) || file >= version.inherited || (i > 0 && file <= version.chunked[i - 1].first) ||
        !get_chunks(version.chunked[i].second)) {
      return TrailerStatus::damaged;
    }
    version.chunked[i].first = static_cast<uint32_t>(file);
  }
  // Bytes left over mean that the lists were not what their counts said, so the record is refused,
  // not cut short.
  if (rest.left() != 0) return TrailerStatus::damaged;
  index.version = std::move(version);
  out = std::move(index);
  return TrailerStatus::ok;
}

}  // namespace

TrailerStatus parse_index(std::span<const uint8_t> bytes, uint64_t end, uint64_t header_end, uint64_t header_checksum,
                          SegmentIndex& out) {
  std::span<const uint8_t> body;
  TrailerStatus framed = TrailerStatus::unsupported;
  TrailerKind kind = TrailerKind::segment_index;
  // parse_frame has to be told which kind to expect, so the known kinds are tried in turn:
  // unsupported moves on to the next, and any other answer ends the search. A kind that is not in
  // this list comes out as unsupported, so a new one must be added here to be read at all.
  for (const TrailerKind known :
       {TrailerKind::segment_index, TrailerKind::segment_index_forms, TrailerKind::segment_index_tree,
        TrailerKind::segment_index_attributes, TrailerKind::version_index, TrailerKind::version_index_inherited}) {
    kind = known;
    framed = parse_frame(bytes, end, kind, body);
    if (framed != TrailerStatus::unsupported) break;
  }
  if (framed != TrailerStatus::ok) return framed;
  Placement at;
  at.header_end = header_end;
  // The archive offset of the first byte of the index's own frame, counted back from end over
  // footer, body and pad. The last segment's trailer has to end exactly there.
  at.index_start = end - (kTrailerPadBytes + body.size() + kTrailerFooterBytes);
  SegmentIndex index;
  const bool versioned = kind == TrailerKind::version_index || kind == TrailerKind::version_index_inherited;
  const TrailerStatus parsed = versioned ? parse_version(body, at, kind == TrailerKind::version_index_inherited, index)
                                         : parse_body(body, kind, at, index);
  if (parsed != TrailerStatus::ok) return parsed;
  // Compared last: by now the index has passed its own checks, so a difference is put down to the
  // header.
  if (index.header_checksum != header_checksum) return TrailerStatus::damaged_header;
  out = std::move(index);
  return TrailerStatus::ok;
}

// The bytes are those that end a plain body with a tree, but without the kind that would tell
// whether attributes follow; parse_tree_table has to find that out by trying.
std::vector<uint8_t> serialize_tree(const IndexedTree& tree) {
  std::vector<uint8_t> bytes;
  put_tree(bytes, tree);
  if (tree.has_attributes()) {
    put_attributes(bytes, tree.file_attributes);
    put_attributes(bytes, tree.entry_attributes);
  }
  return bytes;
}

bool parse_tree_table(std::span<const uint8_t> bytes, uint64_t files, const std::vector<IndexedCopy>& copies,
                      IndexedTree& tree) {
  Fields fields(bytes);
  // Tried first as a table alone. With attributes behind it this try fails, since parse_tree then
  // wants the links to end the bytes exactly.
  if (parse_tree(fields, files, copies, tree) && fields.left() == 0) return true;
  // With the attributes after it, as an index of kind 7 holds them.
  Fields again(bytes);
  // The failed try may have left part of a table behind, so the second one starts from an empty
  // tree and a new reader. When it fails too, tree may again hold a part, so it is of use only
  // when the result is true.
  tree = {};
  return parse_tree(again, files, copies, tree, 0, true);
}

TrailerStatus parse_version_record(std::span<const uint8_t> bytes, uint64_t end, VersionRecord& out) {
  std::span<const uint8_t> body;
  TrailerStatus framed = parse_frame(bytes, end, TrailerKind::version_index, body);
  if (framed == TrailerStatus::unsupported)
    framed = parse_frame(bytes, end, TrailerKind::version_index_inherited, body);
  if (framed != TrailerStatus::ok) return framed;
  // Only the head of the record is read; the inner index and the lists after it are not looked at.
  // The bytes must begin where the record's frame begins, as their length gives the offset passed
  // as header_end. previous_end and inherited are written to out even when the head is refused.
  Fields fields(body);
  uint64_t kind = 0, length = 0;
  // Its header ends before the record begins.
  return read_version_head(fields, end - bytes.size(), out, kind, length) ? TrailerStatus::ok : TrailerStatus::damaged;
}

namespace {

TrailerStatus parse_body(std::span<const uint8_t> body, TrailerKind kind, const Placement& at, SegmentIndex& out) {
  // The kinds build on each other: attributes bring the tree table with them, and every kind but
  // the plain one has forms, copies and shares.
  const bool with_forms = kind != TrailerKind::segment_index;
  const bool with_attributes = kind == TrailerKind::segment_index_attributes;
  const bool with_tree = kind == TrailerKind::segment_index_tree || with_attributes;
  const uint64_t index_start = at.index_start;
  const uint64_t header_end = at.header_end;
  Fields fields(body);
  SegmentIndex index;
  uint64_t files = 0;
  uint64_t segments = 0;
  if (body.size() < kFixedBytes) return TrailerStatus::damaged;
  fields.get(8, index.header_checksum);
  fields.get(4, files);
  fields.get(4, segments);
  index.files = static_cast<uint32_t>(files);
  if (segments > fields.left() / kSegmentBytes) return TrailerStatus::damaged;
  index.segments.resize(static_cast<size_t>(segments));
  uint64_t expected_start = header_end;
  uint64_t pieces_total = 0;
  // The pieces are stored after all the segments, so their counts wait here, and no vector of
  // pieces is sized until the total has been checked.
  std::vector<uint64_t> counts;
  for (IndexedSegment& segment : index.segments) {
    uint64_t pieces = 0;
    fields.get(8, segment.start);
    fields.get(8, segment.coded_length);
    fields.get(4, pieces);
    const uint64_t trailer = trailer_size(pieces);
    // Holds only until the first segment of the version's own has moved expected_start on, so
    // those of earlier versions must come first. With previous_end 1000 and header_end 1060,
    // starts of 400, 100 and 1060 can pass, but a start of 100 after the one at 1060 falls through
    // to the check below and is refused. A version that inherits its index lists no such segments.
    if (at.versioned && at.own_from == 0 && expected_start == header_end && segment.start < at.previous_end) {
      // An earlier version's, within it; nothing checks order there, as
      // every segment is read by its own offset and checked by its trailer.
      if (segment.coded_length > at.previous_end - segment.start ||
          trailer > at.previous_end - segment.start - segment.coded_length) {
        return TrailerStatus::damaged;
      }
      counts.push_back(pieces);
      pieces_total += pieces;
      continue;
    }
    // Back to back: each segment's coded stream, then its trailer.
    if (segment.start != expected_start || segment.coded_length > index_start - segment.start) {
      return TrailerStatus::damaged;
    }
    // The trailer is weighed against what remains after the coded stream instead of being added to
    // it, so that a huge length read from the body cannot make a sum wrap round.
    if (trailer > index_start - segment.start - segment.coded_length) return TrailerStatus::damaged;
    expected_start = segment.start + segment.coded_length + trailer;
    counts.push_back(pieces);
    pieces_total += pieces;
  }
  // No gap is allowed before the index; with no segment of its own, an index must start right
  // where the header ends. The pieces must fit in the bytes left, and in a body without further
  // tables they must use them up.
  if (expected_start != index_start || fields.left() < pieces_total * kPieceBytes ||
      (!with_forms && fields.left() != pieces_total * kPieceBytes)) {
    return TrailerStatus::damaged;
  }
  for (size_t s = 0; s < index.segments.size(); ++s) {
    index.segments[s].pieces.resize(static_cast<size_t>(counts[s]));
    for (SegmentPiece& piece : index.segments[s].pieces) {
      uint64_t file = 0;
      fields.get(4, file);
      fields.get(8, piece.offset);
      fields.get(8, piece.length);
      if (file >= files || file < at.own_from) return TrailerStatus::damaged;
      piece.file = static_cast<uint32_t>(file);
    }
  }
  if (with_forms) {
    uint64_t count = 0;
    // The 4 is the count of copies that comes next. With count held to files and to the bytes
    // left, the reads in the loop below cannot fail.
    if (!fields.get(4, count) || count > files || fields.left() < count * kFormBytes + 4) {
      return TrailerStatus::damaged;
    }
    index.forms.resize(static_cast<size_t>(count));
    uint64_t previous = 0;
    for (size_t i = 0; i < index.forms.size(); ++i) {
      uint64_t file = 0;
      uint64_t streams = 0;
      IndexedForm& form = index.forms[i];
      fields.get(4, file);
      fields.get(8, form.stored_length);
      fields.get(4, streams);
      // In file order, each file once.
      if (file >= files || (i > 0 && file <= previous) || streams == 0) return TrailerStatus::damaged;
      previous = file;
      form.file = static_cast<uint32_t>(file);
      form.streams = static_cast<uint32_t>(streams);
    }
    // The copies, then the shared runs; without a tree table they end the
    // body, and a body of this kind holds one of the three at least.
    if (!get_copies(fields, files, index.copies) || !get_shares(fields, files, index.shares) ||
        (!with_tree && (fields.left() != 0 || index.shares.size() + index.copies.size() + count == 0))) {
      return TrailerStatus::damaged;
    }
    // The copies have to be read by now, because parse_tree looks up each link's file among them.
    if (with_tree && !parse_tree(fields, files, index.copies, index.tree, at.own_from, with_attributes)) {
      return TrailerStatus::damaged;
    }
    // What a version that inherits its index holds is of its own lines.
    if (at.own_from > 0) {
      // Pieces, links and the tree's owners were held to own lines as they were read; get_copies
      // and get_shares know nothing of own_from, so their tables are checked here, along with the
      // forms. Only the file of an entry is tested: its source may be an inherited line.
      const auto own = [&](uint32_t file) { return file >= at.own_from; };
      if (!std::all_of(index.forms.begin(), index.forms.end(), [&](const IndexedForm& f) { return own(f.file); }) ||
          !std::all_of(index.copies.begin(), index.copies.end(), [&](const IndexedCopy& c) { return own(c.file); }) ||
          !std::all_of(index.shares.begin(), index.shares.end(), [&](const IndexedShare& h) { return own(h.file); })) {
        return TrailerStatus::damaged;
      }
    }
  }
  out = std::move(index);
  return TrailerStatus::ok;
}

}  // namespace

}  // namespace tolvu
