#include "archive/read/archive_versions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "archive/format/segment_index.h"
#include "archive/format/segmented_header.h"
#include "archive/format/trailer.h"

namespace tolvu {

namespace {

// damaged: a frame's magic ends there but the frame fails its checks. A
// version cut short ends anywhere, almost never on a magic; bytes changed
// in a frame that was written whole leave its magic where it was.
enum class EndKind { none, damaged, version, archive, segment };

// What kind of frame ends the archive at `end`, if an intact one does.
EndKind frame_ending_at(const ArchiveSource& source, uint64_t end, VersionRecord& record) {
  if (end < kTrailerFooterBytes || end > source.size) return EndKind::none;
  // A catalogued version ends with its head, twice.
  CatalogHead head;
  if (catalog_head_at(source, end, head) == TrailerStatus::ok) {
    if (!head.version) return EndKind::archive;
    record = *head.version;
    return EndKind::version;
  }
  std::vector<uint8_t> footer(kTrailerFooterBytes);
  if (!source.read(end - footer.size(), footer)) return EndKind::none;
  const uint64_t length = frame_length(footer);
  if (length == 0) return EndKind::none;
  if (length < kTrailerFooterBytes || length > end) return EndKind::damaged;
  std::vector<uint8_t> frame(static_cast<size_t>(length));
  if (!source.read(end - length, frame)) return EndKind::none;
  switch (parse_version_record(frame, end, record)) {
    case TrailerStatus::ok: return EndKind::version;
    case TrailerStatus::unsupported: break;
    case TrailerStatus::absent: return EndKind::none;
    default: return EndKind::damaged;
  }
  // Intact and in place, of another kind: a segment's trailer, or the end
  // of an archive of one version (its trailer or index).
  std::span<const uint8_t> body;
  return parse_frame(frame, end, TrailerKind::segment, body) == TrailerStatus::ok ? EndKind::segment : EndKind::archive;
}

// The bytes from `at` on begin as a version's header does (cut inside its
// first line, as much of it as there is).
bool begins_version(const ArchiveSource& source, uint64_t at) {
  for (const std::string& first : {segmented::first_line(0), segmented::catalog_first_line(0)}) {
    const size_t prefix = std::min<uint64_t>(first.size() - 3, source.size - at);  // up to the level digit
    std::vector<uint8_t> bytes(prefix);
    if (prefix > 0 && source.read(at, bytes) && std::memcmp(bytes.data(), first.data(), prefix) == 0) return true;
  }
  return false;
}

// The last place before the archive's end where a complete version ends
// and a cut one begins: found by the frames' magic, from the end back.
uint64_t find_cut(const ArchiveSource& source) {
  const std::span<const uint8_t> magic = frame_magic();
  constexpr size_t kBlock = size_t{1} << 20;
  uint64_t high = source.size;  // candidates end at or before this
  std::vector<uint8_t> block;
  while (high >= kTrailerFooterBytes) {
    const uint64_t low = high > kBlock ? high - kBlock : 0;
    block.resize(static_cast<size_t>(high - low));
    if (!source.read(low, block)) return 0;
    for (size_t i = block.size(); i >= magic.size(); --i) {
      if (std::memcmp(block.data() + i - magic.size(), magic.data(), magic.size()) != 0) continue;
      const uint64_t end = low + i;
      if (end == source.size) continue;
      VersionRecord record;
      const EndKind kind = frame_ending_at(source, end, record);
      if ((kind == EndKind::version || kind == EndKind::archive) && begins_version(source, end)) return end;
    }
    if (low == 0) break;
    // A magic across the block's start is found in the next one.
    high = low + magic.size() - 1;
  }
  return 0;
}

}  // namespace

VersionChain read_version_chain(const ArchiveSource& source) {
  VersionChain chain;
  VersionRecord record;
  uint64_t end = source.size;
  EndKind kind = frame_ending_at(source, end, record);
  if (kind == EndKind::archive) return chain;
  if (kind != EndKind::version) {
    chain.damaged_end = kind == EndKind::damaged;
    chain.cut_at = find_cut(source);
    if (chain.cut_at == 0) return chain;
    end = chain.cut_at;
    kind = frame_ending_at(source, end, record);
    if (kind != EndKind::version) return chain;  // the first version, with a second one cut short
  }
  int64_t first_time = -1;
  while (kind == EndKind::version) {
    if (record.number == 1) {
      // A first version with a record of its own: nothing before it.
      if (!chain.versions.empty() && chain.versions.back().number != 2)
        return VersionChain{{}, chain.cut_at, chain.damaged_end};
      chain.versions.push_back({1, record.time, 0, end, record.file_count, 0, record.added, 0, 0});
      return chain;
    }
    // Each version ends where the next one's header begins.
    if (!chain.versions.empty() && (record.number + 1 != chain.versions.back().number)) {
      return VersionChain{{}, chain.cut_at, chain.damaged_end};
    }
    chain.versions.push_back({record.number, record.time, record.previous_end, end, record.file_count, record.inherited,
                              record.added, record.changed, record.deleted});
    first_time = record.first_time;
    end = record.previous_end;
    kind = frame_ending_at(source, end, record);
  }
  const ArchiveVersion& second = chain.versions.back();
  if (second.number != 2) return VersionChain{{}, chain.cut_at, chain.damaged_end};
  const uint32_t first_files = second.files + second.deleted - second.added;
  chain.versions.push_back({1, first_time, 0, end, first_files, 0, first_files, 0, 0});
  return chain;
}

bool parse_version_time(const std::string& text, int64_t& seconds) {
  if (!text.empty() && text[0] == '@') {
    if (text.size() < 2 || text.size() > 19) return false;
    int64_t value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
      value = value * 10 + (text[i] - '0');
    }
    seconds = value;
    return true;
  }
  std::tm when{};
  int year = 0, month = 0, day = 0, hour = 23, minute = 59, second = 59;
  char sep = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10) return false;
  if (text.size() > 10) {
    int more = 0;
    second = 59;
    if (std::sscanf(text.c_str() + 10, "%c%2d:%2d%n", &sep, &hour, &minute, &more) != 3 || (sep != ' ' && sep != 'T')) {
      return false;
    }
    if (10 + static_cast<size_t>(more) < text.size()) {
      int rest = 0;
      if (std::sscanf(text.c_str() + 10 + more, ":%2d%n", &second, &rest) != 1 ||
          10 + static_cast<size_t>(more + rest) != text.size()) {
        return false;
      }
    } else if (10 + static_cast<size_t>(more) != text.size()) {
      return false;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  when.tm_isdst = -1;
  const time_t made = std::mktime(&when);
  if (made == static_cast<time_t>(-1)) return false;
  seconds = static_cast<int64_t>(made);
  return true;
}

uint32_t version_asked(const std::vector<ArchiveVersion>& versions, const std::string& asked) {
  const uint32_t newest = versions.empty() ? 1 : versions.front().number;
  if (!asked.empty() &&
      std::all_of(asked.begin(), asked.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    if (asked.size() > 9) return 0;
    const uint32_t number = static_cast<uint32_t>(std::stoul(asked));
    return number >= 1 && number <= newest ? number : 0;
  }
  int64_t seconds = 0;
  if (!parse_version_time(asked, seconds)) return 0;
  for (const ArchiveVersion& version : versions) {
    if (version.time >= 0 && version.time <= seconds) return version.number;
  }
  if (versions.empty()) return 1;
  return 0;
}

}  // namespace tolvu
