#include "archive/format/catalog.h"

#include <xxhash.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <string_view>

#include "archive/format/catalog_model.h"
#include "archive/format/field_writer.h"
#include "archive/format/single_stream_header.h"
#include "coder/arithmetic_coder.h"
#include "platform/output_file.h"
#include "platform/varint.h"

// What the columns hold, in order (each number a LEB128 varint; "from" marks
// a zigzag difference from the value named, "gap" a count of lines skipped):
//   level; file count; a version flag, then its number, time, time from the
//   first version, previous end, file count, inherited, added, changed,
//   deleted, and whether it inherits its index;
//   each line's place among the names sorted by directory (from the place of
//   the line before + 1); the sorted names front-coded (shared prefix
//   lengths, rest lengths, rests); each line's size;
//   stored forms (count, line gaps, stored length from the size, streams - 1);
//   segments (count, starts from where the one before ends,
//   coded lengths, piece counts); every piece (line from the line before + 1,
//   offset from the end of the piece before of the same line or 0, length
//   from the rest of the file) and its trailer entry (size on disk from the
//   header's, coded bytes from the ratio of the piece before, time from the
//   entry before, nanoseconds, mode, filter type);
//   copies (count, line gaps, source gaps, mode, time, nanoseconds); shared
//   runs (count, line steps, offsets, length - 1, source steps back, source
//   offset); the tree table (owners' ids and names, per-line owners + 1,
//   entries' kinds, modes, times, nanoseconds, owners + 1, front-coded names,
//   link texts, links as gaps); a version's origins, per-line attributes,
//   retired lines, chunk lists and the changes to inherited lines.
// Checksums and digests (header checksum, trailer and copy checksums, origin
// checksums, versioned files' checksums, chunk digests) go, in that order of
// appearance, to the digest block, 8 bytes each.
namespace tolvu {

namespace {

// The least a frame holds: version, decoded length, a column count, the
// digests' length, coded length, a coded byte, checksum.
constexpr size_t kFrameBytes = 23;
// No coded byte decodes to more than about 1,420 bytes: the model's
// probabilities stop at 2/4096 from certainty, so every bit costs at least
// 0.0007 bits. A decoded length beyond this bound is no writer's.
constexpr uint64_t kMostDecodedPerCodedByte = 1500;
constexpr uint64_t kLongestName = kLongestCatalogName;

// ---- columns of numbers ----

uint64_t zigzag(uint64_t difference) {
  const int64_t d = static_cast<int64_t>(difference);
  return (difference << 1) ^ static_cast<uint64_t>(d >> 63);
}
uint64_t unzigzag(uint64_t z) { return (z >> 1) ^ (0 - (z & 1)); }

class ColumnWriter {
 public:
  void number(uint64_t v) { platform::put_varint(bytes_, v); }
  // A signed difference a - b, wrapping, as a zigzag number.
  void difference(uint64_t a, uint64_t b) { number(zigzag(a - b)); }
  // Checksums and digests: random bytes no model predicts, kept apart and
  // stored as they are.
  void fixed(uint64_t v) { put_field(digests_, v, 8); }
  void text(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
  // Ends a column (an empty one is no column): the model learns each apart.
  void mark() {
    if (bytes_.size() > (ends_.empty() ? 0 : ends_.back())) ends_.push_back(bytes_.size());
  }
  std::vector<uint8_t>& bytes() { return bytes_; }
  std::vector<uint8_t>& digests() { return digests_; }
  std::vector<uint64_t>& ends() {
    mark();
    return ends_;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> digests_;
  std::vector<uint64_t> ends_;
};

// Reads what ColumnWriter wrote; once a read fails every later one fails.
class ColumnReader {
 public:
  explicit ColumnReader(std::span<const uint8_t> bytes, std::span<const uint8_t> digests = {})
      : bytes_(bytes), digests_(digests) {}
  bool number(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (!ok_ || at_ >= bytes_.size()) return fail();
      const uint8_t b = bytes_[at_++];
      if (shift == 63 && b > 1) return fail();
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) return ok_;
    }
    return fail();
  }
  template <typename T>
  bool number_at_most(T& out, uint64_t most) {
    uint64_t v = 0;
    if (!number(v) || v > most) return fail();
    out = static_cast<T>(v);
    return true;
  }
  bool difference(uint64_t base, uint64_t& out) {
    uint64_t z = 0;
    if (!number(z)) return false;
    out = base + unzigzag(z);
    return true;
  }
  bool fixed(uint64_t& v) {
    if (!ok_ || digests_.size() - digest_at_ < 8) return fail();
    v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | digests_[digest_at_ + static_cast<size_t>(i)];
    digest_at_ += 8;
    return true;
  }
  bool text(size_t length, std::string& out) {
    if (numbers_left() < length) return fail();
    out.append(reinterpret_cast<const char*>(bytes_.data()) + at_, length);
    at_ += length;
    return ok_;
  }
  // A count of items of at least `least` bytes each that the bytes left can
  // hold: checked before anything is allocated for them.
  bool count(uint64_t& n, uint64_t least = 1) {
    if (!number(n) || n > left() / least) return fail();
    return true;
  }
  // Bytes of both kinds left: what bounds every count.
  size_t left() const { return ok_ ? bytes_.size() - at_ + digests_.size() - digest_at_ : 0; }
  size_t numbers_left() const { return ok_ ? bytes_.size() - at_ : 0; }
  bool fail() {
    ok_ = false;
    return false;
  }
  bool good() const { return ok_; }

