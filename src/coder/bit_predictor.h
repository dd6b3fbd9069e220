#pragma once
#include <memory>

#include "components/probability_refiner.h"

namespace tolvu {

// Between the coder and the models: records each coded bit in the shared
// coding state, asks the model set for the next bit's probability and
// refines it through four secondary estimators keyed by the partial byte and
// the last one to three bytes.
class BitPredictor {
 public:
  // Called once per coded bit after the coder has set coded_bit; returns
  // P(next bit = 1) in 12 bits.
  int update();

 private:
  struct Refiners {
    ProbabilityRefiner partial_byte_refiner{256};
    ProbabilityRefiner order1_refiner{65536};
    ProbabilityRefiner order2_refiner{65536};
    ProbabilityRefiner order3_refiner{65536};
  };
  std::unique_ptr<Refiners> refiners_;
};

BitPredictor& bit_predictor();

}  // namespace tolvu
