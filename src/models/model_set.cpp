#include "models/model_set.h"

namespace tolvu {

ModelSet& model_set() {
  static ModelSet models;
  return models;
}

int ModelSet::predict_next_bit() { return 2048; }

}  // namespace tolvu
