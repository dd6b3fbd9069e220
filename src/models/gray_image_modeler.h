#pragma once
#include "components/neural_mixer.h"

namespace tolvu {

// Recognises 8-bit PGM images in the coded bytes and predicts their pixels.
class GrayImageModeler {
 public:
  GrayImageModeler();
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);
};

}  // namespace tolvu
