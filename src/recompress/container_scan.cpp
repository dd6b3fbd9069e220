#include "recompress/container_scan.h"

#include <algorithm>

namespace tolvu::recompress {

namespace {

// The NUL that ends a gzip name or comment starting at some offset. The
// bytes known to hold none are remembered, so that the headers of a run
// of headers without NUL (each one's name running into the next) do not
// walk the same bytes again.
class TextEnds {
 public:
  explicit TextEnds(std::span<const uint8_t> bytes, uint64_t* steps) : b_(bytes), steps_(steps) {}

  // The offset of the NUL ending the text at `from`, or 0 when there is
  // none within kLongestHeaderText bytes and the file.
  size_t end_of(size_t from) {
    if (from < clear_from_ || from > clear_to_) clear_from_ = clear_to_ = from;
    const size_t limit = b_.size() - from > kLongestHeaderText ? from + kLongestHeaderText : b_.size();
    while (clear_to_ < limit && b_[clear_to_] != 0) {
      ++clear_to_;
      if (steps_) ++*steps_;
    }
    return clear_to_ < limit ? clear_to_ : 0;
  }

 private:
  std::span<const uint8_t> b_;
  uint64_t* steps_;
  // No NUL in [clear_from_, clear_to_); b_[clear_to_] is one, or unread.
  size_t clear_from_ = 0;
  size_t clear_to_ = 0;
};

uint32_t little16(std::span<const uint8_t> b, size_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }

// The deflate data of a gzip member whose header starts at `at`, or 0.
size_t gzip_data(std::span<const uint8_t> b, size_t at, TextEnds& text_ends) {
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
    if (p >= b.size()) return 0;
    const size_t nul = text_ends.end_of(p);
    if (nul == 0) return 0;
    p = nul + 1;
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

std::vector<Candidate> find_candidates(std::span<const uint8_t> bytes, uint64_t* text_steps) {
  std::vector<Candidate> found;
  TextEnds text_ends(bytes, text_steps);
  for (size_t at = 0; at + 3 <= bytes.size(); ++at) {
    const uint8_t c = bytes[at];
    if (c == 0x1F) {
      if (const size_t data = gzip_data(bytes, at, text_ends)) found.push_back({data, StreamWrapper::gzip});
    } else if (c == 'P') {
      if (const size_t data = zip_data(bytes, at)) found.push_back({data, StreamWrapper::zip});
    } else if ((c & 0x0F) == 8 && zlib_header(bytes, at)) {
      found.push_back({at + 2, StreamWrapper::zlib});
    }
  }
  // Headers may point past others (a ZIP name or extra length, a gzip
  // extra field): in offset order, and one take-apart per offset.
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.offset < b.offset; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Candidate& a, const Candidate& b) { return a.offset == b.offset; }),
              found.end());
  return found;
}

}  // namespace tolvu::recompress
