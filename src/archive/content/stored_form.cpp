#include "archive/content/stored_form.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "archive/content/content_hash.h"
#include "platform/fatal_error.h"
#include "platform/report.h"
#include "platform/temp_file.h"
#include "platform/varint.h"
#include "recompress/container_scan.h"
#include "recompress/deflate_model.h"
#include "recompress/png_pixels.h"

namespace tolvu {

namespace {

constexpr uint8_t kFormVersion = 1;
// Raw data of one stream, as held in memory at extraction: twice what the
// deflate model accepts would be damage.
constexpr uint64_t kLargestRaw = uint64_t{1} << 28;

// Inflated bytes one file may hold in memory while its streams are taken
// apart, nested ones included; streams past it are left as they are.
constexpr uint64_t kRawPerFile = uint64_t{256} << 20;

// Whether a stream of stream_bytes may inflate to raw_bytes: deflate
// writes 258 bytes in two bits at best, and the writer refuses above
// 1 MiB what inflates more than max_expansion times (the deflate model's
// bomb rule, which reading a form applies again, so that a small form
// cannot make extraction decode far more than its file could hold).
bool may_inflate_to(uint64_t stream_bytes, uint64_t raw_bytes) {
  const uint64_t expansion = recompress::DeflateLimits{}.max_expansion;
  return raw_bytes / 1032 <= stream_bytes &&
         (raw_bytes <= recompress::kExpansionFloor || raw_bytes / expansion <= stream_bytes + 1);
}

using platform::put_varint;

bool get_varint(const std::function<int()>& next, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const int c = next();
    if (c < 0) return false;
    value |= uint64_t{static_cast<uint8_t>(c & 0x7F)} << shift;
    if (!(c & 0x80)) return shift < 63 || c <= 1;
  }
  return false;
}

bool get_bytes(const std::function<int()>& next, std::vector<uint8_t>& bytes, uint64_t length) {
  bytes.clear();
  for (uint64_t i = 0; i < length; ++i) {
    const int c = next();
    if (c < 0) return false;
    bytes.push_back(static_cast<uint8_t>(c));
  }
  return true;
}

// Bytes that interrupt a stream in the file (a PNG's chunk CRC and next
// chunk header between two IDAT chunks), at an offset of the stream's bytes.
struct Splice {
  size_t at = 0;
  std::vector<uint8_t> bytes;
};

struct Held {
  size_t offset = 0;      // in the file
  size_t file_bytes = 0;  // of the file: the stream and its splices
  recompress::TakenApart taken;
  std::vector<Splice> splices;
  std::vector<uint8_t> joined;  // a PNG's stream: its bytes, joined
  // A PNG's pixels, which the body holds in place of the raw data.
  std::optional<recompress::PngImage> image;
  std::vector<uint8_t> pixels;
  // The raw data's own stored form, when it holds streams in turn (a JAR
  // in a ZIP, a tar in a gzip member), which the body holds in its place.
  std::vector<uint8_t> nested;
  uint32_t nested_streams = 0;
  const std::vector<uint8_t>& body() const { return image ? pixels : !nested.empty() ? nested : taken.raw; }
  std::span<const uint8_t> stream(std::span<const uint8_t> file) const {
    return joined.empty() ? file.subspan(offset, taken.stream_bytes) : std::span(joined).subspan(2, taken.stream_bytes);
  }
};

// What a writer holds inflated pays in bytes after what it costs. A stream:
// what the control part holds for it (its recipe, its splices' bytes and 4
// for each, 12 for its fields) under a third of its stream bytes: the
// models then have the inflated data to learn from, which they code to
// well under deflate's size, and a PNG of one-byte IDAT chunks (13 bytes
// of chunk around each byte of stream) stays as it is. A form: a quarter
// of its streams' bytes (form_saving: about what the models save on
// deflate data, 36 to 40 % on gzip documents and PNG icons) more than its
// control part.
uint64_t control_cost(const Held& h) {
  uint64_t cost = h.taken.recipe.size() + 12;
  for (const Splice& splice : h.splices) cost += splice.bytes.size() + 4;
  return cost;
}

bool pays(const Held& h) { return control_cost(h) < h.taken.stream_bytes / 3; }

uint64_t stream_bytes_of(const std::vector<Held>& held) {
  uint64_t stream_bytes = 0;
  for (const Held& h : held) stream_bytes += h.taken.stream_bytes;
  return stream_bytes;
}

bool form_pays(uint64_t stream_bytes, uint64_t control_bytes) { return stream_bytes / 4 > control_bytes; }

// How a stream is rebuilt from its raw data and recipe: false when it
// cannot be.
using Rebuild = std::function<bool(std::span<const uint8_t> raw, std::span<const uint8_t> recipe, size_t stream_bytes,
                                   std::vector<uint8_t>& out)>;

// raw_left: the inflated bytes the file may still hold, nested ones included.
int64_t restore_form(const std::function<int()>& next, const std::function<void(const uint8_t*, size_t)>& emit,
                     uint64_t original_size, const Rebuild& rebuild, int depth, uint64_t& raw_left);

bool put_together(std::span<const uint8_t> raw, std::span<const uint8_t> recipe, size_t stream_bytes,
                  std::vector<uint8_t>& out) {
  return recompress::put_together(raw, recipe, out, stream_bytes);
}

// Bytes of its own that the take-aparts of a file (or of the inflated data
// it is opened in) may walk, per byte: a real stream is walked once, and a
// file of false starts that each run on to its end (zlib headers before
// chained stored blocks) costs a few times its size, not its size squared.
constexpr uint64_t kWalksPerByte = 4;

// What the search for a file's streams may still spend, and has spent.
struct Budget {
  uint64_t raw_left = kRawPerFile;  // shared by the file and the data nested in it
  SearchCounts counts;
};

// A stream taken apart within what is left of the budget, which every
// attempt is charged: a refused or unpaying one cost as much. walk_left is
// the walking budget of the bytes `data` is part of.
std::optional<recompress::TakenApart> take_apart(std::span<const uint8_t> data, Budget& budget, uint64_t& walk_left,
                                                 recompress::ParseReport& report) {
  recompress::DeflateLimits limits;
  limits.max_raw_bytes = static_cast<size_t>(std::min<uint64_t>(limits.max_raw_bytes, budget.raw_left));
  limits.max_input_bytes = static_cast<size_t>(std::min<uint64_t>(SIZE_MAX, walk_left));
  limits.recipe_share = 3;  // as pays() asks
  std::optional<recompress::TakenApart> taken = recompress::take_apart(data, limits, &report);
  budget.counts.tries += 1;
  budget.counts.walked_bytes += report.walked_bytes;
  walk_left -= std::min<uint64_t>(walk_left, report.walked_bytes);
  budget.raw_left -= std::min<uint64_t>(budget.raw_left, report.raw_bytes);
  return taken;
}

uint32_t big32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A PNG's image data is one zlib stream cut into IDAT chunks (of 8 KB, as
// most writers make them): taken apart whole, with the chunk boundaries
// inside it as splices.
std::optional<Held> png_stream(std::span<const uint8_t> file, Budget& budget, uint64_t& walk_left) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) return std::nullopt;
  struct Chunk {
    size_t data = 0, length = 0;
  };
  std::vector<Chunk> idat;
  size_t at = 8;
  while (file.size() - at >= 12) {
    const size_t length = big32(file, at);
    if (length > file.size() - at - 12) break;
    const bool is_idat = std::equal(file.begin() + at + 4, file.begin() + at + 8, "IDAT");
    if (is_idat) {
      if (!idat.empty() && idat.back().data + idat.back().length + 4 + 8 != at + 8) break;  // not consecutive
      idat.push_back({at + 8, length});
    } else if (!idat.empty()) {
      break;
    }
    at += 12 + length;
  }
  if (idat.empty() || file.size() < 33 || !std::equal(file.begin() + 12, file.begin() + 16, "IHDR")) {
    return std::nullopt;
  }
  std::vector<uint8_t> joined;
  std::vector<size_t> starts;  // where each chunk's data begins in joined
  for (const Chunk& chunk : idat) {
    starts.push_back(joined.size());
    joined.insert(joined.end(), file.begin() + chunk.data, file.begin() + chunk.data + chunk.length);
  }
  if (joined.size() < 3 || ((uint32_t{joined[0]} << 8 | joined[1]) % 31) != 0 || (joined[0] & 0x0F) != 8) {
    return std::nullopt;
  }
  recompress::ParseReport report;
  std::optional<recompress::TakenApart> taken = take_apart(std::span(joined).subspan(2), budget, walk_left, report);
  if (!taken) return std::nullopt;
  const size_t begin = 2;
  const size_t end = 2 + taken->stream_bytes;  // in joined
  // The chunk holding a byte of joined, and the byte's offset in the file.
  const auto file_offset = [&](size_t v) {
    size_t c = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), v) - starts.begin()) - 1;
    return idat[c].data + (v - starts[c]);
  };
  if (begin >= joined.size() || end <= begin) return std::nullopt;
  Held held;
  held.offset = file_offset(begin);
  held.file_bytes = file_offset(end - 1) + 1 - held.offset;
  for (size_t c = 1; c < idat.size(); ++c) {
    if (starts[c] <= begin || starts[c] >= end) continue;
    const size_t from = idat[c - 1].data + idat[c - 1].length;
    held.splices.push_back({starts[c] - begin, std::vector<uint8_t>(file.begin() + from, file.begin() + idat[c].data)});
  }
  held.taken = std::move(*taken);
  held.joined = std::move(joined);
  // 8-bit samples, not interlaced: the image models get the pixels.
  const recompress::PngImage image{big32(file, 16), big32(file, 20), file[25]};
  if (file[24] == 8 && file[28] == 0) {
    if (std::optional<std::vector<uint8_t>> pixels = recompress::pixels_of_scanlines(held.taken.raw, image)) {
      held.image = image;
      held.pixels = std::move(*pixels);
    }
  }
  return held;
}