 private:
  std::span<const uint8_t> bytes_;
  std::span<const uint8_t> digests_;
  size_t at_ = 0;
  size_t digest_at_ = 0;
  bool ok_ = true;
};

// A piece's coded bytes as the piece before would have them at its ratio:
// files of a run code alike, so what is left is a few bits.
uint64_t expected_packed(uint64_t original, uint64_t packed_before, uint64_t original_before) {
  if (original_before == 0) return original / 4;
  const unsigned __int128 product = static_cast<unsigned __int128>(original) * packed_before;
  const unsigned __int128 expected = product / original_before;
  return expected > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(expected);
}

// ---- names ----

// A name a header line could carry, and that extraction places below its
// directory.
bool carried_name(const std::string& name) {
  return !name.empty() && name.size() <= kLongestName &&
         name.find_first_of(std::string_view("\r\n\x1a\0", 4)) == std::string::npos &&
         platform::is_safe_relative_name(name);
}

// Sorted by directory: the directory part first, then the name in it, so
// that a directory's files are together before its subdirectories'.
bool name_before(std::string_view a, std::string_view b) {
  const size_t sa = a.rfind('/');
  const size_t sb = b.rfind('/');
  const std::string_view da = sa == std::string_view::npos ? std::string_view() : a.substr(0, sa);
  const std::string_view db = sb == std::string_view::npos ? std::string_view() : b.substr(0, sb);
  if (da != db) return da < db;
  return a < b;
}

size_t shared_prefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Front-coded texts in order: shared prefix lengths, rest lengths, rests.
template <typename Texts>
void put_front_coded(ColumnWriter& out, size_t count, Texts text_of) {
  std::string_view previous;
  for (size_t i = 0; i < count; ++i) {
    out.number(shared_prefix(previous, text_of(i)));
    previous = text_of(i);
  }
  out.mark();
  previous = {};
  for (size_t i = 0; i < count; ++i) {
    out.number(text_of(i).size() - shared_prefix(previous, text_of(i)));
    previous = text_of(i);
  }
  out.mark();
  previous = {};
  for (size_t i = 0; i < count; ++i) {
    out.text(text_of(i).substr(shared_prefix(previous, text_of(i))));
    previous = text_of(i);
  }
  out.mark();
}

bool get_front_coded(ColumnReader& in, std::vector<std::string>& texts, uint64_t longest) {
  std::vector<uint64_t> prefixes(texts.size()), rests(texts.size());
  for (uint64_t& p : prefixes) {
    if (!in.number_at_most(p, longest)) return false;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    const uint64_t before = i == 0 ? 0 : prefixes[i - 1] + rests[i - 1];
    if (!in.number_at_most(rests[i], longest) || prefixes[i] > before || prefixes[i] + rests[i] > longest) return false;
    texts[i].reserve(static_cast<size_t>(prefixes[i] + rests[i]));
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string& text = texts[i];
    const size_t prefix = static_cast<size_t>(prefixes[i]);
    if (prefix > 0) text.assign(texts[i - 1], 0, prefix);
    if (!in.text(static_cast<size_t>(rests[i]), text)) return false;
    // A writer shares the whole common prefix, never less.
    if (i > 0 && prefix < texts[i - 1].size() && rests[i] > 0 && text[prefix] == texts[i - 1][prefix]) return false;
  }
  return true;
}

// ---- the columns ----

struct Owned {
  uint64_t from = 0;  // the first line this catalog's tables may speak of
  bool operator()(uint64_t file) const { return file >= from; }
};

// Extended attributes of files or entries: count, item gaps, per item its
// number of attributes, then every name (front-coded within its item: an
// item's names ascend) and every value.
void put_attributes(ColumnWriter& out, const std::vector<AttributedItem>& items) {
  out.number(items.size());
  uint64_t previous = UINT64_MAX;
  for (const AttributedItem& item : items) {
    out.number(item.item - (previous + 1));
    previous = item.item;
  }
  for (const AttributedItem& item : items) out.number(item.attributes.size() - 1);
  out.mark();
  for (const AttributedItem& item : items) {
    for (const platform::ExtendedAttribute& attribute : item.attributes) out.number(attribute.name.size());
  }
  for (const AttributedItem& item : items) {
    for (const platform::ExtendedAttribute& attribute : item.attributes) out.text(attribute.name);
  }
  out.mark();
  for (const AttributedItem& item : items) {
    for (const platform::ExtendedAttribute& attribute : item.attributes) out.number(attribute.value.size());
  }
  for (const AttributedItem& item : items) {
    for (const platform::ExtendedAttribute& attribute : item.attributes) out.text(attribute.value);
  }
  out.mark();
}

// What put_attributes wrote, of `items` files or entries from `from` on;
// false for anything a writer never gives.
bool get_attributes(ColumnReader& in, uint64_t items, uint64_t from, std::vector<AttributedItem>& out) {
  uint64_t n = 0;
  // An item takes a gap, a count, a name length, a name byte, a value length.
  if (!in.count(n, 5) || n > items) return in.fail();
  out.resize(static_cast<size_t>(n));
  uint64_t previous = UINT64_MAX;
  for (AttributedItem& item : out) {
    uint64_t gap = 0;
    if (!in.number(gap) || gap >= items - (previous + 1)) return in.fail();
    previous += 1 + gap;
    if (previous < from) return in.fail();
    item.item = static_cast<uint32_t>(previous);
  }
  for (AttributedItem& item : out) {
    uint64_t count = 0;
    if (!in.number(count) || count >= in.left() / 3) return in.fail();
    item.attributes.resize(static_cast<size_t>(count + 1));
  }
  std::vector<uint64_t> name_lengths, value_lengths;
  for (AttributedItem& item : out) {
    for (size_t a = 0; a < item.attributes.size(); ++a) {
      uint64_t length = 0;
      if (!in.number(length) || length == 0 || length > 255) return in.fail();
      name_lengths.push_back(length);
    }
  }
  size_t at = 0;
  for (AttributedItem& item : out) {
    for (size_t a = 0; a < item.attributes.size(); ++a) {
      std::string& name = item.attributes[a].name;
      if (!in.text(static_cast<size_t>(name_lengths[at++]), name) || name.find('\0') != std::string::npos ||
          (a > 0 && name <= item.attributes[a - 1].name)) {
        return in.fail();
      }
    }
  }
  for (AttributedItem& item : out) {
    for (size_t a = 0; a < item.attributes.size(); ++a) {
      uint64_t length = 0;
      if (!in.number(length) || length > platform::kLongestAttributeValue) return in.fail();
      value_lengths.push_back(length);
    }
  }
  at = 0;
  for (AttributedItem& item : out) {
    for (platform::ExtendedAttribute& attribute : item.attributes) {
      if (!in.text(static_cast<size_t>(value_lengths[at++]), attribute.value)) return false;
    }
  }
  return true;
}

// What a version's record most likely says of each of its own lines: what
// the trailer entry of the line's first piece says, or its copy's entry;
// a record that says the same is one flag.
std::vector<std::optional<VersionedFile>> likely_records(const Catalog& catalog, uint64_t from, size_t own) {
  std::vector<std::optional<VersionedFile>> likely(own);
  const auto take = [&](uint64_t line, uint64_t checksum, uint16_t mode, int64_t seconds, uint32_t nanoseconds) {
    if (line < from || line - from >= own || likely[line - from]) return;
    likely[line - from] = VersionedFile{checksum, mode, seconds, nanoseconds, true};
  };
  for (size_t s = 0; s < catalog.index.segments.size() && s < catalog.trailers.size(); ++s) {
    const std::vector<SegmentPiece>& pieces = catalog.index.segments[s].pieces;
    for (size_t e = 0; e < pieces.size() && e < catalog.trailers[s].size(); ++e) {
      const TrailerEntry& entry = catalog.trailers[s][e];
      take(pieces[e].file, entry.content_hash, entry.mode, entry.mtime_seconds, entry.mtime_nanoseconds);
    }
  }
  for (const IndexedCopy& copy : catalog.index.copies) {
    take(copy.file, copy.checksum, copy.mode, copy.mtime_seconds, copy.mtime_nanoseconds);
  }
  return likely;
}

// Records: a flag per line (1: as likely says), then the fields of the
// others.
void put_versioned_file(ColumnWriter& out, std::vector<const VersionedFile*> files,
                        const std::vector<std::optional<VersionedFile>>& likely = {}) {
  for (size_t i = 0; i < likely.size() && i < files.size(); ++i) out.number(likely[i] == *files[i] ? 1 : 0);
  out.mark();
  if (!likely.empty()) {
    std::erase_if(files, [&, i = size_t{0}](const VersionedFile* f) mutable {
      const bool same = i < likely.size() && likely[i] == *f;
      ++i;
      return same;
    });
  }
  for (const VersionedFile* f : files) out.fixed(f->checksum);
  out.mark();
  for (const VersionedFile* f : files) out.number(f->mode);
  out.mark();
  uint64_t previous = 0;
  for (const VersionedFile* f : files) {
    out.difference(static_cast<uint64_t>(f->mtime_seconds), previous);
    previous = static_cast<uint64_t>(f->mtime_seconds);
  }
  out.mark();
  for (const VersionedFile* f : files) out.number(f->mtime_nanoseconds);
  out.mark();
  for (const VersionedFile* f : files) out.number(f->recorded ? 1 : 0);
  out.mark();
}

bool get_versioned_files(ColumnReader& in, std::vector<VersionedFile*> files,
                         const std::vector<std::optional<VersionedFile>>& likely = {}) {
  if (!likely.empty()) {
    std::vector<VersionedFile*> rest;
    for (size_t i = 0; i < files.size(); ++i) {
      uint8_t same = 0;
      if (!in.number_at_most(same, 1) || (same == 1 && !likely[i])) return in.fail();
      if (same == 1) {
        *files[i] = *likely[i];
      } else {
        rest.push_back(files[i]);
      }
    }
    files = std::move(rest);
  }
  for (VersionedFile* f : files) {
    if (!in.fixed(f->checksum)) return false;
  }
  for (VersionedFile* f : files) {
    if (!in.number_at_most(f->mode, 07777)) return false;
  }
  uint64_t previous = 0;
  for (VersionedFile* f : files) {
    if (!in.difference(previous, previous)) return false;
    f->mtime_seconds = static_cast<int64_t>(previous);
  }
  for (VersionedFile* f : files) {
    if (!in.number_at_most(f->mtime_nanoseconds, 999'999'999u)) return false;
  }
  for (VersionedFile* f : files) {
    uint8_t recorded = 0;
    if (!in.number_at_most(recorded, 1)) return false;
    f->recorded = recorded == 1;
  }
  return true;
}

void put_chunk_lists(ColumnWriter& out, const std::vector<const std::vector<RecordedChunk>*>& lists) {
  for (const auto* list : lists) out.number(list->size());
  out.mark();
  for (const auto* list : lists) {
    for (const RecordedChunk& c : *list) out.number(c.length - 1);
  }
  out.mark();
  for (const auto* list : lists) {
    for (const RecordedChunk& c : *list) {
      out.fixed(c.low);
      out.fixed(c.high);
    }
  }
  out.mark();
}

bool get_chunk_lists(ColumnReader& in, const std::vector<std::vector<RecordedChunk>*>& lists) {
  for (auto* list : lists) {
    uint64_t n = 0;
    // Each chunk takes a length byte and its 16 bytes of digest.
    if (!in.count(n, 17)) return false;
    list->resize(static_cast<size_t>(n));
  }
  for (auto* list : lists) {
    for (RecordedChunk& c : *list) {
      if (!in.number_at_most(c.length, UINT32_MAX - 1)) return false;
      c.length += 1;
    }
  }
  for (auto* list : lists) {
    for (RecordedChunk& c : *list) {
      if (!in.fixed(c.low) || !in.fixed(c.high)) return false;
    }
  }
  return true;
}

// A catalog decode_catalog would refuse is written as well, never read
// outside its tables: what it says of lines it does not have reads as 0.
void put_columns(const Catalog& catalog, ColumnWriter& out) {
  const SegmentIndex& index = catalog.index;
  const size_t files = index.files;
  // A version that inherits its index describes its own lines only.
  const uint64_t from = index.version && index.version->inherits_index ? index.version->inherited : 0;
  const size_t own = catalog.files.size();
  const auto size_of = [&](uint64_t file) {
    return file >= from && file - from < own ? static_cast<uint64_t>(catalog.files[file - from].size) : 0;
  };
  out.number(static_cast<uint64_t>(catalog.level));
  out.fixed(index.header_checksum);

  out.number(files);
  // A version's record begins here: what it inherits bounds what the tables
  // after it may speak of.
  out.number(index.version ? 1 : 0);
  if (index.version) {
    const VersionRecord& version = *index.version;
    out.number(version.number);
    out.number(static_cast<uint64_t>(version.time));
    out.difference(static_cast<uint64_t>(version.time), static_cast<uint64_t>(version.first_time));
    out.number(version.previous_end);
    out.number(version.file_count);
    out.number(version.inherited);
    out.number(version.added);
    out.number(version.changed);
    out.number(version.deleted);
    out.number(version.inherits_index ? 1 : 0);
  }

  // Names, sorted; first each line's place among them, from the place of
  // the line before: the writer stores runs of files of one type in the
  // order they were found, so these places rise in small steps where the
  // lines' own numbers, read in name order, would jump between the runs.
  std::vector<uint32_t> order(own);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return name_before(catalog.files[a].name, catalog.files[b].name); });
  std::vector<uint32_t> place(own);
  for (size_t i = 0; i < own; ++i) place[order[i]] = static_cast<uint32_t>(i);
  uint64_t previous = UINT64_MAX;
  for (const uint32_t at : place) {
    out.difference(at, previous + 1);
    previous = at;
  }
  out.mark();
  put_front_coded(out, own, [&](size_t i) { return std::string_view(catalog.files[order[i]].name); });
  for (const CatalogFile& file : catalog.files) out.number(static_cast<uint64_t>(file.size));
  out.mark();

