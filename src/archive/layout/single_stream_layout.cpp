// The archive every reader of the format decodes: one coded stream after
// the header, then a trailer of checksums that such a reader never reaches.
#include <climits>
#include <span>

#include "archive/format/single_stream_header.h"
#include "archive/layout/layout.h"
#include "coder/arithmetic_coder.h"
#include "platform/report.h"

namespace tolvu {

namespace {

class SingleStreamLayout final : public Layout {
 public:
  bool segmented() const override { return false; }

  std::string first_line(int level) const override { return format::first_line(static_cast<char>('0' + level)); }

  std::string header_line(int64_t size, const std::string& name) const override {
    if (size < 0 || size > INT32_MAX) return {};
    return format::header_line(static_cast<int32_t>(size), name);
  }

  bool parse_header_line(const std::string& line, HeaderEntry& entry) const override {
    format::HeaderLine read;
    if (!format::parse_header_line_strictly(line, read)) return false;
    entry.size = read.size;
    entry.name = std::move(read.name);
    return true;
  }

  int64_t largest_total() const override { return INT32_MAX; }

  bool locate(const ArchiveSource& source, const std::string& archive_name, const Header& header, ReadPlan& plan,
              ArchiveEvents& events) const override {
    StreamToRead stream;
    stream.start = header.raw.size();
    plan.header_checksum = header_checksum_of(header.raw);
    uint64_t coded_end = 0;
    switch (read_trailer(source.file, plan.header_checksum, stream.trailer, coded_end, source.size)) {
      case TrailerStatus::ok:
        if (stream.trailer.files.size() != header.entries.size()) {
          events.problem(make_problem(ErrorCode::trailer_mismatch, archive_name));
          break;
        }
        stream.verified = true;
        stream.limit = static_cast<int64_t>(coded_end) - static_cast<int64_t>(stream.start);
        break;
      case TrailerStatus::damaged_header:
        events.problem(make_problem(ErrorCode::header_damaged, archive_name));
        return false;
      case TrailerStatus::damaged: events.problem(make_problem(ErrorCode::trailer_damaged, archive_name)); break;
      case TrailerStatus::unsupported:
        stream.limit = static_cast<int64_t>(coded_end) - static_cast<int64_t>(stream.start);
        events.info(archive_name +
                    ": checksums of a later version of tolvu, which this version cannot check; files are not verified");
        break;
      case TrailerStatus::absent:
      case TrailerStatus::unreadable:
        // Said once decoding shows whether the stream is whole.
        stream.trailer_absent = true;
        break;
    }
    if (stream.limit < 0) stream.limit = -1;
    if (!stream.verified) stream.trailer.files.clear();
    // The list ends at a size that is negative or takes the total past
    // 2 GB, as every reader's does.
    int32_t running_total = 0;
    plan.pieces_of.assign(header.entries.size(), {});
    for (size_t f = 0; f < header.entries.size(); ++f) {
      const int64_t size = header.entries[f].size;
      running_total = static_cast<int32_t>(static_cast<uint32_t>(running_total) + static_cast<uint32_t>(size));
      if (size < 0 || running_total < 0) break;
      plan.pieces_of[f].push_back({0, stream.pieces.size()});
      stream.pieces.push_back({static_cast<uint32_t>(f), 0, static_cast<uint64_t>(size)});
      plan.files = f + 1;
    }
    // The total as every reader keeps it, the line it stops at included.
    stream.expected_input = running_total;
    plan.complete = stream.verified;
    plan.streams.push_back(std::move(stream));
    return true;
  }

  void check_end(const ArchiveSource& source, const std::string& archive_name, int level, const ReadPlan& plan,
                 int64_t stream_end, int bytes_past_end, ArchiveEvents& events) const override {
    // Without a trailer the stream must end the archive: a complete one is
    // read to its end and three bytes beyond (none at level 0); a cut one
    // further, which decoding reported already.
    if (!plan.streams[0].trailer_absent || plan.files < plan.pieces_of.size()) return;
    const int64_t look_ahead = level > 0 ? ArithmeticCoder::kLookAhead - bytes_past_end : 0;
    int64_t extra = (static_cast<int64_t>(source.size) - stream_end) + look_ahead;
    // Bytes appended after an intact trailer hide it; counted from its end,
    // they are what was appended.
    const uint64_t coded_end = static_cast<uint64_t>(stream_end - look_ahead);
    std::vector<uint8_t> bytes(static_cast<size_t>(trailer_size(plan.pieces_of.size())));
    Trailer trailer;
    uint64_t found_end = 0;
    if (extra > static_cast<int64_t>(bytes.size()) && source.read(coded_end, bytes) &&
        parse_trailer(bytes, coded_end + bytes.size(), plan.header_checksum, trailer, found_end) == TrailerStatus::ok) {
      extra -= static_cast<int64_t>(bytes.size());
    }
    if (extra > 0) {
      events.problem(make_problem(ErrorCode::bytes_after_end, archive_name, extra));
    } else {
      events.info(archive_name + ": no checksums (an archive written without them); files are not verified");
    }
  }

  bool write_end(std::FILE* archive, const Header& header, std::vector<CodedStream>& streams,
                 const std::vector<IndexedForm>&, const std::vector<IndexedCopy>&, const std::vector<IndexedShare>&,
                 const IndexedTree*, const std::vector<std::pair<uint32_t, uint64_t>>&, uint64_t& end) const override {
    Trailer trailer;
    trailer.header_checksum = header_checksum_of(header.raw);
    trailer.files = std::move(streams[0].files);
    const uint64_t coded_end = header.raw.size() + static_cast<uint64_t>(streams[0].bytes);
    const std::vector<uint8_t> bytes = serialize_trailer(trailer, coded_end);
    end = coded_end + bytes.size();
    return std::fwrite(bytes.data(), 1, bytes.size(), archive) == bytes.size();
  }
};

}  // namespace

const Layout& single_stream_layout() {
  static const SingleStreamLayout layout;
  return layout;
}

}  // namespace tolvu
