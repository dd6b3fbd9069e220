#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "coder/coding_state.h"
#include "components/neural_mixer.h"
#include "models/jpeg_modeler.h"
#include "support/recording_report.h"

namespace tolvu::testing {

// Drives a JpegModeler bit by bit the way the bit predictor does: the shared
// coding state is brought up to date, then the model is called. Records, per
// coded bit, what the model returned and how many inputs it added.
class JpegStreamFeeder {
 public:
  struct BitResult {
    int32_t pos;  // whole bytes coded before the call
    int bit_index;
    int returned;
    int inputs;
  };

  explicit JpegStreamFeeder(int level = 0) {
    context.settings.level = level;
    context.coding.resize_history(1 << 20);
    context.report = &report;
    model = std::make_unique<JpegModeler>(context);
  }
  const CodingState& coding() const { return context.coding; }
  // What the model has reported since the last call.
  std::string take_notes() { return std::exchange(report.notes, std::string()); }

  // Codes one bit; returns the model's value.
  int bit(int y) {
    CodingState& s = context.coding;
    s.record_bit(y);
    mixer.learn(y);
    const int r = model->predict(mixer);
    results.push_back({s.history_position, s.bit_index, r, mixer.input_count()});
    return r;
  }

  template <typename Callback>
  void bytes(const std::vector<uint8_t>& data, Callback after_bit) {
    for (uint8_t c : data) {
      for (int i = 7; i >= 0; --i) {
        bit((c >> i) & 1);
        after_bit();
      }
    }
  }
  void bytes(const std::vector<uint8_t>& data) {
    bytes(data, [] {});
  }

  test_support::RecordingReport report;
  StreamContext context;
  std::unique_ptr<JpegModeler> model;
  NeuralMixer mixer{8, 1, 1, 0};
  std::vector<BitResult> results;
};

inline std::vector<uint8_t> read_fixture(const std::string& name) {
  std::ifstream in(std::string(TOLVU_SOURCE_DIR) + "/tests/fixtures/jpeg/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Position of the first marker segment of the given type in the header of a
// JPEG (walking the markers from the start of image), or -1.
inline int find_marker(const std::vector<uint8_t>& data, uint8_t marker) {
  size_t i = 2;
  while (i + 3 < data.size() && data[i] == 0xFF) {
    if (data[i + 1] == marker) return static_cast<int>(i);
    if (data[i + 1] == 0xDA) break;
    i += 2 + 256 * data[i + 2] + data[i + 3];
  }
  return -1;
}

}  // namespace tolvu::testing
