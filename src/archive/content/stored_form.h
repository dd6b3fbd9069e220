#pragma once
// The stored form of a file that holds deflate streams (ZIP, JAR, gzip,
// PNG, PDF...): what a segmented archive codes in place of the file's own
// bytes, so that the models see the data the streams hold rather than
// deflate's output. It is a control part (how to rebuild each stream)
// followed by the body: the file's bytes with each stream replaced by the
// data it inflates to. Layout in doc/format.md.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace tolvu {

struct FormBuilt {
  uint64_t control_bytes = 0;  // the control part, which the body follows
  uint64_t total_bytes = 0;    // control and body
  uint32_t streams = 0;        // streams held inflated, those inside others too
  uint32_t images = 0;         // of them, PNG image data held as pixels (of this file's own streams)
  uint64_t stream_bytes = 0;   // of the file's own streams held inflated
};

// What the search for a file's streams did: the tests hold it to a few
// times the file's size on files made to be slow.
struct SearchCounts {
  uint64_t tries = 0;         // take-aparts attempted
  uint64_t walked_bytes = 0;  // of deflate data read by them, whatever came of it
  uint64_t text_steps = 0;    // bytes of gzip names and comments looked at
};

// Writes the stored form of `file` (all its bytes) to out, from out's
// current position (holding at most 256 MB of inflated data in memory on
// the way), and proves it by rebuilding the file from what was
// written. nullopt when no stream in it can be rebuilt exactly at a cost
// that pays (whatever was written to out is then of no use); write_ok is
// false when writing or reading back failed.
std::optional<FormBuilt> build_stored_form(std::span<const uint8_t> file, std::FILE* out, bool& write_ok,
                                           SearchCounts* counts = nullptr);

// Rebuilds a file from its stored form, read a byte at a time from next
// (-1 once it has no more), into emit. Returns the bytes emitted when the
// whole file was rebuilt and matches the checksum its control part holds;
// -1 - (bytes emitted) when the form is damaged, so the caller can say where.
// At most original_size bytes are emitted.
int64_t restore_stored_form(const std::function<int()>& next, const std::function<void(const uint8_t*, size_t)>& emit,
                            uint64_t original_size);

// Files larger than this are not searched for deflate streams: the whole
// file is held in memory while its streams are taken apart.
inline constexpr int64_t kLargestSearched = int64_t{256} << 20;

// What a form is taken to save: a quarter of its streams' bytes less its
// control part.
uint64_t form_saving(const FormBuilt& form);
// What a segmented layout adds to an archive that would otherwise be one
// stream: forms that save less in all are not worth it (a 900-byte gzip
// file alone grew 150 bytes, a 200-byte one 240).
inline constexpr uint64_t kSegmentedLayoutCost = 256;

// A file's stored form, in a temporary file of its own.
struct FormFile {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
  FormBuilt built;
};

// The stored form of a file's bytes, when it pays after its cost (a
// quarter of its streams' bytes more than its control part); the same
// bytes always give the same form. Throws FatalError when no
// temporary file can be made or written.
std::optional<FormFile> form_of_bytes(std::span<const uint8_t> bytes);

}  // namespace tolvu