// Containers inside containers are opened this deep, no deeper.
constexpr int kDeepest = 3;

struct NestedForm {
  std::vector<uint8_t> bytes;
  uint32_t streams = 0;  // at every depth
};
std::optional<NestedForm> form_in_memory(std::span<const uint8_t> file, int depth, Budget& budget);

uint32_t streams_in(const std::vector<Held>& held) {
  uint32_t streams = 0;
  for (const Held& h : held) streams += 1 + h.nested_streams;
  return streams;
}

// The streams of a file that pay to hold inflated, in file order. Each
// candidate offset is tried once, and not at all where an earlier attempt
// walked through it as a block start: from there it would walk the same
// blocks to the same end. Past the budget the rest stays as it is.
std::vector<Held> streams_of(std::span<const uint8_t> file, int depth, Budget& budget) {
  std::vector<Held> held;
  uint64_t walk_left = kWalksPerByte * file.size();
  size_t covered = 0;  // streams never overlap: a candidate inside one held is its data
  std::optional<Held> png = png_stream(file, budget, walk_left);
  if (png && !pays(*png)) png.reset();
  // Block starts that attempts which gave nothing walked through (a bit
  // per byte, made at the first).
  std::vector<bool> walked_through;
  size_t attempt = 0;
  recompress::ParseReport report;
  report.aligned_block = [&](size_t start) {
    // A block may begin where the file ends (an empty last one): no
    // candidate starts there.
    if (attempt + start >= file.size()) return;
    if (walked_through.empty()) walked_through.resize(file.size());
    walked_through[attempt + start] = true;
  };
  for (const recompress::Candidate& candidate : recompress::find_candidates(file, &budget.counts.text_steps)) {
    if (png && candidate.offset >= png->offset) {
      covered = png->offset + png->file_bytes;
      held.push_back(std::move(*png));
      png.reset();
    }
    if (candidate.offset < covered) continue;
    if (!walked_through.empty() && walked_through[candidate.offset]) continue;
    if (walk_left == 0 || budget.raw_left == 0) break;
    attempt = candidate.offset;
    std::optional<recompress::TakenApart> taken = take_apart(file.subspan(candidate.offset), budget, walk_left, report);
    if (!taken) continue;
    Held h;
    h.offset = candidate.offset;
    h.file_bytes = taken->stream_bytes;
    h.taken = std::move(*taken);
    if (!pays(h)) continue;
    covered = h.offset + h.file_bytes;
    held.push_back(std::move(h));
  }
  if (png) held.push_back(std::move(*png));
  if (depth + 1 < kDeepest) {
    for (Held& h : held) {
      if (h.image) continue;
      if (std::optional<NestedForm> nested = form_in_memory(h.taken.raw, depth + 1, budget)) {
        h.nested = std::move(nested->bytes);
        h.nested_streams = nested->streams;
      }
    }
  }
  return held;
}

