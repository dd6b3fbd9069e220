/*
 * Runs compress_file over small sources and checks what reaches the archive, the report and the
 * stream settings. Each test builds a coder on a temporary archive, gives it to a filter, and lets
 * run_trial do the compression and gather the results. ExeFilter covers trials that pass, while
 * FaultyFilter breaks one expectation at a time so that the fallback to type none shows. At level
 * 0 the filtered bytes land in the archive unmodelled, so the expected archives can be written out
 * byte by byte.
 */
#include "filters/filter_trial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "coder/coding_state.h"
#include "filters/exe_filter.h"
#include "filters/stream_files.h"
#include "platform/file_io.h"
#include "support/recording_report.h"

namespace tolvu {
namespace {

using Bytes = std::vector<uint8_t>;
using test::contents_of;
using test::file_holding;

// Copies the source and decodes it back, with one fault switched on.
class FaultyFilter final : public Filter {
 public:
  // The first fault leaves the stream intact and spoils a decoded value; the other two make the
  // stream longer than what decoding reads.
  enum class Fault { wrong_byte_at_3, extra_stream_byte, stream_without_reads };
  FaultyFilter(ArithmeticCoder* coder, Fault fault) : Filter(coder), fault_(fault) {}

  void encode(std::FILE* source, int32_t size) override {
    if (fault_ == Fault::stream_without_reads) {
      for (int i = 0; i < 4; ++i) platform::write_byte(0, temp_file);
      return;
    }
    for (int32_t i = 0; i < size; ++i) platform::write_byte(platform::read_byte(source), temp_file);
    if (fault_ == Fault::extra_stream_byte) platform::write_byte(0, temp_file);
  }

  int decode() override {
    // The stream byte is read even when the result is replaced, so the fault shows up as a wrong
    // value and not as a short read.
    const int c = next_filtered_byte();
    return (fault_ == Fault::wrong_byte_at_3 && calls_++ == 3) ? 0 : c;
  }

