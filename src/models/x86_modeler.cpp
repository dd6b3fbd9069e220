#include "models/x86_modeler.h"

// Stand-in until the model lands: adds nothing.
namespace tolvu {

X86Modeler::X86Modeler() = default;

int X86Modeler::predict(NeuralMixer&) { return 0; }

}  // namespace tolvu
