#pragma once
#include "filters/filter.h"

namespace tolvu {

// Thin handle on the WRT engine for one file.
class TextFilter final : public Filter {
 public:
  using Filter::Filter;
  void encode(std::FILE* source, int32_t size) override;
  int decode() override;

  std::FILE* restore_file = nullptr;
  bool first_call = true;
};

// The most recently created TextFilter, through which the WRT decoder reads.
inline TextFilter* active_text_filter = nullptr;

}  // namespace tolvu