  // Stored forms, before the pieces whose lengths they give.
  out.number(index.forms.size());
  previous = UINT64_MAX;
  for (const IndexedForm& form : index.forms) {
    out.number(form.file - (previous + 1));
    previous = form.file;
  }
  out.mark();
  for (const IndexedForm& form : index.forms) {
    out.difference(form.stored_length, size_of(form.file));
  }
  out.mark();
  for (const IndexedForm& form : index.forms) out.number(form.streams - 1);
  out.mark();

  // Segments, then every piece of them, then the trailer entries of those.
  out.number(index.segments.size());
  uint64_t expected = 0;
  for (const IndexedSegment& segment : index.segments) {
    out.difference(segment.start, expected);
    expected = segment.start + segment.coded_length;
  }
  out.mark();
  for (const IndexedSegment& segment : index.segments) out.number(segment.coded_length);
  out.mark();
  for (const IndexedSegment& segment : index.segments) out.number(segment.pieces.size());
  out.mark();
  std::vector<uint64_t> stored_size(own);
  for (size_t f = 0; f < own; ++f) stored_size[f] = static_cast<uint64_t>(catalog.files[f].size);
  for (const IndexedForm& form : index.forms) {
    if (form.file >= from && form.file - from < own) stored_size[form.file - from] = form.stored_length;
  }
  std::vector<const SegmentPiece*> pieces;
  for (const IndexedSegment& segment : index.segments) {
    for (const SegmentPiece& piece : segment.pieces) pieces.push_back(&piece);
  }
  previous = UINT64_MAX;
  for (const SegmentPiece* piece : pieces) {
    out.difference(piece->file, previous + 1);
    previous = piece->file;
  }
  out.mark();
  previous = UINT64_MAX;
  uint64_t end = 0;
  for (const SegmentPiece* piece : pieces) {
    out.difference(piece->offset, piece->file == previous ? end : 0);
    previous = piece->file;
    end = piece->offset + piece->length;
  }
  out.mark();
  for (const SegmentPiece* piece : pieces) {
    const bool known = piece->file >= from && piece->file - from < own;
    out.difference(piece->length, (known ? stored_size[piece->file - from] : 0) - piece->offset);
  }
  out.mark();
  std::vector<const TrailerEntry*> entries;
  for (const auto& trailer : catalog.trailers) {
    for (const TrailerEntry& entry : trailer) entries.push_back(&entry);
  }
  for (const TrailerEntry* e : entries) out.fixed(e->content_hash);
  out.mark();
  for (size_t i = 0; i < entries.size(); ++i) {
    out.difference(entries[i]->original_size, i < pieces.size() ? size_of(pieces[i]->file) : 0);
  }
  out.mark();
  uint64_t packed = 0, original = 0;
  for (const TrailerEntry* e : entries) {
    out.difference(e->packed_size, expected_packed(e->original_size, packed, original));
    packed = e->packed_size;
    original = e->original_size;
  }
  out.mark();
  previous = 0;
  for (const TrailerEntry* e : entries) {
    out.difference(static_cast<uint64_t>(e->mtime_seconds), previous);
    previous = static_cast<uint64_t>(e->mtime_seconds);
  }
  out.mark();
  for (const TrailerEntry* e : entries) out.number(e->mtime_nanoseconds);
  out.mark();
  for (const TrailerEntry* e : entries) out.number(e->mode);
  out.mark();
  for (const TrailerEntry* e : entries) out.number(e->filter_type);
  out.mark();

