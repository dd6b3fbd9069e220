#pragma once
#include <cstdint>
#include <cstdio>

#include "filters/filter.h"

namespace tolvu {

// Each returns false when the file could not be restored completely (the
// stored data ended early, or writing failed); the data of the file is
// always decoded in full so that the stream stays in step.
bool extract_file(Filter& filter, std::FILE* out, const char* name, int32_t size);
bool compare_file(Filter& filter, std::FILE* existing, const char* name, int32_t size);
void skip_file(Filter& filter, int32_t size);

}  // namespace tolvu
