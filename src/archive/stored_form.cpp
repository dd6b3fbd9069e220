/*
 * Rewrites a file so that the deflate streams in it lie inflated, and rebuilds the exact file from
 * that. Building picks the streams, then writes a control part (version, file size, checksum,
 * stream list with recipes) followed by the data: each gap, then the raw bytes of the stream after
 * it, and last the tail. Restoring reads the same fields in the same order from a byte source, so
 * the two functions must change together. Bytes are emitted as they are rebuilt, before the
 * checksum at the end can vouch for them.
 */
#include "archive/stored_form.h"

#include <vector>

#include "archive/content_hash.h"
#include "recompress/container_scan.h"
#include "recompress/deflate_model.h"

namespace tolvu {

namespace {

constexpr uint8_t kFormVersion = 1;
// Raw data of one stream, as held in memory at extraction: twice what the
// deflate model accepts would be damage.
constexpr uint64_t kLargestRaw = uint64_t{1} << 28;

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02.
void put_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

bool get_varint(const std::function<int()>& next, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const int c = next();
    if (c < 0) return false;
    value |= uint64_t{static_cast<uint8_t>(c & 0x7F)} << shift;
    // The tenth byte, at shift 63, has room for one bit, so a value above 1 there would overflow
    // and is refused.
    if (!(c & 0x80)) return shift < 63 || c <= 1;
  }
  return false;
}

// A stream is worth holding inflated when what rebuilding it needs is a
// small part of what it takes as deflate data: the models then have the
// inflated data to learn from, which they code to well under deflate's size.
bool pays(const recompress::TakenApart& taken) {
  // A 3000-byte stream may need a recipe of at most 987 bytes; one of 38 bytes or fewer never
  // pays, since a third of it, rounded down, does not exceed 12.
  return taken.recipe.size() + 12 < taken.stream_bytes / 3;
}

struct Held {
  size_t offset = 0;
  recompress::TakenApart taken;
};

}  // namespace

std::optional<FormBuilt> build_stored_form(std::span<const uint8_t> file, std::FILE* out, bool& write_ok) {
  write_ok = true;
  std::vector<Held> held;
  size_t covered = 0;  // streams never overlap: a candidate inside one held is its data
  for (const recompress::Candidate& candidate : recompress::find_candidates(file)) {
    // Keeps held streams apart and in rising order, without which the unsigned gaps below would
    // wrap.
    if (candidate.offset < covered) continue;
    std::optional<recompress::TakenApart> taken = recompress::take_apart(file.subspan(candidate.offset));
    if (!taken || !pays(*taken)) continue;
    covered = candidate.offset + taken->stream_bytes;
    held.push_back({candidate.offset, std::move(*taken)});
  }
  if (held.empty()) return std::nullopt;

  std::vector<uint8_t> control;
  control.push_back(kFormVersion);
  put_varint(control, file.size());
  ContentHash hash;
  hash.update(file.data(), file.size());
  const uint64_t checksum = hash.digest();
  for (int i = 0; i < 8; ++i) control.push_back(static_cast<uint8_t>(checksum >> (8 * i)));
  put_varint(control, held.size());
  size_t at = 0;
  for (const Held& h : held) {
    // Gaps count from the end of the stream before: a 50-byte stream at 100 and another at 180
    // give gaps of 100 and 30.
    put_varint(control, h.offset - at);
    put_varint(control, h.taken.stream_bytes);
    put_varint(control, h.taken.raw.size());
    put_varint(control, h.taken.recipe.size());
    control.insert(control.end(), h.taken.recipe.begin(), h.taken.recipe.end());
    at = h.offset + h.taken.stream_bytes;
  }
  FormBuilt built;
  built.control_bytes = control.size();
  built.streams = static_cast<uint32_t>(held.size());
  const auto write = [&](const uint8_t* data, size_t size) {
    // A failed write does not stop the build, and total_bytes counts the bytes all the same, so
    // write_ok must be checked before the result is used.
    if (size > 0 && std::fwrite(data, 1, size, out) != size) write_ok = false;
    built.total_bytes += size;
  };
  write(control.data(), control.size());
  at = 0;
  for (const Held& h : held) {
    write(file.data() + at, h.offset - at);
    write(h.taken.raw.data(), h.taken.raw.size());
    at = h.offset + h.taken.stream_bytes;
  }
  write(file.data() + at, file.size() - at);
  return built;
}

