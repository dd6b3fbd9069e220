/*
 * Ends a coded stream as a segment file, checks such files against a plan, and joins them into one
 * archive. The footer has a fixed size and lies at the very end, so a check starts there: it gives
 * the coded length, which in turn locates the trailer. The join checks every segment file before
 * it writes a byte, then writes the header and leaves the streams and the end to the layout. The
 * functions that read or write a file move its position and do not put it back.
 */
#include "archive/write/segment_join.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include <sys/stat.h>

#include "archive/layout/layout.h"
#include "platform/report.h"
#include "platform/system_error.h"

namespace tolvu {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {0x89, 't', 'l', 'v', 'S', 'E', 'G', '\n'};
constexpr uint16_t kVersion = 1;
// magic, version, segment, plan, coded bytes, their XXH3-64, trailer bytes,
// XXH3-64 of the footer before it
static_assert(kSegmentFooterBytes == 8 + 2 + 4 + 8 + 8 + 8 + 8 + 8);

// Least significant byte first whatever the machine's own order, so a segment file reads the same
// elsewhere: put(out, 0x0102, 2) appends 02 01. Bits above width bytes are dropped.
void put(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Undoes put by starting from the highest byte. The caller makes sure that at + width lies within
// bytes.
uint64_t get(const std::vector<uint8_t>& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  return value;
}

// The size of bytes says how much to read; a file that ends sooner is a failure.
bool read_at(std::FILE* file, uint64_t offset, std::vector<uint8_t>& bytes) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
         std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// XXH3-64 of the first length bytes; false when they cannot be read.
bool checksum_of(std::FILE* file, uint64_t length, uint64_t& checksum) {
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), XXH3_freeState);
  if (!state || XXH3_64bits_reset(state.get()) != XXH_OK || std::fseek(file, 0, SEEK_SET) != 0) return false;
  std::vector<uint8_t> block(1 << 16);
  // A length of 0 reads nothing and gives the hash of empty input; a file shorter than length
  // fails rather than giving the hash of what is there.
  for (uint64_t left = length; left > 0;) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    if (std::fread(block.data(), 1, wanted, file) != wanted) return false;
    XXH3_64bits_update(state.get(), block.data(), wanted);
    left -= wanted;
  }
  checksum = XXH3_64bits_digest(state.get());
  return true;
}

}  // namespace

bool finish_segment_file(std::FILE* file, uint64_t plan_identity, uint32_t segment, uint64_t header_checksum,
                         uint64_t coded_bytes, const std::vector<TrailerEntry>& entries) {
  Trailer trailer;
  trailer.kind = TrailerKind::segment;
  trailer.header_checksum = header_checksum;
  trailer.files = entries;
  const std::vector<uint8_t> framed = serialize_trailer(trailer, coded_bytes);
  uint64_t coded_checksum = 0;
  errno = 0;
  // The stream is read back from the file to be hashed, so what is still buffered goes out first
  // and a failed write is noticed here.
  if (std::fflush(file) != 0 || !checksum_of(file, coded_bytes, coded_checksum)) return false;
  std::vector<uint8_t> footer(kMagic.begin(), kMagic.end());
  // The order and widths fix the offsets that check_segment_file reads: version at 8, segment 10,
  // plan 14, coded bytes 22, their hash 30, trailer bytes 38, footer hash 46. A change here needs
  // the same change there.
  put(footer, kVersion, 2);
  put(footer, segment, 4);
  put(footer, plan_identity, 8);
  put(footer, coded_bytes, 8);
  put(footer, coded_checksum, 8);
  put(footer, framed.size(), 8);
  put(footer, XXH3_64bits(footer.data(), footer.size()), 8);
  // Hashing moved the position, and a stream must be repositioned between reading and writing. The
  // footer has to be the last thing in the file, since the check looks for it by the file's size.
  return fseeko(file, static_cast<off_t>(coded_bytes), SEEK_SET) == 0 &&
         std::fwrite(framed.data(), 1, framed.size(), file) == framed.size() &&
         std::fwrite(footer.data(), 1, footer.size(), file) == footer.size() && std::fflush(file) == 0;
}