// The control part of a file's stored form.
std::vector<uint8_t> control_of(std::span<const uint8_t> file, const std::vector<Held>& held) {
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
    put_varint(control, h.offset - at);
    put_varint(control, h.taken.stream_bytes);
    put_varint(control, h.body().size());
    put_varint(control, h.taken.recipe.size());
    control.insert(control.end(), h.taken.recipe.begin(), h.taken.recipe.end());
    put_varint(control, h.splices.size());
    size_t previous = 0;
    for (const Splice& splice : h.splices) {
      put_varint(control, splice.at - previous);
      put_varint(control, splice.bytes.size());
      control.insert(control.end(), splice.bytes.begin(), splice.bytes.end());
      previous = splice.at;
    }
    if (h.image) {
      put_varint(control, 1);
      put_varint(control, h.image->width);
      put_varint(control, h.image->height);
      put_varint(control, h.image->colour_type);
    } else if (!h.nested.empty()) {
      put_varint(control, 2);
      put_varint(control, h.taken.raw.size());
    } else {
      put_varint(control, 0);
    }
    at = h.offset + h.file_bytes;
  }
  return control;
}

// The body after the control part, in pieces to write(data, size).
template <class Write>
void write_body(std::span<const uint8_t> file, const std::vector<Held>& held, Write&& write) {
  size_t at = 0;
  for (const Held& h : held) {
    write(file.data() + at, h.offset - at);
    write(h.body().data(), h.body().size());
    at = h.offset + h.file_bytes;
  }
  write(file.data() + at, file.size() - at);
}

