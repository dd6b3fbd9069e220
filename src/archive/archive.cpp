#include "tolvu/archive.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <span>

#include "archive/event_report.h"
#include "archive/format.h"
#include "archive/input_files.h"
#include "archive/segmented_header.h"
#include "archive/segmented_reader.h"
#include "archive/segmented_writer.h"
#include "archive/selection.h"
#include "archive/stream_reader.h"
#include "archive/stream_writer.h"
#include "archive/trailer.h"
#include "codec/codec.h"
#include "codec/file_type.h"
#include "codec/level_memory.h"
#include "platform/clock.h"
#include "platform/directory_walk.h"
#include "platform/fatal_error.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/report.h"
#include "platform/pending_file.h"
#include "platform/system_error.h"
#include "platform/temp_file.h"

namespace tolvu {

namespace {

void report_system_error(ArchiveEvents& events, const std::string& name) {
  if (!errno) errno = EIO;
  events.problem(platform::system_error_text(name.c_str()));
}

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// What both directions share: the totals and the events of a run.
struct Run {
  ArchiveEvents& events;
  int64_t start_ms = platform::clock_ms();
  RunSummary summary;
  void finish(int64_t file_bytes, int64_t archive_bytes) {
    summary.file_bytes = file_bytes;
    summary.archive_bytes = archive_bytes;
    summary.elapsed_ms = platform::clock_ms() - start_ms;
    events.finished(summary);
  }
};

int64_t stream_size(std::FILE* archive, int64_t counted) {
  if (std::fseek(archive, 0, SEEK_END) == 0) {
    const long end = std::ftell(archive);
    if (end >= 0) return end;
  }
  return counted;
}

// False (reported) when a codec of this level needs more memory than the
// machine has; says how much it takes when that is over half.
bool memory_suffices(int level, const std::string& archive_name, const char* consequence, ArchiveEvents& events) {
  const int64_t physical = platform::physical_memory_bytes();
  const int64_t needed = int64_t{level_memory_mb(level)} << 20;
  if (physical > 0 && needed > physical) {
    events.problem(format_message("%s: level %d needs %d MB, more than the %lld MB of this machine; %s",
                                  archive_name.c_str(), level, level_memory_mb(level),
                                  static_cast<long long>(physical >> 20), consequence));
    return false;
  }
  if (physical > 0 && needed > physical / 2) {
    events.info(format_message("level %d will use up to %d MB of the %lld MB of this machine", level,
                               level_memory_mb(level), static_cast<long long>(physical >> 20)));
  }
  return true;
}

// --- compression -----------------------------------------------------------

// The size of a file to store; false when it cannot be opened or is not a
// regular file (reported).
bool measure(const InputFile& input, long& size, ArchiveEvents& events) {
  std::FILE* file = platform::open_regular_file(input.path);
  if (!file) {
    if (errno == EINVAL) {
      events.problem(input.stored + ": not a regular file, left out");
    } else {
      events.problem(platform::system_error_text(input.stored.c_str()));
    }
    return false;
  }
  std::fseek(file, 0, SEEK_END);
  size = std::ftell(file);
  std::fclose(file);
  return true;
}

enum class HeaderOutcome { written, too_large };

// Header pass: detects every file, orders by key (input order among equal
// keys) and appends a line for each file that can be stored; stored
// receives those files in header order. A name whose line could not be read
// back is left out.
HeaderOutcome build_header(const std::vector<InputFile>& inputs, Codec& codec, std::string& header,
                           std::vector<InputFile>& stored, ArchiveEvents& events, bool& left_out) {
  std::multimap<int32_t, const InputFile*> order;
  for (const InputFile& input : inputs) {
    order.emplace(format::order_key(detect_file_type(input.path.c_str(), codec)), &input);  // after equal keys
  }
  int32_t running_total = 0;
  for (const auto& [key, input] : order) {
    long position = 0;
    if (!measure(*input, position, events)) {
      left_out = true;
      continue;
    }
    const int32_t size = position > INT32_MAX ? -1 : static_cast<int32_t>(position);
    const int32_t total = static_cast<int32_t>(static_cast<uint32_t>(running_total) + static_cast<uint32_t>(size));
    if (size < 0 || total < 0) {
      events.problem("File sizes must total less than 2 gigabytes; nothing written");
      return HeaderOutcome::too_large;
    }
    const std::string line = format::header_line(size, input->stored);
    if (line.size() - 2 > format::kLongestReadableLine) {
      events.problem(input->stored + ": name too long for the archive header, left out");
      left_out = true;
      continue;
    }
    running_total = total;
    header += line;
    stored.push_back(*input);
  }
  return HeaderOutcome::written;
}

bool write_all(std::FILE* archive, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), archive) == bytes.size();
}

