#include "archive/format/trailer.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "archive/format/field_writer.h"

namespace tolvu {
namespace {

// Closes every trailer; chosen with a high-bit byte and a line feed so that
// text that happens to end an archive without a trailer does not match it.
constexpr std::array<uint8_t, 8> kMagic = {0x89, 't', 'l', 'v', 'T', 'R', 'L', '\n'};

constexpr size_t kBodyFixedBytes = 12;  // header checksum, file count
// Offsets within the footer. Its layout is the same in every version, so
// any reader can check a footer and say where the trailer starts.
constexpr size_t kFooterStart = 0;
constexpr size_t kFooterLength = 8;
constexpr size_t kFooterVersion = 16;
constexpr size_t kFooterKind = 18;
constexpr size_t kFooterCheck = 20;
constexpr size_t kFooterMagic = 28;
static_assert(kFooterMagic + kMagic.size() == kTrailerFooterBytes);
static_assert(trailer_size(0) == kTrailerPadBytes + kBodyFixedBytes + kTrailerFooterBytes);

constexpr auto put = put_field;

uint64_t get(std::span<const uint8_t> bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  return value;
}

uint64_t xxh3(std::span<const uint8_t> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// Kinds whose body is the table of files, with its fixed entry size.
bool has_file_table(uint16_t kind) {
  return kind == static_cast<uint16_t>(TrailerKind::single_stream) ||
         kind == static_cast<uint16_t>(TrailerKind::segment);
}

// The entries of an intact body; false when they break a rule of the layout
// (a writer's fault, since the check matched).
bool parse_body(std::span<const uint8_t> body, Trailer& out) {
  if (body.size() < kBodyFixedBytes) return false;
  const uint64_t count = get(body, 8, 4);
  if ((body.size() - kBodyFixedBytes) / kTrailerEntryBytes != count ||
      (body.size() - kBodyFixedBytes) % kTrailerEntryBytes != 0) {
    return false;
  }
  out.header_checksum = get(body, 0, 8);
  out.files.clear();
  out.files.reserve(count);
  for (size_t at = kBodyFixedBytes; at < body.size(); at += kTrailerEntryBytes) {
    TrailerEntry e;
    e.content_hash = get(body, at, 8);
    e.original_size = get(body, at + 8, 8);
    e.packed_size = get(body, at + 16, 8);
    e.mtime_seconds = static_cast<int64_t>(get(body, at + 24, 8));
    e.mtime_nanoseconds = static_cast<uint32_t>(get(body, at + 32, 4));
    e.mode = static_cast<uint16_t>(get(body, at + 36, 2));
    e.filter_type = body[at + 38];
    if (e.mtime_nanoseconds > 999'999'999u || e.mode > 07777) return false;
    out.files.push_back(e);
  }
  return true;
}

// What the footer alone says, before its check is known to hold.
struct Footer {
  bool present = false;    // the magic ends the bytes
  bool plausible = false;  // the length fits in the bytes available and, for
                           // a known version, is one its layout can have
  uint64_t start = 0;
  uint64_t length = 0;
  uint16_t version = 0;
  uint16_t kind = 0;
};

// A length of the wrong form is caught here, before the trailer is read;
// every single-bit error in it is, since no power of two is a multiple of 39.
Footer read_footer(std::span<const uint8_t> footer, uint64_t available) {
  Footer f;
  if (!std::equal(kMagic.begin(), kMagic.end(), footer.begin() + kFooterMagic)) return f;
  f.present = true;
  f.start = get(footer, kFooterStart, 8);
  f.length = get(footer, kFooterLength, 8);
  f.version = static_cast<uint16_t>(get(footer, kFooterVersion, 2));
  f.kind = static_cast<uint16_t>(get(footer, kFooterKind, 2));
  f.plausible = f.length >= trailer_size(0) && f.length <= available &&
                (f.version != kTrailerVersion || !has_file_table(f.kind) ||
                 (f.length - trailer_size(0)) % kTrailerEntryBytes == 0);
  return f;
}

// The frame that ends bytes, checked as far as every kind is: its magic,
// a length that fits, and its check. ok, or why not (absent: no magic).
TrailerStatus checked_frame(std::span<const uint8_t> bytes, Footer& footer, std::span<const uint8_t>& frame) {
  const auto footer_bytes = bytes.last(kTrailerFooterBytes);
  footer = read_footer(footer_bytes, bytes.size());
  if (!footer.present) return TrailerStatus::absent;
  if (!footer.plausible) return TrailerStatus::damaged;
  frame = bytes.last(static_cast<size_t>(footer.length));
  if (get(footer_bytes, kFooterCheck, 8) != xxh3(frame.first(frame.size() - kTrailerFooterBytes + kFooterCheck))) {
    return TrailerStatus::damaged;
  }
  return TrailerStatus::ok;
}

}  // namespace

std::vector<uint8_t> serialize_frame(TrailerKind kind, std::span<const uint8_t> body, uint64_t start) {
  std::vector<uint8_t> out;
  const uint64_t length = kTrailerPadBytes + body.size() + kTrailerFooterBytes;
  out.reserve(length);
  out.insert(out.end(), kTrailerPadBytes, 0xFF);
  out.insert(out.end(), body.begin(), body.end());
  put(out, start, 8);
  put(out, length, 8);
  put(out, kTrailerVersion, 2);
  put(out, static_cast<uint16_t>(kind), 2);
  put(out, xxh3(out), 8);
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  return out;
}

std::vector<uint8_t> serialize_trailer(const Trailer& trailer, uint64_t coded_stream_end) {
  std::vector<uint8_t> body;
  body.reserve(kBodyFixedBytes + kTrailerEntryBytes * trailer.files.size());
  put(body, trailer.header_checksum, 8);
  put(body, trailer.files.size(), 4);
  for (const TrailerEntry& e : trailer.files) {
    put(body, e.content_hash, 8);
    put(body, e.original_size, 8);
    put(body, e.packed_size, 8);
    put(body, static_cast<uint64_t>(e.mtime_seconds), 8);
    put(body, e.mtime_nanoseconds, 4);
    put(body, e.mode & 07777u, 2);
    put(body, e.filter_type, 1);
  }
  return serialize_frame(trailer.kind, body, coded_stream_end);
}

uint64_t header_checksum_of(std::span<const uint8_t> archive) {
  const auto end = std::find(archive.begin(), archive.end(), uint8_t{0x1A});
  return xxh3(archive.first(static_cast<size_t>(end - archive.begin()) + (end == archive.end() ? 0 : 1)));
}

TrailerStatus parse_trailer(std::span<const uint8_t> bytes, uint64_t trailer_end, uint64_t header_checksum,
                            Trailer& out, uint64_t& coded_stream_end, TrailerKind kind) {
  coded_stream_end = trailer_end;
  if (bytes.size() < kTrailerFooterBytes || bytes.size() > trailer_end) return TrailerStatus::absent;
  Footer footer;
  std::span<const uint8_t> trailer;
  if (const TrailerStatus framed = checked_frame(bytes, footer, trailer); framed != TrailerStatus::ok) return framed;
  const bool in_place = footer.start == trailer_end - footer.length;
  if (footer.version != kTrailerVersion || footer.kind != static_cast<uint16_t>(kind)) {
    if (!in_place) return TrailerStatus::absent;
    coded_stream_end = footer.start;
    return TrailerStatus::unsupported;
  }
  Trailer parsed;
  parsed.kind = static_cast<TrailerKind>(footer.kind);
  const auto pad = trailer.first(kTrailerPadBytes);
  if (std::any_of(pad.begin(), pad.end(), [](uint8_t b) { return b != 0xFF; }) ||
      !parse_body(trailer.subspan(kTrailerPadBytes, trailer.size() - kTrailerPadBytes - kTrailerFooterBytes), parsed)) {
    return TrailerStatus::damaged;
  }
  const bool header_matches = parsed.header_checksum == header_checksum;
  if (!in_place) {
    // An intact trailer that says it starts elsewhere: ours, moved by bytes
    // added or lost before it, when it knows this header; else the trailer
    // of an archive stored as the last file of an archive without one.
    return header_matches ? TrailerStatus::damaged : TrailerStatus::absent;
  }
  coded_stream_end = footer.start;
  out = std::move(parsed);
  return header_matches ? TrailerStatus::ok : TrailerStatus::damaged_header;
}

std::span<const uint8_t> frame_magic() { return kMagic; }

uint64_t frame_length(std::span<const uint8_t> footer) {
  if (footer.size() != kTrailerFooterBytes) return 0;
  const Footer f = read_footer(footer, UINT64_MAX);
  return f.present ? f.length : 0;
}

TrailerStatus parse_frame(std::span<const uint8_t> bytes, uint64_t frame_end, TrailerKind kind,
                          std::span<const uint8_t>& body) {
  if (bytes.size() < kTrailerFooterBytes || bytes.size() > frame_end) return TrailerStatus::absent;
  Footer footer;
  std::span<const uint8_t> frame;
  if (const TrailerStatus framed = checked_frame(bytes, footer, frame); framed != TrailerStatus::ok) return framed;
  if (footer.start != frame_end - footer.length) return TrailerStatus::absent;
  if (footer.version != kTrailerVersion || footer.kind != static_cast<uint16_t>(kind))
    return TrailerStatus::unsupported;
  const auto pad = frame.first(kTrailerPadBytes);
  if (std::any_of(pad.begin(), pad.end(), [](uint8_t b) { return b != 0xFF; })) return TrailerStatus::damaged;
  body = frame.subspan(kTrailerPadBytes, frame.size() - kTrailerPadBytes - kTrailerFooterBytes);
  return TrailerStatus::ok;
}

namespace {

bool seek(std::FILE* f, uint64_t offset, int whence) {
#if defined(__unix__) || defined(__APPLE__)
  return fseeko(f, static_cast<off_t>(offset), whence) == 0;
#else
  return std::fseek(f, static_cast<long>(offset), whence) == 0;
#endif
}

bool tell(std::FILE* f, uint64_t& offset) {
#if defined(__unix__) || defined(__APPLE__)
  const off_t at = ftello(f);
#else
  const long at = std::ftell(f);
#endif
  if (at < 0) return false;
  offset = static_cast<uint64_t>(at);
  return true;
}

bool read_at(std::FILE* f, uint64_t offset, std::vector<uint8_t>& bytes) {
  return seek(f, offset, SEEK_SET) && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

}  // namespace

TrailerStatus read_trailer(std::FILE* archive, uint64_t header_checksum, Trailer& out, uint64_t& coded_stream_end,
                           uint64_t end) {
  coded_stream_end = 0;
  uint64_t position = 0;
  uint64_t size = 0;
  if (!tell(archive, position) || !seek(archive, 0, SEEK_END) || !tell(archive, size)) return TrailerStatus::unreadable;
  size = std::min(size, end);
  TrailerStatus status = TrailerStatus::absent;
  coded_stream_end = size;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(size, kTrailerFooterBytes)));
  if (!read_at(archive, size - bytes.size(), bytes)) {
    status = TrailerStatus::unreadable;
  } else if (bytes.size() == kTrailerFooterBytes) {
    const Footer footer = read_footer(bytes, size);
    if (footer.present && !footer.plausible) {
      status = TrailerStatus::damaged;
    } else if (footer.present) {
      bytes.resize(static_cast<size_t>(footer.length));
      status = read_at(archive, size - footer.length, bytes)
                   ? parse_trailer(bytes, size, header_checksum, out, coded_stream_end)
                   : TrailerStatus::unreadable;
    }
  }
  if (!seek(archive, position, SEEK_SET)) status = TrailerStatus::unreadable;
  if (status == TrailerStatus::unreadable) coded_stream_end = 0;
  return status;
}

}  // namespace tolvu
