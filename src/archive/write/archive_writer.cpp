#include "archive/write/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "archive/content/content_chunks.h"
#include "archive/content/content_hash.h"
#include "archive/content/content_sketch.h"
#include "archive/content/shared_chunks.h"
#include "archive/content/stored_form.h"
#include "archive/layout/header.h"
#include "archive/layout/input_files.h"
#include "archive/layout/layout.h"
#include "archive/run/event_relay.h"
#include "archive/run/event_report.h"
#include "archive/run/job_runner.h"
#include "archive/run/level_check.h"
#include "archive/run/thread_budget.h"
#include "archive/tree/tree_entries.h"
#include "archive/write/input_scan.h"
#include "archive/write/segment_join.h"
#include "archive/write/stream_writer.h"
#include "archive/write/write_plan.h"
#include "codec/codec.h"
#include "crypto/seal_format.h"
#include "crypto/sealed_file.h"
#include "crypto/sealed_writer.h"
#include "filters/filter.h"
#include "platform/clock.h"
#include "platform/file_attributes.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/report.h"
#include "platform/system_error.h"
#include "platform/temp_file.h"

namespace tolvu {

namespace {

// The least segment of a version after the first, with -T0: measured on
// bench/backup.sh, the 4 MB a version of 100 MB changed took 37 s in one
// segment at -5.
constexpr int64_t kIncrementSegment = int64_t{512} << 10;
// And a file it changed is cut into pieces of this much: one large file
// (a changed document's inflated 5 MB) kept that version on one core.
constexpr int64_t kIncrementPiece = int64_t{1} << 20;

// Files of about this size or less are sketched for relatives; larger
// ones are mostly cut into pieces anyway.
constexpr int64_t kLargestSketched = int64_t{64} << 20;
constexpr int64_t kSmallestSketched = 1024;
// Share of the smaller file's 64-byte windows that the other holds too,
// from which on two files count as relatives. Made-up next versions of
// real wheels, jars and zipped /usr/share/doc trees (a fifth, or half, of
// the members changed and some added) came out at 0.37 to 0.99; pip's wheel
// beside setuptools' at 0.11, and coded together they were 3.5 % smaller
// at -1; unrelated pairs (pip and guava, pip and zipped git docs) at 0.
constexpr double kRelatives = 0.1;

// Coding time per byte, in tenths of that of text and most data: x86 code,
// with its model and transform, took 1.6 times as long per byte at -5.
constexpr int32_t kByteWeight = 10;
constexpr int32_t kX86Weight = 16;

// The name detection sees for the body of a stored form: the file's name
// without the extension of its container (x.tar.gz gives x.tar, a.jar a),
// which would keep text detection away from what the streams hold.
std::string body_detect_name(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

std::vector<uint32_t> relative_groups(const std::vector<HeaderFile>& files,
                                      const std::vector<std::optional<FormFile>>& forms) {
  std::vector<ContentSketch> sketches(files.size());
  std::vector<int32_t> keys(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    keys[i] = files[i].key;
    // A stored form is sketched by what the models will see: relatives
    // among zipped versions show in the inflated data.
    if (forms[i]) {
      std::FILE* form = forms[i]->file.get();
      const int64_t size = static_cast<int64_t>(forms[i]->built.total_bytes);
      if (size <= kLargestSketched && std::fseek(form, 0, SEEK_SET) == 0) sketches[i] = sketch_content(form, size);
      continue;
    }
    if (files[i].size < kSmallestSketched || files[i].size > kLargestSketched) continue;
    // The one safe open of an input: a file replaced by a FIFO since it was
    // measured must not hang the run.
    std::FILE* file = platform::open_regular_file(files[i].path);
    if (!file) continue;
    sketches[i] = sketch_content(file, files[i].size);
    std::fclose(file);
  }
  return similarity_groups(sketches, keys, kRelatives);
}

// Cuts each piece of a stored form where its control part ends, so that
// control and body are detected and filtered apart.
std::vector<SegmentPiece> cut_at_controls(const std::vector<SegmentPiece>& pieces,
                                          const std::vector<std::optional<FormFile>>& forms) {
  std::vector<SegmentPiece> cut;
  for (const SegmentPiece& piece : pieces) {
    const std::optional<FormFile>& form = forms[piece.file];
    const uint64_t control = form ? form->built.control_bytes : 0;
    if (form && piece.offset < control && control < piece.offset + piece.length) {
      cut.push_back({piece.file, piece.offset, control - piece.offset});
      cut.push_back({piece.file, control, piece.offset + piece.length - control});
    } else {
      cut.push_back(piece);
    }
  }
  return cut;
}

// The streams and the pieces each codes in order: all files whole in one
// stream for the single-stream layout; for a segmented archive, relatives
// together and the work balanced over `segments`.
std::vector<std::vector<SegmentPiece>> plan_streams(const Layout& layout, const std::vector<HeaderFile>& files,
                                                    const std::vector<std::optional<FormFile>>& forms,
                                                    const std::vector<int32_t>& copy_source,
                                                    const std::vector<std::vector<StoredRun>>& runs,
                                                    PlanLimits limits) {
  if (!layout.segmented()) {
    std::vector<SegmentPiece> pieces;
    for (size_t f = 0; f < files.size(); ++f) {
      pieces.push_back({static_cast<uint32_t>(f), 0, static_cast<uint64_t>(files[f].size)});
    }
    return {pieces};
  }
  std::vector<PlanFile> plan_files(files.size());
  const std::vector<uint32_t> groups = relative_groups(files, forms);
  for (size_t i = 0; i < files.size(); ++i) {
    // What is planned is what is coded: bytes shared with earlier files
    // are not.
    const int64_t size = copy_source[i] >= 0 ? 0
                         : !runs[i].empty()  ? static_cast<int64_t>(coded_bytes(runs[i]))
                         : forms[i]          ? static_cast<int64_t>(forms[i]->built.total_bytes)
                                             : files[i].size;
    plan_files[i] = {size, groups[i], files[i].type == FilterType::x86 ? kX86Weight : kByteWeight};
  }
  std::vector<std::vector<SegmentPiece>> streams = plan_segments(plan_files, limits);
  std::vector<std::vector<SegmentPiece>> kept;
  for (std::vector<SegmentPiece>& stream : streams) {
    // A copy is coded nowhere: it is restored from its source's pieces.
    std::erase_if(stream, [&](const SegmentPiece& piece) { return copy_source[piece.file] >= 0; });
    std::vector<SegmentPiece> stored;
    for (const SegmentPiece& piece : stream) {
      for (const SegmentPiece& part : stored_pieces(piece, runs[piece.file])) stored.push_back(part);
    }
    if (!stored.empty()) kept.push_back(cut_at_controls(stored, forms));
  }
  return kept;
}

// One stream's coding, on whichever thread takes it.
struct WriteJob {
  std::vector<StreamFile> files;
  int64_t bytes = 0;
  std::unique_ptr<SegmentEvents> events;
  std::FILE* out = nullptr;  // the archive, or a temporary file of its own
  bool own_file = false;
  WrittenStream written;
  bool ok = false;
};

// Codes the files into out as one stream. codec: the header pass's, for the
// one stream of its archive (it has loaded what detection needed,
// dictionaries included); null for a fresh one. False (reported) when a
// file could not be read or out not written.
bool code_stream(const std::vector<StreamFile>& files, int64_t bytes, std::FILE* out, const std::string& archive_name,
                 int level, Codec* codec_given, ArchiveEvents& events, WrittenStream& written) {
  EventReport report(events, EventReport::Info::drop);
  std::unique_ptr<Codec> fresh = codec_given ? nullptr : std::make_unique<Codec>(level, report);
  Codec& codec = codec_given ? *codec_given : *fresh;
  codec.expect_input(bytes);
  return write_stream(out, archive_name, codec, files, events, written) == 0;
}

// What each piece of segment k reads: the file's own bytes, or those of
// its stored form (forms, by file: the form built from it).
std::vector<StreamFile> segment_files(const WritePlan& plan, size_t k,
                                      const std::vector<std::optional<FormFile>>& forms) {
  std::vector<StreamFile> files;
  for (const PlannedPiece& planned : plan.segments[k]) {
    const SegmentPiece& piece = planned.piece;
    const PlannedFile& file = plan.files[piece.file];
    StreamFile coded;
    coded.size = static_cast<int32_t>(piece.length);
    coded.name = file.name;
    coded.path = file.path;
    coded.piece = piece.length != static_cast<uint64_t>(file.size);
    coded.offset = static_cast<int64_t>(piece.offset);
    if (const std::optional<FormFile>& form = forms[piece.file]) {
      coded.piece = true;
      coded.form_descriptor = fileno(form->file.get());
      coded.detect_name = piece.offset < form->built.control_bytes ? "control" : body_detect_name(file.name);
    }
    files.push_back(std::move(coded));
  }
  return files;
}

// Segment k of the plan coded by a fresh codec into out (at its start) as a
// segment file: the one coding of a segment, for a run with -T and for one
// segment coded alone. False (reported) when it could not be.
// temporary: out is a temporary file (a failed write is the temporary
// directory's), else the file named out_name.
bool code_segment(const WritePlan& plan, uint64_t identity, size_t k, const std::vector<StreamFile>& files,
                  std::FILE* out, const std::string& out_name, bool temporary, ArchiveEvents& events,
                  WrittenStream& written) {
  int64_t bytes = 0;
  for (const StreamFile& file : files) bytes += file.size;
  if (!code_stream(files, bytes, out, out_name, plan.level, nullptr, events, written)) return false;
  if (!finish_segment_file(out, identity, static_cast<uint32_t>(k), header_checksum_of(plan.header.raw),
                           static_cast<uint64_t>(written.bytes), written.files)) {
    if (temporary) throw FatalError(system_problem(ErrorCode::temp_file, platform::temp_directory()));
    events.problem(system_problem(ErrorCode::archive_write, out_name));
    return false;
  }
  return true;
}

// Passes on, in storing order, what the jobs report of each file: a file
// in several pieces as one, its packed size their sum.
void relay_events(EventRelay& relay, std::vector<WriteJob>& jobs, const std::vector<HeaderFile>& files,
                  const std::vector<std::vector<PieceAt>>& pieces_of, const std::vector<int32_t>& copy_source,
                  ArchiveEvents& events) {
  for (size_t f = 0; f < files.size(); ++f) {
    if (copy_source[f] >= 0) {
      // Coded nowhere: said in its place in storing order.
      events.file_started(files[f].size, files[f].name);
      events.note(format_message("same as %s", files[static_cast<size_t>(copy_source[f])].name.c_str()));
      events.file_finished(files[f].name, FileResult{});
      continue;
    }
    const bool whole = pieces_of[f].size() == 1;
    FileResult merged;
    const EventRelay::PassedFile passed = relay.pass_file(
        pieces_of[f],
        [&](const PieceAt& at) {
          return std::pair{jobs[at.stream].events.get(), int64_t{jobs[at.stream].files[at.entry].size}};
        },
        files[f].size, files[f].name, events,
        [&](const std::string& name, const FileResult& result) {
          if (whole) {
            events.file_finished(name, result);
          } else {
            merged.packed_bytes += result.packed_bytes;
          }
        });
    if (!whole && passed.started && passed.reached) events.file_finished(files[f].name, merged);
  }
}

}  // namespace

namespace {

// Bytes of the regular files the names give, counted up to `enough`.
int64_t input_bytes(const std::vector<std::string>& names, const CompressOptions& options, int64_t enough) {
  int64_t total = 0;
  bool left_out = false;
  for (const InputFile& input :
       expand_inputs(names, options.directory, options.exclude, options.archive_identity, nullptr, left_out)) {
    const int64_t size = regular_file_size(input.path);
    if (size > 0) total += size;
    if (total > enough) break;
  }
  return total;
}

// Where no number of threads was asked for, inputs of this size and more
// are coded in parallel: the mixed corpus of bench/parallel.sh (53.6 MB)
// took 392 s at -5 and 53 s with -T0 for 1.5 % more bytes, while below
// this size -T0 makes so few segments that it gains little.
constexpr int64_t kParallelFrom = int64_t{32} << 20;

}  // namespace

int resolved_threads(const std::vector<std::string>& names, const CompressOptions& options, int64_t more) {
  if (options.threads >= 0) return options.threads;
  return more + input_bytes(names, options, kParallelFrom) >= kParallelFrom ? 0 : 1;
}

bool wants_segmented_archive(const std::vector<std::string>& names, const CompressOptions& options, int64_t more) {
  // A stored form needs the segmented layout; whether one pays is known
  // only once the files are searched, when the plan changes the layout.
  if (resolved_threads(names, options, more) != 1) return true;
  return more + input_bytes(names, options, INT32_MAX) > INT32_MAX;
}

namespace {

// A stream to store as a file (CompressOptions::stream_input), copied to its
// end into a temporary file without a name, which the writer reads through
// its descriptor's path as it reads any file.
struct SpooledStream {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
  InputFile input;
  int64_t size = 0;
};

// False (reported) when the name cannot be stored or the stream not copied.
bool spool_stream(const CompressOptions& options, RunTotals& totals, SpooledStream& spooled) {
  const std::string& name = options.stream_name;
  if (name.find_first_of("\r\n\x1a") != std::string::npos) {
    totals.problem(make_problem(ErrorCode::name_unstorable, name));
    return false;
  }
  if (!platform::is_safe_relative_name(name)) {
    totals.problem(make_problem(ErrorCode::input_name_unsafe, name.empty() ? std::string("-") : name));
    return false;
  }
  const std::string where = options.spool_directory.empty() ? platform::temp_directory() : options.spool_directory;
  errno = 0;
  spooled.file.reset(platform::create_temp_file_in(options.spool_directory));
  if (!spooled.file) {
    totals.problem(system_problem(ErrorCode::temp_file, where));
    return false;
  }
  std::vector<char> block(size_t{1} << 20);
  for (;;) {
    errno = 0;
    const size_t got = std::fread(block.data(), 1, block.size(), options.stream_input);
    if (got > 0 && std::fwrite(block.data(), 1, got, spooled.file.get()) != got) {
      totals.problem(system_problem(ErrorCode::temp_file, where));
      return false;
    }
    spooled.size += static_cast<int64_t>(got);
    if (got < block.size()) break;
  }
  if (std::ferror(options.stream_input)) {
    totals.problem(system_problem(ErrorCode::input_unreadable, "-"));
    return false;
  }
  errno = 0;
  if (std::fflush(spooled.file.get()) != 0) {
    totals.problem(system_problem(ErrorCode::temp_file, where));
    return false;
  }
  spooled.input = {"/proc/self/fd/" + std::to_string(fileno(spooled.file.get())), name};
  return true;
}

}  // namespace

namespace {

// One compression, in its four steps: plan, start (code each stream),
// relay, finish (for a segmented archive, the join of its segments). A plan
// written to a file takes the first step alone (planning), and the others
// are taken apart by code_planned_segment and join_segments, which run the
// same code.
// What one run of the writer makes.
enum class WriteMode {
  archive,       // a whole archive
  plan,          // the plan of options.threads segments exactly (none fewer
                 // for memory), segmented, to be coded elsewhere
  version_part,  // the segments of a version's files, left for -u to write
};

class ArchiveWrite {
 public:
  ArchiveWrite(std::FILE* archive, const std::string& archive_name, const CompressOptions& options, RunTotals& totals,
               PlanLimits limits, WriteMode mode = WriteMode::archive)
      : archive_(archive),
        name_(archive_name),
        options_(options),
        totals_(totals),
        limits_(limits),
        level_(std::clamp(options.level, 0, 9)),
        mode_(mode) {}

