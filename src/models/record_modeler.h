#pragma once
#include "components/neural_mixer.h"

namespace tolvu {

// Detects a record length and models bytes one and two records back.
class RecordModeler {
 public:
  RecordModeler();
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);
};

}  // namespace tolvu
