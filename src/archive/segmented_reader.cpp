/*
 * Extracts, tests and lists archives whose segments decode independently of each other. Both entry
 * points read the header, make the archive readable by offset, load the index from its end and
 * check that the indexed pieces cover each file. Extraction then prepares one job per segment, and
 * worker threads take the jobs by number while the calling thread walks the files in header order,
 * passing on events and joining files that were split. Jobs are complete before the workers start,
 * and their status is read only after the join. Listing uses the same loading steps but decodes
 * nothing, and falls back to names and sizes.
 */
#include "archive/segmented_reader.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

#include "archive/event_relay.h"
#include "archive/event_report.h"
#include "archive/format.h"
#include "archive/segment_index.h"
#include "archive/segmented_header.h"
#include "archive/selection.h"
#include "archive/stream_reader.h"
#include "archive/thread_budget.h"
#include "archive/trailer.h"
#include "codec/codec.h"
#include "platform/clock.h"
#include "platform/fatal_error.h"
#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/file_range.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/report.h"
#include "platform/system_error.h"
#include "platform/temp_file.h"
#include "platform/worker_threads.h"

namespace tolvu {

namespace {

// A view, not a copy: the string must outlive the span and stay unchanged while it is used.
std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The position of an entry is the file number that index pieces refer to. The length of raw is
// also the offset where the part after the header begins, so it has to match the archive byte for
// byte.
struct Header {
  std::string raw;  // every byte through the 0x1A
  std::vector<segmented::HeaderEntry> entries;
};

// Reads the rest of the header; false when the archive ends first.
bool read_header(std::FILE* archive, const std::string& first_line_bytes, Header& header) {
  // The caller has already consumed the first line, so its exact bytes, line ending included, are
  // put back in front. Without them the header length and the checksum over raw would both be off.
  header.raw = first_line_bytes;
  for (;;) {
    const int c = std::getc(archive);
    if (c == EOF) return false;
    header.raw += static_cast<char>(c);
    if (c == format::kEndOfHeader) break;
  }
  // Skipping the first line keeps entries[0] the first stored file. A line without a usable size
  // is kept with size -1 here and refused later by pieces_cover.
  format::LineReader lines(std::string_view(header.raw).substr(first_line_bytes.size()));
  std::string line;
  while (lines.next(line)) header.entries.push_back(segmented::parse_header_line(line));
  return true;
}

// The archive as a descriptor read by offset: the caller's stream when it
// is a regular file, else a temporary copy of it.
class RandomAccess {
 public:
  // Only the temporary copy is owned; the caller's stream stays open.
  ~RandomAccess() {
    if (copy_) std::fclose(copy_);
  }
  // On failure errno may still be 0, for which load substitutes EIO. The descriptor in use is
  // borrowed from the caller's stream or from the copy, so it is valid only as long as that stream
  // is open.
  bool open(std::FILE* archive, const std::string& header) {
    struct stat info;
    const int descriptor = fileno(archive);
    if (descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
      descriptor_ = descriptor;
      size_ = static_cast<uint64_t>(info.st_size);
      return true;
    }
    copy_ = platform::create_temp_file();
    if (!copy_) return false;
    // The stream already stands behind the header. Writing the header first gives every later byte
    // the same offset in the copy as in the archive, which the offsets in the index depend on.
    bool ok = std::fwrite(header.data(), 1, header.size(), copy_) == header.size();
    char block[1 << 16];
    size_t got = 0;
    while (ok && (got = std::fread(block, 1, sizeof block, archive)) > 0) {
      ok = std::fwrite(block, 1, got, copy_) == got;
    }
    // The flush has to come before fstat and any pread, since both see only what has left the
    // stdio buffer.
    if (!ok || std::ferror(archive) || std::fflush(copy_) != 0 || fstat(fileno(copy_), &info) != 0) return false;
    descriptor_ = fileno(copy_);
    size_ = static_cast<uint64_t>(info.st_size);
    return true;
  }
  int descriptor() const { return descriptor_; }
  uint64_t size() const { return size_; }
  // Fills the whole vector or returns false. pread may deliver less than asked, so the loop goes
  // on from done. A return of 0 is the end of the file and sets no errno.
  bool read(uint64_t offset, std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = pread(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int descriptor_ = -1;
  uint64_t size_ = 0;
  std::FILE* copy_ = nullptr;
};

// Works backwards from the end: the fixed-size footer tells the length of the whole index, which
// is then read in one go. With an archive of 10000 bytes, a header of 60 and a length of 500, the
// index is read from offset 9500, and any length above 9940 is damaged because it would reach into
// the header.
TrailerStatus load_index(const RandomAccess& access, const Header& header, SegmentIndex& index) {
  if (access.size() < kTrailerFooterBytes) return TrailerStatus::absent;
  std::vector<uint8_t> footer(kTrailerFooterBytes);
  if (!access.read(access.size() - footer.size(), footer)) return TrailerStatus::unreadable;
  const uint64_t length = frame_length(footer);
  if (length == 0) return TrailerStatus::absent;
  // The length comes from the archive, so it is bounded before a buffer of that size is allocated.
  if (length > access.size() - header.raw.size() || length < kTrailerFooterBytes) return TrailerStatus::damaged;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!access.read(access.size() - length, bytes)) return TrailerStatus::unreadable;
  return parse_index(bytes, access.size(), header.raw.size(), header_checksum_of(bytes_of(header.raw)), index);
}

// Where each stored file's pieces are: segment and entry within it.
struct PieceAt {
  size_t segment = 0;
  size_t entry = 0;
};

// Every file's pieces, in index order, cover it exactly and in order, and
// each fits in one stream. False when the index says otherwise.
bool pieces_cover(const SegmentIndex& index, const Header& header, std::vector<std::vector<PieceAt>>& pieces_of) {
  if (index.files != header.entries.size()) return false;
  pieces_of.assign(header.entries.size(), {});
  // The number of bytes of each file accounted for so far, which is also the offset its next piece
  // must have. After pieces of 100 and 50 bytes it is 150; a next piece at 140 would overlap and
  // one at 160 would leave a gap, and both are refused.
  std::vector<uint64_t> covered(header.entries.size(), 0);
  for (size_t s = 0; s < index.segments.size(); ++s) {
    const std::vector<SegmentPiece>& pieces = index.segments[s].pieces;
    for (size_t e = 0; e < pieces.size(); ++e) {
      const SegmentPiece& piece = pieces[e];
      // The length limit is what makes the later conversion of a piece's size to int32_t lossless.
      if (piece.offset != covered[piece.file] || piece.length > INT32_MAX) return false;
      covered[piece.file] += piece.length;
      pieces_of[piece.file].push_back({s, e});
    }
  }
  for (size_t f = 0; f < header.entries.size(); ++f) {
    const int64_t size = header.entries[f].size;
    // A negative size is rejected before the cast could turn it into a huge unsigned one. An empty
    // file still needs one piece of length 0, so pieces_of[f][0] exists for every file once this
    // function has returned true.
    if (size < 0 || covered[f] != static_cast<uint64_t>(size) || pieces_of[f].empty()) return false;
  }
  return true;
}

// One segment's decoding, on whichever thread takes it.
struct ReadJob {
  std::vector<StoredFile> files;
  int64_t bytes = 0;
  bool verified = false;  // its trailer is intact: every piece has a checksum
  // The check pointers in files point into this trailer, so it must not be reloaded or moved once
  // they are set.
  Trailer trailer;
  // Carries this segment's events from the decoding thread to the thread that reports them.
  std::unique_ptr<SegmentEvents> events;
  ReadStream read;
  int status = 0;
};

// Runs on a worker thread. Running out of memory and fatal errors are turned into a reported
// problem and a status of 1, so they end this segment and leave the others running.
void decode_segment(ReadJob& job, const RandomAccess& access, const IndexedSegment& segment,
                    const std::string& archive_name, int level, const ExtractOptions& options) {
  try {
    std::FILE* coded = platform::open_file_range(access.descriptor(), segment.start, segment.coded_length);
    if (!coded) throw FatalError(platform::system_error_text(archive_name.c_str()));
    EventReport report(*job.events);
    Codec codec(level, report);
    codec.expect_input(job.bytes);
    job.status = read_stream(coded, archive_name, static_cast<int64_t>(segment.coded_length), codec, job.files,
                             options, true, *job.events, job.read);
    std::fclose(coded);
  } catch (const std::bad_alloc&) {
    job.events->problem("Out of memory");
    job.status = 1;
    // Marks the segment as stopped early. extract_segmented then counts the wanted files that were
    // not reached as incomplete.
    job.read.overrun = true;
  } catch (const FatalError& error) {
    job.events->problem(error.what());
    job.status = 1;
    job.read.overrun = true;
  }
  // Reached after a caught failure as well as after success, so the events are closed either way.
  job.events->close();
}

// Separates failed files from the rest for the counts and the exit status. Results of a
// comparison, such as differs or longer, fall under the default and do not count as failures.
bool restored(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::skipped:
    case FileOutcome::incomplete:
    case FileOutcome::damaged:
    case FileOutcome::not_written:
      return false;
    default:
      return true;
  }
}

// Reads the decoded pieces of a file one after another.
class PieceReader {
 public:
  // The parts are borrowed and are not closed here. Each was last written to, and rewinding both
  // returns it to its start and permits reading after writing on the same stream.
  explicit PieceReader(std::vector<std::FILE*> parts) : parts_(std::move(parts)) {
    for (std::FILE* part : parts_) std::rewind(part);
  }
  // With parts of 3 and 2 bytes, the fourth call meets the end of the first part, moves on and
  // returns the first byte of the second. An empty part is passed over in the same loop, and -1
  // follows the last part.
  int next() {
    while (at_ < parts_.size()) {
      const int c = platform::read_byte(parts_[at_]);
      if (c != EOF) return c;
      ++at_;
    }
    return -1;
  }

