/*
 * Codes a list of files into one arithmetic-coded stream and records a trailer entry for each.
 * Every file is read first to hash and measure it, then again through the filter chosen for its
 * type. One coder and one codec serve the whole list, so the order of the files matters and a
 * file's packed size is the distance the coder moved. A file that cannot be opened or a failed
 * write ends the run with 1; a changed size is reported and coding goes on.
 */
#include "archive/write/stream_writer.h"

#include <cerrno>
#include <cstring>

#include "archive/content/content_hash.h"
#include "archive/layout/input_files.h"
#include "codec/file_type.h"
#include "filters/filter_trial.h"
#include "platform/file_attributes.h"
#include "platform/file_range.h"
#include "platform/output_file.h"
#include "platform/report.h"
#include "platform/system_error.h"

namespace tolvu {

namespace {

// The checksum of the bytes a reader will decode for this file: its first
// size bytes, zeros where it has fewer. actual_size is what the file holds
// now (size + 1 for any more). Leaves the file at its start.
uint64_t content_checksum(std::FILE* file, int32_t size, int64_t& actual_size) {
  ContentHash hash;
  uint8_t block[1 << 16];
  int64_t left = size;
  actual_size = 0;
  bool short_file = false;
  while (left > 0) {
    const size_t wanted = left < static_cast<int64_t>(sizeof block) ? static_cast<size_t>(left) : sizeof block;
    // Once a read falls short no more is read, so bytes added to the file meanwhile cannot follow
    // the zeros. For size 100000 and a file of 70000, the second block wants 34464, gets 4464 and
    // is filled with 30000 zeros.
    size_t got = short_file ? 0 : std::fread(block, 1, wanted, file);
    if (got < wanted) {
      // Stored as zeros, as the coding pass does.
      std::memset(block + got, 0, wanted - got);
      short_file = true;
    }
    hash.update(block, wanted);
    actual_size += static_cast<int64_t>(got);
    left -= static_cast<int64_t>(wanted);
  }
  // One byte past the end is enough to tell that the file grew; how much is not measured.
  if (!short_file && std::fread(block, 1, 1, file) == 1) actual_size = int64_t{size} + 1;
  std::rewind(file);
  return hash.digest();
}

}  // namespace

int write_stream(std::FILE* archive, const std::string& archive_name, Codec& codec,
                 const std::vector<StreamFile>& files, ArchiveEvents& events, WrittenStream& written) {
  ArithmeticCoder coder(codec.predictor(), CoderMode::compress, archive, codec.level());
  // A reference into the codec, so what is set for each file below reaches the stream that codes
  // it.
  StreamSettings& settings = codec.stream().settings;
  int64_t data_position = 0;
  for (const StreamFile& entry : files) {
    events.file_started(entry.size, entry.name);
    settings.current_file_size = entry.size;
    // Opened even when the bytes come from a form descriptor, because the mode and times are taken
    // from the named file.
    std::FILE* whole = platform::open_regular_file(entry.path);
    const int source = entry.form_descriptor >= 0 ? entry.form_descriptor : whole ? fileno(whole) : -1;
    std::FILE* file = whole && entry.piece ? platform::open_file_range(source, static_cast<uint64_t>(entry.offset),
                                                                       static_cast<uint64_t>(entry.size))
                                           : whole;
    if (!file) {
      events.problem(whole ? system_problem(ErrorCode::input_unreadable, entry.name)
                           : input_open_problem(entry.name, entry.path));
      if (whole) std::fclose(whole);
      return 1;
    }
    TrailerEntry stored;
    platform::FileAttributes attributes;
    platform::read_attributes(whole, attributes);
    stored.mode = attributes.mode;
    stored.mtime_seconds = attributes.mtime_seconds;
    stored.mtime_nanoseconds = attributes.mtime_nanoseconds;
    // The planned size, not the one found: hashing and coding both cover exactly this many bytes.
    stored.original_size = static_cast<uint64_t>(entry.size);
    int64_t actual_size = 0;
    stored.content_hash = content_checksum(file, entry.size, actual_size);

    const std::string& detect_name = entry.form_descriptor >= 0 ? entry.detect_name : entry.path;
    settings.current_filter_type = (entry.piece ? detect_file_type(detect_name.c_str(), file, codec)
                                                : detect_file_type(entry.path.c_str(), codec))
                                       .type;
    auto filter = create_filter(settings.current_filter_type, coder, codec);
    compress_file(*filter, codec.stream(), file, entry.size);
    stored.filter_type = filter_type_byte(settings.current_filter_type);
    // Without a piece, file and whole are the same stream, which must be closed only once.
    if (file != whole) std::fclose(file);
    std::fclose(whole);
    const int64_t position = coder.bytes_written();
    FileResult result;
    result.outcome = FileOutcome::compressed;
    // Positions of 1000 and then 1600 give the second file 600 bytes. Whatever the final flush
    // adds counts in written.bytes but in no file's size.
    result.packed_bytes = position - data_position;
    stored.packed_size = static_cast<uint64_t>(result.packed_bytes);
    data_position = position;
    written.files.push_back(stored);
    events.file_finished(entry.name, result);
    if (actual_size != entry.size) {
      events.problem(make_problem(ErrorCode::input_changed_size, entry.name, entry.size, actual_size));
      written.changed = true;
    }
    errno = 0;
    // The stream's error flag stays set after a failed write, so one look per file catches a
    // failure anywhere in it.
    if (std::ferror(archive)) {
      events.problem(system_problem(ErrorCode::archive_write, archive_name, platform::write_error(archive)));
      return 1;
    }
  }
  // Flushed once, after the last file, as all of them share one stream.
  coder.flush();
  written.bytes = coder.bytes_written();
  return 0;
}

}  // namespace tolvu
