#include "models/bilevel_image_modeler.h"

// Stand-in until the model lands: adds nothing.
namespace tolvu {

BilevelImageModeler::BilevelImageModeler() = default;

int BilevelImageModeler::predict(NeuralMixer&) { return 0; }

}  // namespace tolvu
