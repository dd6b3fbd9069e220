#pragma once
// A file cut into pieces across segments, restored straight into its
// output while its pieces are decoded at once on several threads: what
// each piece's stream is given lands at the piece's offset in the
// temporary file beside the stored name, so no copy of the whole file is
// made anywhere else, and the file ends once, through its one
// FileRestore, when every piece is in.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "archive/read/file_restore.h"
#include "tolvu/archive.h"

namespace tolvu {

class PiecedRestore {
 public:
  // replace: an existing regular file is replaced once the stored one is
  // complete (-f).
  PiecedRestore(std::string directory, std::string name, int64_t size, bool replace);
  ~PiecedRestore();
  PiecedRestore(const PiecedRestore&) = delete;
  PiecedRestore& operator=(const PiecedRestore&) = delete;

  // Decided before any piece is decoded, nothing made yet: true when the
  // file goes to its name (nothing there, or a regular file that -f
  // replaces); false when there is a file to compare with in order, or
  // something in the way to refuse, which the caller does as for any file
  // put together from parts. Says nothing of its own.
  bool begin(ArchiveEvents& events);
  // The stream for the piece at offset: what it is given goes there in the
  // output (the output is created by the first bytes of any piece). Owned
  // here; null (errno set) when none can be made.
  std::FILE* piece(uint64_t offset);
  // Ends the file once every piece is in and checked: attributes, name,
  // problems and its end, as FileRestore::finish says them. file_checksum,
  // when set, is what the whole file must hash to (read back from the
  // output once every piece is in).
  FileResult finish(FileCheck check, ArchiveEvents& events, const uint64_t* file_checksum = nullptr);
  // A piece did not come in whole: what was written goes (nothing once the
  // file is finished).
  void discard();

 private:
  struct Piece {
    PiecedRestore* owner;
    uint64_t at;
  };
  static ssize_t write_piece(void* cookie, const char* data, size_t size);
  void write(uint64_t offset, const char* data, size_t size);

  std::string directory_;
  std::string name_;
  bool replace_;
  std::mutex mutex_;  // the pieces' streams are flushed on their decoding threads
  FileRestore out_;
  std::vector<std::unique_ptr<Piece>> pieces_;
  std::vector<std::FILE*> streams_;
  bool done_ = false;  // finished or discarded: nothing more is written
};

}  // namespace tolvu
