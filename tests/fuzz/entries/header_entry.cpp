// Target 6: the header line readers, the trailer parser and the segment
// index parser.
//
// The bytes go whole to both line readers (over memory and over a stream),
// which must split them alike; every line to both header line parsers,
// where a line the strict one takes must read the same to the lenient one
// and come back from header_line unchanged; and the bytes to the trailer
// parser, with their own header's checksum and with the one of their first
// eight bytes taken as a checksum, where an intact trailer must serialize
// back to the bytes it was read from. The lines also go to the segmented
// header's parsers, and the bytes to the index parser, with the header the
// bytes begin with; an intact index must serialize back the same way.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/format/segment_index.h"
#include "archive/format/segmented_header.h"
#include "archive/format/single_stream_header.h"
#include "archive/format/trailer.h"
#include "fuzz/entries/fuzz_entries.h"

namespace tolvu::fuzz {

namespace {

std::string check_lines(Input data) {
  std::string finding;
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  format::LineReader reader(bytes);
  std::vector<std::string> lines;
  std::string line;
  bool more = true;
  while (more) {
    more = reader.next(line);
    if (more || !line.empty()) lines.push_back(line);
    if (reader.position() > bytes.size()) return "the line reader went past the end\n";
  }

  std::FILE* file = std::tmpfile();
  if (file) {
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), file);
    std::rewind(file);
    std::vector<std::string> streamed;
    std::string raw;
    more = true;
    while (more) {
      more = format::read_line(file, line, &raw);
      if (more || !line.empty()) streamed.push_back(line);
    }
    std::fclose(file);
    if (streamed != lines) finding += "the stream and memory line readers split differently\n";
    if (raw != bytes.substr(0, raw.size())) finding += "the stream line reader's raw bytes are not the input\n";
  }

  int level = -1;
  if (!lines.empty() && format::parse_first_line(lines[0], level) && (level < 0 || level > 9)) {
    finding += "first line gives level " + std::to_string(level) + "\n";
  }
  for (const std::string& l : lines) {
    format::HeaderLine strict;
    if (!format::parse_header_line_strictly(l, strict)) continue;
    const format::HeaderLine lenient = format::parse_header_line(l);
    if (lenient.size != strict.size || lenient.name != strict.name) {
      finding += "the strict and lenient parsers read a line differently\n";
    }
    std::string written = format::header_line(strict.size, strict.name);
    written.resize(written.size() - 2);  // the CR LF
    format::HeaderLine again;
    if (!format::parse_header_line_strictly(written, again) || again.size != strict.size || again.name != strict.name) {
      finding += "a parsed line does not read back from header_line\n";
    }
  }
  if (!lines.empty() && segmented::parse_first_line(lines[0], level) && (level < 0 || level > 9)) {
    finding += "segmented first line gives level " + std::to_string(level) + "\n";
  }
  for (const std::string& l : lines) {
    const segmented::HeaderLine entry = segmented::parse_header_line(l);
    if (entry.size < 0) continue;
    std::string written = segmented::header_line(entry.size, entry.name);
    written.resize(written.size() - 2);
    const segmented::HeaderLine again = segmented::parse_header_line(written);
    if (again.size != entry.size || again.name != entry.name) {
      finding += "a parsed segmented line does not read back from header_line\n";
    }
  }
  return finding;
}

std::string check_index(Input data) {
  // The header as a reader takes it: through the first 0x1A.
  const void* stop = data.empty() ? nullptr : std::memchr(data.data(), 0x1A, data.size());
  const uint64_t header_end = stop ? static_cast<uint64_t>(static_cast<const uint8_t*>(stop) - data.data()) + 1 : 0;
  SegmentIndex index;
  const uint64_t checksum = header_checksum_of(data);
  if (parse_index(data, data.size(), header_end, checksum, index) != TrailerStatus::ok) return "";
  if (index.header_checksum != checksum) return "an intact index carries another header's checksum\n";
  uint64_t start = header_end;
  if (!index.segments.empty()) {
    const IndexedSegment& last = index.segments.back();
    start = last.start + last.coded_length + trailer_size(last.pieces.size());
  }
  if (start > data.size()) return "an intact index begins after the end of the bytes\n";
  const std::vector<uint8_t> again = serialize_index(index, start);
  if (again.size() != data.size() - start || std::memcmp(again.data(), data.data() + start, again.size()) != 0) {
    return "an intact index does not serialize back to its bytes\n";
  }
  return "";
}

std::string check_trailer(Input data, uint64_t checksum) {
  Trailer trailer;
  uint64_t coded_end = 0;
  const TrailerStatus status = parse_trailer(data, data.size(), checksum, trailer, coded_end);
  if (status == TrailerStatus::ok || status == TrailerStatus::damaged_header || status == TrailerStatus::unsupported) {
    if (coded_end > data.size()) return "the trailer begins after the end of the bytes\n";
  } else if (coded_end != data.size()) {
    return "an absent or damaged trailer does not leave the end at the end\n";
  }
  if (status != TrailerStatus::ok) return "";
  if (trailer.header_checksum != checksum) return "an intact trailer carries another header's checksum\n";
  const std::vector<uint8_t> again = serialize_trailer(trailer, coded_end);
  if (again.size() != data.size() - coded_end ||
      std::memcmp(again.data(), data.data() + coded_end, again.size()) != 0) {
    return "an intact trailer does not serialize back to its bytes\n";
  }
  return "";
}

}  // namespace

std::string header_entry(Input data) {
  std::string finding = check_lines(data);
  finding += check_trailer(data, header_checksum_of(data));
  uint64_t given = 0;
  for (size_t i = 0; i < 8 && i < data.size(); ++i) given |= uint64_t{data[i]} << (8 * i);
  finding += check_trailer(data, given);
  finding += check_index(data);
  return finding;
}

}  // namespace tolvu::fuzz