std::optional<NestedForm> form_in_memory(std::span<const uint8_t> file, int depth, Budget& budget) {
  const std::vector<Held> held = streams_of(file, depth, budget);
  if (held.empty()) return std::nullopt;
  NestedForm form{control_of(file, held), streams_in(held)};
  if (!form_pays(stream_bytes_of(held), form.bytes.size())) return std::nullopt;
  write_body(file, held,
             [&](const uint8_t* data, size_t size) { form.bytes.insert(form.bytes.end(), data, data + size); });
  return form;
}

}  // namespace

uint64_t form_saving(const FormBuilt& form) {
  return form.stream_bytes / 4 - std::min(form.stream_bytes / 4, form.control_bytes);
}

std::optional<FormBuilt> build_stored_form(std::span<const uint8_t> file, std::FILE* out, bool& write_ok,
                                           SearchCounts* counts) {
  write_ok = true;
  Budget budget;
  const std::vector<Held> held = streams_of(file, 0, budget);
  if (counts) *counts = budget.counts;
  if (held.empty()) return std::nullopt;
  const std::vector<uint8_t> control = control_of(file, held);
  const long start = std::ftell(out);
  if (start < 0) {
    write_ok = false;
    return std::nullopt;
  }
  FormBuilt built;
  built.control_bytes = control.size();
  built.streams = streams_in(held);
  built.stream_bytes = stream_bytes_of(held);
  for (const Held& h : held) built.images += h.image ? 1 : 0;
  const auto write = [&](const uint8_t* data, size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, out) != size) write_ok = false;
    built.total_bytes += size;
  };
  write(control.data(), control.size());
  write_body(file, held, write);
  if (!write_ok) return built;
  // Proven before it is kept: the form read back rebuilds the file's bytes
  // exactly, through the very code extraction runs.
  errno = 0;
  if (std::fflush(out) != 0 || std::fseek(out, start, SEEK_SET) != 0) {
    write_ok = false;
    return built;
  }
  size_t compared = 0;
  bool same = true;
  uint64_t raw_left = kRawPerFile;
  // The deflate model proved each stream already: what is left to prove is
  // the form around them, so a stream read back with its raw data and
  // recipe unchanged stands for its bytes.
  size_t next_stream = 0;
  const Rebuild known = [&](std::span<const uint8_t> raw, std::span<const uint8_t> recipe, size_t,
                            std::vector<uint8_t>& rebuilt_stream) {
    if (next_stream >= held.size()) return false;
    const Held& h = held[next_stream++];
    if (!std::equal(raw.begin(), raw.end(), h.taken.raw.begin(), h.taken.raw.end()) ||
        !std::equal(recipe.begin(), recipe.end(), h.taken.recipe.begin(), h.taken.recipe.end())) {
      return false;
    }
    const std::span<const uint8_t> bytes = h.stream(file);
    rebuilt_stream.insert(rebuilt_stream.end(), bytes.begin(), bytes.end());
    return true;
  };
  const int64_t rebuilt = restore_form([out] { return std::getc(out); },
                                       [&](const uint8_t* data, size_t size) {
                                         same = same && size <= file.size() - compared &&
                                                std::equal(data, data + size, file.begin() + compared);
                                         compared += size;
                                       },
                                       file.size(), known, 0, raw_left);
  if (std::fseek(out, 0, SEEK_END) != 0) write_ok = false;
  if (!same || rebuilt != static_cast<int64_t>(file.size())) return std::nullopt;
  return built;
}