 private:
  std::vector<std::FILE*> parts_;
  size_t at_ = 0;
};

// Restores (or compares) a file decoded in pieces, as a file of one stream
// is: an existing file is compared, a new one written and given its stored
// attributes.
FileResult restore_pieces(const std::string& directory, const std::string& name, int64_t size,
                          std::vector<std::FILE*> parts, const TrailerEntry* attributes, ArchiveEvents& events) {
  FileResult result;
  PieceReader stored(std::move(parts));
  const std::string path = platform::path_in(directory, name);
  // The name is checked before anything is opened under it.
  const platform::Existing there = platform::is_safe_relative_name(name)
                                       ? platform::examine_stored_path(directory, name)
                                       : platform::Existing::outside;
  if (there == platform::Existing::outside || there == platform::Existing::special) {
    events.problem(name + (there == platform::Existing::outside ? ": unsafe path, skipped"
                                                                 : ": exists and is not a regular file, skipped"));
    result.outcome = FileOutcome::skipped;
    return result;
  }
  if (std::FILE* existing = there == platform::Existing::regular ? platform::open_regular_file(path) : nullptr) {
    result.outcome = FileOutcome::identical;
    // An existing file that is too short shows up as a difference. If it has 3 bytes and the
    // stored one 5, the read at i = 3 gives EOF, so first_difference is 3 and existing_byte is
    // EOF.
    for (int64_t i = 0; i < size; ++i) {
      const int a = stored.next();
      const int b = platform::read_byte(existing);
      if (a != b) {
        result.outcome = FileOutcome::differs;
        result.first_difference = i;
        result.existing_byte = b;
        result.stored_byte = a;
        break;
      }
    }
    // All stored bytes matched, so one more readable byte means the existing file goes on beyond
    // them.
    if (result.outcome == FileOutcome::identical && platform::read_byte(existing) != EOF) {
      result.outcome = FileOutcome::longer;
    }
    std::fclose(existing);
    return result;
  }
  platform::CreateOutcome outcome;
  std::FILE* out = platform::create_output_file(directory, name, outcome);
  if (!out) {
    events.problem(outcome == platform::CreateOutcome::unsafe ? name + ": unsafe path, skipped"
                                                               : platform::system_error_text(name.c_str()));
    result.outcome = FileOutcome::skipped;
    return result;
  }
  bool failed = false;
  for (int64_t i = 0; i < size && !failed; ++i) failed = platform::write_byte(stored.next(), out) == EOF;
  errno = 0;
  failed = std::fflush(out) != 0 || std::ferror(out) || failed;
  const int saved = errno;
  // The call stands to the left of the || so that the stream is closed even after an earlier
  // failure. The same holds for the flush above.
  failed = std::fclose(out) != 0 || failed;
  if (!errno) errno = saved;
  if (failed) {
    events.problem(platform::system_error_text(name.c_str()));
    // A partial file left behind would be taken for an existing file by the next extraction and
    // compared instead of written.
    std::remove(path.c_str());
    result.outcome = FileOutcome::not_written;
    return result;
  }
  // Done after the close, because data written out later would change the modification time again.
  // Without a verified trailer there are no attributes to set.
  if (attributes) {
    platform::restore_attributes(path, {attributes->mode, attributes->mtime_seconds, attributes->mtime_nanoseconds});
  }
  result.outcome = FileOutcome::extracted;
  return result;
}

// What both entry points work from. The positions in pieces_of refer to segments and entries of
// index, and may be used only after pieces_cover has accepted them.
struct Loaded {
  Header header;
  RandomAccess access;
  SegmentIndex index;
  std::vector<std::vector<PieceAt>> pieces_of;
};

// The header and the index; false (reported) when the archive cannot be
// read as a segmented archive at all.
bool load(std::FILE* archive, const std::string& archive_name, const std::string& first_line_bytes, Loaded& loaded,
          ArchiveEvents& events) {
  if (!read_header(archive, first_line_bytes, loaded.header)) {
    events.problem("Archive " + archive_name + " is incomplete");
    return false;
  }
  // Cleared so that a failure which sets no errno, such as an archive ending too soon, can be
  // recognised and reported as EIO.
  errno = 0;
  if (!loaded.access.open(archive, loaded.header.raw)) {
    if (!errno) errno = EIO;
    events.problem(platform::system_error_text(archive_name.c_str()));
    return false;
  }
  switch (load_index(loaded.access, loaded.header, loaded.index)) {
    case TrailerStatus::ok:
      // Everything later indexes by segment, entry and file number without checking again, so this
      // test has to pass before the archive is used.
      if (pieces_cover(loaded.index, loaded.header, loaded.pieces_of)) return true;
      events.problem(archive_name + ": damaged segment index (it does not match the header); nothing extracted");
      return false;
    case TrailerStatus::damaged_header:
      events.problem(archive_name + ": damaged header (checksum mismatch); nothing extracted");
      return false;
    case TrailerStatus::unsupported:
      events.problem(archive_name + ": segments of a later version of tolvu; nothing extracted");
      return false;
    case TrailerStatus::unreadable:
      if (!errno) errno = EIO;
      events.problem(platform::system_error_text(archive_name.c_str()));
      return false;
    case TrailerStatus::absent:
    case TrailerStatus::damaged:
      break;
  }
  events.problem(archive_name + ": damaged or incomplete (no intact segment index at its end); nothing extracted");
  return false;
}

// The trailer of segment s, checked against the index; false when it is
// missing or damaged.
bool load_trailer(const Loaded& loaded, size_t s, Trailer& trailer) {
  const IndexedSegment& segment = loaded.index.segments[s];
  const uint64_t begin = segment.start + segment.coded_length;
  // The trailer's length follows from the number of pieces in the index, and its place is directly
  // behind the segment's coded bytes.
  std::vector<uint8_t> bytes(static_cast<size_t>(trailer_size(segment.pieces.size())));
  uint64_t coded_end = 0;
  if (!loaded.access.read(begin, bytes) ||
      parse_trailer(bytes, begin + bytes.size(), loaded.index.header_checksum, trailer, coded_end,
                    TrailerKind::segment) != TrailerStatus::ok ||
      trailer.files.size() != segment.pieces.size()) {
    return false;
  }
  // Decoding takes the lengths from the index but the checks from the trailer, entry by entry, so
  // both must describe the same pieces.
  for (size_t e = 0; e < segment.pieces.size(); ++e) {
    if (trailer.files[e].original_size != segment.pieces[e].length) return false;
  }
  return true;
}

// True when two stored files would land on one path. The later copy is then
// compared with the earlier one, which must be complete by then, as a single
// stream guarantees by its order; segments decoded at once would race for
// the path instead.
bool names_repeat(const Header& header, const std::vector<bool>& wanted) {
  // Names are compared after textual normalization, so "a/./b" and "a/b" count as one path, as do
  // "d/../x" and "x". Files that are not wanted write nothing and cannot collide.
  std::unordered_set<std::string> seen;
  for (size_t f = 0; f < header.entries.size(); ++f) {
    if (!wanted[f]) continue;
    if (!seen.insert(std::filesystem::path(header.entries[f].name).lexically_normal().string()).second) return true;
  }
  return false;
}

}  // namespace

// Returns 0 when all went well and 1 otherwise. The archive must stand directly behind its first
// line, whose bytes are passed in unchanged. Problems with single files or segments are reported
// and the rest is still extracted; an unusable header or index stops it before anything is
// written.
int extract_segmented(std::FILE* archive, const std::string& archive_name, const std::string& first_line_bytes,
                      int level, const ExtractOptions& options, ArchiveEvents& events, int64_t start_ms) {
  Loaded loaded;
  if (!load(archive, archive_name, first_line_bytes, loaded, events)) return 1;
  const Header& header = loaded.header;
  const SegmentIndex& index = loaded.index;
  int status = 0;

  std::vector<bool> matched(options.selection.size(), false);
  std::vector<bool> wanted(header.entries.size());
  for (size_t f = 0; f < header.entries.size(); ++f) {
    wanted[f] = name_selected(header.entries[f].name, options.selection, matched);
  }

  EventRelay relay;
  // Sized once and not resized after that: the check pointers and the worker threads refer to jobs
  // in place.
  std::vector<ReadJob> jobs(index.segments.size());
  // Decoded pieces of the files in more than one, until they are put together.
  std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> piece_files;
  for (size_t s = 0; s < jobs.size(); ++s) {
    ReadJob& job = jobs[s];
    // Loaded before the files are set up, since they take pointers into the trailer. Damage here
    // does not stop decoding; it costs the segment its checksums and stored attributes.
    job.verified = load_trailer(loaded, s, job.trailer);
    if (!job.verified) {
      events.problem(format_message("%s: damaged trailer of segment %zu; its files are not verified",
                                    archive_name.c_str(), s + 1));
      status = 1;
    }
    std::vector<bool> reporting;
    const std::vector<SegmentPiece>& pieces = index.segments[s].pieces;
    // Pieces of files that are not wanted are added too, which keeps files[e] in step with entry e
    // of the index.
    for (size_t e = 0; e < pieces.size(); ++e) {
      const SegmentPiece& piece = pieces[e];
      StoredFile file;
      file.size = static_cast<int32_t>(piece.length);
      file.name = header.entries[piece.file].name;
      file.check = job.verified ? &job.trailer.files[e] : nullptr;
      file.wanted = wanted[piece.file];
      // Only a wanted file in several pieces needs temporary parts. Testing writes no files, and a
      // file in one piece gets no piece_output.
      if (file.wanted && !options.test_only && loaded.pieces_of[piece.file].size() > 1) {
        errno = 0;
        std::FILE* part = platform::create_temp_file();
        if (!part) {
          if (!errno) errno = EIO;
          events.problem(platform::system_error_text("tmpfile"));
          return 1;
        }
        // Ownership stays here until the function returns; piece_output and the lists of parts
        // only borrow the stream.
        piece_files.emplace_back(part, std::fclose);
        file.piece_output = part;
      }
      reporting.push_back(file.wanted);
      job.files.push_back(std::move(file));
      job.bytes += static_cast<int64_t>(piece.length);
    }
    job.events = std::make_unique<SegmentEvents>(relay, std::move(reporting));
  }

  // One segment at a time, in storing order, when a name repeats. A file in
  // pieces is then put together on the decoding thread as its last piece
  // finishes, before the segment goes on to a later copy of its name.
  const bool in_order = !options.test_only && names_repeat(header, wanted);
  std::vector<FileResult> assembled(header.entries.size());
  // Each char is a memory location of its own, so one thread may set a file's flag while another
  // reads a different file's. The packed bits of a vector<bool> would not allow that.
  std::vector<char> assembled_done(header.entries.size(), 0);
  std::vector<char> pieces_ok(header.entries.size(), 1);
  if (in_order) {
    for (size_t s = 0; s < jobs.size(); ++s) {
      // s is captured by value because the loop variable changes; the rest is captured by
      // reference and must outlive the decoding.
      jobs[s].events->on_finish([&, s](size_t e, FileResult& result) {
        const uint32_t f = index.segments[s].pieces[e].file;
        const std::vector<PieceAt>& pieces = loaded.pieces_of[f];
        if (pieces.size() < 2 || !wanted[f]) return;
        if (!restored(result.outcome)) pieces_ok[f] = 0;
        // Only the last piece triggers the joining. For pieces at segment 2 entry 3 and segment 3
        // entry 0, the first call merely records its result and the second restores the file,
        // unless either piece failed.
        if (pieces.back().segment != s || pieces.back().entry != e || !pieces_ok[f]) return;
        std::vector<std::FILE*> parts;
        for (const PieceAt& at : pieces) parts.push_back(jobs[at.segment].files[at.entry].piece_output);
        const ReadJob& first = jobs[pieces[0].segment];
        const TrailerEntry* attributes = first.verified ? &first.trailer.files[pieces[0].entry] : nullptr;
        assembled[f] = restore_pieces(options.directory, header.entries[f].name, header.entries[f].size, parts,
                                      attributes, *jobs[s].events);
        assembled_done[f] = 1;
      });
    }
  }
  // A single worker takes the segments in rising order, which repeated names rely on. Otherwise
  // more threads than segments would be idle: a budget of 8 with 3 segments gives 3, and no
  // segments at all still gives 1.
  const int threads =
      in_order ? 1
               : std::max(1, std::min<int>(threads_to_use(options.threads, level, platform::processor_count(),
                                                          platform::physical_memory_bytes()),
                                           static_cast<int>(jobs.size())));
  std::atomic<size_t> next{0};
  auto work = [&] {
    // fetch_add hands each segment number to exactly one thread; a number past the last job ends
    // that thread's loop.
    for (size_t s; (s = next.fetch_add(1)) < jobs.size();) {
      decode_segment(jobs[s], loaded.access, index.segments[s], archive_name, level, options);
    }
  };
  platform::WorkerThreads pool(threads, work);

  // Each file in storing order, as its pieces complete.
  int64_t restored_files = 0;
  int64_t verified_files = 0;
  int64_t failed_files = 0;
  int64_t total = 0;
  for (size_t f = 0; f < header.entries.size(); ++f) {
    const segmented::HeaderEntry& entry = header.entries[f];
    // Files left out by the selection are counted too, because the test for wanted comes further
    // down.
    total += entry.size;
    const std::vector<PieceAt>& pieces = loaded.pieces_of[f];
    const bool whole = pieces.size() == 1;
    bool started = false;
    bool reached = true;
    FileResult merged;
    merged.outcome = options.test_only ? FileOutcome::tested : FileOutcome::extracted;
    bool merged_ok = true;
    bool merged_verified = true;  // every piece's checksum matched
    int64_t offset = 0;
    std::vector<std::FILE*> parts;
    for (const PieceAt& at : pieces) {
      ReadJob& job = jobs[at.segment];
      relay.pass_entry(*job.events, at.entry, entry.size, entry.name, offset, started, events,
                       [&](const std::string& name, const FileResult& result) {
                         // The result of a file in one piece is final and goes straight on. For a
                         // split file a piece's result is only collected, and the first failing
                         // one becomes the result of the whole file.
                         if (whole) {
                           events.file_finished(name, result);
                           if (restored(result.outcome)) {
                             ++restored_files;
                             if (result.verified) ++verified_files;
                           } else {
                             ++failed_files;
                           }
                         } else if (!result.verified) {
                           merged_verified = false;
                         }
                         if (!whole && merged_ok && !restored(result.outcome)) {
                           merged = result;
                           merged_ok = false;
                         }
                       });
      // The segment's result may be read only once its thread is done.
      if (relay.unreached(*job.events, at.entry) && job.read.overrun) reached = false;
      if (job.files[at.entry].piece_output) parts.push_back(job.files[at.entry].piece_output);
      // The offset of the next piece within the file: pieces of 100 and 50 bytes are passed with
      // offsets 0 and 100.
      offset += static_cast<int64_t>(job.files[at.entry].size);
    }
    if (!wanted[f]) continue;
    if (!reached) {
      // Its segment stopped before it: damaged there, reported already.
      if (!started) events.file_started(entry.size, entry.name);
      FileResult result;
      result.outcome = FileOutcome::incomplete;
      events.file_finished(entry.name, result);
      ++failed_files;
      continue;
    }
    if (whole) continue;
    // A split file without a failed piece was either joined already on the decoding thread or is
    // joined now from its parts. In a test, or after a failure, merged already holds the outcome.
    if (merged_ok && !options.test_only && assembled_done[f]) {
      merged = assembled[f];
    } else if (merged_ok && !options.test_only) {
      const ReadJob& first = jobs[pieces[0].segment];
      const TrailerEntry* attributes = first.verified ? &first.trailer.files[pieces[0].entry] : nullptr;
      merged = restore_pieces(options.directory, entry.name, entry.size, parts, attributes, events);
    }
    // restore_pieces does not set verified, and the assignments above replace the whole result, so
    // this has to come last.
    merged.verified = merged_verified;
    events.file_finished(entry.name, merged);
    if (restored(merged.outcome)) {
      ++restored_files;
      if (merged.verified) ++verified_files;
    } else {
      ++failed_files;
    }
  }
  // The workers write the status of their jobs, so it may be read only after this.
  pool.join();
  for (const ReadJob& job : jobs) {
    if (job.status != 0) status = 1;
  }
  if (failed_files > 0) status = 1;
  for (size_t i = 0; i < matched.size(); ++i) {
    // A selection that matched no file is an error of its own, even if everything else was
    // restored.
    if (!matched[i]) {
      events.problem(options.selection[i] + ": not in the archive");
      status = 1;
    }
  }
  RunSummary summary;
  summary.compressing = false;
  summary.testing = options.test_only;
  summary.files = restored_files;
  summary.failed_files = failed_files;
  summary.verified_files = verified_files;
  summary.file_bytes = total;
  summary.archive_bytes = static_cast<int64_t>(loaded.access.size());
  summary.elapsed_ms = platform::clock_ms() - start_ms;
  summary.threads = threads;
  summary.segments = static_cast<int64_t>(jobs.size());
  events.finished(summary);
  return status;
}

// Only an incomplete header gives 1. The entries must come in empty, since the details are later
// filled in by file number.
int list_segmented(std::FILE* archive, const std::string& archive_name, const std::string& first_line_bytes,
                   std::vector<ArchiveEntry>& entries, ArchiveEvents& events) {
  Header header;
  if (!read_header(archive, first_line_bytes, header)) {
    events.problem("Archive " + archive_name + " is incomplete");
    return 1;
  }
  for (const segmented::HeaderEntry& entry : header.entries) {
    ArchiveEntry listed;
    listed.size = entry.size;
    listed.name = entry.name;
    entries.push_back(listed);
  }
  Loaded loaded;
  loaded.header = header;
  // The order matters: the index must be loaded before its pieces can be checked. A failure here
  // is not reported, and the names and sizes already listed stand without details.
  if (!loaded.access.open(archive, header.raw) || load_index(loaded.access, header, loaded.index) != TrailerStatus::ok ||
      !pieces_cover(loaded.index, header, loaded.pieces_of)) {
    return 0;
  }
  // All trailers are read before any details are filled in, so one damaged trailer leaves every
  // entry without them rather than only some.
  std::vector<Trailer> trailers(loaded.index.segments.size());
  for (size_t s = 0; s < trailers.size(); ++s) {
    if (!load_trailer(loaded, s, trailers[s])) return 0;
  }
  for (size_t f = 0; f < entries.size(); ++f) {
    ArchiveEntry& listed = entries[f];
    // Type, mode and time come from the first piece, while the packed size is summed over all
    // pieces: 40 and 25 bytes add 65.
    const PieceAt& first = loaded.pieces_of[f][0];
    const TrailerEntry& details = trailers[first.segment].files[first.entry];
    listed.has_details = true;
    listed.type = filter_type_from_byte(details.filter_type);
    listed.mode = details.mode;
    listed.mtime_seconds = details.mtime_seconds;
    for (const PieceAt& at : loaded.pieces_of[f]) {
      listed.packed_bytes += static_cast<int64_t>(trailers[at.segment].files[at.entry].packed_size);
    }
  }
  return 0;
}

}  // namespace tolvu
