#include "models/record_modeler.h"

// Stand-in until the model lands: adds nothing.
namespace tolvu {

RecordModeler::RecordModeler() = default;

int RecordModeler::predict(NeuralMixer&) { return 0; }

}  // namespace tolvu
