#pragma once
#include "components/neural_mixer.h"

namespace tolvu {

// Follows baseline JPEG streams through their Huffman codes and predicts scan data.
class JpegModeler {
 public:
  JpegModeler();
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);
};

}  // namespace tolvu
