#pragma once
#include <cstdint>
#include <cstdio>

#include "filters/filter.h"
#include "tolvu/archive.h"

namespace tolvu {

// Each decodes the whole of one stored file through filter, so that the
// stream stays in step whatever happens to the output, and reports how it
// ended; the result is false when the file could not be restored
// completely (the stored data ended early, or writing failed).
bool extract_file(Filter& filter, std::FILE* out, const char* name, int32_t size, ArchiveEvents& events);
bool compare_file(Filter& filter, std::FILE* existing, const char* name, int32_t size, ArchiveEvents& events);
void skip_file(Filter& filter, int32_t size, const char* name, ArchiveEvents& events);

}  // namespace tolvu