  // Plan: which files (the header), which pieces, which streams; for one
  // stream the header written (a segmented archive's is written by the
  // join). False (reported) when there is nothing to write.
  // No number of threads was asked for: the form is the one that measured
  // smaller for the files.
  void choose_form() { form_chosen_ = true; }

  // A file besides the names (a spooled stream), stored after them.
  void add_input(const InputFile& input, int64_t size) {
    added_.push_back(input);
    added_bytes_ += size;
  }

  bool plan(const std::vector<std::string>& names, const std::vector<InputFile>* found = nullptr) {
    // An encrypted archive is catalogued, whatever the files.
    const bool segmented = mode_ != WriteMode::archive || options_.encrypt ||
                           wants_segmented_archive(names, options_, added_bytes_);
    if (options_.single_stream && segmented) {
      totals_.problem(make_problem(ErrorCode::single_stream_too_large));
      return false;
    }
    layout_ = segmented ? &segmented_form() : &single_stream_layout();
    if (!memory_suffices(level_, name_, "nothing written", totals_)) return false;
    {
      detection_ = std::make_unique<Codec>(level_, detection_report_);
      Codec& detection = *detection_;
      bool left_out = false;  // reported as each was left out
      std::vector<InputEntry> entries;
      std::vector<InputFile> inputs = found ? *found
                                            : expand_inputs(names, options_.directory, options_.exclude,
                                                            options_.archive_identity, &totals_, left_out, &entries);
      inputs.insert(inputs.end(), added_.begin(), added_.end());
      // A name longer than a header line holds is kept by the catalogued
      // form (unless the one-stream form was asked for).
      const auto too_long = [](const std::string& name) { return name.size() + 21 > format::kLongestReadableLine; };
      if (!layout_->segmented() && !options_.single_stream &&
          (std::any_of(inputs.begin(), inputs.end(), [&](const InputFile& f) { return too_long(f.stored); }) ||
           std::any_of(entries.begin(), entries.end(), [&](const InputEntry& e) { return too_long(e.stored); }))) {
        layout_ = &segmented_form();
      }
      if (!build_header(*layout_, level_, inputs, detection, header_, files_, totals_, left_out)) return false;
      plan_tree(entries, left_out);
    }
    if (many_files() && !layout_->segmented() && !options_.single_stream) take_layout(segmented_form());
    if (files_.empty() && tree_.tree.entries.empty()) {
      totals_.problem(make_problem(ErrorCode::no_files));
      return false;
    }
    const int threads = options_.threads == 1 ? 1
                                              : threads_to_use(options_.threads, level_, platform::processor_count(),
                                                               platform::physical_memory_bytes());
    scan_files(threads);
    if (layout_->segmented()) add_hard_links(tree_, files_, copy_source_, index_copies_);
    for (const HeaderFile& file : files_) total_ += file.size;
    // A plan for other machines has the segments asked for, whatever this
    // one's memory.
    limits_.segments = mode_ == WriteMode::plan ? std::max(options_.threads, 1) : threads;
    // A number asked for is taken as asked; -T0 leaves it to the plan.
    limits_.min_segment = options_.threads == 0 && mode_ != WriteMode::plan ? min_segment_bytes(level_) : 0;
    // What a later version adds is coded on every core it fills: its time
    // goes with what changed, not with the level's segment size.
    if (mode_ == WriteMode::version_part && increment_ && limits_.min_segment > 0) {
      limits_.min_segment = kIncrementSegment;
      limits_.min_piece = std::min(limits_.min_piece, kIncrementPiece);
    }
    // No segment past the reach, so that one file is never far to decode.
    PlanLimits bounded = limits_;
    if (mode_ != WriteMode::plan) bounded.max_segment = std::min(limits_.max_segment, limits_.reach);
    streams_ = plan_streams(*layout_, files_, forms_, copy_source_, runs_, bounded);
    // -T0 on files too small for two segments: the one stream every reader
    // of the format decodes, rather than a segment of the other form (which
    // differs only in its order of files, and measured up to 2 % larger).
    // Too small is judged without the reach: the files that made one stream
    // before there was one still do, byte for byte.
    if (mode_ == WriteMode::archive && layout_->segmented() && options_.threads == 0 && !many_files() &&
        !options_.encrypt && index_forms_.empty() && index_copies_.empty() && index_shares_.empty() &&
        !tree_.needs_segmented() && tree_.attributed == 0 && total_ <= single_stream_layout().largest_total() &&
        (streams_.size() == 1 || plan_streams(*layout_, files_, forms_, copy_source_, runs_, limits_).size() == 1)) {
      take_layout(single_stream_layout());
      streams_ = plan_streams(*layout_, files_, forms_, copy_source_, runs_, limits_);
    }
    // The one stream of a single-stream archive is coded by the header
    // pass's codec, as every writer of that form does; segments each take a
    // fresh one.
    if (layout_->segmented()) detection_.reset();
    workers_ = std::max(1, std::min<int>(threads, static_cast<int>(streams_.size())));
    make_write_plan();
    if (mode_ == WriteMode::plan) return true;
    say_layout(threads);
    if (layout_->segmented()) return true;
    errno = 0;
    if (std::fwrite(header_.raw.data(), 1, header_.raw.size(), archive_) != header_.raw.size()) {
      totals_.problem(system_problem(ErrorCode::archive_write, name_));
      return false;
    }
    return true;
  }

