#pragma once
#include "filters/filter.h"

namespace tolvu {

// Thin handle on the WRT engine for one file. When extracting, the first
// decode call copies the whole stream out of the coder into restore_file,
// because the decoder needs the side stream at the stream's end first.
class TextFilter final : public Filter {
 public:
  using Filter::Filter;
  ~TextFilter() override;
  void encode(std::FILE* source, int32_t size) override;
  int decode() override;

  std::FILE* restore_file = nullptr;
  bool first_call = true;

 private:
  void secure_stream();
};

// The most recently created TextFilter, through which the WRT decoder reads.
inline TextFilter* active_text_filter = nullptr;

}  // namespace tolvu
