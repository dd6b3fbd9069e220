/*
 * Supplies bodies that ignore their input: encode writes nothing and decode returns -1.
 */
#include "wrt/text_filter.h"

namespace tolvu {

void TextFilter::encode(std::FILE*, int32_t) {}
int TextFilter::decode() { return -1; }

}  // namespace tolvu
