#pragma once
#include "components/neural_mixer.h"

namespace tolvu {

// Opcode contexts for 32-bit x86 instruction streams.
class X86Modeler {
 public:
  X86Modeler();
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);
};

}  // namespace tolvu