  // Copies and shared runs.
  out.number(index.copies.size());
  previous = UINT64_MAX;
  for (const IndexedCopy& copy : index.copies) {
    out.number(copy.file - (previous + 1));
    previous = copy.file;
  }
  out.mark();
  for (const IndexedCopy& copy : index.copies) out.number(copy.file - 1 - copy.source);
  out.mark();
  for (const IndexedCopy& copy : index.copies) out.fixed(copy.checksum);
  out.mark();
  for (const IndexedCopy& copy : index.copies) out.number(copy.mode);
  out.mark();
  previous = 0;
  for (const IndexedCopy& copy : index.copies) {
    out.difference(static_cast<uint64_t>(copy.mtime_seconds), previous);
    previous = static_cast<uint64_t>(copy.mtime_seconds);
  }
  out.mark();
  for (const IndexedCopy& copy : index.copies) out.number(copy.mtime_nanoseconds);
  out.mark();
  out.number(index.shares.size());
  previous = 0;
  for (const IndexedShare& share : index.shares) {
    out.number(share.file - previous);
    previous = share.file;
  }
  out.mark();
  previous = UINT64_MAX;
  uint64_t previous_offset = 0;
  for (const IndexedShare& share : index.shares) {
    out.number(share.file == previous ? share.offset - previous_offset - 1 : share.offset);
    previous = share.file;
    previous_offset = share.offset;
  }
  out.mark();
  for (const IndexedShare& share : index.shares) out.number(share.length - 1);
  out.mark();
  for (const IndexedShare& share : index.shares) out.number(share.file - share.source);
  out.mark();
  for (const IndexedShare& share : index.shares) out.number(share.source_offset);
  out.mark();
  // Whole-file checksums of files no one trailer entry covers.
  out.number(index.whole_checksums.size());
  previous = UINT64_MAX;
  for (const auto& [file, checksum] : index.whole_checksums) {
    out.number(file - (previous + 1));
    previous = file;
    out.fixed(checksum);
  }
  out.mark();

  // The tree table.
  const IndexedTree& tree = index.tree;
  out.number(tree.owners.size());
  for (const IndexedOwner& owner : tree.owners) out.number(owner.user_id);
  out.mark();
  for (const IndexedOwner& owner : tree.owners) out.number(owner.group_id);
  out.mark();
  for (const IndexedOwner& owner : tree.owners) out.number(owner.user.size());
  out.mark();
  for (const IndexedOwner& owner : tree.owners) out.number(owner.group.size());
  out.mark();
  for (const IndexedOwner& owner : tree.owners) out.text(owner.user);
  out.mark();
  for (const IndexedOwner& owner : tree.owners) out.text(owner.group);
  out.mark();
  out.number(tree.file_owners.size());
  for (const uint32_t owner : tree.file_owners) out.number((owner + uint64_t{1}) & UINT32_MAX);
  out.mark();
  out.number(tree.entries.size());
  for (const IndexedEntry& entry : tree.entries) out.number(static_cast<uint8_t>(entry.kind));
  out.mark();
  for (const IndexedEntry& entry : tree.entries) out.number(entry.mode);
  out.mark();
  previous = 0;
  for (const IndexedEntry& entry : tree.entries) {
    out.difference(static_cast<uint64_t>(entry.mtime_seconds), previous);
    previous = static_cast<uint64_t>(entry.mtime_seconds);
  }
  out.mark();
  for (const IndexedEntry& entry : tree.entries) out.number(entry.mtime_nanoseconds);
  out.mark();
  for (const IndexedEntry& entry : tree.entries) out.number((entry.owner + uint64_t{1}) & UINT32_MAX);
  out.mark();
  put_front_coded(out, tree.entries.size(), [&](size_t i) { return std::string_view(tree.entries[i].name); });
  for (const IndexedEntry& entry : tree.entries) out.number(entry.target.size());
  out.mark();
  for (const IndexedEntry& entry : tree.entries) out.text(entry.target);
  out.mark();
  out.number(tree.links.size());
  previous = UINT64_MAX;
  for (const IndexedLink& link : tree.links) {
    out.number(link.file - (previous + 1));
    previous = link.file;
  }
  out.mark();
  for (const IndexedLink& link : tree.links) out.number(link.file - 1 - link.target);
  out.mark();
  put_attributes(out, tree.file_attributes);
  put_attributes(out, tree.entry_attributes);

  // The rest of a version's record.
  if (!index.version) return;
  const VersionRecord& version = *index.version;
  for (const SegmentOrigin& origin : version.origins) out.number(origin.level);
  out.mark();
  for (const SegmentOrigin& origin : version.origins) out.number(static_cast<uint16_t>(origin.trailer_kind));
  out.mark();
  for (const SegmentOrigin& origin : version.origins) out.fixed(origin.header_checksum);
  out.mark();
  for (size_t s = 0; s < version.origins.size(); ++s) {
    out.difference(version.origins[s].written_start, s < index.segments.size() ? index.segments[s].start : 0);
  }
  out.mark();
  std::vector<const VersionedFile*> own_files;
  for (const VersionedFile& f : version.files) own_files.push_back(&f);
  put_versioned_file(out, own_files, likely_records(catalog, version.inherited, version.files.size()));
  out.number(version.retired.size());
  previous = UINT64_MAX;
  for (const uint32_t file : version.retired) {
    out.number(file - (previous + 1));
    previous = file;
  }
  out.mark();
  out.number(version.chunks.size());
  std::vector<const std::vector<RecordedChunk>*> lists;
  for (const auto& list : version.chunks) lists.push_back(&list);
  put_chunk_lists(out, lists);
  out.number(version.touched.size());
  previous = UINT64_MAX;
  own_files.clear();
  for (const auto& [file, attributes] : version.touched) {
    out.number(file - (previous + 1));
    previous = file;
    own_files.push_back(&attributes);
  }
  out.mark();
  put_versioned_file(out, own_files);
  out.number(version.chunked.size());
  previous = UINT64_MAX;
  lists.clear();
  for (const auto& [file, chunks] : version.chunked) {
    out.number(file - (previous + 1));
    previous = file;
    lists.push_back(&chunks);
  }
  out.mark();
  put_chunk_lists(out, lists);
}

// Strictly increasing line numbers below `files`, each the number of lines
// skipped after the one before.
template <typename T, typename Line>
bool get_ascending(ColumnReader& in, std::vector<T>& items, uint64_t files, Line line_of) {
  uint64_t next = 0;
  for (T& item : items) {
    uint64_t gap = 0;
    if (!in.number_at_most(gap, files) || gap >= files - next) return in.fail();
    line_of(item) = static_cast<uint32_t>(next + gap);
    next += gap + 1;
  }
  return true;
}

