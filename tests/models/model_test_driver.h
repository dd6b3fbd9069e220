#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "coder/coding_state.h"
#include "components/neural_mixer.h"

namespace tolvu::testing {

// A fresh stream of its own (with a small zeroed history) at a level, for
// driving models without a codec.
class FreshStream {
 public:
  explicit FreshStream(int level, FilterType filter_type = FilterType::none, int32_t file_size = 0) {
    context_.settings.level = level;
    context_.settings.current_filter_type = filter_type;
    context_.settings.current_file_size = file_size;
    context_.coding.resize_history(1 << 20);
    context_.report = &silent_;
  }
  FreshStream(const FreshStream&) = delete;
  FreshStream& operator=(const FreshStream&) = delete;

  StreamContext& context() { return context_; }
  CodingState& coding() { return context_.coding; }
  // Records one coded bit as the bit predictor does.
  void record_bit(int y) { context_.coding.record_bit(y); }

 private:
  SilentReport silent_;
  StreamContext context_;
};

// Drives one model the way the model set does: once per coded bit, after
// the bit is recorded, with the mixer's inputs cleared in between.
template <typename Model>
class ModelDriver {
 public:
  explicit ModelDriver(FreshStream& stream) : stream_(stream), mixer_(1024, 1, 1, 0), model_(stream.context()) {}

  Model& model() { return model_; }
  NeuralMixer& mixer() { return mixer_; }
  // Inputs the model added at its last call.
  int inputs() const { return mixer_.input_count(); }

  void bit(int y) {
    stream_.record_bit(y);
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
  FreshStream& stream_;
  NeuralMixer mixer_;
  Model model_;
};

}  // namespace tolvu::testing
