#include "recompress/deflate_model.h"

namespace tolvu::recompress {
// Stored blocks only, each byte-aligned with a zero header byte: recipe is
// the count of blocks; each block: final flag, 2-byte length.
std::optional<TakenApart> take_apart(std::span<const uint8_t> data, const DeflateLimits&) {
  TakenApart t;
  size_t at = 0;
  for (;;) {
    if (data.size() - at < 5) return std::nullopt;
    const uint8_t h = data[at];
    if ((h & ~1u) != 0) return std::nullopt;
    const size_t len = data[at + 1] | (data[at + 2] << 8);
    const size_t nlen = data[at + 3] | (data[at + 4] << 8);
    if ((len ^ 0xFFFF) != nlen || data.size() - at - 5 < len) return std::nullopt;
    t.raw.insert(t.raw.end(), data.begin() + at + 5, data.begin() + at + 5 + len);
    t.recipe.push_back(h);
    t.recipe.push_back(static_cast<uint8_t>(len));
    t.recipe.push_back(static_cast<uint8_t>(len >> 8));
    at += 5 + len;
    if (h & 1) break;
  }
  t.stream_bytes = at;
  return t;
}
bool put_together(std::span<const uint8_t> raw, std::span<const uint8_t> recipe, std::vector<uint8_t>& out,
                  size_t max_output) {
  size_t r = 0;
  for (size_t i = 0; i + 3 <= recipe.size(); i += 3) {
    const size_t len = recipe[i + 1] | (recipe[i + 2] << 8);
    if (raw.size() - r < len || out.size() + 5 + len > max_output) return false;
    out.push_back(recipe[i]);
    out.push_back(static_cast<uint8_t>(len));
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(~len));
    out.push_back(static_cast<uint8_t>(~len >> 8));
    out.insert(out.end(), raw.begin() + r, raw.begin() + r + len);
    r += len;
  }
  return r == raw.size();
}
}  // namespace tolvu::recompress
