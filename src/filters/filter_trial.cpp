/*
 * Codes a file as a type byte followed by either its filtered or its raw bytes. A filter is tried
 * first on a temporary file: its output is decoded back and compared with the source, and nothing
 * reaches the coder until the outcome is known, because the type byte goes out first.
 */
#include "filters/filter_trial.h"

#include "platform/fatal_error.h"
#include "platform/file_io.h"
#include "platform/report.h"
#include "platform/system_error.h"
#include "platform/temp_file.h"

namespace tolvu {

namespace {

void code_raw(ArithmeticCoder& coder, Report& report, std::FILE* source, int32_t size) {
  coder.encode_byte(0);
  for (int32_t i = 0; i < size; ++i) {
    report_progress(report, i);
    const int c = platform::read_byte(source);
    // A short read is padded with zeros, so exactly size bytes follow the type byte.
    coder.encode_byte(c == EOF ? 0 : c);
  }
}

const char* success_label(FilterType type) {
  switch (type) {
    case FilterType::x86: return "x86";
    case FilterType::binary_text: return "binary+text";
    default: return "text";
  }
}

}  // namespace

void compress_file(Filter& filter, StreamContext& stream, std::FILE* source, int32_t size) {
  ArithmeticCoder& coder = *filter.coder;
  Report& report = *stream.report;
  StreamSettings& settings = stream.settings;
  const FilterType type = settings.current_filter_type;
  const int type_byte = filter_type_byte(type);
  if (type == FilterType::none) {
    code_raw(coder, report, source, size);
    return;
  }

  std::FILE* temp = platform::create_temp_file();
  if (!temp) throw FatalError(system_problem(ErrorCode::temp_file, platform::temp_directory()));
  filter.temp_file = temp;
  filter.encode(source, size);
  // The length is the write position, so encode must leave the file at its end.
  const int32_t filtered_size = static_cast<int32_t>(std::ftell(temp));
  std::rewind(temp);
  std::rewind(source);

  bool accepted = true;
  for (int32_t i = 0; i < size; ++i) {
    const int b = platform::read_byte(source);
    const int d = filter.decode();
    if (b != d) {
      report.note(format_message("filter %d failed at %d: %d -> %d, skipping\n", type_byte, i, b, d));
      accepted = false;
      break;
    }
  }
  // Catches leftovers the comparison misses: if 98 of 100 filtered bytes already rebuild the
  // source, the stream is still refused. The count is not reset here, so the filter must arrive
  // unused.
  if (accepted && filter.bytes_consumed != filtered_size) {
    report.note(format_message("filter %d reads %d/%d bytes, skipping\n", type_byte, filter.bytes_consumed,
                               filtered_size));
    accepted = false;
  }

  if (accepted) {
    std::rewind(temp);
    report.note(format_message("-> %d (%s) ", filtered_size, success_label(type)));
    // The type byte itself is coded under type none; the real type applies only to the filtered
    // bytes.
    settings.current_filter_type = FilterType::none;
    coder.encode_byte(type_byte);
    settings.current_filter_type = type;
    for (int32_t j = 0; j < filtered_size; ++j) {
      report_progress(report, j);
      const int c = platform::read_byte(temp);
      coder.encode_byte(c == EOF ? 0 : c);
    }
  } else {
    // The trial moved the source, perhaps only part way.
    std::rewind(source);
    settings.current_filter_type = FilterType::none;
    code_raw(coder, report, source, size);
  }
  std::fclose(temp);
  filter.temp_file = nullptr;
}

}  // namespace tolvu
