#include "archive/read/pieced_restore.h"

#include <utility>

#include "platform/output_file.h"

namespace tolvu {

PiecedRestore::PiecedRestore(std::string directory, std::string name, int64_t size, bool replace)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      replace_(replace),
      out_(FileRestore::Mode::restore, true, directory_, name_, size, nullptr, replace) {}

PiecedRestore::~PiecedRestore() {
  discard();
  for (std::FILE* stream : streams_) std::fclose(stream);
}

bool PiecedRestore::begin(ArchiveEvents& events) {
  // Looked at first, so that what the restore from parts will say of it
  // is not said here as well.
  const platform::Existing there = platform::examine_stored_path(directory_, name_);
  if (there != platform::Existing::absent && !(there == platform::Existing::regular && replace_)) return false;
  out_.begin(events);
  return out_.creates();
}

ssize_t PiecedRestore::write_piece(void* cookie, const char* data, size_t size) {
  Piece& piece = *static_cast<Piece*>(cookie);
  piece.owner->write(piece.at, data, size);
  piece.at += size;
  // Taken whatever became of it: a failure to write is the output's, said
  // once when the file ends rather than once for every piece.
  return static_cast<ssize_t>(size);
}

void PiecedRestore::write(uint64_t offset, const char* data, size_t size) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!done_) out_.write_at(offset, data, size);
}

std::FILE* PiecedRestore::piece(uint64_t offset) {
  pieces_.push_back(std::make_unique<Piece>(Piece{this, offset}));
  cookie_io_functions_t functions{};
  functions.write = write_piece;
  std::FILE* stream = fopencookie(pieces_.back().get(), "wb", functions);
  if (!stream) {
    pieces_.pop_back();
    return nullptr;
  }
  streams_.push_back(stream);
  return stream;
}

FileResult PiecedRestore::finish(FileCheck check, ArchiveEvents& events, const uint64_t* file_checksum) {
  // A piece that came in whole flushed its stream as it ended; nothing may
  // be left in one once the file has its name.
  for (std::FILE* stream : streams_) std::fflush(stream);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (done_) {
    // Discarded already: a file made now would hold none of its pieces.
    FileResult result;
    result.outcome = FileOutcome::incomplete;
    return result;
  }
  done_ = true;
  // A write that failed is said as such, not as bytes that do not match.
  if (file_checksum && !out_.write_failed()) {
    check.has_checksum = true;
    check.matches = check.matches && out_.written_checksum() == *file_checksum;
  }
  return out_.finish(Decoded{}, check, events);
}

void PiecedRestore::discard() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (done_) return;
  done_ = true;
  out_.remove_written();
}

}  // namespace tolvu