  // For a plan coded elsewhere: what each file's modification time is, and
  // what the bytes each piece codes (and each stored form) hash to, so that
  // a segment coded later from files that changed is refused.
  void record_checks() {
    for (size_t f = 0; f < plan_.files.size(); ++f) {
      PlannedFile& planned = plan_.files[f];
      if (std::FILE* file = platform::open_regular_file(planned.path)) {
        platform::FileAttributes attributes;
        if (platform::read_attributes(file, attributes)) {
          planned.mtime_seconds = attributes.mtime_seconds;
          planned.mtime_nanoseconds = attributes.mtime_nanoseconds;
        }
        std::fclose(file);
      }
      if (forms_[f]) {
        std::optional<uint64_t> checksum = checksum_of_range(fileno(forms_[f]->file.get()), 0,
                                                             forms_[f]->built.total_bytes);
        if (checksum) planned.form->checksum = *checksum;
      }
    }
    for (std::vector<PlannedPiece>& segment : plan_.segments) {
      for (PlannedPiece& planned : segment) {
        const SegmentPiece& piece = planned.piece;
        const PlannedFile& file = plan_.files[piece.file];
        if (forms_[piece.file]) {
          planned.checksum = checksum_of_range(fileno(forms_[piece.file]->file.get()), piece.offset, piece.length);
        } else if (file.digest && piece.offset == 0 && piece.length == static_cast<uint64_t>(file.size)) {
          planned.checksum = file.digest->checksum;
        } else if (std::FILE* input = platform::open_regular_file(file.path)) {
          planned.checksum = checksum_of_range(fileno(input), piece.offset, piece.length);
          std::fclose(input);
        }
      }
    }
    identity_ = plan_identity(serialize_plan(plan_));
  }

