// The recipe's size per stream, as a share of the inflated data and of the
// stream, and the time taking apart took:
//   deflate_bench file...   (raw deflate, or gzip files when named *.gz)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recompress/deflate_model.h"

namespace {

// The offset of the deflate stream in a gzip file (RFC 1952), or 0.
size_t gzip_header_size(const std::vector<uint8_t>& file) {
  if (file.size() < 10 || file[0] != 0x1F || file[1] != 0x8B) return 0;
  const uint8_t flags = file[3];
  size_t at = 10;
  if ((flags & 4) && at + 2 <= file.size()) at += 2 + (file[at] | (file[at + 1] << 8));
  for (const uint8_t bit : {8, 16}) {
    if (flags & bit) {
      while (at < file.size() && file[at] != 0) ++at;
      ++at;
    }
  }
  if (flags & 2) at += 2;
  return at;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%-34s %8s %8s %7s %6s %8s %8s %8s\n", "stream", "raw", "stream", "recipe", "fixes", "%raw", "%stream",
              "ms");
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t skip = gzip_header_size(bytes);
    const auto start = std::chrono::steady_clock::now();
    const auto parts = tolvu::recompress::take_apart(std::span<const uint8_t>(bytes).subspan(skip));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    if (!parts) {
      std::printf("%-34s failed\n", name.c_str());
      continue;
    }
    std::printf("%-34s %8zu %8zu %7zu %6zu %7.3f%% %7.3f%% %8.1f\n", name.c_str(), parts->raw.size(),
                parts->stream_bytes, parts->recipe.size(), parts->corrections,
                100.0 * static_cast<double>(parts->recipe.size()) / static_cast<double>(parts->raw.size()),
                100.0 * static_cast<double>(parts->recipe.size()) / static_cast<double>(parts->stream_bytes), ms);
  }
  return 0;
}
