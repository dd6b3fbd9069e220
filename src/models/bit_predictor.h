#pragma once
#include <memory>

#include "coder/arithmetic_coder.h"
#include "coder/coding_state.h"
#include "components/probability_refiner.h"
#include "models/model_set.h"

namespace tolvu {

// Between the coder and the models: records each coded bit in the stream's
// coding state, asks the model set for the next bit's probability and
// refines it through four secondary estimators keyed by the partial byte and
// the last one to three bytes.
class BitPredictor {
 public:
  explicit BitPredictor(StreamContext& stream) : stream_(stream), models_(stream) {}

  // The coder's call after every coded bit: P(next bit = 1) in 12 bits.
  int next(int bit) {
    stream_.coding.coded_bit = bit;
    return update();
  }
  int update();

  ModelSet& models() { return models_; }
  const CodingState& coding() const { return stream_.coding; }

 private:
  StreamContext& stream_;
  ModelSet models_;
  struct Refiners {
    ProbabilityRefiner partial_byte_refiner{256};
    ProbabilityRefiner order1_refiner{65536};
    ProbabilityRefiner order2_refiner{65536};
    ProbabilityRefiner order3_refiner{65536};
  };
  std::unique_ptr<Refiners> refiners_;
};

// The coder of every archive stream, fed by the models.
using ArithmeticCoder = BasicArithmeticCoder<BitPredictor>;

}  // namespace tolvu
