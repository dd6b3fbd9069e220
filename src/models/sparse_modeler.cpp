#include "models/sparse_modeler.h"

// Stand-in until the model lands: adds nothing.
namespace tolvu {

SparseModeler::SparseModeler() = default;

int SparseModeler::predict(NeuralMixer&) { return 0; }

}  // namespace tolvu
