#pragma once
#include "filters/filter.h"

namespace tolvu {

// Pass-through: the filtered stream is the file itself.
class DefaultFilter final : public Filter {
 public:
  using Filter::Filter;

  void encode(std::FILE* source, int32_t size) override {
    for (int32_t i = 0; i < size; ++i) {
      const int c = platform::read_byte(source);
      platform::write_byte(c == EOF ? 0 : c, temp_file);
    }
  }

  int decode() override { return next_filtered_byte(); }
};

}  // namespace tolvu
