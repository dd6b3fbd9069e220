#include "models/rgb_image_modeler.h"

// Stand-in until the model lands: adds nothing.
namespace tolvu {

RgbImageModeler::RgbImageModeler() = default;

int RgbImageModeler::predict(NeuralMixer&) { return 0; }

}  // namespace tolvu
