#include "tolvu/archive.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <optional>

#include "archive/file_output.h"
#include "archive/format.h"
#include "codec/codec.h"
#include "codec/file_type.h"
#include "filters/filter_trial.h"
#include "platform/clock.h"
#include "platform/fatal_error.h"
#include "platform/output_file.h"
#include "platform/system_error.h"

namespace tolvu {

namespace {

// Passes what the codec's parts say on to the caller's events.
class EventReport final : public Report {
 public:
  explicit EventReport(ArchiveEvents& events) : events_(events) {}
  void note(std::string_view text) override { events_.note(text); }
  void problem(std::string_view text) override { events_.problem(text); }
  void progress(int64_t bytes) override { events_.progress(bytes); }

 private:
  ArchiveEvents& events_;
};

void report_system_error(ArchiveEvents& events, const std::string& name) {
  if (!errno) errno = EIO;
  events.problem(platform::system_error_text(name.c_str()));
}

// The size of a file to store; false when it cannot be opened (reported).
bool measure(const std::string& path, const std::string& name, long& size, ArchiveEvents& events) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    events.problem(platform::system_error_text(name.c_str()));
    return false;
  }
  std::fseek(file, 0, SEEK_END);
  size = std::ftell(file);
  std::fclose(file);
  return true;
}

enum class HeaderOutcome { written, too_large };

// Header pass: detects every file, orders by key (input order among equal
// keys) and appends a line for each file that can be stored. A name whose
// line could not be read back is left out.
HeaderOutcome build_header(const std::vector<std::string>& names, const std::string& directory, Codec& codec,
                           std::string& header, ArchiveEvents& events) {
  std::multimap<int32_t, std::string> order;
  for (const auto& name : names) {
    const std::string path = platform::path_in(directory, name);
    order.emplace(format::order_key(detect_file_type(path.c_str(), codec)), name);  // after equal keys
  }
  int32_t running_total = 0;
  for (const auto& [key, name] : order) {
    long position = 0;
    if (!measure(platform::path_in(directory, name), name, position, events)) continue;
    const int32_t size = position > INT32_MAX ? -1 : static_cast<int32_t>(position);
    const int32_t total = static_cast<int32_t>(static_cast<uint32_t>(running_total) + static_cast<uint32_t>(size));
    if (size < 0 || total < 0) {
      events.problem("File sizes must total less than 2 gigabytes");
      header += "-1\tError: over 2 GB\r\n";
      return HeaderOutcome::too_large;
    }
    const std::string line = format::header_line(size, name);
    if (line.size() - 2 > format::kLongestReadableLine) {
      events.problem(name + ": name too long for the archive header, left out");
      continue;
    }
    running_total = total;
    header += line;
  }
  return HeaderOutcome::written;
}

bool write_all(std::FILE* archive, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), archive) == bytes.size();
}

int64_t stream_size(std::FILE* archive, int64_t counted) {
  if (std::fseek(archive, 0, SEEK_END) == 0) {
    const long end = std::ftell(archive);
    if (end >= 0) return end;
  }
  return counted;
}

// What both directions share: the totals and the events of a run.
struct Run {
  ArchiveEvents& events;
  int64_t start_ms = platform::clock_ms();
  void finish(bool compressing, int64_t file_bytes, int64_t archive_bytes) {
    RunSummary summary;
    summary.compressing = compressing;
    summary.file_bytes = file_bytes;
    summary.archive_bytes = archive_bytes;
    summary.elapsed_ms = platform::clock_ms() - start_ms;
    events.finished(summary);
  }
};

int compress_stream(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                    const CompressOptions& options, ArchiveEvents& events, Run& run) {
  const char level_character = static_cast<char>('0' + options.level);
  std::string header = format::first_line(level_character);
  int level = 4;
  format::parse_first_line(header.substr(0, header.size() - 2), level);
  EventReport report(events);
  Codec codec(level, report);
  const HeaderOutcome outcome = build_header(names, options.directory, codec, header, events);
  if (outcome == HeaderOutcome::too_large) {
    write_all(archive, header);
    return 1;
  }
  header += static_cast<char>(format::kEndOfHeader);
  errno = 0;
  if (!write_all(archive, header)) {
    report_system_error(events, archive_name);
    return 1;
  }

  // The lines are read back by the rules every reader follows, so that the
  // stream codes exactly what a reader will find in the header.
  format::LineReader lines(std::string_view(header).substr(header.find('\n') + 1));
  ArithmeticCoder coder(codec.predictor(), CoderMode::compress, archive, level);
  StreamSettings& settings = codec.stream().settings;
  long data_position = std::ftell(archive);
  int32_t running_total = 0;
  std::string line;
  while (lines.next(line)) {
    const format::HeaderEntry entry = format::parse_header_line(line);
    running_total = static_cast<int32_t>(static_cast<uint32_t>(running_total) + static_cast<uint32_t>(entry.size));
    events.file_started(entry.size, entry.name);
    settings.current_file_size = entry.size;
    if (entry.size < 0 || running_total < 0) break;

    const std::string path = platform::path_in(options.directory, entry.name);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
      events.problem(platform::system_error_text(entry.name.c_str()));
      return 1;
    }
    settings.current_filter_type = detect_file_type(path.c_str(), codec).type;
    auto filter = create_filter(settings.current_filter_type, coder, codec);
    compress_file(*filter, codec.stream(), file, entry.size);
    std::fclose(file);
    const long position = std::ftell(archive);
    FileResult result;
    result.outcome = FileOutcome::compressed;
    result.packed_bytes = position - data_position;
    data_position = position;
    events.file_finished(entry.name, result);
    errno = 0;
    if (std::ferror(archive)) {
      report_system_error(events, archive_name);
      return 1;
    }
  }
  coder.flush();
  errno = 0;
  if (std::ferror(archive) || std::fflush(archive) != 0) {
    report_system_error(events, archive_name);
    return 1;
  }
  run.finish(true, running_total, stream_size(archive, std::ftell(archive)));
  return 0;
}