  const WritePlan& write_plan() const { return plan_; }
  int64_t total() const { return total_; }

  // Start: every stream coded as a job; once one failed there is no archive
  // to write, and the rest stop.
  void start() {
    jobs_.resize(streams_.size());
    pieces_of_.assign(files_.size(), {});
    for (size_t s = 0; s < streams_.size(); ++s) {
      WriteJob& job = jobs_[s];
      job.files = segment_files(plan_, s, forms_);
      for (size_t e = 0; e < job.files.size(); ++e) {
        pieces_of_[streams_[s][e].file].push_back({s, e});
        job.bytes += job.files[e].size;
      }
      job.events = std::make_unique<SegmentEvents>(relay_, std::vector<bool>(job.files.size(), true));
      if (!layout_->segmented()) job.out = archive_;
    }
    if (detection_) detection_report_.retarget(*jobs_[0].events, EventReport::Info::drop);
    totals_.started(total_);
    // The status line counts what the streams code: stored forms' inflated
    // data, and no copies.
    int64_t coded = 0;
    for (const WriteJob& job : jobs_) coded += job.bytes;
    relay_.begin({0, coded, workers_, layout_->segmented() ? static_cast<int64_t>(streams_.size()) : 0});
    runner_ = std::make_unique<JobRunner>(jobs_.size(), workers_, [this](size_t s) {
      if (failed_.load()) {
        jobs_[s].events->close();
        return;
      }
      WriteJob& job = jobs_[s];
      const bool ran = guarded(*job.events, [&] {
        if (!layout_->segmented()) {
          job.ok = code_stream(job.files, job.bytes, job.out, name_, level_, detection_.get(), *job.events,
                               job.written);
          return;
        }
        // Each segment as a segment file of its own, joined at the end.
        job.out = platform::create_temp_file();
        if (!job.out) throw FatalError(system_problem(ErrorCode::temp_file, platform::temp_directory()));
        job.own_file = true;
        job.ok = code_segment(plan_, identity_, s, job.files, job.out, name_, true, *job.events, job.written);
      });
      job.ok = job.ok && ran;
      job.events->close();
      if (!job.ok) failed_.store(true);
    });
  }

