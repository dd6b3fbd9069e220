#pragma once
#include <cstdint>
#include <cstdio>

namespace tolvu::platform {

// A read-only stream over bytes [offset, offset + length) of an open file:
// reading starts at offset, the stream ends at offset + length (or at the
// file's end, when sooner), and seeking is relative to the range. Reads go
// to the descriptor by position, never moving its file offset, so several
// ranges of one descriptor may be read at once on different threads. The
// descriptor must stay open while the stream is. Null (errno set) when no
// stream can be made.
std::FILE* open_file_range(int descriptor, uint64_t offset, uint64_t length);

// Copies bytes [offset, offset + length) of `from` to `to` at its position;
// false when `from` has fewer or a read or write failed (errno).
bool copy_range(std::FILE* from, uint64_t offset, uint64_t length, std::FILE* to);

}  // namespace tolvu::platform
