// Target 3: arbitrary bytes as an x86-transformed stream (size, transform
// end, then the rewritten bytes), read whole from a file as the
// compressor's trial reads it, and through the level-0 coder with the
// stream's own size as the header's, as extraction reads it.
#include <cstdio>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "filters/exe_filter.h"
#include "fuzz/entries/fuzz_entries.h"
#include "platform/report.h"

namespace tolvu::fuzz {

namespace {

// The decoder's window: calls beyond the stream's bytes that are tried, to
// see that nothing more comes.
constexpr int kWindow = 5;

std::FILE* file_holding(Input data) {
  std::FILE* file = std::tmpfile();
  if (file && !data.empty()) std::fwrite(data.data(), 1, data.size(), file);
  if (file) std::rewind(file);
  return file;
}

int32_t declared_size(Input data) {
  uint32_t size = 0;
  for (size_t i = 0; i < 4; ++i) size = (size << 8) | (i < data.size() ? data[i] : 0xFFu);
  return static_cast<int32_t>(size);
}

}  // namespace

std::string x86_decoder_entry(Input data) {
  std::string finding;
  const int32_t size = declared_size(data);
  // A decoder hands out no more bytes than its stream holds past the header;
  // once its source runs dry it has nothing true left to give.
  const int64_t most = data.size() > 8 ? static_cast<int64_t>(data.size()) - 8 : 0;
  const int64_t calls = std::min<int64_t>(size < 0 ? 0 : size, most + 2 * kWindow);

  std::vector<int> whole;
  {
    ExeFilter filter(nullptr);
    filter.temp_file = file_holding(data);
    if (!filter.temp_file) return "";
    for (int64_t i = 0; i < calls; ++i) {
      const int c = filter.decode();
      if (c < 0) break;
      whole.push_back(c);
    }
    std::fclose(filter.temp_file);
  }
  if (static_cast<int64_t>(whole.size()) > most) {
    finding += "the trial's decoder handed out " + std::to_string(whole.size()) + " bytes of a stream holding " +
               std::to_string(most) + "\n";
  }

  {
    SilentReport report;
    Codec codec(0, report);
    std::FILE* archive = file_holding(data);
    if (!archive) return finding;
    ArithmeticCoder coder(codec.predictor(), CoderMode::decompress, archive, 0);
    ExeFilter filter(&coder);
    filter.expected_size = size;
    std::vector<int> extracted;
    for (int64_t i = 0; i < calls; ++i) {
      const int c = filter.decode();
      if (c < 0) break;
      extracted.push_back(c);
    }
    std::fclose(archive);
    if (static_cast<int64_t>(extracted.size()) > most) {
      finding += "extraction's decoder handed out " + std::to_string(extracted.size()) + " bytes of a stream holding " +
                 std::to_string(most) + "\n";
    }
    if (extracted != whole) {
      finding += "the trial and extraction decode the stream differently\n";
    }
  }
  return finding;
}

}  // namespace tolvu::fuzz
