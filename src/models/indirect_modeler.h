#pragma once
#include "components/neural_mixer.h"

namespace tolvu {

// Contexts of what followed the last byte or byte pair before.
class IndirectModeler {
 public:
  IndirectModeler();
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);
};

}  // namespace tolvu