  // Codes the files for a version of an archive: the segments are left in
  // part, and the files may share what prior holds.
  void code_for_version(const PriorChunks& prior, bool increment, VersionPart& part) {
    prior_ = &prior;
    part_ = &part;
    mode_ = WriteMode::version_part;
    increment_ = increment;
  }

  // Relay: what the jobs report of each file, in storing order.
  void relay() {
    relay_events(relay_, jobs_, files_, pieces_of_, copy_source_, totals_);
    runner_->join();
    relay_.pass_last_count(totals_);
  }

  // Finish: the layout writes what follows the header's streams.
  void finish() {
    uint64_t end = 0;
    bool written = false;
    if (failed_.load()) {
      // Nothing to write: a job reported why.
    } else if (mode_ == WriteMode::version_part) {
      // Written by the version's own join, after the archive's end.
      written = true;
      part_->plan = plan_;
      for (size_t s = 0; s < jobs_.size() && written; ++s) {
        CheckedSegment checked;
        std::string why;
        written = check_segment_file(jobs_[s].out, plan_, identity_, checked, why);
        if (!written)
          totals_.problem(make_problem(ErrorCode::segment_unusable, format_message("segment %zu", s), 0, 0, 0, why));
        part_->segments.push_back(std::move(checked));
        part_->files.emplace_back(jobs_[s].out, std::fclose);
        jobs_[s].out = nullptr;
      }
    } else if (layout_->segmented()) {
      std::vector<SegmentFile> segments;
      for (size_t s = 0; s < jobs_.size(); ++s) segments.push_back({jobs_[s].out, format_message("segment %zu", s)});
      written = join_segments(plan_, identity_, segments, archive_, name_, totals_, end, segmented_form());
    } else {
      std::vector<CodedStream> coded{{nullptr, jobs_[0].written.bytes, streams_[0], std::move(jobs_[0].written.files)}};
      errno = 0;
      written = layout_->write_end(archive_, header_, coded, index_forms_, index_copies_, index_shares_, nullptr, {},
                                   end) &&
                !std::ferror(archive_) && std::fflush(archive_) == 0;
      if (!written) totals_.problem(system_problem(ErrorCode::archive_write, name_, platform::write_error(archive_)));
    }
    for (WriteJob& job : jobs_) {
      if (job.own_file && job.out) std::fclose(job.out);
    }
    if (!written) return;
    totals_.finish(total_, static_cast<int64_t>(end), workers_,
                   layout_->segmented() ? static_cast<int64_t>(streams_.size()) : 0);
  }

 private:
  // What the tree holds besides the files: kept in a segmented archive,
  // which it makes the archive when the one-stream form would lose it
  // (links, FIFOs, empty directories, hard links), unless that form was
  // asked for; then what it cannot keep is said as left out.
  void plan_tree(const std::vector<InputEntry>& entries, bool& left_out) {
    tree_ = scan_tree(entries, files_, options_.owners && !options_.single_stream, options_.xattrs, totals_, left_out,
                      layout_->longest_name());
    if (options_.single_stream) {
      report_left_out(tree_, files_, totals_, left_out);
      tree_ = TreeScan{};
      tree_.first_name.assign(files_.size(), -1);
      return;
    }
    if ((tree_.needs_segmented() || tree_.attributed > 0 || files_.empty()) && !layout_->segmented()) {
      take_layout(segmented_form());
      tree_made_segmented_ = true;
    }
  }

  // Where the form is chosen, files enough that the catalog's header lines
  // and trailers it saves outweigh its fixed cost (its parity and heads,
  // some 500 bytes): on small text files at -1, one stream was 3.0 % smaller
  // at 32 files and 0.3 % at 48, the catalogued form 1.2 % at 64, 5.8 % at
  // 128 and 55 % at 20,000 (bench/scale.sh's tree: 2.19 MB against 4.85 MB).
  static constexpr size_t kCatalogFrom = 48;
  bool many_files() const { return form_chosen_ && !options_.indexed && files_.size() > kCatalogFrom; }

  // The segmented form written: the catalogued one, unless the form
  // before catalogs was asked for. A plan's header is the indexed form's
  // whatever its join writes.
  const Layout& segmented_form() const {
    // A plan's files are planned for its indexed header.
    return (options_.indexed && !options_.encrypt) || mode_ == WriteMode::plan ? segmented_layout() : catalog_layout();
  }

  // The layout chosen as the plan learns what the files need (a tree, the
  // stored forms that pay, -T0 on files too small for two segments); the
  // header is the new layout's.
  void take_layout(const Layout& layout) {
    layout_ = &layout;
    header_ = header_of(*layout_, level_, files_);
  }

