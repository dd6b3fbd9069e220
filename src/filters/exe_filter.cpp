#include "filters/exe_filter.h"

// Placeholder until the transform lands: writes a header the decoder never
// accepts, so the trial rejects it and the file is stored unfiltered.
namespace tolvu {

void ExeFilter::encode(std::FILE*, int32_t) {}
int ExeFilter::decode() { return -1; }

}  // namespace tolvu
