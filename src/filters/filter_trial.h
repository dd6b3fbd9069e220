#pragma once
#include <cstdint>
#include <cstdio>

#include "filters/filter.h"

namespace tolvu {

// Codes one file's type byte and filtered stream. A filter is used only if
// decoding its stream back reproduces the file exactly and reads exactly the
// whole stream; otherwise the file is stored unfiltered as type 0.
void compress_file(Filter& filter, std::FILE* source, int32_t size);

}  // namespace tolvu
