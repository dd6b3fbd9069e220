#include "archive/read/archive_open.h"

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "archive/format/segmented_header.h"
#include "archive/format/single_stream_header.h"
#include "platform/report.h"

namespace tolvu {

namespace {

bool open_source(std::FILE* archive, ArchiveSource& source) {
  struct stat info;
  source.file = archive;
  source.descriptor = fileno(archive);
  if (source.descriptor < 0 || fstat(source.descriptor, &info) != 0) return false;
  source.size = static_cast<uint64_t>(info.st_size);
  return true;
}

// A first line that is no archive's, of a file that ends with a catalog's
// head: a catalogued archive whose first line was damaged. Its header is
// taken as the catalog's level says it is (reading the catalog then says
// what was wrong, or that it is no archive after all).
bool catalogued_by_its_end(std::FILE* archive, Header& header, int& level) {
  // A pipe has no end to read back from: its reads fail, and it is no archive.
  ArchiveSource source;
  CatalogHead head;
  if (!open_source(archive, source) || catalog_head_at(source, source.size, head) != TrailerStatus::ok) return false;
  // The first version's head: a later version's first line is read where
  // its version begins.
  level = head.level;
  header.raw = segmented::catalog_first_line(level) + '\x1a';
  header.entries.clear();
  return true;
}

}  // namespace

const Layout* open_header(std::FILE* archive, const std::string& archive_name, Header& header, int& level,
                          ArchiveEvents& events) {
  std::string raw;
  std::string first;
  const bool whole_line = format::read_line(archive, first, &raw);
  const Layout* layout = layout_of_first_line(first, level);
  // A single stream's first line must end as a line; the segmented one is
  // recognised by its text alone.
  if (layout && !whole_line && !layout->segmented()) layout = nullptr;
  if (!layout && catalogued_by_its_end(archive, header, level)) return &catalog_layout();
  if (!layout) {
    events.problem(make_problem(ErrorCode::not_an_archive, archive_name));
    return nullptr;
  }
  if (layout->catalogued()) {
    // Its header is its first line and the 0x1A: anything else there is
    // damage, which its catalog reads past.
    SilentEvents quiet;
    if (read_header(archive, archive_name, *layout, raw, header, quiet) && header.entries.empty()) return layout;
    if (catalogued_by_its_end(archive, header, level)) return layout;
  }
  if (!read_header(archive, archive_name, *layout, raw, header, events)) return nullptr;
  return layout;
}

namespace {

// A catalogued version's files, from its catalog and those it inherits.
bool read_catalog(const ArchiveSource& source, const std::string& archive_name, Header& header, int& level,
                  ArchiveEvents& events) {
  auto chain = std::make_shared<CatalogChain>();
  errno = 0;
  switch (read_catalog_chain(source, source.size, *chain)) {
    case TrailerStatus::ok: break;
    case TrailerStatus::damaged_header:
      events.problem(make_problem(ErrorCode::header_damaged, archive_name));
      return false;
    case TrailerStatus::unsupported: events.problem(make_problem(ErrorCode::later_version, archive_name)); return false;
    case TrailerStatus::unreadable:
      events.problem(system_problem(ErrorCode::archive_unreadable, archive_name));
      return false;
    case TrailerStatus::absent:
    case TrailerStatus::damaged: events.problem(make_problem(ErrorCode::index_missing, archive_name)); return false;
  }
  if (chain->mended) events.problem(make_problem(ErrorCode::catalog_mended, archive_name));
  if (chain->header_damaged) events.problem(make_problem(ErrorCode::catalog_header_damaged, archive_name));
  // A damaged first line may name another level: the catalog's is the one.
  level = chain->level;
  header.entries = std::move(chain->files);
  header.catalog = std::move(chain);
  return true;
}

}  // namespace

OpenedVersion open_version(std::FILE* archive, const std::string& archive_name, const std::string& asked,
                           Header& header, int& level, ArchiveSource& source, ArchiveEvents& events) {
  OpenedVersion opened;
  const Layout* layout = open_header(archive, archive_name, header, level, events);
  if (!layout) return opened;
  errno = 0;
  if (!open_source(archive, source)) {
    events.problem(system_problem(ErrorCode::archive_unreadable, archive_name));
    return opened;
  }
  opened.chain = read_version_chain(source);
  const std::vector<ArchiveVersion>& versions = opened.chain.versions;
  const uint32_t newest = versions.empty() ? 1 : versions.front().number;
  opened.number = asked.empty() ? newest : version_asked(versions, asked);
  if (opened.number == 0) {
    events.problem(make_problem(ErrorCode::no_such_version, archive_name, newest, 0, 0, asked));
    return opened;
  }
  if (opened.chain.cut_at != 0 && opened.chain.damaged_end) {
    events.problem(make_problem(ErrorCode::version_damaged, archive_name, newest, 0, 0, "its index is damaged"));
    source.size = opened.chain.cut_at;
  } else if (opened.chain.cut_at != 0) {
    events.info(format_message("%s: a version cut short (%llu bytes after the end of version %u) is ignored",
                               archive_name.c_str(), static_cast<unsigned long long>(source.size - opened.chain.cut_at),
                               newest));
    source.size = opened.chain.cut_at;
  }
  if (versions.empty() || opened.number == 1) {
    if (!versions.empty()) source.size = versions.back().end;
    if (layout->catalogued() && !read_catalog(source, archive_name, header, level, events)) return opened;
    opened.layout = layout;
    return opened;
  }
  const ArchiveVersion& version = versions[newest - opened.number];
  source.size = version.end;
  errno = 0;
  if (fseeko(archive, static_cast<off_t>(version.header_offset), SEEK_SET) != 0) {
    events.problem(system_problem(ErrorCode::archive_unreadable, archive_name));
    return opened;
  }
  Header own;
  layout = open_header(archive, archive_name, own, level, events);
  if (!layout) return opened;
  if (!layout->segmented()) {
    events.problem(make_problem(ErrorCode::index_mismatch, archive_name));
    return opened;
  }
  own.offset = version.header_offset;
  if (layout->catalogued()) {
    if (!read_catalog(source, archive_name, own, level, events)) return opened;
  } else if (version.inherited > 0) {
    // Its header holds its own lines; those before are the version before's.
    SilentEvents quiet;
    Header before;
    int before_level = level;
    ArchiveSource before_source;
    std::rewind(archive);
    const OpenedVersion previous = open_version(archive, archive_name, std::to_string(opened.number - 1), before,
                                                before_level, before_source, quiet);
    if (!previous.layout || before.entries.size() < version.inherited) {
      events.problem(make_problem(ErrorCode::index_mismatch, archive_name));
      return opened;
    }
    own.entries.insert(own.entries.begin(), before.entries.begin(), before.entries.begin() + version.inherited);
  }
  header = std::move(own);
  opened.layout = layout;
  return opened;
}

std::string problem_cause(const Problem& problem, const std::string& archive_name) {
  // Already a cause, with what was read instead.
  if (problem.code == ErrorCode::version_damaged) return problem.details.other;
  std::string text = problem.message;
  const std::string prefix = archive_name + ": ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  for (const char* tail : {"; nothing extracted", "; files are not verified"}) {
    const size_t end = text.rfind(tail);
    if (end != std::string::npos && end + std::string_view(tail).size() == text.size()) text.erase(end);
  }
  return text;
}

