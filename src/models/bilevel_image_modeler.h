#pragma once
#include "components/neural_mixer.h"

namespace tolvu {

// One-bit-per-pixel images of 1728-pixel rows.
class BilevelImageModeler {
 public:
  BilevelImageModeler();
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);
};

}  // namespace tolvu