bool write_all(std::FILE* archive, const std::vector<uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), archive) == bytes.size();
}

int compress_stream(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                    const CompressOptions& options, ArchiveEvents& events, Run& run) {
  run.summary.compressing = true;
  if (wants_segmented_archive(names, options)) {
    return compress_segmented(archive, archive_name, names, options, events, run.start_ms);
  }
  const char level_character = static_cast<char>('0' + options.level);
  std::string header = format::first_line(level_character);
  int level = 4;
  format::parse_first_line(header.substr(0, header.size() - 2), level);
  if (!memory_suffices(level, archive_name, "nothing written", events)) return 1;
  EventReport report(events);
  Codec codec(level, report);
  bool left_out = false;
  const std::vector<InputFile> inputs = expand_inputs(names, options.directory, &events, left_out);
  std::vector<InputFile> stored;
  if (build_header(inputs, codec, header, stored, events, left_out) == HeaderOutcome::too_large) return 1;
  if (stored.empty()) {
    events.problem("no file to store; no archive written");
    return 1;
  }
  header += static_cast<char>(format::kEndOfHeader);
  errno = 0;
  if (!write_all(archive, header)) {
    report_system_error(events, archive_name);
    return 1;
  }

  Trailer trailer;
  trailer.header_checksum = header_checksum_of(bytes_of(header));
  // The lines are read back by the rules every reader follows, so that the
  // stream codes exactly what a reader will find in the header.
  std::vector<StreamFile> files;
  int32_t running_total = 0;
  {
    format::LineReader lines(std::string_view(header).substr(header.find('\n') + 1));
    std::string line;
    while (lines.next(line) && files.size() < stored.size()) {
      const format::HeaderEntry entry = format::parse_header_line(line);
      running_total = static_cast<int32_t>(static_cast<uint32_t>(running_total) + static_cast<uint32_t>(entry.size));
      files.push_back({entry.size, entry.name, stored[files.size()].path});
    }
  }
  codec.expect_input(running_total);
  events.started(running_total);
  WrittenStream written;
  if (write_stream(archive, archive_name, codec, files, events, written) != 0) return 1;
  trailer.files = std::move(written.files);
  const bool changed = written.changed;
  const int64_t coded_end = static_cast<int64_t>(header.size()) + written.bytes;
  const std::vector<uint8_t> trailer_bytes = serialize_trailer(trailer, static_cast<uint64_t>(coded_end));
  errno = 0;
  if (!write_all(archive, trailer_bytes) || std::ferror(archive) || std::fflush(archive) != 0) {
    report_system_error(events, archive_name);
    return 1;
  }
  run.summary.files = static_cast<int64_t>(trailer.files.size());
  run.finish(running_total, coded_end + static_cast<int64_t>(trailer_bytes.size()));
  return (changed || left_out) ? 1 : 0;
}

// --- extraction ------------------------------------------------------------

// How far the stored files can be trusted.
struct Verification {
  bool checksums = false;  // every file has a checksum to meet
  Trailer trailer;
  int64_t coded_stream_end = -1;  // from the trailer; -1 when unknown
};

// Reads the trailer of a seekable archive. False when the archive must be
// refused before anything is written (its header is damaged).
bool verify_setup(std::FILE* archive, const std::string& archive_name, uint64_t header_checksum, size_t entries,
                  Verification& v, ArchiveEvents& events, int& status) {
  uint64_t coded_end = 0;
  const TrailerStatus found = read_trailer(archive, header_checksum, v.trailer, coded_end);
  switch (found) {
    case TrailerStatus::ok:
      if (v.trailer.files.size() != entries) {
        events.problem(archive_name + ": damaged trailer (it lists another number of files); files are not verified");
        status = 1;
        return true;
      }
      v.checksums = true;
      v.coded_stream_end = static_cast<int64_t>(coded_end);
      return true;
    case TrailerStatus::damaged_header:
      events.problem(archive_name + ": damaged header (checksum mismatch); nothing extracted");
      return false;
    case TrailerStatus::damaged:
      events.problem(archive_name + ": damaged trailer; files are not verified");
      status = 1;
      return true;
    case TrailerStatus::unsupported:
      v.coded_stream_end = static_cast<int64_t>(coded_end);
      events.info(archive_name + ": checksums of a later version of tolvu; files are not verified");
      return true;
    case TrailerStatus::absent:
    case TrailerStatus::unreadable:
      events.info(archive_name + ": no checksums (an archive written without them); files are not verified");
      return true;
  }
  return true;
}