void HeldEvents::replay(ArchiveEvents& events) const {
  for (const Held& held : held_) {
    if (held.is_problem) {
      events.problem(held.problem);
    } else {
      events.info(held.text);
    }
  }
}

std::string HeldEvents::cause(const std::string& archive_name) const {
  for (const Held& held : held_) {
    if (held.is_problem) return problem_cause(held.problem, archive_name);
  }
  return "it does not read";
}

namespace {

bool open_at(std::FILE* archive, const std::string& archive_name, const std::string& asked, OpenedArchive& out,
             ArchiveEvents& events) {
  out = OpenedArchive{};
  std::rewind(archive);
  out.opened = open_version(archive, archive_name, asked, out.header, out.level, out.source, events);
  out.layout = out.opened.layout;
  if (!out.layout) return false;
  if (out.layout->locate(out.source, archive_name, out.header, out.plan, events)) {
    // Past the versions read, one whose index was damaged (said already).
    const VersionChain& chain = out.opened.chain;
    if (chain.damaged_end && chain.cut_at != 0) {
      out.unreadable_newest = (chain.versions.empty() ? 1 : chain.versions.front().number) + 1;
    }
    return true;
  }
  out.layout = nullptr;
  return false;
}

}  // namespace

bool open_archive(std::FILE* archive, const std::string& archive_name, const std::string& asked, OpenedArchive& out,
                  ArchiveEvents& events) {
  HeldEvents newest_said;
  if (open_at(archive, archive_name, asked, out, newest_said)) {
    newest_said.replay(events);
    return true;
  }
  const std::vector<ArchiveVersion>& versions = out.opened.chain.versions;
  if (!asked.empty() || versions.size() < 2) {
    newest_said.replay(events);
    return false;
  }
  // The newest version was written whole (its frame is intact) yet does not
  // read: the versions before it are still there, byte for byte.
  const uint32_t newest = versions.front().number;
  for (uint32_t number = newest - 1; number >= 1; --number) {
    OpenedArchive earlier;
    HeldEvents earlier_said;
    if (!open_at(archive, archive_name, std::to_string(number), earlier, earlier_said)) continue;
    events.problem(make_problem(ErrorCode::version_damaged, archive_name, number, newest, 0,
                                newest_said.cause(archive_name)));
    earlier_said.replay(events);
    earlier.unreadable_newest = newest;
    // The versions of the archive, as far as they read.
    std::vector<ArchiveVersion>& chain = earlier.opened.chain.versions;
    chain.erase(chain.begin(), chain.begin() + (newest - number));
    out = std::move(earlier);
    return true;
  }
  newest_said.replay(events);
  return false;
}

}  // namespace tolvu