bool get_tree(ColumnReader& in, uint64_t files, const Owned& owned, const std::vector<IndexedCopy>& copies,
              IndexedTree& tree) {
  uint64_t n = 0;
  if (!in.count(n, 4)) return false;
  tree.owners.resize(static_cast<size_t>(n));
  for (IndexedOwner& owner : tree.owners) {
    if (!in.number_at_most(owner.user_id, UINT32_MAX)) return false;
  }
  for (IndexedOwner& owner : tree.owners) {
    if (!in.number_at_most(owner.group_id, UINT32_MAX)) return false;
  }
  std::vector<uint64_t> lengths(tree.owners.size() * 2);
  // User name lengths first, then group name lengths.
  for (uint64_t& length : lengths) {
    if (!in.number_at_most(length, kLongestOwnerName)) return false;
  }
  for (size_t i = 0; i < tree.owners.size(); ++i) {
    if (!in.text(static_cast<size_t>(lengths[i]), tree.owners[i].user)) return false;
  }
  for (size_t i = 0; i < tree.owners.size(); ++i) {
    if (!in.text(static_cast<size_t>(lengths[tree.owners.size() + i]), tree.owners[i].group)) return false;
  }
  for (const IndexedOwner& owner : tree.owners) {
    if (owner.user.find('\0') != std::string::npos || owner.group.find('\0') != std::string::npos) return false;
  }
  const auto owner_of = [&](uint32_t& owner) {
    uint64_t plus_one = 0;
    if (!in.number_at_most(plus_one, tree.owners.size())) return false;
    owner = plus_one == 0 ? kNoOwner : static_cast<uint32_t>(plus_one - 1);
    return true;
  };
  if (!in.count(n) || (n != 0 && n != files - owned.from)) return in.fail();
  tree.file_owners.resize(static_cast<size_t>(n));
  for (uint32_t& owner : tree.file_owners) {
    if (!owner_of(owner)) return false;
  }
  // Each entry takes at least kind, mode, time, nanoseconds, owner, prefix,
  // rest length, a name byte and a target length.
  if (!in.count(n, 9)) return false;
  tree.entries.resize(static_cast<size_t>(n));
  for (IndexedEntry& entry : tree.entries) {
    uint8_t kind = 0;
    if (!in.number_at_most(kind, 3) || kind < 1) return in.fail();
    entry.kind = static_cast<EntryKind>(kind);
  }
  for (IndexedEntry& entry : tree.entries) {
    if (!in.number_at_most(entry.mode, 07777)) return false;
  }
  uint64_t previous = 0;
  for (IndexedEntry& entry : tree.entries) {
    if (!in.difference(previous, previous)) return false;
    entry.mtime_seconds = static_cast<int64_t>(previous);
  }
  for (IndexedEntry& entry : tree.entries) {
    if (!in.number_at_most(entry.mtime_nanoseconds, 999'999'999u)) return false;
  }
  for (IndexedEntry& entry : tree.entries) {
    if (!owner_of(entry.owner)) return false;
  }
  std::vector<std::string> names(tree.entries.size());
  if (!get_front_coded(in, names, kLongestName)) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!carried_name(names[i])) return in.fail();
    tree.entries[i].name = std::move(names[i]);
  }
  std::vector<uint64_t> targets(tree.entries.size());
  for (uint64_t& length : targets) {
    if (!in.number_at_most(length, kLongestLinkTarget)) return false;
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    IndexedEntry& entry = tree.entries[i];
    if (!in.text(static_cast<size_t>(targets[i]), entry.target)) return false;
    // A link's text is never empty and holds no NUL; nothing else has one.
    if ((entry.kind == EntryKind::symbolic_link) != !entry.target.empty() ||
        entry.target.find('\0') != std::string::npos) {
      return in.fail();
    }
  }
  if (!in.count(n, 2) || n > files) return in.fail();
  tree.links.resize(static_cast<size_t>(n));
  if (!get_ascending(in, tree.links, files, [](IndexedLink& l) -> uint32_t& { return l.file; })) return false;
  for (IndexedLink& link : tree.links) {
    uint64_t gap = 0;
    if (!in.number_at_most(gap, files) || gap >= link.file) return in.fail();
    link.target = static_cast<uint32_t>(link.file - 1 - gap);
    // Of this catalog's own lines, and a copy of bytes (what a reader that
    // cannot link restores).
    const auto copy = std::lower_bound(copies.begin(), copies.end(), link.file,
                                       [](const IndexedCopy& c, uint32_t f) { return c.file < f; });
    if (!owned(link.file) || copy == copies.end() || copy->file != link.file) return in.fail();
  }
  // To a file that is no link itself.
  for (const IndexedLink& link : tree.links) {
    const auto earlier = std::lower_bound(tree.links.begin(), tree.links.end(), link.target,
                                          [](const IndexedLink& l, uint32_t f) { return l.file < f; });
    if (earlier != tree.links.end() && earlier->file == link.target) return in.fail();
  }
  return get_attributes(in, files, owned.from, tree.file_attributes) &&
         get_attributes(in, tree.entries.size(), 0, tree.entry_attributes);
}

bool get_version_head(ColumnReader& in, uint64_t files, VersionRecord& version) {
  uint8_t inherits = 0;
  uint64_t first_gap = 0, time = 0;
  if (!in.number_at_most(version.number, UINT32_MAX) || !in.number(time) || !in.difference(0, first_gap) ||
      !in.number(version.previous_end) || !in.number_at_most(version.file_count, UINT32_MAX) ||
      !in.number_at_most(version.inherited, files) || !in.number_at_most(version.added, UINT32_MAX) ||
      !in.number_at_most(version.changed, UINT32_MAX) || !in.number_at_most(version.deleted, UINT32_MAX) ||
      !in.number_at_most(inherits, 1)) {
    return false;
  }
  version.time = static_cast<int64_t>(time);
  version.first_time = static_cast<int64_t>(time - first_gap);
  version.inherits_index = inherits == 1;
  // A first version begins the archive; each later one where the one before
  // ends, and only a later one inherits.
  const bool first = version.number == 1 && version.previous_end == 0 && version.inherited == 0;
  if ((!first && (version.number < 2 || version.previous_end == 0)) ||
      (version.inherits_index && version.inherited == 0)) {
    return in.fail();
  }
  return true;
}

bool get_version_rest(ColumnReader& in, uint64_t files, const Catalog& catalog, VersionRecord& version) {
  const std::vector<IndexedSegment>& segments = catalog.index.segments;
  version.origins.resize(segments.size());
  for (SegmentOrigin& origin : version.origins) {
    if (!in.number_at_most(origin.level, 9)) return false;
  }
  for (SegmentOrigin& origin : version.origins) {
    uint64_t kind = 0;
    if (!in.number(kind) || (kind != static_cast<uint64_t>(TrailerKind::segment) &&
                             kind != static_cast<uint64_t>(TrailerKind::single_stream))) {
      return in.fail();
    }
    origin.trailer_kind = static_cast<TrailerKind>(kind);
  }
  for (SegmentOrigin& origin : version.origins) {
    if (!in.fixed(origin.header_checksum)) return false;
  }
  for (size_t s = 0; s < segments.size(); ++s) {
    if (!in.difference(segments[s].start, version.origins[s].written_start)) return false;
  }
  const uint64_t own = files - version.inherited;
  // A flag, or a digest and four numbers, a line.
  if (own > in.left()) return in.fail();
  version.files.resize(static_cast<size_t>(own));
  std::vector<VersionedFile*> attributes;
  for (VersionedFile& f : version.files) attributes.push_back(&f);
  if (!get_versioned_files(in, attributes, likely_records(catalog, version.inherited, version.files.size()))) {
    return false;
  }
  uint64_t n = 0;
  if (!in.count(n)) return false;
  version.retired.resize(static_cast<size_t>(n));
  // A version that inherits retires lines of the version before only.
  const uint64_t retirable = version.inherits_index ? version.inherited : files;
  if (!get_ascending(in, version.retired, retirable, [](uint32_t& line) -> uint32_t& { return line; })) return false;
  if (!in.count(n) || n > own) return in.fail();
  version.chunks.resize(static_cast<size_t>(n));
  std::vector<std::vector<RecordedChunk>*> lists;
  for (auto& list : version.chunks) lists.push_back(&list);
  if (!get_chunk_lists(in, lists)) return false;
  // Each touched line takes its line, checksum and four numbers.
  if (!in.count(n, 13)) return false;
  version.touched.resize(static_cast<size_t>(n));
  if (!get_ascending(in, version.touched, version.inherited,
                     [](std::pair<uint32_t, VersionedFile>& t) -> uint32_t& { return t.first; })) {
    return false;
  }
  attributes.clear();
  for (auto& touched : version.touched) attributes.push_back(&touched.second);
  if (!get_versioned_files(in, attributes)) return false;
  if (!in.count(n, 2)) return false;
  version.chunked.resize(static_cast<size_t>(n));
  if (!get_ascending(in, version.chunked, version.inherited,
                     [](std::pair<uint32_t, std::vector<RecordedChunk>>& c) -> uint32_t& { return c.first; })) {
    return false;
  }
  lists.clear();
  for (auto& chunked : version.chunked) lists.push_back(&chunked.second);
  return get_chunk_lists(in, lists);
}

