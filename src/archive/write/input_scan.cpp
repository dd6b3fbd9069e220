#include "archive/write/input_scan.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "archive/run/job_runner.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "recompress/deflate_stream.h"

namespace tolvu {

namespace {

constexpr int64_t kLargestScannedAtOnce = int64_t{16} << 20;

// Files this small share nothing: their few chunks would cost more in the
// index than they save.
constexpr int64_t kSmallestChunked = 2 * static_cast<int64_t>(kSmallestChunk);

ScannedFile scan_file(const HeaderFile& header_file, bool digest, bool recompress) {
  ScannedFile scanned;
  if (!digest && !recompress) return scanned;
  std::FILE* input = platform::open_regular_file(header_file.path);
  if (!input) return scanned;
  const bool chunked = digest && header_file.size >= kSmallestChunked;
  if (!recompress || header_file.size < 16 || header_file.size > kLargestSearched) {
    FileDigest found;
    if (digest && digest_file(input, header_file.size, found)) {
      scanned.digest = found;
      if (chunked && (std::fseek(input, 0, SEEK_SET) != 0 ||
                      !chunks_of_file(input, static_cast<uint64_t>(header_file.size), scanned.chunks))) {
        scanned.chunks.clear();
      }
    }
    std::fclose(input);
    return scanned;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(header_file.size));
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), input);
  std::fclose(input);
  if (got != bytes.size()) return scanned;
  if (digest) scanned.digest = digest_bytes(bytes);
  scanned.form = form_of_bytes(bytes);
  if (chunked && scanned.form) {
    // A stored form shares by what it codes: the inflated data.
    std::FILE* form = scanned.form->file.get();
    if (std::fseek(form, 0, SEEK_SET) != 0 || !chunks_of_file(form, scanned.form->built.total_bytes, scanned.chunks)) {
      scanned.chunks.clear();
    }
  } else if (chunked) {
    ChunkCutter cutter;
    cutter.feed(bytes, scanned.chunks);
    cutter.finish(scanned.chunks);
  }
  return scanned;
}

}  // namespace

std::vector<ScannedFile> scan_inputs(const std::vector<HeaderFile>& files, bool digests, bool recompress, int threads) {
  std::vector<ScannedFile> scanned(files.size());
  std::vector<std::exception_ptr> failed(files.size());
  const auto scan = [&](size_t f) {
    try {
      scanned[f] = scan_file(files[f], digests && files[f].size > 0, recompress);
    } catch (...) {
      failed[f] = std::current_exception();
    }
  };
  // Taking streams apart is the costly part: small files are read on the
  // run's threads at once, large ones (held whole in memory while they
  // are) one at a time.
  std::vector<size_t> small;
  for (size_t f = 0; f < files.size(); ++f) {
    if (files[f].size <= kLargestScannedAtOnce) small.push_back(f);
  }
  // Each scan may hold its file, 256 MB of inflated data, as much again in
  // pixels or nested forms, and the tokens of the one block being taken
  // apart or put back (at most 2^26 entries of 4 bytes, 256 MB; their list
  // grows by 64 KB at most): as many at once as fit in half the memory.
  const int64_t per_scan = kLargestScannedAtOnce + (int64_t{512} << 20) +
                           static_cast<int64_t>(recompress::kMaxBlockEntries * sizeof(recompress::Token));
  const int scanners = static_cast<int>(std::clamp<int64_t>(platform::physical_memory_bytes() / 2 / per_scan, 1,
                                                            std::max(threads, 1)));
  JobRunner(small.size(), scanners, [&](size_t i) { scan(small[i]); }).join();
  for (size_t f = 0; f < files.size(); ++f) {
    if (files[f].size > kLargestScannedAtOnce) scan(f);
  }
  for (const std::exception_ptr& error : failed) {
    if (error) std::rethrow_exception(error);
  }
  return scanned;
}

}  // namespace tolvu
