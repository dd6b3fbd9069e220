#pragma once
#include <cstdint>
#include <memory>

#include "filters/filter.h"

namespace tolvu {

// With a name: detects the file's type into current_filter_type. With a
// coder: returns the filter object for current_filter_type (else null).
std::unique_ptr<Filter> create_filter(const char* name, ArithmeticCoder* coder);

// Orders the header: text first (type 4, then 3), then x86, then the rest;
// within a type, larger option words and dictionary indices first.
int32_t file_order_key();

// True when the name's extension (from its last '.') is one that text
// detection never sees.
bool is_excluded_extension(const char* name);

}  // namespace tolvu
