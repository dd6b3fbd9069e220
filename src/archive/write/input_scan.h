#pragma once
// What the writer learns of its inputs by reading each once before it
// plans: a digest (to find copies), the stored form when one of its deflate
// streams pays, and the content-defined chunks it may share.
#include <optional>
#include <vector>

#include "archive/content/content_chunks.h"
#include "archive/content/content_hash.h"
#include "archive/content/stored_form.h"
#include "archive/layout/header.h"

namespace tolvu {

struct ScannedFile {
  std::optional<FileDigest> digest;
  std::optional<FormFile> form;
  std::vector<Chunk> chunks;  // of its stored bytes, when it may share some
};

// Every file of files (digests: with its digest and chunks; recompress: its
// stored form), small ones on up to `threads` threads at once. A file that
// cannot be read now gives nothing: it is reported when it is coded.
// Throws FatalError when no temporary file can be made.
std::vector<ScannedFile> scan_inputs(const std::vector<HeaderFile>& files, bool digests, bool recompress, int threads);

}  // namespace tolvu
