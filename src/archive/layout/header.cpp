#include "archive/layout/header.h"

#include <cerrno>
#include <map>

#include "archive/format/single_stream_header.h"
#include "archive/layout/layout.h"
#include "codec/file_type.h"

namespace tolvu {

bool build_header(const Layout& layout, int level, const std::vector<InputFile>& inputs, Codec& codec, Header& header,
                  std::vector<HeaderFile>& files, ArchiveEvents& events, bool& left_out) {
  std::multimap<int32_t, std::pair<const InputFile*, FilterType>> order;
  for (const InputFile& input : inputs) {
    const FileType type = detect_file_type(input.path.c_str(), codec);
    order.emplace(format::order_key(type), std::make_pair(&input, type.type));  // after equal keys
  }
  int64_t total = 0;
  for (const auto& [key, named] : order) {
    const InputFile& input = *named.first;
    errno = 0;
    const int64_t size = regular_file_size(input.path);
    if (size < 0) {
      events.problem(errno == EINVAL ? make_problem(ErrorCode::input_not_regular, input.stored)
                                     : system_problem(ErrorCode::input_unreadable, input.stored));
      left_out = true;
      continue;
    }
    const std::string line = layout.header_line(size, input.stored);
    if (line.empty() || size > layout.largest_total() - total) {
      events.problem(make_problem(ErrorCode::stream_too_large));
      return false;
    }
    // A header line of the other forms holds the size, a tab and the name.
    if ((layout.catalogued() ? input.stored.size() : line.size() - 2) > layout.longest_name()) {
      events.problem(make_problem(ErrorCode::name_too_long, input.stored));
      left_out = true;
      continue;
    }
    total += size;
    files.push_back({size, input.stored, input.path, key, named.second});
  }
  header = header_of(layout, level, files);
  return true;
}

Header header_of(const Layout& layout, int level, const std::vector<HeaderFile>& files) {
  Header header;
  header.raw = layout.first_line(level);
  for (const HeaderFile& file : files) {
    if (!layout.catalogued()) header.raw += layout.header_line(file.size, file.name);
    header.entries.push_back({file.size, file.name});
  }
  header.raw += static_cast<char>(format::kEndOfHeader);
  return header;
}

bool read_header(std::FILE* archive, const std::string& archive_name, const Layout& layout,
                 const std::string& first_line_bytes, Header& header, ArchiveEvents& events) {
  header.raw = first_line_bytes;
  // A line longer than any a writer makes ends the reading at once: the
  // header of a file that is no archive (a long run of zeros, say) is not
  // gathered to its end first.
  size_t line_bytes = 0;
  int64_t line_number = 2;
  for (;;) {
    const int c = std::getc(archive);
    if (c == EOF) {
      events.problem(make_problem(ErrorCode::header_incomplete, archive_name));
      return false;
    }
    header.raw += static_cast<char>(c);
    if (c == format::kEndOfHeader) break;
    if (c == '\n') {
      line_bytes = 0;
      ++line_number;
    } else if (++line_bytes > format::kLineLimit) {
      events.problem(make_problem(ErrorCode::header_line, archive_name, line_number));
      return false;
    }
  }
  format::LineReader lines(std::string_view(header.raw).substr(first_line_bytes.size()));
  std::string line;
  while (lines.next(line)) {
    HeaderEntry entry;
    // A line taken as it comes would put every later file at the wrong
    // place in the stream.
    if (!layout.parse_header_line(line, entry) || lines.overlong()) {
      events.problem(make_problem(ErrorCode::header_line, archive_name,
                                  static_cast<int64_t>(header.entries.size()) + 2));
      return false;
    }
    header.entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace tolvu
