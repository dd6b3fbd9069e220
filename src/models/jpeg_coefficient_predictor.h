#pragma once
#include <cstdint>

#include "coder/coding_state.h"
#include "components/adaptive_probability_table.h"
#include "components/neural_mixer.h"
#include "components/probability_refiner.h"
#include "models/jpeg_decoder_state.h"
#include "models/jpeg_slot_table.h"

namespace tolvu {

// Turns the JPEG decoder's position (coefficient, code bits so far, previous
// symbols, the same coefficient one block and one block row back) into one
// probability for the next scan bit, through a mixing pipeline of its own:
// 19 hashed contexts, their bit histories, a private two-layer mixer and two
// refiners in a row. Its tables live and learn across JPEG files.
class JpegCoefficientPredictor {
 public:
  static constexpr int kContexts = 19;

  // Sized from the level in force at creation.
  explicit JpegCoefficientPredictor(StreamContext& stream);

  // One step per coded bit of a scan: learns coded_bit, predicts the next bit
  // and adds its one input to the model set's mixer.
  void predict(const JpegDecoderState& decoder, int coded_bit, NeuralMixer& mixer);

  uint32_t context_value(int i) const { return context_values_[i]; }
  int bit_phase() const { return bit_phase_; }
  const uint8_t* state_ref(int i) const { return state_refs_[i]; }
  JpegSlotTable& slots() { return slots_; }

 private:
  StreamContext& stream_;
  void compute_contexts(const JpegDecoderState& decoder, int32_t ci, uint32_t prefix, int comp, int coef);

  JpegSlotTable slots_;
  uint32_t context_values_[kContexts] = {};
  uint8_t* state_refs_[kContexts] = {};
  bool refs_set_ = false;
  AdaptiveProbabilityTable state_tables_[kContexts];
  NeuralMixer mixer_;
  ProbabilityRefiner refiner1_;
  ProbabilityRefiner refiner2_;
  int32_t bit_phase_ = 2;
};

}  // namespace tolvu