int extract_stream(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                   ArchiveEvents& events, Run& run) {
  run.summary.compressing = false;
  run.summary.testing = options.test_only;
  std::string raw;
  std::string first;
  int level = 4;
  if (!format::read_line(archive, first, &raw) || !format::parse_first_line(first, level)) {
    if (segmented::parse_first_line(first, level)) {
      return extract_segmented(archive, archive_name, raw, level, options, events, run.start_ms);
    }
    events.problem(archive_name + ": not a tolvu file");
    return 1;
  }
  const size_t first_line_bytes = raw.size();
  for (;;) {
    const int c = std::getc(archive);
    if (c == EOF) {
      events.problem("Archive " + archive_name + " is incomplete");
      return 1;
    }
    raw += static_cast<char>(c);
    if (c == format::kEndOfHeader) break;
  }
  const std::string header_lines = raw.substr(first_line_bytes, raw.size() - first_line_bytes - 1);
  std::vector<format::HeaderEntry> entries;
  {
    format::LineReader lines(header_lines);
    std::string line;
    while (lines.next(line)) {
      format::HeaderEntry entry;
      if (!format::parse_header_line_strictly(line, entry) || lines.overlong()) {
        // A reader that took the line as it comes would put every later
        // file at the wrong place in the stream.
        events.problem(archive_name + ": damaged header (line " + std::to_string(entries.size() + 2) +
                       " is no size and name); nothing extracted");
        return 1;
      }
      entries.push_back(entry);
    }
  }
  if (!memory_suffices(level, archive_name, "nothing extracted", events)) return 1;

  int status = 0;
  Verification verification;
  if (!verify_setup(archive, archive_name, header_checksum_of(bytes_of(raw)), entries.size(), verification, events,
                    status)) {
    return 1;
  }
  const int64_t data_start = static_cast<int64_t>(raw.size());
  const int64_t input_limit =
      verification.coded_stream_end >= data_start ? verification.coded_stream_end - data_start : -1;

  // The list ends early at a size that is negative or takes the total
  // past 2 GB; that line is still shown.
  std::vector<StoredFile> files;
  std::vector<bool> matched(options.selection.size(), false);
  int32_t running_total = 0;
  bool ended_early = false;
  size_t index = 0;
  for (; index < entries.size(); ++index) {
    const format::HeaderEntry& entry = entries[index];
    running_total = static_cast<int32_t>(static_cast<uint32_t>(running_total) + static_cast<uint32_t>(entry.size));
    if (entry.size < 0 || running_total < 0) {
      ended_early = true;
      break;
    }
    StoredFile file;
    file.size = entry.size;
    file.name = entry.name;
    file.check = verification.checksums ? &verification.trailer.files[index] : nullptr;
    file.wanted = name_selected(entry.name, options.selection, matched);
    files.push_back(std::move(file));
  }

  EventReport report(events);
  Codec codec(level, report);
  codec.expect_input(running_total);
  events.started(running_total);
  ReadStream read;
  if (read_stream(archive, archive_name, input_limit, codec, files, options, verification.checksums, events,
                  read) != 0) {
    status = 1;
  }
  if (!verification.checksums && !read.overrun && !ended_early) {
    // Without a trailer the stream must end the archive: a complete one is
    // read to its end and three bytes beyond (none at level 0).
    const long position = std::ftell(archive);
    const int64_t size = stream_size(archive, position);
    const int64_t extra = (size - position) + (level > 0 ? ArithmeticCoder::kLookAhead - read.bytes_past_end : 0);
    if (position >= 0 && extra > 0) {
      events.problem(format_message("%s: %lld bytes after the end of the coded stream (appended, or a damaged "
                                    "trailer); files are not verified",
                                    archive_name.c_str(), static_cast<long long>(extra)));
      status = 1;
    }
  }
  if (ended_early && !read.overrun) {
    const format::HeaderEntry& entry = entries[index];
    if (name_selected(entry.name, options.selection, matched)) events.file_started(entry.size, entry.name);
  }
  run.summary.files = read.restored;
  run.summary.failed_files = read.failed;
  run.summary.verified_files = read.verified;
  for (size_t i = 0; i < matched.size(); ++i) {
    if (!matched[i]) {
      events.problem(options.selection[i] + ": not in the archive");
      status = 1;
    }
  }
  run.finish(running_total, stream_size(archive, 0));
  return status;
}

// A copy of what is left of a stream in a temporary file, at its start;
// null (reported) when it cannot be made.
std::FILE* spool(std::FILE* stream, const std::string& name, ArchiveEvents& events) {
  std::FILE* copy = platform::create_temp_file();
  if (!copy) {
    events.problem(platform::system_error_text("tmpfile"));
    return nullptr;
  }
  char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
    if (std::fwrite(block, 1, got, copy) != got) break;
  }
  if (std::ferror(stream) || std::ferror(copy) || std::fflush(copy) != 0) {
    events.problem(platform::system_error_text(name.c_str()));
    std::fclose(copy);
    return nullptr;
  }
  std::rewind(copy);
  return copy;
}

