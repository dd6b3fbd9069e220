#include "models/jpeg_modeler.h"

// Stand-in until the model lands: adds nothing.
namespace tolvu {

JpegModeler::JpegModeler() = default;

int JpegModeler::predict(NeuralMixer&) { return 0; }

}  // namespace tolvu
