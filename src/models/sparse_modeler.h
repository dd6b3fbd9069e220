#pragma once
#include "components/neural_mixer.h"

namespace tolvu {

// Contexts of non-adjacent earlier bytes.
class SparseModeler {
 public:
  SparseModeler();
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);
};

}  // namespace tolvu
