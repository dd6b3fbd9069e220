#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/format/single_stream_header.h"
#include "archive/format/trailer.h"
#include "codec/codec.h"
#include "tolvu/archive.h"

namespace tolvu {

// What one coded stream holds of one file.
struct StreamFile {
  int32_t size = 0;  // bytes coded (the header's size)
  std::string name;  // as stored, for messages
  std::string path;  // where to read it
  // A piece of a larger file: its size bytes from offset, detected and
  // filtered on their own.
  bool piece = false;
  int64_t offset = 0;
  // Set for a piece of a file's stored form: its bytes are read from this
  // descriptor (the stored form, at offset), its attributes from path, and
  // detection takes its extension from detect_name.
  int form_descriptor = -1;
  std::string detect_name;
};

struct WrittenStream {
  std::vector<TrailerEntry> files;  // one per file coded, in order
  bool changed = false;             // a file's size changed while it was stored
  int64_t bytes = 0;                // bytes of the coded stream, flush byte included
};

// Codes the files one after another into one stream on archive (a type
// byte and the filtered bytes each) and flushes it, with the codec's level;
// the codec must be fresh. Reports each file as it completes. Returns 0, or
// 1 when a file could not be opened or the archive not written (reported).
int write_stream(std::FILE* archive, const std::string& archive_name, Codec& codec,
                 const std::vector<StreamFile>& files, ArchiveEvents& events, WrittenStream& written);

}  // namespace tolvu
