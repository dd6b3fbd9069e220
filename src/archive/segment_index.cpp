/*
 * Turns a SegmentIndex into the bytes of a trailer frame and back. serialize_index writes
 * little-endian records through put and picks one of three frame kinds by which tables hold
 * anything; parse_index tries the kinds in turn and reads the fields in the same order through
 * Fields. Counts are held against the bytes left before a table is sized, and parse_tree relies on
 * the copies that parse_index has already checked and found in order. The caller's index is
 * replaced only when the whole parse succeeds.
 */
#include "archive/segment_index.h"

#include <algorithm>

#include "archive/format.h"

namespace tolvu {

namespace {

// Each size is the sum of the widths written for one record: a copy takes 4 + 4 + 8 + 2 + 8 + 4 =
// 30. The parser checks counts with these sizes and then reads many fields without looking at the
// result, so a field added to serialize_index or put_tree has to be added here too.
constexpr size_t kFixedBytes = 16;   // header checksum, files, segments
constexpr size_t kSegmentBytes = 20;  // start, coded length, pieces
constexpr size_t kPieceBytes = 20;    // file, offset, length
constexpr size_t kFormBytes = 16;     // file, stored length, streams
constexpr size_t kCopyBytes = 30;     // file, source, checksum, mode, mtime seconds, nanoseconds
constexpr size_t kShareBytes = 32;    // file, offset, length, source, source offset
constexpr size_t kOwnerBytes = 10;    // user id, group id, the two name lengths (names apart)
constexpr size_t kEntryBytes = 23;    // kind, mode, mtime, owner, the two text lengths (texts apart)
constexpr size_t kLinkBytes = 8;      // file, target

// Lowest byte first, whatever the machine's own order: 0x1234 at width 2 becomes 34 12. Bytes
// above width are dropped, so the value has to fit.
void put(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads little-endian fields in order, failing once the bytes run out.
class Fields {
 public:
  explicit Fields(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // A failed read changes neither value nor the position, so a variable set to 0 beforehand stays
  // 0. Bytes are taken from last to first: 34 12 gives 0x12, then 0x1234.
  bool get(int width, uint64_t& value) {
    if (bytes_.size() - at_ < static_cast<size_t>(width)) return false;
    value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes_[at_ + static_cast<size_t>(i)];
    at_ += static_cast<size_t>(width);
    return true;
  }
  size_t left() const { return bytes_.size() - at_; }
  // The next length bytes as text, when that many are left.
  bool text(size_t length, std::string& out) {
    if (left() < length) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data()) + at_, length);
    at_ += length;
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// The length comes first and no terminator follows. The text has to fit its length field, 255
// bytes at width 1 and 65535 at width 2, or the reader would lose its place.
void put_text(std::vector<uint8_t>& out, const std::string& text, int width) {
  put(out, text.size(), width);
  out.insert(out.end(), text.begin(), text.end());
}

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
    // A negative time is stored as two's complement: -1 becomes eight FF bytes, and the cast in
    // parse_tree makes it -1 again.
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

// A name the header could carry as a line: the same bytes are refused here.
bool carried_name(const std::string& name) {
  return !name.empty() && name.size() <= format::kLongestReadableLine &&
         name.find_first_of(std::string("\r\n\x1a\0", 4)) == std::string::npos;
}

bool owner_ok(uint64_t owner, size_t owners) { return owner == kNoOwner || owner < owners; }

// The tree table, every count checked against the bytes left before
// anything is kept; false for anything a writer never gives.
bool parse_tree(Fields& fields, uint64_t files, const std::vector<IndexedCopy>& copies, IndexedTree& tree) {
  uint64_t owners = 0;
  if (!fields.get(4, owners) || owners > fields.left() / kOwnerBytes) return false;
  tree.owners.resize(static_cast<size_t>(owners));
  for (IndexedOwner& owner : tree.owners) {
    uint64_t user = 0, group = 0, length = 0;
    if (!fields.get(4, user) || !fields.get(4, group) || !fields.get(1, length) || !fields.text(length, owner.user) ||
        !fields.get(1, length) || !fields.text(length, owner.group)) {
      return false;
    }
    if (owner.user.find('\0') != std::string::npos || owner.group.find('\0') != std::string::npos) return false;
    owner.user_id = static_cast<uint32_t>(user);
    owner.group_id = static_cast<uint32_t>(group);
  }
  uint64_t file_owners = 0;
  // Either no file has an owner entry or each one has: with 3 files the count is 0 or 3. As the
  // entries have a fixed size, the reads below cannot run short once this passes.
  if (!fields.get(4, file_owners) || (file_owners != 0 && file_owners != files) ||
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
    // Names of earlier entries may have used up bytes that the count check relied on, so these
    // reads can fail and leave 0. A missing kind is then refused by the range test, a shortfall
    // further on by the checked length reads.
    fields.get(1, kind);
    fields.get(2, mode);
    fields.get(8, seconds);
    fields.get(4, nanoseconds);
    fields.get(4, owner);
    if (kind < 1 || kind > 3 || mode > 07777 || nanoseconds > 999'999'999u || !owner_ok(owner, tree.owners.size())) {
      return false;
    }
    if (!fields.get(2, length) || !fields.text(length, entry.name) || !carried_name(entry.name)) return false;
    if (!fields.get(2, length) || length > kLongestLinkTarget || !fields.text(length, entry.target)) return false;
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
  // The links end the body, so exactly their size must be left: 3 links need 24 bytes, and a stray
  // byte after them is refused.
  if (!fields.get(4, links) || links > files || fields.left() != links * kLinkBytes) return false;
  tree.links.resize(static_cast<size_t>(links));
  for (size_t i = 0; i < tree.links.size(); ++i) {
    uint64_t file = 0, target = 0;
    fields.get(4, file);
    fields.get(4, target);
    // In file order, to an earlier file that is no link itself, and a copy
    // of bytes (what a reader that cannot link restores).
    if (file >= files || target >= file || (i > 0 && file <= tree.links[i - 1].file)) return false;
    // The binary search needs the copies sorted by file, which parse_index makes sure of before it
    // calls parse_tree.
    const auto copy = std::lower_bound(copies.begin(), copies.end(), file,
                                       [](const IndexedCopy& c, uint64_t f) { return c.file < f; });
    if (copy == copies.end() || copy->file != file) return false;
    tree.links[i] = {static_cast<uint32_t>(file), static_cast<uint32_t>(target)};
  }
  // No chains: with links 3 to 1 and 5 to 3, file 3 is itself a link, so the table is refused. The
  // search works because the loop above accepted the links only in rising file order.
  for (const IndexedLink& link : tree.links) {
    const auto earlier = std::lower_bound(tree.links.begin(), tree.links.end(), link.target,
                                          [](const IndexedLink& l, uint32_t f) { return l.file < f; });
    if (earlier != tree.links.end() && earlier->file == link.target) return false;
  }
  return !tree.empty();
}

}  // namespace

// The fixed parts of all segments come before the first piece, so the parser can check the whole
// layout before it sizes a piece list. One segment with 2 pieces and no other tables makes a body
// of 16 + 20 + 40 = 76 bytes.
std::vector<uint8_t> serialize_index(const SegmentIndex& index, uint64_t start) {
  std::vector<uint8_t> body;
  put(body, index.header_checksum, 8);
  put(body, index.files, 4);
  put(body, index.segments.size(), 4);
  for (const IndexedSegment& segment : index.segments) {
    put(body, segment.start, 8);
    put(body, segment.coded_length, 8);
    put(body, segment.pieces.size(), 4);
  }
  for (const IndexedSegment& segment : index.segments) {
    for (const SegmentPiece& piece : segment.pieces) {
      put(body, piece.file, 4);
      put(body, piece.offset, 8);
      put(body, piece.length, 8);
    }
  }
  // An index with segments alone gets the plain kind, which has no counts for the other tables.
  // Once one of those holds something, the counts of forms, copies and shares are all written,
  // zeros included, as the parser reads them by position.
  if (index.forms.empty() && index.copies.empty() && index.shares.empty() && index.tree.empty()) {
    return serialize_frame(TrailerKind::segment_index, body, start);
  }
  put(body, index.forms.size(), 4);
  for (const IndexedForm& form : index.forms) {
    put(body, form.file, 4);
    put(body, form.stored_length, 8);
    put(body, form.streams, 4);
  }
  put(body, index.copies.size(), 4);
  for (const IndexedCopy& copy : index.copies) {
    put(body, copy.file, 4);
    put(body, copy.source, 4);
    put(body, copy.checksum, 8);
    put(body, copy.mode, 2);
    put(body, static_cast<uint64_t>(copy.mtime_seconds), 8);
    put(body, copy.mtime_nanoseconds, 4);
  }
  put(body, index.shares.size(), 4);
  for (const IndexedShare& share : index.shares) {
    put(body, share.file, 4);
    put(body, share.offset, 8);
    put(body, share.length, 8);
    put(body, share.source, 4);
    put(body, share.source_offset, 8);
  }
  if (index.tree.empty()) return serialize_frame(TrailerKind::segment_index_forms, body, start);
  put_tree(body, index.tree);
  return serialize_frame(TrailerKind::segment_index_tree, body, start);
}

TrailerStatus parse_index(std::span<const uint8_t> bytes, uint64_t end, uint64_t header_end, uint64_t header_checksum,
                          SegmentIndex& out) {
  std::span<const uint8_t> body;
  bool with_forms = false;
  bool with_tree = false;
  // Only unsupported leads on to the next kind; another failure is returned as it is. with_forms
  // stays set for the tree kind, whose body holds forms, copies and shares ahead of the tree.
  TrailerStatus framed = parse_frame(bytes, end, TrailerKind::segment_index, body);
  if (framed == TrailerStatus::unsupported) {
    framed = parse_frame(bytes, end, TrailerKind::segment_index_forms, body);
    with_forms = true;
  }
  if (framed == TrailerStatus::unsupported) {
    framed = parse_frame(bytes, end, TrailerKind::segment_index_tree, body);
    with_tree = true;
  }
  if (framed != TrailerStatus::ok) return framed;
  const uint64_t index_start = end - (kTrailerPadBytes + body.size() + kTrailerFooterBytes);
  Fields fields(body);
  SegmentIndex index;
  uint64_t files = 0;
  uint64_t segments = 0;
  if (body.size() < kFixedBytes) return TrailerStatus::damaged;
  fields.get(8, index.header_checksum);
  fields.get(4, files);
  fields.get(4, segments);
  index.files = static_cast<uint32_t>(files);
  // Dividing the bytes left bounds the count before the resize: with 45 bytes left, at most 2
  // segments of 20 bytes can follow.
  if (segments > fields.left() / kSegmentBytes) return TrailerStatus::damaged;
  index.segments.resize(static_cast<size_t>(segments));
  uint64_t expected_start = header_end;
  uint64_t pieces_total = 0;
  std::vector<uint64_t> counts;
  for (IndexedSegment& segment : index.segments) {
    uint64_t pieces = 0;
    fields.get(8, segment.start);
    fields.get(8, segment.coded_length);
    fields.get(4, pieces);
    // Back to back: each segment's coded stream, then its trailer.
    if (segment.start != expected_start || segment.coded_length > index_start - segment.start) {
      return TrailerStatus::damaged;
    }
    // The trailer's size follows from the number of pieces, so the next start is known without
    // reading the archive: start 100, coded length 50 and a trailer of 30 bytes give 180.
    const uint64_t trailer = trailer_size(pieces);
    if (trailer > index_start - segment.start - segment.coded_length) return TrailerStatus::damaged;
    expected_start = segment.start + segment.coded_length + trailer;
    counts.push_back(pieces);
    pieces_total += pieces;
  }
  // The last trailer has to end where the index begins, with no gap. The pieces must use up a
  // plain body exactly; the other kinds may have more after them. This comes before the piece
  // lists are sized, so the reads below cannot run short.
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
      if (file >= files) return TrailerStatus::damaged;
      piece.file = static_cast<uint32_t>(file);
    }
  }
  if (with_forms) {
    uint64_t count = 0;
    // The extra 4 bytes are the count of copies that comes next: 2 forms need 2 * 16 + 4 = 36
    // bytes. The copies leave room for the count of shares in the same way.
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
    uint64_t copies = 0;
    fields.get(4, copies);
    if (copies > files || fields.left() < copies * kCopyBytes + 4) return TrailerStatus::damaged;
    index.copies.resize(static_cast<size_t>(copies));
    uint64_t previous_copy = 0;
    for (size_t i = 0; i < index.copies.size(); ++i) {
      IndexedCopy& copy = index.copies[i];
      uint64_t file = 0, source = 0, mode = 0, seconds = 0, nanoseconds = 0;
      fields.get(4, file);
      fields.get(4, source);
      fields.get(8, copy.checksum);
      fields.get(2, mode);
      fields.get(8, seconds);
      fields.get(4, nanoseconds);
      // A source lies before its copy, so going from source to source always ends. Files rise
      // strictly, which rules out two copies for one file.
      if (file >= files || source >= file || (i > 0 && file <= previous_copy) || mode > 07777 ||
          nanoseconds > 999'999'999u) {
        return TrailerStatus::damaged;
      }
      previous_copy = file;
      copy.file = static_cast<uint32_t>(file);
      copy.source = static_cast<uint32_t>(source);
      copy.mode = static_cast<uint16_t>(mode);
      copy.mtime_seconds = static_cast<int64_t>(seconds);
      copy.mtime_nanoseconds = static_cast<uint32_t>(nanoseconds);
    }
    uint64_t shares = 0;
    fields.get(4, shares);
    // Without a tree the shares end the body, and at least one of the three tables must hold
    // something, since serialize_index uses the plain kind otherwise. With a tree more bytes
    // follow, and parse_tree checks the end.
    if (with_tree ? fields.left() < shares * kShareBytes
                  : fields.left() != shares * kShareBytes || shares + copies + count == 0) {
      return TrailerStatus::damaged;
    }
    index.shares.resize(static_cast<size_t>(shares));
    for (size_t i = 0; i < index.shares.size(); ++i) {
      IndexedShare& share = index.shares[i];
      uint64_t file = 0, source = 0;
      fields.get(4, file);
      fields.get(8, share.offset);
      fields.get(8, share.length);
      fields.get(4, source);
      fields.get(8, share.source_offset);
      // Ordered, not empty, from a file not after its own.
      if (file >= files || source > file || share.length == 0 ||
          (i > 0 && (file < index.shares[i - 1].file ||
                     (file == index.shares[i - 1].file && share.offset <= index.shares[i - 1].offset)))) {
        return TrailerStatus::damaged;
      }
      share.file = static_cast<uint32_t>(file);
      share.source = static_cast<uint32_t>(source);
    }
    if (with_tree && !parse_tree(fields, files, index.copies, index.tree)) return TrailerStatus::damaged;
  }
  // Compared last, so damaged_header means that the index itself passed its checks but belongs to
  // a header with another checksum.
  if (index.header_checksum != header_checksum) return TrailerStatus::damaged_header;
  out = std::move(index);
  return TrailerStatus::ok;
}

}  // namespace tolvu
