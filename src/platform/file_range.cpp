/*
 * Presents part of an open file as a stream of its own. With glibc, open_file_range ties a
 * heap-allocated Range to a custom stream, and stdio then calls read_range, seek_range and
 * close_range with it. Elsewhere the bytes are copied up front into a temporary file. copy_range
 * is independent of both and works on two ordinary streams.
 */
#include "platform/file_range.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <sys/types.h>
#include <unistd.h>

#include "platform/temp_file.h"

namespace tolvu::platform {

#if defined(__GLIBC__)
namespace {

struct Range {
  int descriptor;
  uint64_t offset;
  uint64_t length;
  uint64_t position = 0;  // within the range
};

ssize_t read_range(void* cookie, char* buffer, size_t size) {
  Range& range = *static_cast<Range*>(cookie);
  // A seek may leave position past length, where the unsigned subtraction would wrap; left is then
  // 0 and the read reports the end. With length 10 and position 8, a request for 4096 bytes is cut
  // to 2.
  const uint64_t left = range.position < range.length ? range.length - range.position : 0;
  size_t wanted = size < left ? size : static_cast<size_t>(left);
  size_t got = 0;
  while (got < wanted) {
    const ssize_t n = pread(range.descriptor, buffer + got, wanted - got,
                            static_cast<off_t>(range.offset + range.position + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return got > 0 ? static_cast<ssize_t>(got) : -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  range.position += got;
  return static_cast<ssize_t>(got);
}

int seek_range(void* cookie, off64_t* offset, int whence) {
  Range& range = *static_cast<Range*>(cookie);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(range.position);
  if (whence == SEEK_END) base = static_cast<int64_t>(range.length);
  // With length 100, SEEK_END and -10 give 90. A negative target is refused before position
  // changes, and the new position goes back through offset, as fopencookie expects.
  const int64_t target = base + static_cast<int64_t>(*offset);
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  range.position = static_cast<uint64_t>(target);
  *offset = static_cast<off64_t>(target);
  return 0;
}

// Runs on fclose and frees only the Range; the descriptor stays the caller's to close.
int close_range(void* cookie) {
  delete static_cast<Range*>(cookie);
  return 0;
}

}  // namespace

std::FILE* open_file_range(int descriptor, uint64_t offset, uint64_t length) {
  Range* range = new (std::nothrow) Range{descriptor, offset, length};
  if (!range) {
    errno = ENOMEM;
    return nullptr;
  }
  cookie_io_functions_t functions{};
  functions.read = read_range;
  functions.seek = seek_range;
  functions.close = close_range;
  std::FILE* stream = fopencookie(range, "rb", functions);
  // No stream exists to run close_range, so the Range is freed here.
  if (!stream) delete range;
  return stream;
}
#else
// Without custom streams the range is copied into an anonymous temporary
// file.
std::FILE* open_file_range(int descriptor, uint64_t offset, uint64_t length) {
  std::FILE* copy = create_temp_file();
  if (!copy) return nullptr;
  char buffer[1 << 16];
  uint64_t done = 0;
  while (done < length) {
    const size_t wanted = length - done < sizeof buffer ? static_cast<size_t>(length - done) : sizeof buffer;
    const ssize_t n = pread(descriptor, buffer, wanted, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (std::fwrite(buffer, 1, static_cast<size_t>(n), copy) != static_cast<size_t>(n)) {
      std::fclose(copy);
      return nullptr;
    }
    done += static_cast<uint64_t>(n);
  }
  // The writes left the copy at its end, and stdio needs a reposition between writing and reading.
  std::rewind(copy);
  return copy;
}
#endif

// Moves the position of from. 100000 bytes go as blocks of 65536 and 34464; on failure, earlier
// blocks may already be in the output. Written bytes may still sit in the buffer of to on success,
// so a late write error shows only when it is flushed or closed.
bool copy_range(std::FILE* from, uint64_t offset, uint64_t length, std::FILE* to) {
  if (fseeko(from, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  char block[1 << 16];
  while (length > 0) {
    const size_t wanted = length < sizeof block ? static_cast<size_t>(length) : sizeof block;
    if (std::fread(block, 1, wanted, from) != wanted || std::fwrite(block, 1, wanted, to) != wanted) return false;
    length -= wanted;
  }
  return true;
}

}  // namespace tolvu::platform
