#pragma once
#include <cstdint>
#include <cstdio>

#include "coder/coding_state.h"
#include "filters/filter.h"

namespace tolvu {

// Codes one file's type byte and filtered stream; the type to try is the
// stream's current_filter_type. A filter is used only if decoding its stream
// back reproduces the file exactly and reads exactly the whole stream;
// otherwise the file is stored unfiltered as type 0. Throws FatalError when
// no temporary file can be had.
void compress_file(Filter& filter, StreamContext& stream, std::FILE* source, int32_t size);

}  // namespace tolvu