  // The files read once before the plan: stored forms where deflate
  // streams pay (which makes the archive segmented), then, in a segmented
  // archive, copies: a file whose bytes an earlier one has is coded once.
  void scan_files(int threads) {
    forms_.resize(files_.size());
    copy_source_.assign(files_.size(), -1);
    runs_.assign(files_.size(), {});
    const bool recompress = options_.recompress && level_ > 0;
    // Copies need the segmented layout; finding them is worth a read of
    // every file only when it is segmented anyway, or may become so.
    const bool digests = layout_->segmented() || recompress;
    std::vector<ScannedFile> scanned = scan_inputs(files_, digests, recompress, threads);
    std::vector<std::optional<FileDigest>>& digests_of = digests_;
    digests_of.assign(files_.size(), std::nullopt);
    for (size_t f = 0; f < files_.size(); ++f) {
      digests_of[f] = scanned[f].digest;
      forms_[f] = std::move(scanned[f].form);
      if (forms_[f]) {
        index_forms_.push_back({static_cast<uint32_t>(f), forms_[f]->built.total_bytes, forms_[f]->built.streams});
      }
    }
    if (!index_forms_.empty() && !layout_->segmented()) {
      // The forms make the archive segmented: worth it only when they save
      // more than that costs (tiny gzip and ZIP files alone do not).
      uint64_t saving = 0;
      for (const IndexedForm& form : index_forms_) saving += form_saving(forms_[form.file]->built);
      if (saving > kSegmentedLayoutCost) {
        take_layout(segmented_form());
      } else {
        for (const IndexedForm& form : index_forms_) forms_[form.file].reset();
        index_forms_.clear();
      }
    }
    if (!layout_->segmented()) return;
    std::map<std::tuple<int64_t, uint64_t, uint64_t>, size_t> first;
    for (size_t f = 0; f < files_.size(); ++f) {
      if (!digests_of[f]) continue;
      const FileDigest& d = *digests_of[f];
      const auto [at, inserted] = first.try_emplace({files_[f].size, d.strong_low, d.strong_high}, f);
      if (inserted) continue;
      std::FILE* file = platform::open_regular_file(files_[f].path);
      platform::FileAttributes attributes;
      const bool read = file && platform::read_attributes(file, attributes);
      if (file) std::fclose(file);
      if (!read) continue;
      copy_source_[f] = static_cast<int32_t>(at->second);
      index_copies_.push_back({static_cast<uint32_t>(f), static_cast<uint32_t>(at->second), d.checksum, attributes.mode,
                               attributes.mtime_seconds, attributes.mtime_nanoseconds});
      // Its stored form is its source's.
      forms_[f].reset();
      std::erase_if(index_forms_, [f](const IndexedForm& form) { return form.file == f; });
    }
    // Chunks that earlier bytes have are taken from them.
    std::vector<std::vector<Chunk>> chunks_of(files_.size());
    for (size_t f = 0; f < files_.size(); ++f) {
      if (copy_source_[f] < 0) chunks_of[f] = std::move(scanned[f].chunks);
    }
    // What a later version may share of these files.
    if (mode_ == WriteMode::version_part) part_->chunks = chunks_of;
    if (prior_ && !prior_->of.empty()) {
      // The archive's chunks come first, as earlier files would.
      const uint32_t sources = static_cast<uint32_t>(prior_->of.size());
      std::vector<std::vector<Chunk>> all = prior_->of;
      for (std::vector<Chunk>& chunks : chunks_of) all.push_back(std::move(chunks));
      std::vector<std::vector<StoredRun>> runs = shared_runs(all);
      runs_.assign(runs.begin() + sources, runs.end());
      for (std::vector<StoredRun>& file_runs : runs_) {
        for (StoredRun& run : file_runs) {
          if (run.shared) run.source = run.source < sources ? kPriorSource | run.source : run.source - sources;
        }
      }
    } else {
      runs_ = shared_runs(chunks_of);
    }
    for (size_t f = 0; f < files_.size(); ++f) {
      for (const StoredRun& run : runs_[f]) {
        if (run.shared) {
          index_shares_.push_back({static_cast<uint32_t>(f), run.offset, run.length, run.source, run.source_offset});
        }
      }
    }
  }

  // The plan as the steps after it take it, with its identity.
  void make_write_plan() {
    plan_.level = level_;
    // A plan's header is the indexed form's whichever form is joined.
    plan_.header = layout_->catalogued() ? header_of(segmented_layout(), level_, files_) : header_;
    plan_.files.resize(files_.size());
    for (size_t f = 0; f < files_.size(); ++f) {
      PlannedFile& planned = plan_.files[f];
      const HeaderFile& file = files_[f];
      planned = {file.path,   file.name, file.size, file.key,
                 file.type,   0,         0,         f < digests_.size() ? digests_[f] : std::nullopt,
                 std::nullopt};
      if (forms_[f]) {
        planned.form = PlannedForm{forms_[f]->built.control_bytes, forms_[f]->built.total_bytes,
                                   forms_[f]->built.streams, 0};
      }
    }
    plan_.copies = index_copies_;
    plan_.shares = index_shares_;
    plan_.tree = tree_.tree;
    plan_.segments.clear();
    for (const std::vector<SegmentPiece>& stream : streams_) {
      std::vector<PlannedPiece>& segment = plan_.segments.emplace_back();
      for (const SegmentPiece& piece : stream) segment.push_back({piece, std::nullopt});
    }
    identity_ = plan_identity(serialize_plan(plan_));
  }

