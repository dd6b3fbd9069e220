// Bytes per file of the catalog of a synthetic tree of small files, and the
// time and memory its coding and decoding take:
//   catalog_bench [files [nanoseconds]] [--clustered] [--codec]
// A tree like a source tree: directories of 100 files two levels deep, names
// of words (in the walk's order, then text before the rest as the writer
// stores them), sizes of 200 B to 2 KB, one piece each in segments of about
// 16 MB, times within three days (whole seconds unless nanoseconds is 1),
// one owner. --clustered gives each directory's files times within ten
// minutes of each other (as a checkout or an unpacked tree has), instead of
// times spread evenly over the three days. --codec also codes the same columns with a Codec of level 1,
// the alternative the catalog's own model was weighed against.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/format/catalog.h"
#include "codec/codec.h"
#include "platform/report.h"

namespace {

using tolvu::Catalog;

uint64_t next_random(uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::vector<std::string> make_words(uint64_t& state) {
  static const char* const kSyllables[] = {"ka", "lo",  "mi",  "ne",  "ru",  "sta", "pel", "qua", "tor", "vin",
                                           "ex", "bar", "dol", "fen", "gri", "hum", "jac", "ost", "ul",  "zen"};
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    const int n = 1 + static_cast<int>(next_random(state) % 3);
    for (int k = 0; k < n; ++k) w += kSyllables[next_random(state) % 20];
    words.push_back(w);
  }
  return words;
}

Catalog make_tree(size_t count, bool nanoseconds, bool clustered) {
  uint64_t state = 1;
  const std::vector<std::string> words = make_words(state);
  // Words come from the vocabulary with a skew, as a tree's names do.
  const auto word = [&] {
    const uint64_t r = next_random(state);
    return words[(r % 3000) * ((r >> 32) % 3000) / 3000];
  };
  static const char* const kExtensions[] = {".c", ".h", ".txt", ".md", ".py", ".json"};
  Catalog catalog;
  catalog.level = 5;
  catalog.index.header_checksum = next_random(state);
  tolvu::IndexedTree& tree = catalog.index.tree;
  tree.owners.push_back({1000, 1000, "user", "user"});
  const int64_t base_time = 1'790'000'000;
  std::vector<std::string> names;
  for (size_t d = 0; names.size() < count; ++d) {
    const std::string top = "src/" + word() + std::to_string(d / 40);
    if (d % 40 == 0) tree.entries.push_back({tolvu::EntryKind::directory, 0755, base_time, 0, 0, top, ""});
    const std::string dir = top + "/" + word() + std::to_string(d % 40);
    tree.entries.push_back({tolvu::EntryKind::directory, 0755, base_time, 0, 0, dir, ""});
    // Each directory's names in byte order, as the walk lists them.
    const size_t first = names.size();
    for (int f = 0; f < 100 && names.size() < count; ++f) {
      names.push_back(dir + "/" + word() + "_" + word() + kExtensions[next_random(state) % 6]);
    }
    std::sort(names.begin() + static_cast<std::ptrdiff_t>(first), names.end());
  }
  // Storing order: text first (the writer orders by type), walk order within.
  std::vector<std::string> stored;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& name : names) {
      if ((name.ends_with(".json")) == (pass == 1)) stored.push_back(name);
    }
  }
  uint64_t segment_bytes = 0, packed_total = 0;
  for (size_t f = 0; f < stored.size(); ++f) {
    const int64_t size = 200 + static_cast<int64_t>(next_random(state) % 1849);
    catalog.files.push_back({size, stored[f]});
    tree.file_owners.push_back(0);
    if (catalog.index.segments.empty() || segment_bytes + static_cast<uint64_t>(size) > (16u << 20)) {
      tolvu::IndexedSegment segment;
      segment.start = catalog.index.segments.empty()
                          ? 40'000
                          : catalog.index.segments.back().start + catalog.index.segments.back().coded_length +
                                tolvu::trailer_size(catalog.index.segments.back().pieces.size());
      catalog.index.segments.push_back(segment);
      catalog.trailers.emplace_back();
      segment_bytes = 0;
      packed_total = 0;
    }
    segment_bytes += static_cast<uint64_t>(size);
    catalog.index.segments.back().pieces.push_back({static_cast<uint32_t>(f), 0, static_cast<uint64_t>(size)});
    tolvu::TrailerEntry entry;
    entry.content_hash = next_random(state);
    entry.original_size = static_cast<uint64_t>(size);
    entry.packed_size = static_cast<uint64_t>(size) / 5 + next_random(state) % 64;
    packed_total += entry.packed_size;
    catalog.index.segments.back().coded_length = packed_total;
    const uint64_t dir_hash = std::hash<std::string>{}(stored[f].substr(0, stored[f].rfind('/')));
    entry.mtime_seconds = base_time + static_cast<int64_t>(clustered ? dir_hash % (3 * 86400) + next_random(state) % 600
                                                                     : next_random(state) % (3 * 86400));
    entry.mtime_nanoseconds = nanoseconds ? static_cast<uint32_t>(next_random(state) % 1'000'000'000) : 0;
    entry.mode = next_random(state) % 20 == 0 ? 0755 : 0644;
    entry.filter_type = stored[f].ends_with(".json") ? 0 : 4;
    catalog.trailers.back().push_back(entry);
  }
  catalog.index.files = static_cast<uint32_t>(catalog.files.size());
  return catalog;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class Silent : public tolvu::Report {
 public:
  void note(std::string_view) override {}
  void problem(const tolvu::Problem&) override {}
  void progress(int64_t) override {}
};

}  // namespace

