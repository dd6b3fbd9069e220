#pragma once
// Fixtures shared by the WRT tests: temporary directories, small test
// dictionaries, and one-call encode/decode through the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "filters/filter.h"
#include "support/recording_report.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "wrt/word_transform.h"
#include "wrt/word_transform_filter.h"

namespace tolvu::wrt_test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class TempDir : public tolvu::test_support::TempDirectory {
 public:
  TempDir() : TempDirectory("tolvu-wrt") {}
  // With a trailing '/'.
  std::string path() const { return dir().string() + "/"; }
  std::string file(const std::string& name) const { return dir().string() + "/" + name; }
};

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline void write_file(const std::string& path, const std::string& text) { write_file(path, bytes_of(text)); }

inline Bytes read_file(const std::string& path) {
  Bytes bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

// The text of a dictionary file: expected count, six charset row pairs
// (upper line, lower line), then one word per line.
struct DictionaryContent {
  int32_t expected_words = 0;
  std::string rows[6][2];  // [row][0 upper, 1 lower]
  std::vector<std::string> words;

  std::string text() const {
    std::string out = std::to_string(expected_words) + "\n";
    for (const auto& row : rows) out += row[0] + "\n" + row[1] + "\n";
    for (const auto& word : words) out += word + "\n";
    return out;
  }
};

inline std::FILE* temp_file_with(const Bytes& bytes) {
  std::FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

inline Bytes contents(std::FILE* f) {
  Bytes bytes;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  return bytes;
}

// A filter that only gives the engine a source of stream bytes.
class StreamSource final : public Filter {
 public:
  StreamSource() : Filter(nullptr) {}
  void encode(std::FILE*, int32_t) override {}
  int decode() override { return -1; }
};

// A fresh engine per test, pointed at a test dictionary directory.
class WrtEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WordTransform& e = engine_;
    e.set_preprocessing_target(3);
    e.set_options();
    e.set_dictionary_directory_override(dir_.path());
    e.set_dictionary_indices(-1, -1);
    e.set_previous_short(-1);
  }

  WordTransform& engine() { return engine_; }

  void add_dictionary(const std::string& name, const DictionaryContent& dict) {
    write_file(dir_.file(name), dict.text());
  }

  // Scans the test directory and selects the dictionary files by list index
  // as detection would (-1 for none).
  void choose_dictionaries(int main_index, int short_index) {
    WordTransform& e = engine();
    e.scan_dictionaries(dir_.path(), "wrt-*.dic");
    e.set_dictionary_indices(main_index, short_index);
    const auto stem = [&](int index, int prefix_and_suffix) {
      return index >= 0 ? static_cast<int32_t>(e.catalog().names[static_cast<size_t>(index)].size()) - prefix_and_suffix
                        : 0;
    };
    e.set_stem_lengths(stem(main_index, 8), stem(short_index, 14));
  }

  // The whole stream for the input under the current options.
  Bytes encode(const Bytes& input) {
    std::FILE* in = temp_file_with(input);
    std::FILE* out = std::tmpfile();
    engine().encode_stream(in, out, static_cast<int32_t>(input.size()));
    const long end = std::ftell(out);
    Bytes stream = contents(out);
    stream.resize(static_cast<size_t>(end));
    std::fclose(in);
    std::fclose(out);
    return stream;
  }

  // Decodes a stream the way the compressor's trial does; stops after
  // `limit` bytes or at the first -1. consumed receives bytes_consumed.
  Bytes decode(const Bytes& stream, size_t limit, int32_t* consumed = nullptr) {
    StreamSource source;
    source.temp_file = temp_file_with(stream);
    engine().reset_decoding_state();
    Bytes out;
    while (out.size() < limit) {
      const int c = engine().decode_next(source);
      if (c < 0) break;
      out.push_back(static_cast<uint8_t>(c));
    }
    if (consumed) *consumed = source.bytes_consumed;
    std::fclose(source.temp_file);
    engine().reset_decoding_state();
    return out;
  }

  // Header size of a stream that carries no dictionary names.
  static constexpr size_t kPlainHeader = 6;

  // The body of a stream (between header and side stream).
  static Bytes body_of(const Bytes& stream) {
    const size_t header = (stream[4] & 0x40) ? 9 + stream[7] + stream[8 + stream[7]] : kPlainHeader;
    const size_t n = stream.size();
    const uint32_t side = (uint32_t{stream[n - 4]} << 24) | (uint32_t{stream[n - 3]} << 16) |
                          (uint32_t{stream[n - 2]} << 8) | stream[n - 1];
    return Bytes(stream.begin() + static_cast<long>(header), stream.end() - 4 - static_cast<long>(side));
  }

  TempDir dir_;
  // What the engine noted since the last take_notes.
  std::string take_notes() { return std::exchange(report_.notes, std::string()); }

  // The problems it reported since the last take_problems: each code with
  // its subject.
  using Problems = std::vector<std::pair<ErrorCode, std::string>>;
  Problems take_problems() {
    Problems problems;
    for (size_t i = 0; i < report_.codes.size(); ++i) problems.emplace_back(report_.codes[i], report_.subjects[i]);
    report_.codes.clear();
    report_.subjects.clear();
    report_.problems.clear();
    return problems;
  }

  test_support::RecordingReport report_;
  WordTransform engine_{report_};
  // For coders at level 0, which never ask it for a bit.
  StreamContext coder_stream_;
  BitPredictor predictor_{coder_stream_};
};

}  // namespace tolvu::wrt_test