// The pieces of every segment and their trailer entries.
bool get_pieces(ColumnReader& in, const Catalog& catalog, const Owned& owned, std::vector<SegmentPiece*>& pieces,
                std::vector<TrailerEntry*>& entries) {
  const uint64_t files = catalog.index.files;
  const uint64_t from = owned.from;
  std::vector<uint64_t> stored_size(catalog.files.size());
  for (size_t f = 0; f < stored_size.size(); ++f) stored_size[f] = static_cast<uint64_t>(catalog.files[f].size);
  for (const IndexedForm& form : catalog.index.forms) stored_size[form.file - from] = form.stored_length;
  uint64_t previous = UINT64_MAX;
  for (SegmentPiece* piece : pieces) {
    uint64_t file = 0;
    if (!in.difference(previous + 1, file) || file >= files || !owned(file)) return in.fail();
    piece->file = static_cast<uint32_t>(file);
    previous = file;
  }
  // Offsets from where the piece before of the same file ends, lengths from
  // the rest of the file: the two columns first, then resolved in order.
  std::vector<uint64_t> offsets(pieces.size());
  for (uint64_t& z : offsets) {
    if (!in.number(z)) return false;
  }
  previous = UINT64_MAX;
  uint64_t end = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    SegmentPiece& piece = *pieces[i];
    uint64_t z = 0;
    if (!in.number(z)) return false;
    piece.offset = (piece.file == previous ? end : 0) + unzigzag(offsets[i]);
    piece.length = stored_size[piece.file - from] - piece.offset + unzigzag(z);
    previous = piece.file;
    end = piece.offset + piece.length;
  }
  for (TrailerEntry* e : entries) {
    if (!in.fixed(e->content_hash)) return false;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!in.difference(static_cast<uint64_t>(catalog.files[pieces[i]->file - from].size), entries[i]->original_size)) {
      return false;
    }
  }
  uint64_t packed = 0, original = 0;
  for (TrailerEntry* e : entries) {
    if (!in.difference(expected_packed(e->original_size, packed, original), e->packed_size)) return false;
    packed = e->packed_size;
    original = e->original_size;
  }
  previous = 0;
  for (TrailerEntry* e : entries) {
    if (!in.difference(previous, previous)) return false;
    e->mtime_seconds = static_cast<int64_t>(previous);
  }
  for (TrailerEntry* e : entries) {
    if (!in.number_at_most(e->mtime_nanoseconds, 999'999'999u)) return false;
  }
  for (TrailerEntry* e : entries) {
    if (!in.number_at_most(e->mode, 07777)) return false;
  }
  for (TrailerEntry* e : entries) {
    if (!in.number_at_most(e->filter_type, 255)) return false;
  }
  return true;
}

bool get_columns(ColumnReader& in, Catalog& catalog) {
  SegmentIndex& index = catalog.index;
  uint64_t n = 0;
  if (!in.number_at_most(catalog.level, 9) || !in.fixed(index.header_checksum)) return false;
  if (!in.number_at_most(n, UINT32_MAX)) return false;
  const uint64_t files = n;
  index.files = static_cast<uint32_t>(files);
  uint8_t versioned = 0;
  if (!in.number_at_most(versioned, 1)) return false;
  Owned owned;
  if (versioned == 1) {
    index.version.emplace();
    if (!get_version_head(in, files, *index.version)) return false;
    if (index.version->inherits_index) owned.from = index.version->inherited;
  }
  // Each line described here takes a permutation step, two name lengths, a
  // name byte and a size; the lines before are the versions before's.
  const uint64_t own = files - owned.from;
  if (own > in.left() / 5) return in.fail();

  catalog.files.resize(static_cast<size_t>(own));
  std::vector<uint32_t> order(static_cast<size_t>(own));
  std::vector<bool> seen(static_cast<size_t>(own));
  uint64_t previous = UINT64_MAX;
  for (size_t line = 0; line < own; ++line) {
    uint64_t at = 0;
    if (!in.difference(previous + 1, at) || at >= own || seen[static_cast<size_t>(at)]) return in.fail();
    seen[static_cast<size_t>(at)] = true;
    order[static_cast<size_t>(at)] = static_cast<uint32_t>(line);
    previous = at;
  }
  std::vector<std::string> names(static_cast<size_t>(own));
  if (!get_front_coded(in, names, kLongestName)) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!carried_name(names[i])) return in.fail();
    // In the writer's order: sorted, equal names by their lines.
    if (i > 0 &&
        (name_before(names[i], names[i - 1]) || (!name_before(names[i - 1], names[i]) && order[i] < order[i - 1]))) {
      return in.fail();
    }
  }
  for (size_t i = 0; i < names.size(); ++i) catalog.files[order[i]].name = std::move(names[i]);
  for (CatalogFile& file : catalog.files) {
    if (!in.number_at_most(file.size, static_cast<uint64_t>(INT64_MAX))) return false;
  }

  if (!in.count(n, 3) || n > files) return in.fail();
  index.forms.resize(static_cast<size_t>(n));
  if (!get_ascending(in, index.forms, files, [](IndexedForm& f) -> uint32_t& { return f.file; })) return false;
  for (IndexedForm& form : index.forms) {
    if (!owned(form.file) ||
        !in.difference(static_cast<uint64_t>(catalog.files[form.file - owned.from].size), form.stored_length)) {
      return in.fail();
    }
  }
  for (IndexedForm& form : index.forms) {
    if (!in.number_at_most(form.streams, UINT32_MAX - 1)) return false;
    form.streams += 1;
  }

  // Each segment takes its start, length and piece count.
  if (!in.count(n, 3)) return false;
  index.segments.resize(static_cast<size_t>(n));
  for (IndexedSegment& segment : index.segments) {
    if (!in.number(segment.start)) return false;
  }
  for (IndexedSegment& segment : index.segments) {
    if (!in.number(segment.coded_length)) return false;
  }
  // Each piece takes three numbers and its trailer entry (a checksum and six
  // numbers): all counted before any is kept.
  uint64_t pieces_total = 0;
  std::vector<uint64_t> counts;
  for (size_t s = 0; s < index.segments.size(); ++s) {
    uint64_t count = 0;
    if (!in.number(count) || count > in.left() / 17 || pieces_total > in.left() / 17 - count) return in.fail();
    counts.push_back(count);
    pieces_total += count;
  }
  // A start is a difference from where the segment before ends (the
  // catalog holds their trailers: none follows them).
  uint64_t expected = 0;
  for (size_t s = 0; s < index.segments.size(); ++s) {
    IndexedSegment& segment = index.segments[s];
    segment.start = expected + unzigzag(segment.start);
    expected = segment.start + segment.coded_length;
  }
  std::vector<SegmentPiece*> pieces;
  std::vector<TrailerEntry*> entries;
  pieces.reserve(static_cast<size_t>(pieces_total));
  entries.reserve(static_cast<size_t>(pieces_total));
  catalog.trailers.resize(index.segments.size());
  for (size_t s = 0; s < index.segments.size(); ++s) {
    index.segments[s].pieces.resize(static_cast<size_t>(counts[s]));
    catalog.trailers[s].resize(static_cast<size_t>(counts[s]));
    for (SegmentPiece& piece : index.segments[s].pieces) pieces.push_back(&piece);
    for (TrailerEntry& entry : catalog.trailers[s]) entries.push_back(&entry);
  }
  if (!get_pieces(in, catalog, owned, pieces, entries)) return false;

  // Copies: each of an own line, from an earlier one, in line order.
  if (!in.count(n, 13) || n > files) return in.fail();
  index.copies.resize(static_cast<size_t>(n));
  if (!get_ascending(in, index.copies, files, [](IndexedCopy& c) -> uint32_t& { return c.file; })) return false;
  for (IndexedCopy& copy : index.copies) {
    uint64_t gap = 0;
    if (!in.number(gap) || gap >= copy.file || !owned(copy.file)) return in.fail();
    copy.source = static_cast<uint32_t>(copy.file - 1 - gap);
  }
  for (IndexedCopy& copy : index.copies) {
    if (!in.fixed(copy.checksum)) return false;
  }
  for (IndexedCopy& copy : index.copies) {
    if (!in.number_at_most(copy.mode, 07777)) return false;
  }
  previous = 0;
  for (IndexedCopy& copy : index.copies) {
    if (!in.difference(previous, previous)) return false;
    copy.mtime_seconds = static_cast<int64_t>(previous);
  }
  for (IndexedCopy& copy : index.copies) {
    if (!in.number_at_most(copy.mtime_nanoseconds, 999'999'999u)) return false;
  }

  // Shared runs: not empty, from a line not after their own, by line then
  // offset.
  if (!in.count(n, 5)) return false;
  index.shares.resize(static_cast<size_t>(n));
  previous = 0;
  for (IndexedShare& share : index.shares) {
    uint64_t gap = 0;
    if (!in.number_at_most(gap, files) || gap >= files - previous || !owned(previous + gap)) return in.fail();
    previous += gap;
    share.file = static_cast<uint32_t>(previous);
  }
  for (size_t i = 0; i < index.shares.size(); ++i) {
    IndexedShare& share = index.shares[i];
    uint64_t value = 0;
    if (!in.number(value)) return false;
    if (i > 0 && share.file == index.shares[i - 1].file) {
      const uint64_t before = index.shares[i - 1].offset;
      if (value >= UINT64_MAX - before) return in.fail();
      value += before + 1;
    }
    share.offset = value;
  }
  for (IndexedShare& share : index.shares) {
    if (!in.number_at_most(share.length, UINT64_MAX - 1)) return false;
    share.length += 1;
  }
  for (IndexedShare& share : index.shares) {
    uint64_t gap = 0;
    if (!in.number(gap) || gap > share.file) return in.fail();
    share.source = static_cast<uint32_t>(share.file - gap);
  }
  for (IndexedShare& share : index.shares) {
    if (!in.number(share.source_offset)) return false;
  }
  // A line and a digest each.
  if (!in.count(n, 9) || n > files - owned.from) return in.fail();
  index.whole_checksums.resize(static_cast<size_t>(n));
  previous = UINT64_MAX;
  for (auto& [file, checksum] : index.whole_checksums) {
    uint64_t gap = 0;
    if (!in.number(gap) || gap >= files - (previous + 1) || !owned(previous + 1 + gap) || !in.fixed(checksum)) {
      return in.fail();
    }
    previous += 1 + gap;
    file = static_cast<uint32_t>(previous);
  }

  if (!get_tree(in, files, owned, index.copies, index.tree)) return false;
  if (index.version && !get_version_rest(in, files, catalog, *index.version)) return false;
  return in.good() && in.left() == 0;  // every number and digest read
}

