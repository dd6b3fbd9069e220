#include "models/indirect_modeler.h"

// Stand-in until the model lands: adds nothing.
namespace tolvu {

IndirectModeler::IndirectModeler() = default;

int IndirectModeler::predict(NeuralMixer&) { return 0; }

}  // namespace tolvu
