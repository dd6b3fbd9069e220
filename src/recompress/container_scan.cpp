#include "recompress/container_scan.h"

namespace tolvu::recompress {

namespace {

uint32_t little16(std::span<const uint8_t> b, size_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }

// The deflate data of a gzip member whose header starts at `at`, or 0.
size_t gzip_data(std::span<const uint8_t> b, size_t at) {
  if (b.size() - at < 18 || b[at] != 0x1F || b[at + 1] != 0x8B || b[at + 2] != 8) return 0;
  const uint8_t flags = b[at + 3];
  if (flags & 0xE0) return 0;
  size_t p = at + 10;
  if (flags & 0x04) {  // extra field
    if (b.size() - p < 2) return 0;
    const size_t extra = little16(b, p);
    if (b.size() - p - 2 < extra) return 0;
    p += 2 + extra;
  }
  for (const uint8_t text_flag : {uint8_t{0x08}, uint8_t{0x10}}) {  // name, comment: NUL-ended
    if (!(flags & text_flag)) continue;
    while (p < b.size() && b[p] != 0) ++p;
    if (p >= b.size()) return 0;
    ++p;
  }
  if (flags & 0x02) p += 2;  // header CRC
  return p < b.size() ? p : 0;
}

// The data of a ZIP local entry of method 8 whose header starts at `at`, or 0.
size_t zip_data(std::span<const uint8_t> b, size_t at) {
  if (b.size() - at < 30 || b[at] != 'P' || b[at + 1] != 'K' || b[at + 2] != 3 || b[at + 3] != 4) return 0;
  if (little16(b, at + 8) != 8) return 0;
  const size_t name = little16(b, at + 26);
  const size_t extra = little16(b, at + 28);
  const size_t p = at + 30 + name + extra;
  return p < b.size() ? p : 0;
}

bool zlib_header(std::span<const uint8_t> b, size_t at) {
  if (b.size() - at < 3) return false;
  const uint8_t cmf = b[at];
  const uint8_t flg = b[at + 1];
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) || ((uint32_t{cmf} << 8) | flg) % 31 != 0) return false;
  // Block type 3 is no block at all.
  return ((b[at + 2] >> 1) & 3) != 3;
}

}  // namespace

std::vector<Candidate> find_candidates(std::span<const uint8_t> bytes) {
  std::vector<Candidate> found;
  for (size_t at = 0; at + 3 <= bytes.size(); ++at) {
    const uint8_t c = bytes[at];
    if (c == 0x1F) {
      if (const size_t data = gzip_data(bytes, at)) found.push_back({data, StreamWrapper::gzip});
    } else if (c == 'P') {
      if (const size_t data = zip_data(bytes, at)) found.push_back({data, StreamWrapper::zip});
    } else if ((c & 0x0F) == 8 && zlib_header(bytes, at)) {
      found.push_back({at + 2, StreamWrapper::zlib});
    }
  }
  return found;
}

}  // namespace tolvu::recompress
