#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "archive/format/trailer.h"
#include "archive/read/file_restore.h"
#include "codec/codec.h"
#include "tolvu/archive.h"

namespace tolvu {

// One entry of a stream to read: a stored file or a piece of one, and,
// when the stream's trailer is intact, what it says of the entry.
struct StoredPiece {
  int32_t size = 0;
  std::string name;
  const TrailerEntry* check = nullptr;
  bool wanted = true;  // selected: restored and reported, else only decoded
  // A piece of a larger file: restoring decodes it into this stream, which
  // stays open, and the file is put together from its parts.
  std::FILE* piece_output = nullptr;
  // Set with piece_output: where to say how the part came out (1 whole
  // and checked, 2 whole without a checksum, 0 not whole or damaged), for
  // a part read by other files that nobody hears of otherwise. Written on
  // the decoding thread before the entry is complete.
  char* part_state = nullptr;
  const OwnerIds* owner = nullptr;                                   // to give the restored file, when set
  const std::vector<platform::ExtendedAttribute>* xattrs = nullptr;  // the same
  // Set when the entry is a whole file the archive knows the XXH3-64 of
  // beyond its trailer (a version's record): its bytes must hash to it,
  // whatever the trailer says or whether it is intact.
  const uint64_t* file_checksum = nullptr;
  // The mode and time to give it when they come from elsewhere than check
  // (a version's record, for an entry whose trailer is damaged).
  const TrailerEntry* attributes = nullptr;
};

struct ReadStream {
  bool overrun = false;    // stopped where the coded stream ran past its end
  int64_t withdrawn = 0;   // files reported restored that the overrun proved wrong (removed)
  int bytes_past_end = 0;  // the decoder's reads past the end of the stream
  int64_t end = 0;         // bytes of the stream read
};

// Decodes the entries of one coded stream (at its first byte; input_limit
// bytes long, or to the end of the archive when negative) and restores,
// compares or tests each as options say, reporting each to events.
// complete_archive says that a read past the end means damage (the archive
// is known to be whole) rather than a cut. to_its_end: files are every
// entry of the stream, so its end is where decoding them stops, and a
// stream whose end is not what its encoder wrote there is cut. entry_begun,
// when set, hears of every entry as its decoding begins, reported or not.
void read_stream(std::FILE* archive, const std::string& archive_name, int64_t input_limit, Codec& codec,
                 const std::vector<StoredPiece>& files, const ExtractOptions& options, bool complete_archive,
                 ArchiveEvents& events, ReadStream& read, bool to_its_end = false,
                 const std::function<void(size_t entry)>& entry_begun = nullptr);

}  // namespace tolvu