int extract_stream(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                   ArchiveEvents& events, Run& run) {
  std::string first;
  int level = 4;
  if (!format::read_line(archive, first) || !format::parse_first_line(first, level)) {
    events.problem(archive_name + ": not a tolvu file");
    return 1;
  }
  std::string header_lines;
  for (;;) {
    const int c = std::getc(archive);
    if (c == format::kEndOfHeader) break;
    if (c == EOF) {
      events.problem("Archive " + archive_name + " is incomplete");
      return 1;
    }
    header_lines += static_cast<char>(c);
  }

  EventReport report(events);
  Codec codec(level, report);
  ArithmeticCoder coder(codec.predictor(), CoderMode::decompress, archive, level);
  StreamSettings& settings = codec.stream().settings;
  format::LineReader lines(header_lines);
  int32_t running_total = 0;
  bool all_restored = true;
  std::string line;
  while (lines.next(line)) {
    const format::HeaderEntry entry = format::parse_header_line(line);
    running_total = static_cast<int32_t>(static_cast<uint32_t>(running_total) + static_cast<uint32_t>(entry.size));
    events.file_started(entry.size, entry.name);
    settings.current_file_size = entry.size;
    if (entry.size < 0 || running_total < 0) break;

    const char* name = entry.name.c_str();
    std::FILE* file = std::fopen(platform::path_in(options.directory, entry.name).c_str(), "rb");
    // The models read the type while the type byte itself is decoded: it
    // is 0 then, as for every byte outside a filtered stream.
    settings.current_filter_type = 0;
    settings.current_filter_type = coder.decode_byte();
    auto filter = create_filter(settings.current_filter_type, coder, codec);
    if (file) {
      if (!compare_file(*filter, file, name, entry.size, events)) all_restored = false;
      std::fclose(file);
    } else {
      platform::CreateOutcome outcome;
      std::FILE* out = platform::create_output_file(options.directory, entry.name, outcome);
      if (out) {
        if (!extract_file(*filter, out, name, entry.size, events)) all_restored = false;
      } else {
        if (outcome == platform::CreateOutcome::unsafe) {
          events.problem(entry.name + ": unsafe path, skipped");
        } else {
          events.problem(platform::system_error_text(name));
        }
        skip_file(*filter, entry.size, name, events);
      }
    }
  }
  run.finish(false, running_total, stream_size(archive, 0));
  return all_restored ? 0 : 1;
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
  Run run{events};
  return guarded(events, [&] { return compress_stream(archive, archive_name, names, options, events, run); });
}

int compress_archive(const std::string& archive_path, const std::vector<std::string>& names,
                     const CompressOptions& options, ArchiveEvents& events) {
  Run run{events};
  std::FILE* archive = std::fopen(archive_path.c_str(), "wb");
  if (!archive) {
    events.problem(platform::system_error_text(archive_path.c_str()));
    return 1;
  }
  int status = guarded(events, [&] { return compress_stream(archive, archive_path, names, options, events, run); });
  errno = 0;
  if (std::fclose(archive) != 0 && status == 0) {
    report_system_error(events, archive_path);
    status = 1;
  }
  return status;
}

int extract_archive(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                    ArchiveEvents& events) {
  Run run{events};
  return guarded(events, [&] { return extract_stream(archive, archive_name, options, events, run); });
}

int extract_archive(const std::string& archive_path, const ExtractOptions& options, ArchiveEvents& events) {
  Run run{events};
  std::FILE* archive = std::fopen(archive_path.c_str(), "rb");
  if (!archive) {
    events.problem(platform::system_error_text(archive_path.c_str()));
    return 1;
  }
  const int status = guarded(events, [&] { return extract_stream(archive, archive_path, options, events, run); });
  std::fclose(archive);
  return status;
}

int list_archive(const std::string& archive_path, std::vector<ArchiveEntry>& entries, int& level,
                 ArchiveEvents& events) {
  std::FILE* archive = std::fopen(archive_path.c_str(), "rb");
  if (!archive) {
    events.problem(platform::system_error_text(archive_path.c_str()));
    return 1;
  }
  std::string line;
  int status = 0;
  if (!format::read_line(archive, line) || !format::parse_first_line(line, level)) {
    events.problem(archive_path + ": not a tolvu file");
    status = 1;
  } else {
    while (format::read_line(archive, line)) {
      const format::HeaderEntry entry = format::parse_header_line(line);
      entries.push_back({entry.size, entry.name});
    }
  }
  std::fclose(archive);
  return status;
}

}  // namespace tolvu
