/*
 * Compresses the named files into one archive of separately coded segments. The header and its
 * entries are settled first, and a plan then deals pieces of those entries out to segments, so an
 * entry's number identifies its file throughout. Worker threads code each segment into a temporary
 * file of its own, while the calling thread relays their events in storing order. Once the workers
 * are joined, the temporary files are copied behind the header, each followed by its trailer, and
 * the segment index comes last.
 */
#include "archive/segmented_writer.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <span>

#include "archive/content_sketch.h"
#include "archive/event_relay.h"
#include "archive/event_report.h"
#include "archive/format.h"
#include "archive/input_files.h"
#include "archive/segment_index.h"
#include "archive/segment_plan.h"
#include "archive/segmented_header.h"
#include "archive/stream_writer.h"
#include "archive/thread_budget.h"
#include "archive/trailer.h"
#include "codec/codec.h"
#include "codec/file_type.h"
#include "platform/clock.h"
#include "platform/fatal_error.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/report.h"
#include "platform/system_error.h"
#include "platform/temp_file.h"
#include "platform/worker_threads.h"

namespace tolvu {

namespace {

// Files of about this size or less are sketched for near-copies; larger
// ones are mostly cut into pieces anyway.
constexpr int64_t kLargestSketched = int64_t{64} << 20;
constexpr int64_t kSmallestSketched = 1024;
// Share of 64-byte windows above which two files count as near-copies.
constexpr double kNearCopy = 0.25;

// Coding time per byte, in tenths of that of text and most data: x86 code,
// with its model and transform, took 1.6 times as long per byte at -5.
constexpr int32_t kByteWeight = 10;
constexpr int32_t kX86Weight = 16;

// A file that got a header line. Its place in the vector is the file number that the plan,
// pieces_of and the index use, so entries must not be reordered or dropped after build_header.
struct Entry {
  int64_t size = 0;
  std::string name;
  std::string path;
  int32_t key = 0;
  FilterType type = FilterType::none;  // the filter type detection found
};

// The header pass, as for one stream: detection orders the files by key
// (input order among equal keys), and each that can be stored gets a line.
// A name that a reader would not read back as it is (too long, or with a
// byte that ends a line or the header) is left out.
std::vector<Entry> build_header(const std::vector<InputFile>& inputs, Codec& codec, std::string& header,
                                ArchiveEvents& events, bool& left_out) {
  // A multimap keeps equal keys in insertion order, which gives the input order promised above. It
  // holds pointers into inputs, so inputs must stay unchanged while this is in use.
  std::multimap<int32_t, std::pair<const InputFile*, FilterType>> order;
  for (const InputFile& input : inputs) {
    const FileType type = detect_file_type(input.path.c_str(), codec);
    order.emplace(format::order_key(type), std::make_pair(&input, type.type));
  }
  std::vector<Entry> entries;
  for (const auto& [key, named] : order) {
    const std::string& name = named.first->stored;
    const std::string& path = named.first->path;
    // Cleared so that the EINVAL test below sees this call's error and not one left by an earlier
    // file.
    errno = 0;
    const int64_t size = regular_file_size(path);
    if (size < 0) {
      if (errno == EINVAL) {
        events.problem(name + ": not a regular file, left out");
      } else {
        if (!errno) errno = EIO;
        events.problem(platform::system_error_text(name.c_str()));
      }
      left_out = true;
      continue;
    }
    const std::string line = segmented::header_line(size, name);
    if (line.size() - 2 > format::kLongestReadableLine) {
      events.problem(name + ": name too long for the archive header, left out");
      left_out = true;
      continue;
    }
    if (name.empty() || name.find_first_of(std::string("\r\n\x1a", 3)) != std::string::npos) {
      events.problem(name + ": name cannot be kept in the archive header, left out");
      left_out = true;
      continue;
    }
    // The line and its entry are added together, after every check, so that the n-th header line
    // belongs to entries[n].
    header += line;
    entries.push_back({size, name, path, key, named.second});
  }
  header += static_cast<char>(format::kEndOfHeader);
  return entries;
}

// Returns one group number per entry. A file outside the size bounds, or one that cannot be
// opened, keeps an empty sketch and is no error here, since coding opens the file again and its
// outcome is what counts.
std::vector<uint32_t> near_copy_groups(const std::vector<Entry>& entries) {
  std::vector<ContentSketch> sketches(entries.size());
  std::vector<int32_t> keys(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // Set before the size test, so that files without a sketch still have their key.
    keys[i] = entries[i].key;
    if (entries[i].size < kSmallestSketched || entries[i].size > kLargestSketched) continue;
    std::FILE* file = std::fopen(entries[i].path.c_str(), "rb");
    if (!file) continue;
    sketches[i] = sketch_content(file, entries[i].size);
    std::fclose(file);
  }
  return similarity_groups(sketches, keys, kNearCopy);
}

// One segment's coding, on whichever thread takes it.
struct SegmentJob {
  // Filled in by the calling thread before the workers start. After that one worker owns the job
  // until the join, except for events, which the relay reads meanwhile.
  std::vector<StreamFile> files;
  int64_t bytes = 0;
  std::unique_ptr<SegmentEvents> events;
  // Null until a worker creates it, and still null when the job was skipped or the file could not
  // be created. compress_segmented closes it, not code_segment.
  std::FILE* coded = nullptr;  // the coded stream, in a temporary file
  WrittenStream written;
  int status = 0;
};

// Turns running out of memory and fatal errors into a reported problem and status 1, so that they
// stay within this segment. The events are closed after success and after these failures alike,
// because the relay is following them from another thread.
void code_segment(SegmentJob& job, const std::string& archive_name, int level) {
  try {
    job.coded = platform::create_temp_file();
    if (!job.coded) throw FatalError(platform::system_error_text("tmpfile"));
    EventReport report(*job.events);
    Codec codec(level, report);
    codec.expect_input(job.bytes);
    job.status = write_stream(job.coded, archive_name, codec, job.files, *job.events, job.written);
    errno = 0;
    // Flushing brings out write errors still hidden in the buffer, such as a full disk, while they
    // can still be reported as this segment's failure.
    if (job.status == 0 && (std::fflush(job.coded) != 0 || std::ferror(job.coded))) {
      if (!errno) errno = EIO;
      job.events->problem(platform::system_error_text("tmpfile"));
      job.status = 1;
    }
  } catch (const std::bad_alloc&) {
    job.events->problem("Out of memory");
    job.status = 1;
  } catch (const FatalError& error) {
    job.events->problem(error.what());
    job.status = 1;
  }
  job.events->close();
}

// Copies exactly length bytes from the start of from, and a short read counts as failure. The seek
// is also what C requires between writing a stream and reading it. With 150000 bytes the blocks
// are 65536, 65536 and 18928.
bool copy_all(std::FILE* from, std::FILE* to, uint64_t length) {
  if (std::fseek(from, 0, SEEK_SET) != 0) return false;
  char block[1 << 16];
  uint64_t left = length;
  while (left > 0) {
    const size_t wanted = left < sizeof block ? static_cast<size_t>(left) : sizeof block;
    if (std::fread(block, 1, wanted, from) != wanted || std::fwrite(block, 1, wanted, to) != wanted) return false;
    left -= wanted;
  }
  return true;
}

// Where each stored file's pieces are: segment and entry within it.
struct PieceAt {
  size_t segment = 0;
  size_t entry = 0;
};

// Passes on, in storing order, what the segments report of each file: a
// file in several pieces as one, its packed size their sum.
void relay_events(EventRelay& relay, std::vector<SegmentJob>& jobs, const std::vector<Entry>& entries,
                  const std::vector<std::vector<PieceAt>>& pieces_of, ArchiveEvents& events) {
  for (size_t f = 0; f < entries.size(); ++f) {
    const std::vector<PieceAt>& pieces = pieces_of[f];
    // A file in one piece passes its own result through. Otherwise the pieces' results are only
    // added up, and the single finish is reported after the loop.
    const bool whole = pieces.size() == 1;
    bool started = false;
    FileResult merged;
    int64_t offset = 0;
    bool reached = true;
    for (const PieceAt& at : pieces) {
      SegmentEvents& segment = *jobs[at.segment].events;
      relay.pass_entry(segment, at.entry, entries[f].size, entries[f].name, offset, started, events,
                       [&](const std::string& name, const FileResult& result) {
                         if (whole) {
                           events.file_finished(name, result);
                         } else {
                           merged.packed_bytes += result.packed_bytes;
                         }
                       });
      // One unreached piece is enough to withhold the finish of a file in several pieces.
      if (relay.unreached(segment, at.entry)) reached = false;
      // Where the next piece begins in the file: pieces of 100 and 60 bytes are relayed with
      // offsets 0 and 100. This holds only while pieces_of lists a file's pieces from its start
      // onwards.
      offset += static_cast<int64_t>(jobs[at.segment].files[at.entry].size);
    }
    if (!whole && started && reached) events.file_finished(entries[f].name, merged);
  }
}

}  // namespace

// Any thread count but 1 decides at once, without looking at the files. Otherwise the inputs are
// expanded without an events receiver, and left_out is ignored, because compress_segmented expands
// them again and reports then.
bool wants_segmented_archive(const std::vector<std::string>& names, const CompressOptions& options) {
  if (options.threads != 1) return true;
  int64_t total = 0;
  bool left_out = false;
  for (const InputFile& input : expand_inputs(names, options.directory, nullptr, left_out)) {
    const int64_t size = regular_file_size(input.path);
    // A negative size means the file could not be measured, and it must not lower the total.
    if (size > 0) total += size;
    // A total of 2147483647 bytes still fits one stream; one byte more does not.
    if (total > INT32_MAX) return true;
  }
  return false;
}

int compress_segmented(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                       const CompressOptions& options, ArchiveEvents& events, int64_t start_ms,
                       PlanLimits limits) {
  const int level = options.level < 0 ? 0 : options.level > 9 ? 9 : options.level;
  std::string header = segmented::first_line(level);
  bool left_out = false;
  std::vector<Entry> entries;
  {
    // The detection codec lives only in this block, so its memory is released before the segments'
    // codecs are created.
    EventReport report(events);
    Codec detection(level, report);
    const std::vector<InputFile> inputs = expand_inputs(names, options.directory, &events, left_out);
    entries = build_header(inputs, detection, header, events, left_out);
  }
  if (entries.empty()) {
    events.problem("no file to store; no archive written");
    return 1;
  }
  int64_t total = 0;
  for (const Entry& entry : entries) total += entry.size;

  // With one thread asked for, the memory and processor limits are not consulted.
  const int threads = options.threads == 1
                          ? 1
                          : threads_to_use(options.threads, level, platform::processor_count(),
                                           platform::physical_memory_bytes());
  std::vector<PlanFile> plan_files(entries.size());
  const std::vector<uint32_t> groups = near_copy_groups(entries);
  for (size_t i = 0; i < entries.size(); ++i) {
    plan_files[i] = {entries[i].size, groups[i], entries[i].type == FilterType::x86 ? kX86Weight : kByteWeight};
  }
  // Replaces whatever number of segments the caller put in limits; its other values are kept.
  limits.segments = threads;
  const std::vector<std::vector<SegmentPiece>> plan = plan_segments(plan_files, limits);

  // No more workers than segments, and at least one: 8 threads with 3 segments give 3 workers.
  const int workers = std::max(1, std::min<int>(threads, static_cast<int>(plan.size())));
  if (options.threads == 1) {
    events.info(format_message("%s: the files total over 2 GB, more than one stream holds: written as a segmented "
                               "archive of %zu segments",
                               archive_name.c_str(), plan.size()));
  } else {
    const int asked = options.threads > 0 ? options.threads : platform::processor_count();
    events.info(format_message("%s: %zu segments on %d threads%s", archive_name.c_str(), plan.size(), workers,
                               threads < asked ? " (fewer than asked: each needs the level's memory, and they "
                                                 "must fit in half of the memory)"
                                               : ""));
  }

  // Written before any coding, so an archive that cannot be written to fails before the threads
  // start.
  errno = 0;
  if (std::fwrite(header.data(), 1, header.size(), archive) != header.size()) {
    if (!errno) errno = EIO;
    events.problem(platform::system_error_text(archive_name.c_str()));
    return 1;
  }

  EventRelay relay;
  // Sized once and never resized, since the workers and the relay hold references to its elements.
  std::vector<SegmentJob> jobs(plan.size());
  std::vector<std::vector<PieceAt>> pieces_of(entries.size());
  for (size_t s = 0; s < plan.size(); ++s) {
    SegmentJob& job = jobs[s];
    for (const SegmentPiece& piece : plan[s]) {
      const Entry& entry = entries[piece.file];
      StreamFile file;
      // The length is narrowed to 32 bits, so the limits must keep each piece within INT32_MAX.
      file.size = static_cast<int32_t>(piece.length);
      file.name = entry.name;
      file.path = entry.path;
      file.piece = piece.length != static_cast<uint64_t>(entry.size);
      file.offset = static_cast<int64_t>(piece.offset);
      // Must come before the file is added: the current size is the index that the file is about
      // to get.
      pieces_of[piece.file].push_back({s, job.files.size()});
      job.files.push_back(std::move(file));
      job.bytes += static_cast<int64_t>(piece.length);
    }
    // Made after the loop because it takes one flag for each file of the segment.
    job.events = std::make_unique<SegmentEvents>(relay, std::vector<bool>(job.files.size(), true));
  }

  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // fetch_add returns the value before the addition, so no two workers get the same segment.
    for (size_t s; (s = next.fetch_add(1)) < jobs.size();) {
      // After a failure the segments not yet begun are marked failed and closed without coding, so
      // that the relay gets past them. Those already being coded run on to their end.
      if (failed.load()) {
        jobs[s].status = 1;
        jobs[s].events->close();
        continue;
      }
      code_segment(jobs[s], archive_name, level);
      if (jobs[s].status != 0) failed.store(true);
    }
  };
  platform::WorkerThreads pool(workers, work);
  // Runs on this thread while the workers code. The join must follow it and come before status and
  // written are read below.
  relay_events(relay, jobs, entries, pieces_of, events);
  pool.join();

