// Replays the per-bit traces of the shared conformance set through a bit
// predictor: each line gives a coded bit and the probability an independent
// implementation predicted for it, so the first line where this build's
// prediction differs names the bit where the format departs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "archive/format/single_stream_header.h"
#include "codec/codec.h"
#include "support/e2e.h"
#include "support/recording_report.h"
#include "support/status.h"

namespace tolvu::testing {
namespace {

struct TraceCase {
  std::string trace;    // in the expected directory
  std::string archive;  // the archive it traces: its level and file size
};

// The level and the first file's size from an archive's header.
bool read_header(const std::string& archive, int& level, int32_t& size) {
  format::LineReader lines(archive);
  std::string line;
  if (!lines.next(line) || !format::parse_first_line(line, level) || !lines.next(line)) return false;
  format::HeaderLine entry;
  if (!format::parse_header_line_strictly(line, entry)) return false;
  size = entry.size;
  return true;
}

class ConformanceTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(ConformanceTrace, EveryBitIsPredictedAsTraced) {
  const TraceCase& c = GetParam();
  const auto trace_path = conformance_expected(c.trace);
  if (!std::filesystem::exists(trace_path)) GTEST_SKIP() << "no shared conformance set here";
  int level = 0;
  int32_t size = 0;
  ASSERT_TRUE(read_header(read_file(conformance_expected(c.archive)), level, size)) << c.archive;

  test_support::RecordingReport report;
  Codec codec(level, report);
  codec.expect_input(size);
  StreamSettings& settings = codec.stream().settings;
  // As the coder codes a stream: the file's size is known from the start,
  // the type byte is coded as type 0, and the type holds from the bit after.
  settings.current_file_size = size;
  settings.current_filter_type = FilterType::none;
  const CodingState& coding = codec.predictor().coding();
  int predicted = 2048;  // the coder's before its first bit
  int type = 0;

  std::ifstream in(trace_path);
  std::string line;
  int64_t number = 0;
  while (std::getline(in, line)) {
    number += 1;
    std::istringstream fields(line);
    int64_t position = 0;
    int bit_index = 0, bit = 0, probability = 0;
    ASSERT_TRUE(fields >> position >> bit_index >> bit >> probability) << c.trace << " line " << number;
    const std::string where = c.trace + " line " + std::to_string(number) + " (byte " + std::to_string(position) +
                              ", bit " + std::to_string(bit_index) + ")";
    ASSERT_EQ(coding.history_position, position) << where << ": the trace and the replay are out of step";
    ASSERT_EQ(coding.bit_index, bit_index) << where << ": the trace and the replay are out of step";
    ASSERT_EQ(predicted, probability) << "first departing bit: " << where;
    predicted = codec.predictor().next(bit);
    if (position == 0) type = type * 2 + bit;
    if (position == 0 && bit_index == 7)
      settings.current_filter_type = filter_type_from_byte(static_cast<uint8_t>(type));
  }
  EXPECT_GT(number, 8) << c.trace << " holds no bits";
  EXPECT_EQ(report.codes, std::vector<ErrorCode>{});
}

std::string case_name(const ::testing::TestParamInfo<TraceCase>& info) {
  std::string name = info.param.trace.substr(0, info.param.trace.size() - 6);
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return "L" + name;
}

INSTANTIATE_TEST_SUITE_P(SharedSet, ConformanceTrace,
                         ::testing::Values(TraceCase{"1-text.c.trace", "1-text.c.tlv"},
                                           TraceCase{"5-text.c.trace", "5-text.c.tlv"},
                                           TraceCase{"4-tiny.exe.trace", "4-tiny.exe.tlv"}),
                         case_name);

}  // namespace
}  // namespace tolvu::testing