// ---- the coded stream ----

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Columns beyond this share the last one's context.
constexpr uint64_t kMostColumns = 256;

std::vector<uint8_t> code_columns(std::span<const uint8_t> columns, const std::vector<uint64_t>& ends) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* raw = open_memstream(&buffer, &size);
  if (!raw) throw std::bad_alloc();
  struct Free {
    char*& buffer;
    ~Free() { std::free(buffer); }
  } free_buffer{buffer};
  {
    std::unique_ptr<std::FILE, FileCloser> stream(raw);
    auto model = std::make_unique<CatalogModel>(ends);
    BasicArithmeticCoder<CatalogModel> coder(*model, CoderMode::compress, stream.get(), 1);
    for (const uint8_t byte : columns) coder.encode_byte(byte);
    coder.flush();
    if (std::fflush(stream.get()) != 0) throw std::bad_alloc();
  }
  return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(buffer), reinterpret_cast<uint8_t*>(buffer) + size);
}

// Decodes exactly `length` bytes from exactly the coded bytes; false for a
// stream that asks for more bytes or ends elsewhere than its encoder would.
bool decode_columns(std::span<const uint8_t> coded, const std::vector<uint64_t>& ends, uint64_t length,
                    std::vector<uint8_t>& columns) {
  if (coded.empty()) return false;
  std::unique_ptr<std::FILE, FileCloser> stream(fmemopen(const_cast<uint8_t*>(coded.data()), coded.size(), "r"));
  if (!stream) throw std::bad_alloc();
  auto model = std::make_unique<CatalogModel>(ends);
  BasicArithmeticCoder<CatalogModel> coder(*model, CoderMode::decompress, stream.get(), 1,
                                           static_cast<int64_t>(coded.size()));
  columns.resize(static_cast<size_t>(length));
  for (uint8_t& byte : columns) {
    byte = static_cast<uint8_t>(coder.decode_byte());
    if (coder.overrun()) return false;
  }
  return coder.bytes_past_end() == BasicArithmeticCoder<CatalogModel>::kLookAhead && coder.ends_with_flush_byte();
}

uint64_t get_le(std::span<const uint8_t> bytes, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<size_t>(i)];
  return v;
}

// The frame: version (1), decoded length (4), the number of columns and
// where each ends (numbers as the columns hold them), the digests' length
// (4) and the digests, the coded stream's length (4), the coded stream, and
// XXH3-64 of all before it (8).
std::vector<uint8_t> frame(std::span<const uint8_t> columns, std::vector<uint64_t> ends,
                           std::span<const uint8_t> digests) {
  if (ends.size() > kMostColumns) ends.erase(ends.begin() + kMostColumns - 1, ends.end() - 1);
  const std::vector<uint8_t> coded = code_columns(columns, ends);
  ColumnWriter head;
  head.bytes().push_back(kCatalogVersion);
  put_field(head.bytes(), columns.size(), 4);
  head.number(ends.size());
  uint64_t previous = 0;
  for (const uint64_t end : ends) {
    head.number(end - previous);
    previous = end;
  }
  std::vector<uint8_t> out = std::move(head.bytes());
  put_field(out, digests.size(), 4);
  out.insert(out.end(), digests.begin(), digests.end());
  put_field(out, coded.size(), 4);
  out.insert(out.end(), coded.begin(), coded.end());
  put_field(out, XXH3_64bits(out.data(), out.size()), 8);
  return out;
}

}  // namespace

std::vector<uint8_t> frame_catalog_columns(std::span<const uint8_t> columns, std::span<const uint8_t> digests) {
  return frame(columns, {columns.size()}, digests);
}

std::vector<uint8_t> catalog_columns(const Catalog& catalog) {
  ColumnWriter columns;
  put_columns(catalog, columns);
  return std::move(columns.bytes());
}

std::vector<uint8_t> encode_catalog(const Catalog& catalog) {
  ColumnWriter columns;
  put_columns(catalog, columns);
  std::vector<uint64_t> ends = columns.ends();
  return frame(columns.bytes(), std::move(ends), columns.digests());
}

CatalogStatus decode_catalog(std::span<const uint8_t> bytes, Catalog& out) {
  if (bytes.size() < kFrameBytes) return CatalogStatus::damaged;
  const size_t checked = bytes.size() - 8;
  if (XXH3_64bits(bytes.data(), checked) != get_le(bytes, checked, 8)) return CatalogStatus::damaged;
  if (bytes[0] != kCatalogVersion) return CatalogStatus::unsupported;
  const uint64_t length = get_le(bytes, 1, 4);
  ColumnReader head(bytes.subspan(5, checked - 5));
  uint64_t count = 0;
  if (!head.count(count) || count > kMostColumns || (count == 0) != (length == 0)) return CatalogStatus::damaged;
  std::vector<uint64_t> ends(static_cast<size_t>(count));
  uint64_t end = 0;
  for (uint64_t& e : ends) {
    uint64_t size = 0;
    if (!head.number(size) || size == 0 || size > length - end) return CatalogStatus::damaged;
    end += size;
    e = end;
  }
  size_t at = checked - head.left();
  if (end != length || head.left() < 4) return CatalogStatus::damaged;
  const uint64_t digest_length = get_le(bytes, at, 4);
  at += 4;
  if (digest_length % 8 != 0 || digest_length + 4 > checked - at) return CatalogStatus::damaged;
  const std::span<const uint8_t> digests = bytes.subspan(at, static_cast<size_t>(digest_length));
  at += static_cast<size_t>(digest_length);
  const uint64_t coded_length = get_le(bytes, at, 4);
  if (coded_length != checked - at - 4 || length > coded_length * kMostDecodedPerCodedByte) {
    return CatalogStatus::damaged;
  }
  std::vector<uint8_t> columns;
  if (!decode_columns(bytes.subspan(at + 4, static_cast<size_t>(coded_length)), ends, length, columns)) {
    return CatalogStatus::damaged;
  }
  ColumnReader in(columns, digests);
  Catalog catalog;
  if (!get_columns(in, catalog)) return CatalogStatus::damaged;
  out = std::move(catalog);
  return CatalogStatus::ok;
}

