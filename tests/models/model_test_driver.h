#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "coder/coding_state.h"
#include "components/neural_mixer.h"

namespace tolvu::testing {

// Resets the shared coding state to that of a fresh stream (with a small
// zeroed history) and selects a level; restores the level when it ends.
class FreshStream {
 public:
  explicit FreshStream(int level, int filter_type = 0, int32_t file_size = 0) : saved_(g_stream) {
    g_stream.level = level;
    g_stream.current_filter_type = filter_type;
    g_stream.current_file_size = file_size;
    CodingState& s = g_coding;
    s.resize_history(1 << 20);
    std::memset(s.history.data(), 0, static_cast<size_t>(s.history.size()));
    s.coded_bit = 0;
    s.partial_byte = 1;
    s.bit_index = 0;
    s.recent_bytes = 0;
    s.history_position = 0;
  }
  ~FreshStream() { g_stream = saved_; }
  FreshStream(const FreshStream&) = delete;
  FreshStream& operator=(const FreshStream&) = delete;

 private:
  StreamSettings saved_;
};

// Records one coded bit in the shared state as the bit predictor does.
inline void record_bit(int y) {
  CodingState& s = g_coding;
  s.record_bit(y);
}

// Drives one model the way the model set does: once per coded bit, after
// the bit is recorded, with the mixer's inputs cleared in between.
template <typename Model>
class ModelDriver {
 public:
  ModelDriver() : mixer_(1024, 1, 1, 0) {}

  Model& model() { return model_; }
  NeuralMixer& mixer() { return mixer_; }
  // Inputs the model added at its last call.
  int inputs() const { return mixer_.input_count(); }

  void bit(int y) {
    record_bit(y);
    mixer_.learn(y);
    model_.predict(mixer_);
  }
  void byte(int c) {
    for (int i = 7; i >= 0; --i) bit((c >> i) & 1);
  }
  void bytes(std::string_view text) {
    for (char c : text) byte(static_cast<uint8_t>(c));
  }
  void bytes(const std::vector<uint8_t>& data) {
    for (uint8_t c : data) byte(c);
  }

 private:
  NeuralMixer mixer_;
  Model model_;
};

}  // namespace tolvu::testing