  void say_layout(int threads) {
    if (!layout_->segmented()) {
      if (options_.threads != 1) {
        totals_.info(format_message("%s: one stream: the files fill less than two segments of %lld MB", name_.c_str(),
                                    static_cast<long long>(min_segment_bytes(level_) >> 20)));
      }
      return;
    }
    // A version added is segmented whatever it holds: no reason to give.
    if (mode_ == WriteMode::version_part && options_.threads == 1) return;
    if (options_.threads == 1 && total_ > single_stream_layout().largest_total()) {
      totals_.info(format_message("%s: the files total over 2 GB, more than one stream holds: written as a "
                                  "segmented archive of %zu segments",
                                  name_.c_str(), streams_.size()));
      return;
    }
    if (options_.threads == 1 && tree_made_segmented_) {
      totals_.info(format_message("%s: the tree holds %s, which only a segmented archive keeps: written as one "
                                  "(--single-stream writes the one-stream form without them)",
                                  name_.c_str(), tree_reason(tree_).c_str()));
      return;
    }
    if (options_.threads == 1) {
      totals_.info(format_message("%s: %zu file%s hold%s deflate streams, coded from the data they hold: written as "
                                  "a segmented archive (--no-recompress writes the one-stream form)",
                                  name_.c_str(), index_forms_.size(), index_forms_.size() == 1 ? "" : "s",
                                  index_forms_.size() == 1 ? "s" : ""));
      return;
    }
    const int asked = options_.threads > 0 ? options_.threads : platform::processor_count();
    totals_.info(format_message("%s: %zu segment%s on %d thread%s%s", name_.c_str(), streams_.size(),
                                streams_.size() == 1 ? "" : "s", workers_, workers_ == 1 ? "" : "s",
                                threads < asked ? " (fewer than asked: each needs the level's memory, and they "
                                                  "must fit in half of the memory)"
                                                : ""));
  }