int64_t restore_stored_form(const std::function<int()>& next, const std::function<void(const uint8_t*, size_t)>& emit,
                            uint64_t original_size) {
  uint64_t raw_left = kRawPerFile;
  return restore_form(next, emit, original_size, put_together, 0, raw_left);
}

namespace {

int64_t restore_form(const std::function<int()>& next, const std::function<void(const uint8_t*, size_t)>& emit,
                     uint64_t original_size, const Rebuild& rebuild, int depth, uint64_t& raw_left) {
  if (depth >= kDeepest) return -1;
  int64_t emitted = 0;
  ContentHash hash;
  const auto give = [&](const uint8_t* data, size_t size) {
    hash.update(data, size);
    emit(data, size);
    emitted += static_cast<int64_t>(size);
  };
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
    std::vector<Splice> splices;
    std::optional<recompress::PngImage> image;  // the body holds its pixels
    bool nested = false;                        // the body holds the raw data's own stored form
    uint64_t nested_raw_bytes = 0;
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
    if (st.gap > size - file_bytes || st.stream_bytes > size - file_bytes - st.gap || st.raw_bytes > kLargestRaw ||
        recipe_bytes > st.stream_bytes) {
      return damaged();
    }
    file_bytes += st.gap + st.stream_bytes;
    if (!get_bytes(next, st.recipe, recipe_bytes)) return damaged();
    uint64_t splices = 0;
    if (!get_varint(next, splices) || splices > st.stream_bytes) return damaged();
    uint64_t splice_at = 0;
    for (uint64_t i = 0; i < splices; ++i) {
      uint64_t step = 0;
      uint64_t length = 0;
      Splice splice;
      // Strictly inside the stream, in order.
      if (!get_varint(next, step) || step == 0 || step >= st.stream_bytes - splice_at || !get_varint(next, length) ||
          length > size - file_bytes || !get_bytes(next, splice.bytes, length)) {
        return damaged();
      }
      splice_at += step;
      splice.at = static_cast<size_t>(splice_at);
      file_bytes += length;
      st.splices.push_back(std::move(splice));
    }
    uint64_t transform = 0;
    if (!get_varint(next, transform) || transform > 2) return damaged();
    if (transform == 2) {
      if (!get_varint(next, st.nested_raw_bytes) || st.nested_raw_bytes > kLargestRaw) return damaged();
      st.nested = true;
    } else if (transform == 1) {
      uint64_t width = 0, height = 0, colour_type = 0;
      if (!get_varint(next, width) || !get_varint(next, height) || !get_varint(next, colour_type) ||
          width > UINT32_MAX || height > UINT32_MAX || colour_type > 6) {
        return damaged();
      }
      st.image = recompress::PngImage{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                      static_cast<uint8_t>(colour_type)};
    }
    // Refused before any of the body is decoded: what the stream inflates to.
    const uint64_t inflated = st.nested  ? st.nested_raw_bytes
                              : st.image ? recompress::scanline_bytes(*st.image)
                                         : st.raw_bytes;
    if (!may_inflate_to(st.stream_bytes, inflated) || inflated > raw_left) return damaged();
    raw_left -= inflated;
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
  std::vector<uint8_t> body;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> rebuilt;
  for (const Stream& st : list) {
    if (!copy(st.gap)) return damaged();
    if (!get_bytes(next, body, st.raw_bytes)) return damaged();
    raw.clear();
    if (st.nested) {
      size_t at = 0;
      const int64_t inner = restore_form([&] { return at < body.size() ? body[at++] : -1; },
                                         [&](const uint8_t* data, size_t n) { raw.insert(raw.end(), data, data + n); },
                                         st.nested_raw_bytes, put_together, depth + 1, raw_left);
      if (inner < 0 || at != body.size()) return damaged();
    } else if (!st.image) {
      raw.swap(body);
    } else if (!recompress::scanlines_of_pixels(body, *st.image, raw)) {
      return damaged();
    }
    rebuilt.clear();
    if (!rebuild(raw, st.recipe, static_cast<size_t>(st.stream_bytes), rebuilt) || rebuilt.size() != st.stream_bytes) {
      return damaged();
    }
    size_t from = 0;
    for (const Splice& splice : st.splices) {
      give(rebuilt.data() + from, splice.at - from);
      give(splice.bytes.data(), splice.bytes.size());
      from = splice.at;
    }
    give(rebuilt.data() + from, rebuilt.size() - from);
  }
  if (!copy(size - file_bytes) || next() >= 0 || hash.digest() != checksum) return damaged();
  return emitted;
}

}  // namespace

std::optional<FormFile> form_of_bytes(std::span<const uint8_t> bytes) {
  FormFile form;
  form.file.reset(platform::create_temp_file());
  if (!form.file) throw FatalError(system_problem(ErrorCode::temp_file, platform::temp_directory()));
  bool written = true;
  std::optional<FormBuilt> built = build_stored_form(bytes, form.file.get(), written);
  errno = 0;
  if (!written || std::fflush(form.file.get()) != 0) {
    throw FatalError(system_problem(ErrorCode::temp_file, platform::temp_directory()));
  }
  if (!built || built->total_bytes <= built->control_bytes || !form_pays(built->stream_bytes, built->control_bytes)) {
    return std::nullopt;
  }
  form.built = *built;
  return form;
}


}  // namespace tolvu