int main(int argc, char** argv) {
  size_t count = 200'000;
  bool nanoseconds = false, codec = false, clustered = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--codec") == 0) {
      codec = true;
    } else if (std::strcmp(argv[i], "--clustered") == 0) {
      clustered = true;
    } else if (positional++ == 0) {
      count = std::strtoull(argv[i], nullptr, 10);
    } else {
      nanoseconds = std::atoi(argv[i]) == 1;
    }
  }
  const Catalog catalog = make_tree(count, nanoseconds, clustered);
  const long built_kb = peak_kb();
  const std::vector<uint8_t> columns = tolvu::catalog_columns(catalog);
  auto start = std::chrono::steady_clock::now();
  const std::vector<uint8_t> encoded = tolvu::encode_catalog(catalog);
  const double encode_s = seconds_since(start);
  const long encoded_kb = peak_kb();
  Catalog back;
  start = std::chrono::steady_clock::now();
  const tolvu::CatalogStatus status = tolvu::decode_catalog(encoded, back);
  const double decode_s = seconds_since(start);
  const long decoded_kb = peak_kb();
  const double files = static_cast<double>(catalog.files.size());
  std::printf("files %zu, segments %zu, nanoseconds %s, times %s\n", catalog.files.size(),
              catalog.index.segments.size(), nanoseconds ? "random" : "0",
              clustered ? "by directory" : "spread over three days");
  std::printf("columns %zu bytes (%.2f a file), catalog %zu bytes: %.2f bytes a file (8 of them the checksum)\n",
              columns.size(), static_cast<double>(columns.size()) / files, encoded.size(),
              static_cast<double>(encoded.size()) / files);
  std::printf("encode %.3f s (%.1f MB/s of columns), decode %.3f s, round trip %s\n", encode_s,
              static_cast<double>(columns.size()) / 1e6 / encode_s, decode_s,
              status == tolvu::CatalogStatus::ok && back == catalog ? "exact" : "FAILED");
  std::printf("peak memory: %ld MB with the catalog built, %ld MB after encoding, %ld MB after decoding\n",
              built_kb / 1024, encoded_kb / 1024, decoded_kb / 1024);
  if (codec) {
    Silent report;
    auto c = std::make_unique<tolvu::Codec>(1, report);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    start = std::chrono::steady_clock::now();
    tolvu::ArithmeticCoder coder(c->predictor(), tolvu::CoderMode::compress, out.get(), 1);
    for (const uint8_t byte : columns) coder.encode_byte(byte);
    coder.flush();
    const double codec_s = seconds_since(start);
    std::printf("Codec level 1: %lld bytes, %.2f bytes a file, %.3f s, peak %ld MB\n",
                static_cast<long long>(coder.bytes_written()), static_cast<double>(coder.bytes_written()) / files,
                codec_s, peak_kb() / 1024);
  }
  return status == tolvu::CatalogStatus::ok && back == catalog ? 0 : 1;
}
