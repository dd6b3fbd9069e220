#pragma once

namespace tolvu {

class ModelSet {
 public:
  int predict_next_bit();
};

ModelSet& model_set();

}  // namespace tolvu
