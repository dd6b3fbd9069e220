#include "models/gray_image_modeler.h"

// Stand-in until the model lands: adds nothing.
namespace tolvu {

GrayImageModeler::GrayImageModeler() = default;

int GrayImageModeler::predict(NeuralMixer&) { return 0; }

}  // namespace tolvu
