/*
 * Turns a WritePlan into a flat run of bytes and back, so that planning and coding can happen in
 * separate processes. serialize_plan appends the fields in a fixed order, and parse_plan must read
 * them in that same order and with the same widths, so a change to one needs the matching change
 * in the other and a new kVersion. The closing hash covers all bytes before it and doubles as the
 * plan's identity. After the parse, the plan is recast as a SegmentIndex, through forms() and
 * pieces(), and must pass the check made on an archive's index before the caller gets it.
 */
#include "archive/write/write_plan.h"

#include <xxhash.h>

#include <algorithm>
#include <array>

#include "archive/format/field_reader.h"
#include "archive/format/field_writer.h"
#include "archive/format/file_tables.h"
#include "archive/format/single_stream_header.h"
#include "archive/layout/layout.h"
#include "tolvu/version.h"

namespace tolvu {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {0x89, 't', 'l', 'v', 'P', 'L', 'N', '\n'};
// 1: the first. A later version may add tables after the last one here; a
// reader of this one refuses it rather than miss what they say.
constexpr uint16_t kVersion = 1;
constexpr size_t kChecksumBytes = 8;
// A path or name longer than any the walk gives is damage.
constexpr uint64_t kLongestText = 1 << 16;

constexpr uint8_t kHasDigest = 1;
constexpr uint8_t kHasForm = 2;
constexpr uint8_t kFileFlags = kHasDigest | kHasForm;
// Bit of a piece's own flags byte, so it may share the value 1 with kHasDigest, which lives in a
// file's flags byte.
constexpr uint8_t kHasChecksum = 1;

// Least bytes of one entry of each table, which bounds its count by the
// bytes left before anything is allocated.
constexpr size_t kLeastFileBytes = 4 + 4 + 8 + 4 + 1 + 8 + 4 + 1;
// File 4, offset 8, length 8 and flags 1 make 21; the optional checksum is left out because this
// is a lower bound.
constexpr size_t kLeastPieceBytes = 21;

class Writer {
 public:
  // Signed values come in cast to unsigned and keep their bit pattern: a key of -1 is written as
  // 0xFFFFFFFF and parse_plan casts it back to -1.
  void put(uint64_t value, int width) { put_field(bytes, value, width); }
  void text(const std::string& s) { put_text_field(bytes, s, 4); }
  std::vector<uint8_t> bytes;
};

using Reader = FieldReader;

}  // namespace

std::vector<HeaderFile> header_files(const std::vector<PlannedFile>& files) {
  std::vector<HeaderFile> out;
  for (const PlannedFile& f : files) out.push_back({f.size, f.name, f.path, f.key, f.type});
  return out;
}

namespace {

}  // namespace

// Walking files by index gives the table in ascending file order, and an entry exists just for
// files that have a form, which parse_plan relies on when it dereferences the form.
std::vector<IndexedForm> WritePlan::forms() const {
  std::vector<IndexedForm> out;
  for (size_t f = 0; f < files.size(); ++f) {
    if (files[f].form) out.push_back({static_cast<uint32_t>(f), files[f].form->total_bytes, files[f].form->streams});
  }
  return out;
}

// Drops the planned checksums and keeps the bare pieces. segment must be below segments.size(); it
// is not checked here.
std::vector<SegmentPiece> WritePlan::pieces(size_t segment) const {
  std::vector<SegmentPiece> out;
  for (const PlannedPiece& planned : segments[segment]) out.push_back(planned.piece);
  return out;
}

std::vector<uint8_t> serialize_plan(const WritePlan& plan) {
  Writer w;
  w.bytes.assign(kMagic.begin(), kMagic.end());
  w.put(kVersion, 2);
  // The program that planned: segments coded by another version's models
  // would join to an archive that decodes to nothing.
  w.text(TOLVU_VERSION);
  w.put(static_cast<uint64_t>(plan.level), 1);
  w.put(plan.header.raw.size(), 8);
  w.bytes.insert(w.bytes.end(), plan.header.raw.begin(), plan.header.raw.end());
  w.put(plan.files.size(), 4);
  for (const PlannedFile& f : plan.files) {
    w.text(f.path);
    w.text(f.name);
    w.put(static_cast<uint64_t>(f.size), 8);
    w.put(static_cast<uint32_t>(f.key), 4);
    w.put(static_cast<uint8_t>(f.type), 1);
    w.put(static_cast<uint64_t>(f.mtime_seconds), 8);
    w.put(f.mtime_nanoseconds, 4);
    // The flags byte goes before the optional blocks because the reader learns from it which ones
    // follow; the digest comes first when both are present.
    w.put((f.digest ? kHasDigest : 0) | (f.form ? kHasForm : 0), 1);
    if (f.digest) {
      w.put(f.digest->checksum, 8);
      w.put(f.digest->strong_low, 8);
      w.put(f.digest->strong_high, 8);
    }
    if (f.form) {
      w.put(f.form->control_bytes, 8);
      w.put(f.form->total_bytes, 8);
      w.put(f.form->streams, 4);
      w.put(f.form->checksum, 8);
    }
  }
  put_copies(w.bytes, plan.copies);
  put_shares(w.bytes, plan.shares);
  w.put(plan.segments.size(), 4);
  for (const std::vector<PlannedPiece>& segment : plan.segments) {
    w.put(segment.size(), 4);
    for (const PlannedPiece& p : segment) {
      w.put(p.piece.file, 4);
      w.put(p.piece.offset, 8);
      w.put(p.piece.length, 8);
      w.put(p.checksum ? kHasChecksum : 0, 1);
      if (p.checksum) w.put(*p.checksum, 8);
    }
  }
  const std::vector<uint8_t> tree = serialize_tree(plan.tree);
  w.text(std::string(tree.begin(), tree.end()));
  // The hash is computed before put appends to the buffer, so it covers everything up to here and
  // not itself.
  w.put(XXH3_64bits(w.bytes.data(), w.bytes.size()), 8);
  return w.bytes;
}

