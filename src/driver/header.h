#pragma once
#include <cstdint>
#include <cstdio>

namespace tolvu {

// The next line of a header: ends at LF, drops CR, stores at most 511 bytes.
// Returns null at end of file or 0x1A (even if bytes were read). The buffer
// is static and overwritten by every call.
const char* read_line(std::FILE* file);

// Measures one file and writes "size\tname\r\n". Returns false when the file
// is left out (it cannot be opened, or its line could not be read back).
// Exits the process when the sizes reach 2 GB.
bool write_header_line(std::FILE* archive, const char* name, int32_t& running_total);

}  // namespace tolvu