 private:
  Fault fault_;
  // Advances only under wrong_byte_at_3 and is never reset, so the fault fires once per object and
  // each trial needs a new filter.
  int calls_ = 0;
};

struct TrialResult {
  Bytes archive;       // the level-0 stream: type byte and filtered bytes
  std::string output;  // what the trial printed
  FilterType type_after;
};

// A level-0 stream: its coder never asks the predictor for a bit.
struct Level0Stream {
  // The stream keeps a pointer to this object's own report, which is why the struct is passed by
  // reference and not copied.
  Level0Stream() { stream.report = &report; }
  test_support::RecordingReport report;
  StreamContext stream;
  BitPredictor predictor{stream};
};

TrialResult run_trial(Level0Stream& level0, FilterType type, const Bytes& source, Filter& filter, std::FILE* archive) {
  std::FILE* in = file_holding(source);
  level0.stream.settings.current_filter_type = type;
  compress_file(filter, level0.stream, in, static_cast<int32_t>(source.size()));
  TrialResult result;
  // Takes all the notes held by the report, so a Level0Stream shared between trials could mix
  // their messages.
  result.output = level0.report.notes;
  result.type_after = level0.stream.settings.current_filter_type;
  result.archive = contents_of(archive);
  std::fclose(in);
  return result;
}

Bytes prefixed(uint8_t type, const Bytes& body) {
  // An empty body still gives one byte, the type, which is what the empty-file case expects.
  Bytes out(body.size() + 1);
  out[0] = type;
  std::copy(body.begin(), body.end(), out.begin() + 1);
  return out;
}

TEST(FilterTrialPlain, TypeNoneStoresTheFileAsItIs) {
  std::FILE* archive = std::tmpfile();
  Level0Stream level0;
  ArithmeticCoder coder(level0.predictor, CoderMode::compress, archive, 0);
  // Had the trial run this filter, byte 3 would decode as 0 instead of 'd' and the output would
  // not be empty.
  FaultyFilter never_used(&coder, FaultyFilter::Fault::wrong_byte_at_3);
  const Bytes source = {'a', 'b', 'c', 'd', 'e'};
  const TrialResult r = run_trial(level0, FilterType::none, source, never_used, archive);
  EXPECT_EQ(r.archive, prefixed(0, source));
  EXPECT_EQ(r.output, "");
  std::fclose(archive);
}

// An x86 file without calls or jumps still passes: its stream is the file
// behind the 8-byte header.
TEST(FilterTrialX86, UntouchedTransformPassesWithSizePlusEight) {
  std::FILE* archive = std::tmpfile();
  Level0Stream level0;
  ArithmeticCoder coder(level0.predictor, CoderMode::compress, archive, 0);
  ExeFilter filter(&coder);
  const Bytes source = {'M', 'Z', 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00};
  const TrialResult r = run_trial(level0, FilterType::x86, source, filter, archive);
  EXPECT_EQ(r.output, "-> 18 (x86) ");
  EXPECT_EQ(r.archive,
            prefixed(2, Bytes{0, 0, 0, 10, 0, 0, 0, 10, 'M', 'Z', 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00}));
  EXPECT_EQ(r.type_after, FilterType::x86);
  // Decoding read the whole stream: 8 header bytes plus 10 of content.
  EXPECT_EQ(filter.bytes_consumed, 18);
  std::fclose(archive);
}

TEST(FilterTrialX86, TransformedStreamIsStored) {
  std::FILE* archive = std::tmpfile();
  Level0Stream level0;
  ArithmeticCoder coder(level0.predictor, CoderMode::compress, archive, 0);
  ExeFilter filter(&coder);
  // The call opcode 0xE8 sits at offset 2 and its four operand bytes end at offset 7, so the
  // relative target 0 is stored as 0 + 7, low byte first.
  const Bytes source = {'M', 'Z', 0xE8, 0x00, 0x00, 0x00, 0x00, 0x90, 0x90, 0x90};
  const TrialResult r = run_trial(level0, FilterType::x86, source, filter, archive);
  EXPECT_EQ(r.output, "-> 18 (x86) ");
  EXPECT_EQ(r.archive,
            prefixed(2, Bytes{0, 0, 0, 10, 0, 0, 0, 10, 'M', 'Z', 0xE8, 0x07, 0x00, 0x00, 0x00, 0x90, 0x90, 0x90}));
  std::fclose(archive);
}

TEST(FilterTrialFallback, RejectedFiltersStoreTypeNone) {
  // In the first case byte 3 is 'D', 68, and decodes as 0. In the second, five source bytes become
  // six in the stream but only five are read back.
  const struct {
    FaultyFilter::Fault fault;
    FilterType type;
    Bytes source;
    const char* message;
  } cases[] = {
      {FaultyFilter::Fault::wrong_byte_at_3,
       FilterType::x86,
       {'M', 'Z', 'C', 'D', 'E'},
       "filter 2 failed at 3: 68 -> 0, skipping\n"},
      {FaultyFilter::Fault::extra_stream_byte,
       FilterType::binary_text,
       {'a', 'b', 'c', 'd', 'e'},
       "filter 3 reads 5/6 bytes, skipping\n"},
      // An empty file that text detection accepted: its stream is never read.
      {FaultyFilter::Fault::stream_without_reads, FilterType::text, {}, "filter 4 reads 0/4 bytes, skipping\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::FILE* archive = std::tmpfile();
    Level0Stream level0;
    ArithmeticCoder coder(level0.predictor, CoderMode::compress, archive, 0);
    FaultyFilter filter(&coder, c.fault);
    const TrialResult r = run_trial(level0, c.type, c.source, filter, archive);
    EXPECT_EQ(r.output, c.message);
    EXPECT_EQ(r.archive, prefixed(0, c.source));
    EXPECT_EQ(r.type_after, FilterType::none);
    // A rejected trial must also leave the filter without a temporary file.
    EXPECT_EQ(filter.temp_file, nullptr);
    std::fclose(archive);
  }
}

}  // namespace
}  // namespace tolvu