  std::FILE* archive_;
  const std::string& name_;
  const CompressOptions& options_;
  RunTotals& totals_;
  PlanLimits limits_;
  std::vector<InputFile> added_;
  int64_t added_bytes_ = 0;
  int level_;
  WriteMode mode_;
  const PriorChunks* prior_ = nullptr;  // coding a version: what the archive holds
  VersionPart* part_ = nullptr;
  bool increment_ = false;  // a version after the first
  const Layout* layout_ = nullptr;
  EventReport detection_report_{totals_};
  std::unique_ptr<Codec> detection_;
  Header header_;
  std::vector<HeaderFile> files_;
  std::vector<std::optional<FormFile>> forms_;  // per file; none for a file stored as it is
  std::vector<IndexedForm> index_forms_;
  std::vector<int32_t> copy_source_;  // per file: the earlier file it is a copy of, or -1
  std::vector<IndexedCopy> index_copies_;
  std::vector<std::vector<StoredRun>> runs_;  // per file, when it shares bytes with earlier ones
  std::vector<IndexedShare> index_shares_;
  TreeScan tree_;
  bool tree_made_segmented_ = false;  // the tree alone made the layout segmented
  bool form_chosen_ = false;          // no number of threads was asked for
  int64_t total_ = 0;
  std::vector<std::vector<SegmentPiece>> streams_;
  std::vector<std::optional<FileDigest>> digests_;  // per file, as the scan computed them
  WritePlan plan_;
  uint64_t identity_ = 0;
  int workers_ = 1;
  EventRelay relay_;
  std::vector<WriteJob> jobs_;
  std::vector<std::vector<PieceAt>> pieces_of_;
  std::atomic<bool> failed_{false};
  std::unique_ptr<JobRunner> runner_;
};

}  // namespace

namespace {

void write_plain(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                 const CompressOptions& asked, RunTotals& totals, PlanLimits limits) {
  CompressOptions options = asked;
  if (options.single_stream) {
    options.threads = 1;
    options.recompress = false;
  }
  SpooledStream spooled;
  if (options.stream_input && !spool_stream(options, totals, spooled)) return;
  const bool automatic = options.threads == CompressOptions::kAutomaticThreads;
  options.threads = resolved_threads(names, options, spooled.size);
  ArchiveWrite run(archive, archive_name, options, totals, limits);
  if (automatic) run.choose_form();
  if (options.stream_input) run.add_input(spooled.input, spooled.size);
  if (!run.plan(names)) return;
  run.start();
  run.relay();
  run.finish();
}

// The archive written through a stream that seals it: a preamble of its
// key's salt and cost, then the whole archive as its first part.
void write_sealed(std::FILE* file, const std::string& name, const std::vector<std::string>& names,
                  const CompressOptions& options, RunTotals& totals, PlanLimits limits) {
  if (options.single_stream || options.indexed) {
    totals.problem(make_problem(ErrorCode::cannot_encrypt, name, 0, 0, 0,
                                options.single_stream ? "the one-stream form has no encryption"
                                                      : "the indexed form has no encryption"));
    return;
  }
  if (options.passphrase.empty()) {
    totals.problem(make_problem(ErrorCode::cannot_encrypt, name, 0, 0, 0, "no passphrase"));
    return;
  }
  crypto::SealKeys keys;
  int error = 0;
  if (!begin_sealed_file(file, options, keys, error)) {
    totals.problem(error ? system_problem(ErrorCode::archive_write, name, error)
                         : make_problem(ErrorCode::cannot_encrypt, name, 0, 0, 0, "its key could not be made"));
    return;
  }
  crypto::SealOutcome outcome;
  // The first part, right after the preamble.
  std::FILE* sealing = crypto::open_sealing_stream(fileno(file), keys, crypto::PartPosition{}, &outcome);
  if (!sealing) {
    totals.problem(system_problem(ErrorCode::archive_write, name));
    return;
  }
  write_plain(sealing, name, names, options, totals, limits);
  errno = 0;
  if (std::fclose(sealing) != 0 || outcome.status != crypto::SealStatus::ok) {
    if (totals.finished_run()) totals.problem(system_problem(ErrorCode::archive_write, name, outcome.error));
  }
}

}  // namespace

bool begin_sealed_file(std::FILE* file, const CompressOptions& options, crypto::SealKeys& keys, int& error) {
  crypto::SealParameters parameters = crypto::default_seal_parameters();
  if (options.key_passes) parameters.opslimit = options.key_passes;
  if (options.key_memory) parameters.memlimit = options.key_memory;
  error = 0;
  errno = 0;
  return std::fflush(file) == 0 &&
         crypto::create_sealed_file(fileno(file), options.passphrase, parameters, keys, error) == crypto::KeyStatus::ok;
}

void write_archive(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                   const CompressOptions& options, RunTotals& totals, PlanLimits limits) {
  if (options.encrypt) {
    write_sealed(archive, archive_name, names, options, totals, limits);
  } else {
    write_plain(archive, archive_name, names, options, totals, limits);
  }
}

void code_version_part(const std::string& archive_name, const std::vector<InputFile>& inputs,
                       const CompressOptions& asked, const PriorChunks& prior, bool increment, RunTotals& totals,
                       VersionPart& part) {
  // How many threads follow from the paths as names.
  std::vector<std::string> paths;
  for (const InputFile& input : inputs) paths.push_back(input.path);
  CompressOptions options = asked;
  options.directory.clear();
  options.exclude.clear();
  options.threads = resolved_threads(paths, options);
  ArchiveWrite run(nullptr, archive_name, options, totals, PlanLimits{});
  run.code_for_version(prior, increment, part);
  if (!run.plan(paths, &inputs)) return;
  run.start();
  run.relay();
  run.finish();
}

Status write_plan_file(std::FILE* out, const std::string& plan_name, const std::vector<std::string>& names,
                       const CompressOptions& asked, int segments, ArchiveEvents& events, bool& written,
                       PlanLimits limits) {
  written = false;
  RunTotals totals(events, true, false, platform::clock_ms());
  guarded(totals, [&] {
    CompressOptions options = asked;
    options.threads = std::max(segments, 1);
    ArchiveWrite run(nullptr, plan_name, options, totals, limits, WriteMode::plan);
    if (!run.plan(names)) return;
    run.record_checks();
    const std::vector<uint8_t> bytes = serialize_plan(run.write_plan());
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0) {
      totals.problem(system_problem(ErrorCode::archive_write, plan_name));
      return;
    }
    written = true;
    const WritePlan& plan = run.write_plan();
    // Fewer than asked when the files do not fill them: the jobs to run
    // are these.
    totals.info(format_message("%s: %zu files, %lld bytes, planned as %zu segment%s (--code-segment=0 to %zu)",
                               plan_name.c_str(), plan.files.size(), static_cast<long long>(run.total()),
                               plan.segments.size(), plan.segments.size() == 1 ? "" : "s", plan.segments.size() - 1));
  });
  return totals.status();
}

Status code_planned_segment(const WritePlan& plan, uint64_t identity, size_t k, std::FILE* out,
                            const std::string& out_name, ArchiveEvents& events) {
  RunTotals totals(events, true, false, platform::clock_ms());
  guarded(totals, [&] {
    const auto changed = [&](const PlannedFile& file, std::string how) {
      totals.problem(make_problem(ErrorCode::input_changed, file.name, 0, 0, 0, std::move(how)));
    };
    // Every file the segment reads, as planned, before any is coded; a
    // stored form built again as it was.
    std::vector<std::optional<FormFile>> forms(plan.files.size());
    std::vector<char> seen(plan.files.size(), 0);
    int64_t bytes = 0;
    for (const PlannedPiece& planned : plan.segments[k]) {
      bytes += static_cast<int64_t>(planned.piece.length);
      const uint32_t f = planned.piece.file;
      if (seen[f]) continue;
      seen[f] = 1;
      const PlannedFile& file = plan.files[f];
      errno = 0;
      std::FILE* input = platform::open_regular_file(file.path);
      if (!input) {
        totals.problem(input_open_problem(file.name, file.path));
        return;
      }
      struct stat info;
      platform::FileAttributes attributes;
      const bool known = fstat(fileno(input), &info) == 0 && platform::read_attributes(input, attributes);
      std::vector<uint8_t> whole;
      if (known && file.form && info.st_size == file.size) {
        whole.resize(static_cast<size_t>(file.size));
        if (std::fread(whole.data(), 1, whole.size(), input) != whole.size()) whole.clear();
      }
      std::fclose(input);
      if (!known) {
        totals.problem(system_problem(ErrorCode::input_unreadable, file.name));
        return;
      }
      if (info.st_size != file.size) {
        changed(file, format_message("%lld bytes when planned, %lld now", static_cast<long long>(file.size),
                                     static_cast<long long>(info.st_size)));
        return;
      }
      if (attributes.mtime_seconds != file.mtime_seconds || attributes.mtime_nanoseconds != file.mtime_nanoseconds) {
        changed(file, "modified since");
        return;
      }
      if (!file.form) continue;
      std::optional<FormFile> form = whole.size() == static_cast<size_t>(file.size) ? form_of_bytes(whole)
                                                                                    : std::nullopt;
      const PlannedForm& wanted = *file.form;
      std::optional<uint64_t> checksum;
      if (form) checksum = checksum_of_range(fileno(form->file.get()), 0, form->built.total_bytes);
      if (!form || form->built.control_bytes != wanted.control_bytes || form->built.total_bytes != wanted.total_bytes ||
          form->built.streams != wanted.streams || checksum != wanted.checksum) {
        changed(file, "its deflate streams no longer give the planned stored form");
        return;
      }
      forms[f] = std::move(form);
    }
    totals.started(bytes);
    WrittenStream written;
    if (!code_segment(plan, identity, k, segment_files(plan, k, forms), out, out_name, false, totals, written)) return;
    if (written.changed) return;  // said as it was coded
    // What was coded is what was planned: the trailer's checksum of each
    // piece is that of the bytes read for it.
    for (size_t e = 0; e < plan.segments[k].size(); ++e) {
      const PlannedPiece& planned = plan.segments[k][e];
      if (planned.checksum && *planned.checksum != written.files[e].content_hash) {
        changed(plan.files[planned.piece.file], "its bytes are not the planned ones");
        return;
      }
    }
    totals.finish(bytes, written.bytes, 1, 1);
  });
  return totals.status();
}

Status compress_archive_with_limits(std::FILE* archive, const std::string& archive_name,
                                    const std::vector<std::string>& names, const CompressOptions& options,
                                    ArchiveEvents& events, PlanLimits limits) {
  RunTotals totals(events, true, false, platform::clock_ms());
  guarded(totals, [&] { write_archive(archive, archive_name, names, options, totals, limits); });
  return totals.status();
}

}  // namespace tolvu