bool check_segment_file(std::FILE* file, const WritePlan& plan, uint64_t plan_identity, CheckedSegment& out,
                        std::string& why) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "not a regular file";
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  std::vector<uint8_t> footer(kSegmentFooterBytes);
  // The size is compared first because size - footer.size() would wrap around for a shorter file.
  if (size < footer.size() || !read_at(file, size - footer.size(), footer) ||
      !std::equal(kMagic.begin(), kMagic.end(), footer.begin())) {
    why = "not a coded segment of tolvu";
    return false;
  }
  // Comes before any field is used, so that a flipped bit in the version or plan number is
  // reported as damage and not as another version or plan.
  if (get(footer, footer.size() - 8, 8) != XXH3_64bits(footer.data(), footer.size() - 8)) {
    why = "damaged (its footer fails its check)";
    return false;
  }
  if (get(footer, 8, 2) != kVersion) {
    why = "a segment of a later version of tolvu";
    return false;
  }
  const uint64_t segment = get(footer, 10, 4);
  const uint64_t coded = get(footer, 22, 8);
  const uint64_t coded_checksum = get(footer, 30, 8);
  const uint64_t trailer_bytes = get(footer, 38, 8);
  if (get(footer, 14, 8) != plan_identity) {
    why = "coded for another plan";
    return false;
  }
  // The number indexes plan.segments just below, so it must be in range by then.
  if (segment >= plan.segments.size()) {
    why = format_message("segment %llu, which the plan does not have", static_cast<unsigned long long>(segment));
    return false;
  }
  const std::vector<PlannedPiece>& pieces = plan.segments[segment];
  // coded > size is tested before the subtraction, which would wrap otherwise. With 1000 coded
  // bytes and a trailer of 60, the file must have 1000 + 60 + 54 = 1114 bytes. Tying trailer_bytes
  // to the number of planned pieces also bounds the buffer allocated next.
  if (trailer_bytes != trailer_size(pieces.size()) || coded > size || size - coded != trailer_bytes + footer.size()) {
    why = "damaged (its length is not the one its footer gives)";
    return false;
  }
  std::vector<uint8_t> framed(static_cast<size_t>(trailer_bytes));
  Trailer trailer;
  uint64_t coded_end = 0;
  if (!read_at(file, coded, framed) ||
      parse_trailer(framed, coded + trailer_bytes, header_checksum_of(plan.header.raw), trailer, coded_end,
                    TrailerKind::segment) != TrailerStatus::ok ||
      coded_end != coded || trailer.files.size() != pieces.size()) {
    why = "damaged (its trailer fails its check)";
    return false;
  }
  // Entries and pieces are matched by position, so the same pieces in another order fail as soon
  // as their lengths differ.
  for (size_t e = 0; e < pieces.size(); ++e) {
    if (trailer.files[e].original_size != pieces[e].piece.length) {
      why = "damaged (its pieces are not the plan's)";
      return false;
    }
  }
  // Reads the whole coded stream, the longest part of the check, so it waits until everything
  // cheaper has passed.
  uint64_t found = 0;
  if (!checksum_of(file, coded, found) || found != coded_checksum) {
    why = "damaged (its coded stream fails its check)";
    return false;
  }
  // Filled in only once every check has passed; on failure out is left as it was.
  out.segment = static_cast<uint32_t>(segment);
  out.coded_bytes = coded;
  out.entries = std::move(trailer.files);
  return true;
}

bool join_segments(const WritePlan& plan, uint64_t plan_identity, const std::vector<SegmentFile>& segments,
                   std::FILE* archive, const std::string& archive_name, ArchiveEvents& events, uint64_t& end,
                   const Layout& form) {
  // Both are indexed by segment number, which is why the files may come in any order. The loop
  // goes on after a bad file so that one run reports them all.
  std::vector<CheckedSegment> checked(plan.segments.size());
  std::vector<const SegmentFile*> given(plan.segments.size(), nullptr);
  bool usable = true;
  for (const SegmentFile& segment : segments) {
    CheckedSegment found;
    std::string why;
    if (!check_segment_file(segment.file, plan, plan_identity, found, why)) {
      events.problem(make_problem(ErrorCode::segment_unusable, segment.name, 0, 0, 0, why));
      usable = false;
      continue;
    }
    if (const SegmentFile* first = given[found.segment]) {
      events.problem(make_problem(ErrorCode::segment_unusable, segment.name, 0, 0, 0,
                                  format_message("segment %u again (%s has it)", found.segment, first->name.c_str())));
      usable = false;
      continue;
    }
    given[found.segment] = &segment;
    checked[found.segment] = std::move(found);
  }
  // A file that failed its check fills no place here, so its segment is reported as missing too.
  for (size_t s = 0; s < given.size(); ++s) {
    if (given[s]) continue;
    events.problem(make_problem(ErrorCode::segment_missing, "", static_cast<int64_t>(s)));
    usable = false;
  }
  if (!usable) return false;
  std::vector<CodedStream> streams;
  // Streams go in plan order. The length given is coded_bytes, which stops short of the segment
  // file's own trailer and footer.
  for (size_t s = 0; s < checked.size(); ++s) {
    streams.push_back({given[s]->file, static_cast<int64_t>(checked[s].coded_bytes), plan.pieces(s),
                       std::move(checked[s].entries)});
  }
  // The plan's header is the indexed form's (its identity is made of it);
  // a catalogued archive's is its first line.
  const Header header = form.catalogued() ? header_of(form, plan.level, header_files(plan.files)) : plan.header;
  // What the scan found the whole of each file in several pieces, or with
  // shared runs, to hash to: no one trailer entry proves it.
  std::vector<size_t> pieces(plan.files.size(), 0);
  for (const std::vector<PlannedPiece>& segment : plan.segments) {
    for (const PlannedPiece& planned : segment) ++pieces[planned.piece.file];
  }
  // Adding two puts any file with a shared run over the limit of one below: a file with one piece
  // and one run counts 3, one made of a single run 2, while an unshared file in one piece counts 1
  // and is left out.
  for (const IndexedShare& share : plan.shares) pieces[share.file] += 2;
  std::vector<std::pair<uint32_t, uint64_t>> whole;
  for (size_t f = 0; f < plan.files.size(); ++f) {
    const PlannedFile& file = plan.files[f];
    if (pieces[f] > 1 && !file.form && file.digest) whole.push_back({static_cast<uint32_t>(f), file.digest->checksum});
  }
  errno = 0;
  // The header goes first and each step runs only if the one before succeeded. The final flush
  // brings out errors of writes still buffered; after a failure the archive may be partly written.
  const bool written =
      std::fwrite(header.raw.data(), 1, header.raw.size(), archive) == header.raw.size() &&
      form.write_end(archive, header, streams, plan.forms(), plan.copies, plan.shares,
                     plan.tree.empty() && !plan.tree.has_attributes() ? nullptr : &plan.tree, whole, end) &&
      !std::ferror(archive) && std::fflush(archive) == 0;
  if (!written) events.problem(system_problem(ErrorCode::archive_write, archive_name, platform::write_error(archive)));
  return written;
}

}  // namespace tolvu
