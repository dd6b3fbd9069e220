/*
 * Writes the tables of copies and shared runs as a four-byte count and fixed-size entries, and
 * reads them back with their rules checked. Each reader bounds the count by the bytes left before
 * it sizes the vector, so the field reads inside the loops cannot run short and their results go
 * unchecked. An entry is then held against the one before it.
 */
#include "archive/format/file_tables.h"

#include "archive/format/field_writer.h"

namespace tolvu {

namespace {

// The sum of the widths put_copies writes, 4 + 4 + 8 + 2 + 8 + 4; were it smaller, the bound on
// the count would no longer cover the reads in the loop.
constexpr size_t kCopyBytes = 30;   // file, source, checksum, mode, mtime seconds, nanoseconds
constexpr size_t kShareBytes = 32;  // file, offset, length, source, source offset

}  // namespace

void put_copies(std::vector<uint8_t>& out, const std::vector<IndexedCopy>& copies) {
  put_field(out, copies.size(), 4);
  for (const IndexedCopy& copy : copies) {
    put_field(out, copy.file, 4);
    put_field(out, copy.source, 4);
    put_field(out, copy.checksum, 8);
    put_field(out, copy.mode, 2);
    put_field(out, static_cast<uint64_t>(copy.mtime_seconds), 8);
    put_field(out, copy.mtime_nanoseconds, 4);
  }
}

bool get_copies(FieldReader& fields, uint64_t files, std::vector<IndexedCopy>& copies) {
  uint64_t count = 0;
  // Files rise strictly and stay below files, so more copies than files cannot be right.
  if (!fields.count(count, kCopyBytes) || count > files) return false;
  copies.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < copies.size(); ++i) {
    IndexedCopy& copy = copies[i];
    fields.field(4, copy.file);
    fields.field(4, copy.source);
    fields.field(8, copy.checksum);
    fields.field(2, copy.mode);
    fields.field(8, copy.mtime_seconds);
    fields.field(4, copy.mtime_nanoseconds);
    if (copy.file >= files || copy.source >= copy.file || (i > 0 && copy.file <= copies[i - 1].file) ||
        copy.mode > 07777 || copy.mtime_nanoseconds > 999'999'999u) {
      return false;
    }
  }
  return true;
}

void put_shares(std::vector<uint8_t>& out, const std::vector<IndexedShare>& shares) {
  put_field(out, shares.size(), 4);
  for (const IndexedShare& share : shares) {
    put_field(out, share.file, 4);
    put_field(out, share.offset, 8);
    put_field(out, share.length, 8);
    put_field(out, share.source, 4);
    put_field(out, share.source_offset, 8);
  }
}

bool get_shares(FieldReader& fields, uint64_t files, std::vector<IndexedShare>& shares) {
  uint64_t count = 0;
  // Unlike copies, the count is not held to files: one file may have several runs, at rising
  // offsets, and may be its own source.
  if (!fields.count(count, kShareBytes)) return false;
  shares.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < shares.size(); ++i) {
    IndexedShare& share = shares[i];
    fields.field(4, share.file);
    fields.field(8, share.offset);
    fields.field(8, share.length);
    fields.field(4, share.source);
    fields.field(8, share.source_offset);
    if (share.file >= files || share.source > share.file || share.length == 0 ||
        (i > 0 && (share.file < shares[i - 1].file ||
                   (share.file == shares[i - 1].file && share.offset <= shares[i - 1].offset)))) {
      return false;
    }
  }
  return true;
}

}  // namespace tolvu
