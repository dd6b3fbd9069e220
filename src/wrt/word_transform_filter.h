#pragma once
#include "filters/filter.h"
#include "platform/report.h"
#include "wrt/word_transform.h"

namespace tolvu {

// The word transform as the filter of one file. When extracting, the first
// decode call copies the whole stream out of the coder into restore_file,
// because the decoder needs the side stream at the stream's end first.
class WordTransformFilter final : public Filter {
 public:
  WordTransformFilter(ArithmeticCoder* coder, WordTransform& engine, Report& report)
      : Filter(coder), engine_(engine), report_(report) {}
  ~WordTransformFilter() override;
  void encode(std::FILE* source, int32_t size) override;
  int decode() override;

  std::FILE* restore_file = nullptr;
  bool first_call = true;

 private:
  void secure_stream();

  WordTransform& engine_;
  Report& report_;
};

}  // namespace tolvu