// Takes the last 8 bytes without verifying them against the rest; parse_plan does that. The min
// keeps last() within bounds when the input is shorter than 8 bytes.
uint64_t plan_identity(std::span<const uint8_t> serialized) {
  uint64_t value = 0;
  Reader(serialized.last(std::min(serialized.size(), kChecksumBytes))).get(8, value);
  return value;
}

// Works on a local plan and moves it to out at the very end, so out is left as it was on any other
// status. The header, files and copies must be read before the checks further down that depend on
// them.
PlanStatus parse_plan(std::span<const uint8_t> bytes, WritePlan& out, std::string& why) {
  const auto damaged = [&](const char* what) {
    why = what;
    return PlanStatus::damaged;
  };
  // The least size is 8 + 2 + 8 = 18 bytes. It keeps the split into body and checksum within
  // bounds and guarantees the two version bytes, which is why that read goes unchecked.
  if (bytes.size() < kMagic.size() + 2 + kChecksumBytes || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    why = "not a tolvu plan";
    return PlanStatus::not_a_plan;
  }
  const std::span<const uint8_t> body = bytes.first(bytes.size() - kChecksumBytes);
  Reader tail(bytes.last(kChecksumBytes));
  uint64_t checksum = 0;
  tail.get(8, checksum);
  // Tested before the version, so that a flipped bit in the version field is reported as damage
  // and not as another version's plan.
  if (checksum != XXH3_64bits(body.data(), body.size())) return damaged("checksum mismatch");
  Reader r(body.subspan(kMagic.size()));
  uint64_t version = 0;
  r.get(2, version);
  if (version != kVersion) {
    why = "a plan of a later version of tolvu";
    return PlanStatus::later_version;
  }
  WritePlan plan;
  std::string program;
  if (!r.text(program, 64)) return damaged("cut in its version");
  if (program != TOLVU_VERSION) {
    why = "made by tolvu " + program + ", and this is tolvu " TOLVU_VERSION +
          std::string(" (every step of a run takes one version)");
    return PlanStatus::later_version;
  }
  uint64_t level = 0, header_bytes = 0, n = 0;
  if (!r.get(1, level) || level > 9) return damaged("no level");
  plan.level = static_cast<int>(level);
  // Bounding the length by the bytes left comes before the resize, so a huge length cannot cause a
  // huge allocation, and it lets the loop below read byte by byte without checking.
  if (!r.get(8, header_bytes) || header_bytes > r.left()) return damaged("cut in its header");
  plan.header.raw.resize(static_cast<size_t>(header_bytes));
  for (char& c : plan.header.raw) {
    uint64_t byte = 0;
    r.get(1, byte);
    c = static_cast<char>(byte);
  }
  // With at least 34 bytes per file, 340 bytes left allow no more than 10 files, whatever count is
  // written.
  if (!r.count(n, kLeastFileBytes) || n == 0) return damaged("no files");
  plan.files.resize(static_cast<size_t>(n));
  for (PlannedFile& f : plan.files) {
    uint8_t flags = 0, type = 0;
    uint32_t key = 0;
    if (!r.text(f.path, kLongestText) || !r.text(f.name, kLongestText) || !r.field(8, f.size) || !r.field(4, key) ||
        !r.field(1, type) || !r.field(8, f.mtime_seconds) || !r.field(4, f.mtime_nanoseconds) || !r.field(1, flags)) {
      return damaged("cut in its files");
    }
    f.key = static_cast<int32_t>(key);
    f.type = static_cast<FilterType>(type);
    // A FilterType added later must be listed here too, or plans that use it are refused as
    // damaged.
    const bool known_type = f.type == FilterType::none || f.type == FilterType::x86 ||
                            f.type == FilterType::binary_text || f.type == FilterType::text;
    // A size with its top bit set reads back as negative and is refused. So is an unknown flag
    // bit: flags of 4 leave 4 after masking with ~3.
    if (f.size < 0 || f.path.empty() || f.mtime_nanoseconds > 999'999'999u || (flags & ~kFileFlags) != 0 ||
        !known_type) {
      return damaged("a file's entry is out of range");
    }
    if (flags & kHasDigest) {
      FileDigest d;
      if (!r.field(8, d.checksum) || !r.field(8, d.strong_low) || !r.field(8, d.strong_high)) {
        return damaged("cut in its files");
      }
      f.digest = d;
    }
    if (flags & kHasForm) {
      PlannedForm form;
      if (!r.field(8, form.control_bytes) || !r.field(8, form.total_bytes) || !r.field(4, form.streams) ||
          !r.field(8, form.checksum)) {
        return damaged("cut in its files");
      }
      // Both the control part and what follows it must hold at least one byte: with 10 bytes in
      // total, control_bytes may be 1 to 9.
      if (form.control_bytes == 0 || form.control_bytes >= form.total_bytes)
        return damaged("a stored form is out of range");
      f.form = form;
    }
  }
  // The header is the one its files give, in the segmented form, so that a
  // name no header line carries cannot come in through a plan.
  const Header header = header_of(segmented_layout(), plan.level, header_files(plan.files));
  for (const PlannedFile& f : plan.files) {
    // Comparing the headers alone would not catch such a name, since the rebuilt header comes from
    // the same name and could match the stored one.
    const std::string line = segmented_layout().header_line(f.size, f.name);
    if (f.name.empty() || line.empty() || line.size() - 2 > format::kLongestReadableLine ||
        f.name.find_first_of(std::string("\r\n\x1a", 3)) != std::string::npos) {
      return damaged("a stored name no header carries");
    }
  }
  if (header.raw != plan.header.raw) return damaged("its header does not match its files");
  // The comparison covers the raw text alone; taking the rebuilt header makes its other members
  // follow from the files as well.
  plan.header = header;
  if (!get_copies(r, plan.files.size(), plan.copies)) return damaged("a copy is out of range or order");
  // A file is either a copy or held in a stored form, not both.
  for (const IndexedCopy& c : plan.copies) {
    if (plan.files[c.file].form) return damaged("a copy is out of range or order");
  }
  if (!get_shares(r, plan.files.size(), plan.shares)) return damaged("a shared run is out of range or order");
  if (!r.count(n, 4) || n == 0) return damaged("no segments");
  plan.segments.resize(static_cast<size_t>(n));
  for (std::vector<PlannedPiece>& segment : plan.segments) {
    uint64_t pieces = 0;
    if (!r.count(pieces, kLeastPieceBytes) || pieces == 0) return damaged("a segment without pieces");
    segment.resize(static_cast<size_t>(pieces));
    for (PlannedPiece& p : segment) {
      uint8_t flags = 0;
      if (!r.field(4, p.piece.file) || !r.field(8, p.piece.offset) || !r.field(8, p.piece.length) ||
          !r.field(1, flags) || (flags & ~kHasChecksum) != 0) {
        return damaged("cut in its segments");
      }
      if (p.piece.file >= plan.files.size()) return damaged("a piece of no file");
      if (flags & kHasChecksum) {
        uint64_t value = 0;
        if (!r.get(8, value)) return damaged("cut in its segments");
        p.checksum = value;
      }
    }
  }
  std::string tree;
  // The table has no fixed limit, just the bytes left. It is parsed against the file count and the
  // copies, so it has to come after both.
  if (!r.text(tree, r.left()) ||
      !parse_tree_table(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(tree.data()), tree.size()),
                        plan.files.size(), plan.copies, plan.tree)) {
    return damaged("cut or damaged in its tree table");
  }
  if (r.left() != 0) return damaged("bytes after its last table");
  // Pieces, forms, copies and shared runs as the archive's index will hold
  // them, checked by the rules its reader applies.
  SegmentIndex index;
  index.files = static_cast<uint32_t>(plan.files.size());
  index.forms = plan.forms();
  index.copies = plan.copies;
  index.shares = plan.shares;
  // A plan knows nothing of a segment but its pieces, so the two leading members stay 0.
  for (size_t s = 0; s < plan.segments.size(); ++s) index.segments.push_back({0, 0, plan.pieces(s)});
  for (const IndexedForm& form : index.forms) {
    const PlannedForm& planned = *plan.files[form.file].form;
    // The control part and the body are coded as pieces of their own.
    for (const std::vector<PlannedPiece>& segment : plan.segments) {
      for (const PlannedPiece& p : segment) {
        // With control_bytes 100, a piece at 0 of length 100 ends at the boundary and passes, as
        // does one starting at 100; a piece at 60 of length 80 ends at 140 and is refused.
        if (p.piece.file == form.file && p.piece.offset < planned.control_bytes &&
            p.piece.offset + p.piece.length > planned.control_bytes) {
          return damaged("a piece across a stored form's control part");
        }
      }
    }
  }
  if (!index_fits_header(index, plan.header)) return damaged("its pieces do not cover its files");
  out = std::move(plan);
  why.clear();
  return PlanStatus::ok;
}

}  // namespace tolvu
