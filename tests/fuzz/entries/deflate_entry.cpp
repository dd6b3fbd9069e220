// Arbitrary bytes as a deflate stream: taken apart, put back and compared;
// then the recipe damaged in ways drawn from the input and put back again,
// which may fail but must stay within its output bound. Bytes that start no
// stream go to put_together as a recipe (second half) and data (first half).
#include <vector>

#include "fuzz/entries/fuzz_entries.h"
#include "recompress/deflate_model.h"

namespace tolvu::fuzz {

namespace {

// Small limits keep an input's time low: a 64 KB input may inflate to far
// more than fuzzing can afford.
constexpr size_t kMaxRaw = size_t{1} << 22;

uint32_t mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7FEB352Du;
  value ^= value >> 15;
  value *= 0x846CA68Bu;
  return value ^ (value >> 16);
}

std::string bounded(std::span<const uint8_t> raw, std::span<const uint8_t> recipe, size_t room) {
  std::vector<uint8_t> out = {0x5A};
  recompress::put_together(raw, recipe, out, room);
  if (out.size() > room + 1 || out[0] != 0x5A) return "put_together wrote outside its bound\n";
  return "";
}

}  // namespace

std::string deflate_entry(Input data) {
  recompress::DeflateLimits limits;
  limits.max_raw_bytes = kMaxRaw;
  const std::optional<recompress::TakenApart> parts = recompress::take_apart(data, limits);
  if (!parts) {
    const size_t half = data.size() / 2;
    return bounded(data.subspan(0, half), data.subspan(half), data.size() + 64);
  }
  std::string finding;
  if (parts->stream_bytes == 0 || parts->stream_bytes > data.size()) finding += "stream_bytes out of range\n";
  std::vector<uint8_t> rebuilt;
  if (!recompress::put_together(parts->raw, parts->recipe, rebuilt, parts->stream_bytes) ||
      rebuilt != std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(parts->stream_bytes))) {
    finding += "the stream did not come back\n";
  }
  uint32_t seed = 0x9E3779B9u;
  for (const uint8_t byte : data) seed = mix(seed ^ byte);
  for (int trial = 0; trial < 8 && !parts->recipe.empty(); ++trial) {
    seed = mix(seed + static_cast<uint32_t>(trial));
    std::vector<uint8_t> recipe = parts->recipe;
    const size_t at = seed % recipe.size();
    if (trial % 2 == 0) {
      recipe[at] ^= static_cast<uint8_t>(1u << (seed >> 24 & 7));
    } else {
      recipe.resize(at);
    }
    finding += bounded(parts->raw, recipe, parts->stream_bytes + 16);
  }
  return finding;
}

}  // namespace tolvu::fuzz
