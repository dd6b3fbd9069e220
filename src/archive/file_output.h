#pragma once
#include <cstdint>
#include <cstdio>

#include "archive/content_hash.h"
#include "filters/filter.h"
#include "tolvu/archive.h"

namespace tolvu {

// How decoding one stored file ended.
enum class DecodeEnd {
  complete,     // every byte decoded
  short_data,   // the filtered stream ended before the file did
  overrun,      // the coded stream was read past its end: nothing after is data
};

struct Decoded {
  DecodeEnd end = DecodeEnd::complete;
  int32_t at = 0;  // short_data, overrun: the first byte that could not be decoded
};

// Each decodes the whole of one stored file through filter, so that the
// stream stays in step whatever happens to the output, feeding every
// decoded byte to hash; they stop early only when the coded stream has run
// past its end. They report nothing: the caller knows whether the result
// can be trusted (the checksum) and says so.
//
// extract_file writes to out and closes it; write_failed is set when a
// write or the close failed (errno says why).
Decoded extract_file(Filter& filter, std::FILE* out, int32_t size, ContentHash& hash, bool& write_failed,
                       ArchiveEvents& events);
// write_file does the same and leaves out open (a piece of a larger file,
// put together later).
Decoded write_file(Filter& filter, std::FILE* out, int32_t size, ContentHash& hash, bool& write_failed,
                   ArchiveEvents& events);
// compare_file reads existing alongside: result says how they compare.
Decoded compare_file(Filter& filter, std::FILE* existing, int32_t size, ContentHash& hash, FileResult& result,
                       ArchiveEvents& events);
// decode_file only decodes (a file not restored, or a test).
Decoded decode_file(Filter& filter, int32_t size, ContentHash& hash, ArchiveEvents& events);

}  // namespace tolvu
