/*
 * Decodes the files of one coded stream in storing order and decides what becomes of each. One
 * coder and its models run through the whole stream, so even files that are unwanted or cannot be
 * written are decoded, or the next one would start at the wrong place. Per file, the type byte
 * picks a filter, one branch sends the decoded bytes to a hash, a comparison or an output, and
 * then the result is judged: overrun, short data, checksum, write errors, in that order. The
 * counts in read follow from that verdict.
 */
#include "archive/stream_reader.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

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
  // An empty path stands for a file that was not created here, so there is nothing to remove.
  if (!path.empty()) std::remove(path.c_str());
}

}  // namespace

int read_stream(std::FILE* archive, const std::string& archive_name, int64_t input_limit, Codec& codec,
                const std::vector<StoredFile>& files, const ExtractOptions& options, bool complete_archive,
                ArchiveEvents& events, ReadStream& read) {
  ArithmeticCoder coder(codec.predictor(), CoderMode::decompress, archive, codec.level(), input_limit);
  StreamSettings& settings = codec.stream().settings;
  int status = 0;
  // Files restored while the decoder was already reading past the end of
  // the stream: right if the stream is complete, garbage if it was cut.
  // Without checksums only a later overrun tells, and then they go.
  std::vector<std::pair<size_t, std::string>> unproven;
  for (size_t index = 0; index < files.size(); ++index) {
    const StoredFile& entry = files[index];
    if (entry.wanted) events.file_started(entry.size, entry.name);
    settings.current_file_size = entry.size;
    const char* name = entry.name.c_str();
    const std::string path = platform::path_in(options.directory, entry.name);
    // The models read the type while the type byte itself is decoded: it
    // is 0 then, as for every byte outside a filtered stream.
    settings.current_filter_type = FilterType::none;
    settings.current_filter_type = filter_type_from_byte(static_cast<uint8_t>(coder.decode_byte()));
    auto filter = create_filter(settings.current_filter_type, coder, codec);
    filter->expected_size = entry.size;
    ContentHash hash;
    FileResult result;
    Decoded decoded;
    LazyOutput output(options.directory, entry.name);

    // The name is checked before anything is opened under it: a stored
    // name may point anywhere.
    const platform::Existing there = !entry.wanted || options.test_only || !platform::is_safe_relative_name(entry.name)
                                         ? platform::Existing::outside
                                         : platform::examine_stored_path(options.directory, entry.name);
    std::FILE* existing = nullptr;
    bool piece_write_failed = false;
    // Tested ahead of piece_output, so a piece that is unwanted or merely tested is decoded
    // without being written.
    if (!entry.wanted || options.test_only) {
      decoded = decode_file(*filter, entry.size, hash, events);
      result.outcome = FileOutcome::tested;
    } else if (entry.piece_output) {
      // A piece of a file cut across segments: written to its part, put
      // together (and checked against the name) once every piece is done.
      decoded = write_file(*filter, entry.piece_output, entry.size, hash, piece_write_failed, events);
      result.outcome = FileOutcome::extracted;
    } else if (there == platform::Existing::regular && (existing = platform::open_regular_file(path)) != nullptr) {
      // An existing regular file is compared with the stored data, not overwritten.
      decoded = compare_file(*filter, existing, entry.size, hash, result, events);
      std::fclose(existing);
      if (result.outcome == FileOutcome::differs || result.outcome == FileOutcome::longer) status = 1;
    } else if (there == platform::Existing::absent) {
      decoded = extract_file(*filter, output, entry.size, hash, events);
      result.outcome = FileOutcome::extracted;
    } else {
      if (there == platform::Existing::outside) {
        events.problem(entry.name + ": unsafe path, skipped");
      } else if (there == platform::Existing::special) {
        events.problem(entry.name + ": exists and is not a regular file, skipped");
      } else {
        // A regular file that failed to open also ends up here, with errno as the failure left it.
        events.problem(platform::system_error_text(name));
      }
      decoded = decode_file(*filter, entry.size, hash, events);
      result.outcome = FileOutcome::skipped;
      status = 1;
    }
    if (output.create_failed()) {
      // Found only when the first byte came: a link leading outside, a
      // directory that cannot be made, a file made meanwhile.
      if (output.unsafe()) {
        events.problem(entry.name + ": unsafe path, skipped");
      } else {
        // The text is made from errno, which later calls may have changed since the failure.
        errno = output.error();
        events.problem(platform::system_error_text(name));
      }
      // No jump to the next file here: overrun and checksum are still judged below, and a file
      // that passes them is counted as failed because of this outcome.
      result.outcome = FileOutcome::skipped;
      status = 1;
    }
    // Filled in just when this run created the file, so the removals below cannot delete one that
    // was there before.
    const std::string written = output.created() ? output.path() : std::string();

    if (decoded.end == DecodeEnd::overrun) {
      remove_output(written);
      if (entry.wanted) {
        result.outcome = FileOutcome::incomplete;
        events.file_finished(entry.name, result);
      }
      std::string first = entry.name;
      if (!unproven.empty()) {
        first = files[unproven.front().first].name;
        for (const auto& [earlier, path] : unproven) remove_output(path);
        // These were counted as restored when they passed. With ten wanted files, two unproven and
        // an overrun at index 6, restored falls from 6 to 4, and failed, with the four from index
        // 6 on added below, goes from 0 to 6.
        read.restored -= static_cast<int64_t>(unproven.size());
        read.failed += static_cast<int64_t>(unproven.size());
      }
      const bool damaged = complete_archive || filter->stream_damaged;
      events.problem(archive_name + (damaged ? ": damaged; " : ": truncated; ") + first +
                     " and the files after it are incomplete");
      read.failed += static_cast<int64_t>(files.size() - index);
      read.overrun = true;
      return 1;
    }
    if (!entry.wanted) continue;
    if (decoded.end == DecodeEnd::short_data) {
      remove_output(written);
      // A difference already found holds whatever the missing bytes were, so it is kept.
      if (result.outcome != FileOutcome::differs) result.outcome = FileOutcome::incomplete;
      events.file_finished(entry.name, result);
      events.problem(format_message("%s: stored data ends after %d of %d bytes", name, decoded.at, entry.size));
      read.failed += 1;
      status = 1;
      continue;
    }
    // Judged only once the file has its full length, as a hash over part of it says nothing about
    // the content.
    if (entry.check && hash.digest() != entry.check->content_hash) {
      remove_output(written);
      result.outcome = FileOutcome::damaged;
      events.file_finished(entry.name, result);
      events.problem(entry.name + ": damaged (checksum mismatch)");
      read.failed += 1;
      status = 1;
      continue;
    }
    if (output.write_failed() || piece_write_failed) {
      if (output.write_failed()) errno = output.error();
      // Taken before the removal, which could overwrite errno.
      const std::string why = platform::system_error_text(name);
      remove_output(written);
      result.outcome = FileOutcome::not_written;
      events.file_finished(entry.name, result);
      events.problem(why);
      read.failed += 1;
      status = 1;
      continue;
    }
    result.verified = entry.check != nullptr;
    if (!written.empty() && entry.check) {
      const TrailerEntry& stored = *entry.check;
      // Mode and times go on last, after the content has matched its checksum, and only on a file
      // this run created.
      platform::restore_attributes(written, {stored.mode, stored.mtime_seconds, stored.mtime_nanoseconds});
    }
    events.file_finished(entry.name, result);
    if (result.outcome == FileOutcome::skipped) {
      read.failed += 1;
    } else {
      read.restored += 1;
      if (entry.check) read.verified += 1;
      // Tested and compared files are listed with an empty path: nothing to remove, but their
      // count must still be taken back on an overrun.
      if (!entry.check && coder.bytes_past_end() > 0) unproven.emplace_back(index, written);
    }
  }
  read.bytes_past_end = coder.bytes_past_end();
  return status;
}

}  // namespace tolvu
