#include "archive/read/stream_reader.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "archive/content/content_hash.h"
#include "archive/read/file_restore.h"
#include "codec/file_type.h"
#include "platform/report.h"

namespace tolvu {

namespace {

// Decodes the whole of one stored file through filter into out, feeding
// every byte to hash, so that the stream stays in step whatever happens to
// the output; stops early only when the coded stream has run past its end.
Decoded decode_file(Filter& filter, int32_t size, ContentHash& hash, FileRestore& out, ArchiveEvents& events) {
  for (int32_t i = 0; i < size; ++i) {
    const int c = filter.decode();
    if (c < 0) {
      if (filter.stream_overrun()) return {DecodeEnd::overrun, i};
      // The data ended: the rest is decoded only to keep in step.
      for (int32_t j = i + 1; j < size; ++j) {
        const int rest = filter.decode();
        if (filter.stream_overrun()) return {DecodeEnd::overrun, i};
        hash.update_byte(static_cast<uint8_t>(rest));
        if ((j & 0x3FFF) == 0) events.progress(j);
      }
      return {DecodeEnd::short_data, i};
    }
    hash.update_byte(static_cast<uint8_t>(c));
    out.put(c);
    if (i > 0 && (i & 0x3FFF) == 0) events.progress(i);
  }
  return {};
}

}  // namespace

void read_stream(std::FILE* archive, const std::string& archive_name, int64_t input_limit, Codec& codec,
                 const std::vector<StoredPiece>& files, const ExtractOptions& options, bool complete_archive,
                 ArchiveEvents& events, ReadStream& read, bool to_its_end,
                 const std::function<void(size_t entry)>& entry_begun) {
  ArithmeticCoder coder(codec.predictor(), CoderMode::decompress, archive, codec.level(), input_limit);
  StreamSettings& settings = codec.stream().settings;
  // Files restored while the decoder was already reading past the end of
  // the stream: right if the stream is complete, garbage if it was cut.
  // Without checksums only a later overrun tells, and then they go.
  std::vector<std::unique_ptr<FileRestore>> unproven;
  size_t first_unproven = 0;
  bool last_checked = false;  // the last entry decoded matched a checksum
  for (size_t index = 0; index < files.size(); ++index) {
    const StoredPiece& entry = files[index];
    // A part is written even by a test when the file must be put together
    // to be checked (a stored form).
    const FileRestore::Mode mode = entry.piece_output  ? FileRestore::Mode::part
                                   : options.test_only ? FileRestore::Mode::decode
                                                       : FileRestore::Mode::restore;
    auto out = std::make_unique<FileRestore>(mode, entry.wanted, options.directory, entry.name, entry.size,
                                             entry.piece_output, options.force);
    if (entry_begun) entry_begun(index);
    out->begin(events);
    settings.current_file_size = entry.size;
    // The models read the type while the type byte itself is decoded: it
    // is 0 then, as for every byte outside a filtered stream.
    settings.current_filter_type = FilterType::none;
    settings.current_filter_type = filter_type_from_byte(static_cast<uint8_t>(coder.decode_byte()));
    auto filter = create_filter(settings.current_filter_type, coder, codec);
    filter->expected_size = entry.size;
    ContentHash hash;
    const Decoded decoded = decode_file(*filter, entry.size, hash, *out, events);
    FileCheck check;
    const uint64_t digest = hash.digest();
    check.has_checksum = entry.check != nullptr || entry.file_checksum != nullptr;
    check.matches = (!entry.check || digest == entry.check->content_hash) &&
                    (!entry.file_checksum || digest == *entry.file_checksum);
    check.attributes = entry.attributes ? entry.attributes : entry.check;
    check.owner = entry.owner;
    check.xattrs = entry.xattrs;
    const FileResult result = out->finish(decoded, check, events);
    last_checked = check.has_checksum && check.matches;
    if (entry.part_state) {
      *entry.part_state = decoded.end != DecodeEnd::complete || !check.matches ? 0 : check.has_checksum ? 1 : 2;
    }

    if (decoded.end == DecodeEnd::overrun) {
      std::string first = entry.name;
      if (!unproven.empty()) {
        first = files[first_unproven].name;
        for (auto& earlier : unproven) earlier->remove_written();
        read.withdrawn = static_cast<int64_t>(unproven.size());
      }
      const bool damaged = complete_archive || filter->stream_damaged;
      events.problem(make_problem(damaged ? ErrorCode::stream_damaged : ErrorCode::truncated, archive_name, 0, 0, 0,
                                  first));
      read.overrun = true;
      read.bytes_past_end = coder.bytes_past_end();
      return;
    }
    if (entry.wanted && !check.has_checksum && coder.bytes_past_end() > 0 && result.outcome != FileOutcome::skipped &&
        result.outcome != FileOutcome::incomplete && result.outcome != FileOutcome::damaged &&
        result.outcome != FileOutcome::not_written) {
      if (unproven.empty()) first_unproven = index;
      unproven.push_back(std::move(out));
    }
  }
  read.bytes_past_end = coder.bytes_past_end();
  // Every entry decoded, but the decoder then read further past the end
  // than a whole stream makes it: the stream was cut within its last
  // bytes, and what was decoded from the missing ones is not what was
  // stored. With checksums the files said so themselves.
  // Or it read no further, yet its end is not where an encoder ends a
  // stream: a whole one is read exactly its look-ahead past its end, so a
  // stream that took some bytes from past the end of the file but not
  // all of them needs bytes the file does not have (it was cut, or is
  // followed by bytes no writer puts there), and one that does not end
  // with the byte its encoder flushes there is not what encoding its data
  // gives. Files a checksum proved are right all the same; those decoded
  // from the bytes past the end are not.
  const int past = coder.bytes_past_end();
  const bool cut_at_end = to_its_end && !files.empty() && !last_checked &&
                          (!coder.ends_with_flush_byte() || (past > 0 && past < ArithmeticCoder::kLookAhead));
  if ((coder.overrun() && !unproven.empty()) || cut_at_end) {
    for (auto& earlier : unproven) earlier->remove_written();
    read.withdrawn = static_cast<int64_t>(unproven.size());
    events.problem(make_problem(complete_archive ? ErrorCode::stream_damaged : ErrorCode::truncated, archive_name, 0, 0,
                                0, files[unproven.empty() ? files.size() - 1 : first_unproven].name));
    read.overrun = true;
  }
}

}  // namespace tolvu