  bool segment_failed = false;
  bool changed = false;
  for (const SegmentJob& job : jobs) {
    segment_failed = segment_failed || job.status != 0;
    changed = changed || job.written.changed;
  }
  // A segment that was not coded to its end leaves no archive to write.
  if (segment_failed) {
    for (SegmentJob& job : jobs) {
      if (job.coded) std::fclose(job.coded);
    }
    return 1;
  }

  const std::span<const uint8_t> header_bytes(reinterpret_cast<const uint8_t*>(header.data()), header.size());
  SegmentIndex index;
  index.header_checksum = header_checksum_of(header_bytes);
  index.files = static_cast<uint32_t>(entries.size());
  // Offset in the archive of the next byte to write. With a header of 100 bytes, 5000 coded bytes
  // and a trailer of 60, the second segment starts at 5160.
  uint64_t position = header.size();
  bool write_failed = false;
  errno = 0;
  for (size_t s = 0; s < jobs.size(); ++s) {
    SegmentJob& job = jobs[s];
    Trailer trailer;
    trailer.kind = TrailerKind::segment;
    trailer.header_checksum = index.header_checksum;
    trailer.files = std::move(job.written.files);
    const uint64_t coded = static_cast<uint64_t>(job.written.bytes);
    const std::vector<uint8_t> trailer_bytes = serialize_trailer(trailer, position + coded);
    // After a failed write the loop still goes on, copying nothing more, so that every temporary
    // file gets closed.
    if (!write_failed && (!copy_all(job.coded, archive, coded) || std::fwrite(trailer_bytes.data(), 1,
                                                                              trailer_bytes.size(),
                                                                              archive) != trailer_bytes.size())) {
      write_failed = true;
    }
    std::fclose(job.coded);
    job.coded = nullptr;
    // The recorded length leaves out the trailer, which only position takes in.
    index.segments.push_back({position, coded, plan[s]});
    position += coded + trailer_bytes.size();
  }
  const std::vector<uint8_t> index_bytes = serialize_index(index, position);
  if (!write_failed && std::fwrite(index_bytes.data(), 1, index_bytes.size(), archive) != index_bytes.size()) {
    write_failed = true;
  }
  position += index_bytes.size();
  // The flush comes before success is reported, as buffered bytes may fail only here.
  if (write_failed || std::ferror(archive) || std::fflush(archive) != 0) {
    if (!errno) errno = EIO;
    events.problem(platform::system_error_text(archive_name.c_str()));
    return 1;
  }
  int64_t files_stored = 0;
  for (const std::vector<PieceAt>& pieces : pieces_of) {
    if (!pieces.empty()) ++files_stored;
  }
  RunSummary summary;
  summary.compressing = true;
  summary.files = files_stored;
  summary.file_bytes = total;
  summary.archive_bytes = static_cast<int64_t>(position);
  summary.elapsed_ms = platform::clock_ms() - start_ms;
  summary.threads = workers;
  summary.segments = static_cast<int64_t>(plan.size());
  events.finished(summary);
  // The archive is complete at this point; 1 tells that some file changed or was left out.
  return (changed || left_out) ? 1 : 0;
}

}  // namespace tolvu
