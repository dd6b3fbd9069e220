#include "archive/stream_reader.h"

#include <cstdio>

#include "archive/content_hash.h"
#include "archive/file_output.h"
#include "codec/file_type.h"
#include "platform/file_attributes.h"
#include "platform/output_file.h"
#include "platform/report.h"
#include "platform/system_error.h"

namespace tolvu {

namespace {

void remove_output(const std::string& path) {
  if (!path.empty()) std::remove(path.c_str());
}

}  // namespace

int read_stream(std::FILE* archive, const std::string& archive_name, int64_t input_limit, Codec& codec,
                const std::vector<StoredFile>& files, const ExtractOptions& options, bool complete_archive,
                ArchiveEvents& events, ReadStream& read) {
  ArithmeticCoder coder(codec.predictor(), CoderMode::decompress, archive, codec.level(), input_limit);
  StreamSettings& settings = codec.stream().settings;
  int status = 0;
  for (size_t index = 0; index < files.size(); ++index) {
    const StoredFile& entry = files[index];
    if (entry.wanted) events.file_started(entry.size, entry.name);
    settings.current_file_size = entry.size;
    const char* name = entry.name.c_str();
    const std::string path = platform::path_in(options.directory, entry.name);
    // The models read the type while the type byte itself is decoded: it
    // is 0 then, as for every byte outside a filtered stream.
    settings.current_filter_type = 0;
    settings.current_filter_type = coder.decode_byte();
    auto filter = create_filter(settings.current_filter_type, coder, codec);
    ContentHash hash;
    FileResult result;
    Decoded decoded;
    std::string written;  // the output file made, removed again if it is not right
    bool write_failed = false;

    std::FILE* existing = nullptr;
    if (!entry.wanted || options.test_only) {
      decoded = decode_file(*filter, entry.size, hash, events);
      result.outcome = FileOutcome::tested;
    } else if (entry.piece_output) {
      decoded = write_file(*filter, entry.piece_output, entry.size, hash, write_failed, events);
      result.outcome = FileOutcome::extracted;
    } else if ((existing = std::fopen(path.c_str(), "rb")) != nullptr) {
      decoded = compare_file(*filter, existing, entry.size, hash, result, events);
      std::fclose(existing);
    } else {
      platform::CreateOutcome outcome;
      std::FILE* out = platform::create_output_file(options.directory, entry.name, outcome);
      if (out) {
        written = path;
        decoded = extract_file(*filter, out, entry.size, hash, write_failed, events);
        result.outcome = FileOutcome::extracted;
      } else {
        if (outcome == platform::CreateOutcome::unsafe) {
          events.problem(entry.name + ": unsafe path, skipped");
        } else {
          events.problem(platform::system_error_text(name));
        }
        decoded = decode_file(*filter, entry.size, hash, events);
        result.outcome = FileOutcome::skipped;
        status = 1;
      }
    }

    if (decoded.end == DecodeEnd::overrun) {
      remove_output(written);
      if (entry.wanted) {
        result.outcome = FileOutcome::incomplete;
        events.file_finished(entry.name, result);
      }
      events.problem(archive_name + (complete_archive ? ": damaged; " : ": truncated; ") + entry.name +
                     " and the files after it are incomplete");
      read.failed += static_cast<int64_t>(files.size() - index);
      read.overrun = true;
      return 1;
    }
    if (!entry.wanted) continue;
    if (decoded.end == DecodeEnd::short_data) {
      remove_output(written);
      if (result.outcome != FileOutcome::differs) result.outcome = FileOutcome::incomplete;
      events.file_finished(entry.name, result);
      events.problem(format_message("%s: stored data ends after %d of %d bytes", name, decoded.at, entry.size));
      read.failed += 1;
      status = 1;
      continue;
    }
    if (entry.check && hash.digest() != entry.check->content_hash) {
      remove_output(written);
      result.outcome = FileOutcome::damaged;
      events.file_finished(entry.name, result);
      events.problem(entry.name + ": damaged (checksum mismatch)");
      read.failed += 1;
      status = 1;
      continue;
    }
    if (write_failed) {
      const std::string why = platform::system_error_text(name);
      remove_output(written);
      result.outcome = FileOutcome::not_written;
      events.file_finished(entry.name, result);
      events.problem(why);
      read.failed += 1;
      status = 1;
      continue;
    }
    if (!written.empty() && entry.check) {
      const TrailerEntry& stored = *entry.check;
      platform::restore_attributes(written, {stored.mode, stored.mtime_seconds, stored.mtime_nanoseconds});
    }
    events.file_finished(entry.name, result);
    if (result.outcome == FileOutcome::skipped) {
      read.failed += 1;
    } else {
      read.restored += 1;
    }
  }
  return status;
}

}  // namespace tolvu
