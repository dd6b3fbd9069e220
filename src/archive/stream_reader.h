#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/trailer.h"
#include "codec/codec.h"
#include "tolvu/archive.h"

namespace tolvu {

// One file of a stream to read: its header entry and, when the archive
// carries checksums, what its trailer entry says.
struct StoredFile {
  int32_t size = 0;
  std::string name;
  const TrailerEntry* check = nullptr;
  bool wanted = true;  // selected: restored and reported, else only decoded
  // A piece of a larger file: restoring decodes it into this stream, which
  // stays open, and the caller puts the file together.
  std::FILE* piece_output = nullptr;
};

struct ReadStream {
  int64_t restored = 0;  // extracted, identical, or tested
  int64_t failed = 0;    // not restored, damaged, incomplete
  int64_t verified = 0;  // restored or tested with a checksum that matched
  bool overrun = false;  // stopped where the coded stream ran past its end
  int bytes_past_end = 0;  // the decoder's reads past the end of the stream
};

// Decodes the files of one coded stream (positioned at its first byte,
// input_limit bytes long or up to the end of the archive when negative)
// and restores, compares or tests each as options say. archive_name is
// used in messages; complete_archive says that a read past the end means
// damage (the archive is known to be whole) rather than a cut. Returns 0, or 1 when
// anything was not restored as stored.
int read_stream(std::FILE* archive, const std::string& archive_name, int64_t input_limit, Codec& codec,
                const std::vector<StoredFile>& files, const ExtractOptions& options, bool complete_archive,
                ArchiveEvents& events, ReadStream& read);

}  // namespace tolvu
