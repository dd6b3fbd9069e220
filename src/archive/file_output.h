#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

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
// The file an extraction writes, created only when its first byte is
// decoded (or at the end, for an empty file): a file whose stream cannot be
// decoded at all (its dictionary is missing, say) leaves nothing behind.
class LazyOutput {
 public:
  LazyOutput(std::string root, std::string name) : root_(std::move(root)), name_(std::move(name)) {}
  ~LazyOutput();
  LazyOutput(const LazyOutput&) = delete;
  LazyOutput& operator=(const LazyOutput&) = delete;

  void put(int c);
  // Creates the file if nothing was written, then flushes and closes it.
  void finish();
  // Removes what was created.
  void remove();

  bool created() const { return created_; }
  // Creation was refused or failed (the file is not there).
  bool create_failed() const { return create_failed_; }
  bool unsafe() const { return unsafe_; }
  // A write or the close failed after creation; error() is its errno.
  bool write_failed() const { return write_failed_; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  bool open();

  std::string root_;
  std::string name_;
  std::string path_;
  std::FILE* file_ = nullptr;
  bool created_ = false;
  bool create_failed_ = false;
  bool unsafe_ = false;
  bool write_failed_ = false;
  int error_ = 0;
};

Decoded extract_file(Filter& filter, LazyOutput& out, int32_t size, ContentHash& hash, ArchiveEvents& events);
// write_file writes to out and leaves it open (a piece of a file cut across
// segments, put together later); write_failed is set when a write failed.
Decoded write_file(Filter& filter, std::FILE* out, int32_t size, ContentHash& hash, bool& write_failed,
                   ArchiveEvents& events);
// compare_file reads existing alongside: result says how they compare.
Decoded compare_file(Filter& filter, std::FILE* existing, int32_t size, ContentHash& hash, FileResult& result,
                       ArchiveEvents& events);
// decode_file only decodes (a file not restored, or a test).
Decoded decode_file(Filter& filter, int32_t size, ContentHash& hash, ArchiveEvents& events);

}  // namespace tolvu