int64_t restore_stored_form(const std::function<int()>& next,
                            const std::function<void(const uint8_t*, size_t)>& emit, uint64_t original_size) {
  int64_t emitted = 0;
  ContentHash hash;
  const auto give = [&](const uint8_t* data, size_t size) {
    hash.update(data, size);
    emit(data, size);
    emitted += static_cast<int64_t>(size);
  };
  // Negative even when nothing was emitted, and still telling how much was: 0 gives -1, 500 gives
  // -501.
  const auto damaged = [&] { return -1 - emitted; };
  uint64_t size = 0;
  uint64_t streams = 0;
  if (next() != kFormVersion || !get_varint(next, size) || size != original_size) return damaged();
  uint64_t checksum = 0;
  for (int i = 0; i < 8; ++i) {
    const int c = next();
    if (c < 0) return damaged();
    checksum |= uint64_t{static_cast<uint8_t>(c)} << (8 * i);
  }
  if (!get_varint(next, streams) || streams > size) return damaged();
  struct Stream {
    uint64_t gap = 0, stream_bytes = 0, raw_bytes = 0;
    std::vector<uint8_t> recipe;
  };
  std::vector<Stream> list;
  uint64_t file_bytes = 0;  // of the original file, the streams and the gaps before them
  for (uint64_t s = 0; s < streams; ++s) {
    Stream st;
    uint64_t recipe_bytes = 0;
    if (!get_varint(next, st.gap) || !get_varint(next, st.stream_bytes) || !get_varint(next, st.raw_bytes) ||
        !get_varint(next, recipe_bytes)) {
      return damaged();
    }
    // file_bytes never exceeds size, so these subtractions, taken in this order, cannot wrap; the
    // limits on raw and recipe hold before memory is set aside for them.
    if (st.gap > size - file_bytes || st.stream_bytes > size - file_bytes - st.gap || st.raw_bytes > kLargestRaw ||
        recipe_bytes > st.stream_bytes) {
      return damaged();
    }
    file_bytes += st.gap + st.stream_bytes;
    st.recipe.resize(static_cast<size_t>(recipe_bytes));
    for (uint8_t& b : st.recipe) {
      const int c = next();
      if (c < 0) return damaged();
      b = static_cast<uint8_t>(c);
    }
    list.push_back(std::move(st));
  }
  uint8_t block[1 << 16];
  const auto copy = [&](uint64_t length) {
    while (length > 0) {
      const size_t n = length < sizeof block ? static_cast<size_t>(length) : sizeof block;
      for (size_t i = 0; i < n; ++i) {
        const int c = next();
        if (c < 0) return false;
        block[i] = static_cast<uint8_t>(c);
      }
      give(block, n);
      length -= n;
    }
    return true;
  };
  std::vector<uint8_t> raw;
  std::vector<uint8_t> rebuilt;
  for (const Stream& st : list) {
    if (!copy(st.gap)) return damaged();
    raw.resize(static_cast<size_t>(st.raw_bytes));
    for (uint8_t& b : raw) {
      const int c = next();
      if (c < 0) return damaged();
      b = static_cast<uint8_t>(c);
    }
    rebuilt.clear();
    if (!recompress::put_together(raw, st.recipe, rebuilt, static_cast<size_t>(st.stream_bytes)) ||
        rebuilt.size() != st.stream_bytes) {
      return damaged();
    }
    give(rebuilt.data(), rebuilt.size());
  }
  // The tail comes first, then the source must be at its end, then the digest over everything
  // emitted must match.
  if (!copy(size - file_bytes) || next() >= 0 || hash.digest() != checksum) return damaged();
  return emitted;
}

}  // namespace tolvu
