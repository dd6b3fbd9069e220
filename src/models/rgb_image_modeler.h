#pragma once
#include "components/neural_mixer.h"

namespace tolvu {

// Recognises 24-bit bitmaps and TIFF images in the coded bytes and predicts their pixels.
class RgbImageModeler {
 public:
  RgbImageModeler();
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);
};

}  // namespace tolvu