// Runs body, turning the failures that end a stream early into a reported
// problem and status 1.
template <typename Body>
int guarded(ArchiveEvents& events, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    events.problem("Out of memory");
  } catch (const FatalError& error) {
    events.problem(error.what());
  }
  return 1;
}

}  // namespace

int compress_archive(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                     const CompressOptions& options, ArchiveEvents& events) {
  Run run{events, platform::clock_ms(), RunSummary{}};
  return guarded(events, [&] { return compress_stream(archive, archive_name, names, options, events, run); });
}

int compress_archive(const std::string& archive_path, const std::vector<std::string>& names,
                     const CompressOptions& options, ArchiveEvents& events) {
  Run run{events, platform::clock_ms(), RunSummary{}};
  // Written under a temporary name and put in place when complete: a
  // failed run leaves nothing, and an existing file is never replaced.
  platform::PendingFile pending;
  std::FILE* archive = pending.create(archive_path);
  if (!archive) {
    events.problem(platform::system_error_text(archive_path.c_str()));
    return 1;
  }
  const int status =
      guarded(events, [&] { return compress_stream(archive, archive_path, names, options, events, run); });
  if (status != 0 && run.summary.files == 0) {
    pending.discard();
    return status;
  }
  errno = 0;
  if (!pending.commit()) {
    if (errno == EEXIST) {
      events.problem(archive_path + " exists; remove it or choose another name");
    } else {
      report_system_error(events, archive_path);
    }
    return 1;
  }
  return status;
}

int extract_archive(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                    ArchiveEvents& events) {
  Run run{events, platform::clock_ms(), RunSummary{}};
  if (std::fseek(archive, 0, SEEK_CUR) == 0) {
    return guarded(events, [&] { return extract_stream(archive, archive_name, options, events, run); });
  }
  // A pipe: its trailer comes last, but every file must be checked as it
  // completes, so the archive is first kept in a temporary file.
  std::FILE* copy = spool(archive, archive_name, events);
  if (!copy) return 1;
  const int status = guarded(events, [&] { return extract_stream(copy, archive_name, options, events, run); });
  std::fclose(copy);
  return status;
}

int extract_archive(const std::string& archive_path, const ExtractOptions& options, ArchiveEvents& events) {
  Run run{events, platform::clock_ms(), RunSummary{}};
  std::FILE* archive = std::fopen(archive_path.c_str(), "rb");
  if (!archive) {
    events.problem(platform::system_error_text(archive_path.c_str()));
    return 1;
  }
  const int status = guarded(events, [&] { return extract_stream(archive, archive_path, options, events, run); });
  std::fclose(archive);
  return status;
}

int list_archive(std::FILE* archive, const std::string& archive_name, std::vector<ArchiveEntry>& entries, int& level,
                 ArchiveEvents& events) {
  std::FILE* copy = nullptr;
  if (std::fseek(archive, 0, SEEK_CUR) != 0) {
    copy = spool(archive, archive_name, events);
    if (!copy) return 1;
    archive = copy;
  }
  std::string raw;
  std::string line;
  int status = 0;
  if (!format::read_line(archive, line, &raw) || !format::parse_first_line(line, level)) {
    if (segmented::parse_first_line(line, level)) {
      status = list_segmented(archive, archive_name, raw, entries, events);
    } else {
      events.problem(archive_name + ": not a tolvu file");
      status = 1;
    }
  } else {
    while (format::read_line(archive, line, &raw)) {
      const format::HeaderEntry entry = format::parse_header_line(line);
      ArchiveEntry listed;
      listed.size = entry.size;
      listed.name = entry.name;
      entries.push_back(listed);
    }
    Trailer trailer;
    uint64_t coded_end = 0;
    if (read_trailer(archive, header_checksum_of(bytes_of(raw)), trailer, coded_end) == TrailerStatus::ok &&
        trailer.files.size() == entries.size()) {
      for (size_t i = 0; i < entries.size(); ++i) {
        const TrailerEntry& t = trailer.files[i];
        entries[i].has_details = true;
        entries[i].packed_bytes = static_cast<int64_t>(t.packed_size);
        entries[i].type = t.filter_type;
        entries[i].mode = t.mode;
        entries[i].mtime_seconds = t.mtime_seconds;
      }
    }
  }
  if (copy) std::fclose(copy);
  return status;
}

int list_archive(const std::string& archive_path, std::vector<ArchiveEntry>& entries, int& level,
                 ArchiveEvents& events) {
  std::FILE* archive = std::fopen(archive_path.c_str(), "rb");
  if (!archive) {
    events.problem(platform::system_error_text(archive_path.c_str()));
    return 1;
  }
  const int status = list_archive(archive, archive_path, entries, level, events);
  std::fclose(archive);
  return status;
}

}  // namespace tolvu
