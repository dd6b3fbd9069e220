#include "wrt/word_transform.h"

// Placeholder engine: detects nothing.
namespace tolvu {

WordTransform& word_transform() {
  static WordTransform engine;
  return engine;
}

void WordTransform::set_options() { wrt_options = 0x04ED; }
bool WordTransform::has_dictionaries() const { return false; }
void WordTransform::scan_dictionaries(const std::string&, const char*) {}
int WordTransform::detect_text(std::FILE*, int, int) { return 0; }
void WordTransform::reset_decoding_state() {}

}  // namespace tolvu
