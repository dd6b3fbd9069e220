#pragma once
#include "components/neural_mixer.h"

namespace tolvu {

// Case-folded word, letter and column contexts for text.
class WordModeler {
 public:
  WordModeler();
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);
};

}  // namespace tolvu