namespace {

uint64_t parity_blocks(uint64_t length) { return std::clamp<uint64_t>(length / 1024, 1, 64); }
uint64_t parity_block_bytes(uint64_t length) {
  const uint64_t k = parity_blocks(length);
  return (length + k - 1) / k;
}

}  // namespace

uint64_t catalog_parity_length(uint64_t length) { return 4 + 8 * parity_blocks(length) + parity_block_bytes(length); }

std::vector<uint8_t> catalog_parity(std::span<const uint8_t> framed) {
  const uint64_t k = parity_blocks(framed.size());
  const size_t block = static_cast<size_t>(parity_block_bytes(framed.size()));
  std::vector<uint8_t> out;
  put_field(out, k, 4);
  std::vector<uint8_t> xored(block, 0);
  for (uint64_t b = 0; b < k; ++b) {
    const size_t at = static_cast<size_t>(b) * block;
    const std::span<const uint8_t> part =
        framed.subspan(std::min(at, framed.size())).first(std::min(block, framed.size() - std::min(at, framed.size())));
    put_field(out, XXH3_64bits(part.data(), part.size()), 8);
    for (size_t i = 0; i < part.size(); ++i) xored[i] ^= part[i];
  }
  out.insert(out.end(), xored.begin(), xored.end());
  return out;
}

std::vector<uint8_t> encode_catalog_with_parity(const Catalog& catalog) {
  std::vector<uint8_t> out = encode_catalog(catalog);
  const std::vector<uint8_t> parity = catalog_parity(out);
  out.insert(out.end(), parity.begin(), parity.end());
  return out;
}

CatalogRead decode_catalog_with_parity(std::span<const uint8_t> bytes, uint64_t length, Catalog& out) {
  CatalogRead read;
  if (length > bytes.size() || bytes.size() - length != catalog_parity_length(length)) return read;
  const std::span<const uint8_t> framed = bytes.first(static_cast<size_t>(length));
  const std::span<const uint8_t> parity = bytes.subspan(static_cast<size_t>(length));
  const std::vector<uint8_t> expected = catalog_parity(framed);
  const bool parity_intact = std::equal(parity.begin(), parity.end(), expected.begin(), expected.end());
  read.status = decode_catalog(framed, out);
  if (read.status != CatalogStatus::damaged) {
    read.mended = read.status == CatalogStatus::ok && !parity_intact;
    return read;
  }
  // One block whose checksum is not the parity's: rebuilt from the others.
  const uint64_t k = parity_blocks(length);
  const size_t block = static_cast<size_t>(parity_block_bytes(length));
  if (get_le(parity, 0, 4) != k) return read;
  size_t bad = SIZE_MAX;
  for (uint64_t b = 0; b < k; ++b) {
    if (get_le(expected, 4 + 8 * static_cast<size_t>(b), 8) == get_le(parity, 4 + 8 * static_cast<size_t>(b), 8)) {
      continue;
    }
    if (bad != SIZE_MAX) return read;  // two: beyond what one parity block mends
    bad = static_cast<size_t>(b);
  }
  if (bad == SIZE_MAX) return read;
  std::vector<uint8_t> mended(framed.begin(), framed.end());
  const std::span<const uint8_t> xored = parity.subspan(4 + 8 * static_cast<size_t>(k));
  const size_t at = bad * block;
  const size_t size = std::min(block, mended.size() - std::min(at, mended.size()));
  for (size_t i = 0; i < size; ++i) {
    uint8_t v = xored[i];
    for (uint64_t b = 0; b < k; ++b) {
      const size_t other = static_cast<size_t>(b) * block + i;
      if (b != bad && other < mended.size() && i < block) v ^= framed[other];
    }
    mended[at + i] = v;
  }
  if (XXH3_64bits(mended.data() + at, size) != get_le(parity, 4 + 8 * bad, 8)) return read;
  read.status = decode_catalog(mended, out);
  read.mended = read.status == CatalogStatus::ok;
  return read;
}

std::vector<uint8_t> serialize_catalog_head(const CatalogHead& head, uint64_t start) {
  std::vector<uint8_t> body;
  put_field(body, head.length, 8);
  put_field(body, head.header_checksum, 8);
  put_field(body, head.level, 1);
  const VersionRecord none;
  const VersionRecord& v = head.version ? *head.version : none;
  put_field(body, head.version ? 1 : 0, 1);
  put_field(body, v.number, 4);
  put_field(body, static_cast<uint64_t>(v.time), 8);
  put_field(body, static_cast<uint64_t>(v.first_time), 8);
  put_field(body, v.previous_end, 8);
  put_field(body, v.file_count, 4);
  put_field(body, v.inherited, 4);
  put_field(body, v.added, 4);
  put_field(body, v.changed, 4);
  put_field(body, v.deleted, 4);
  put_field(body, v.inherits_index ? 1 : 0, 1);
  return serialize_frame(TrailerKind::catalog_head, body, start);
}

TrailerStatus parse_catalog_head(std::span<const uint8_t> bytes, uint64_t end, CatalogHead& out) {
  std::span<const uint8_t> body;
  const TrailerStatus status = parse_frame(bytes, end, TrailerKind::catalog_head, body);
  if (status != TrailerStatus::ok) return status;
  if (body.size() != kCatalogHeadBodyBytes) return TrailerStatus::damaged;
  CatalogHead head;
  head.length = get_le(body, 0, 8);
  head.header_checksum = get_le(body, 8, 8);
  head.level = body[16];
  const uint8_t has_version = body[17];
  VersionRecord v;
  v.number = static_cast<uint32_t>(get_le(body, 18, 4));
  v.time = static_cast<int64_t>(get_le(body, 22, 8));
  v.first_time = static_cast<int64_t>(get_le(body, 30, 8));
  v.previous_end = get_le(body, 38, 8);
  v.file_count = static_cast<uint32_t>(get_le(body, 46, 4));
  v.inherited = static_cast<uint32_t>(get_le(body, 50, 4));
  v.added = static_cast<uint32_t>(get_le(body, 54, 4));
  v.changed = static_cast<uint32_t>(get_le(body, 58, 4));
  v.deleted = static_cast<uint32_t>(get_le(body, 62, 4));
  const uint8_t inherits = body[66];
  if (has_version > 1 || inherits > 1 || head.level > 9 || head.length < kFrameBytes) {
    return TrailerStatus::damaged;
  }
  if (has_version) {
    if (v.number == 0 || v.previous_end >= end) return TrailerStatus::damaged;
    v.inherits_index = inherits == 1;
    head.version = std::move(v);
  }
  out = std::move(head);
  return TrailerStatus::ok;
}

std::vector<uint8_t> catalog_end(const Catalog& catalog, uint64_t start) {
  std::vector<uint8_t> out = encode_catalog(catalog);
  CatalogHead head;
  head.length = out.size();
  const std::vector<uint8_t> parity = catalog_parity(out);
  out.insert(out.end(), parity.begin(), parity.end());
  head.header_checksum = catalog.index.header_checksum;
  head.level = static_cast<uint8_t>(catalog.level);
  if (catalog.index.version) {
    VersionRecord v;
    const VersionRecord& r = *catalog.index.version;
    v.number = r.number;
    v.time = r.time;
    v.first_time = r.first_time;
    v.previous_end = r.previous_end;
    v.file_count = r.file_count;
    v.inherited = r.inherited;
    v.added = r.added;
    v.changed = r.changed;
    v.deleted = r.deleted;
    v.inherits_index = r.inherits_index;
    head.version = std::move(v);
  }
  for (int copy = 0; copy < 2; ++copy) {
    const std::vector<uint8_t> frame = serialize_catalog_head(head, start + out.size());
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

}  // namespace tolvu
