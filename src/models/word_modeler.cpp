#include "models/word_modeler.h"

// Stand-in until the model lands: adds nothing.
namespace tolvu {

WordModeler::WordModeler() = default;

int WordModeler::predict(NeuralMixer&) { return 0; }

}  // namespace tolvu
