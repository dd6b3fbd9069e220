// Target 1: arbitrary bytes as an archive, of either layout (one stream or
// segmented): extract_archive tells them apart itself.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/format/segmented_header.h"
#include "archive/format/single_stream_header.h"
#include "fuzz/entries/fuzz_entries.h"
#include "fuzz/entries/scratch.h"
#include "support/collecting_events.h"
#include "tolvu/archive.h"

namespace tolvu::fuzz {

namespace {

// A tiny archive may decode to far more: a well-predicted stream codes
// thousands of bytes per byte of input, which is what compression is for.
// Decoding that much only takes time, so inputs whose header promises more
// than this in all are not extracted (their header is still read).
constexpr int64_t kLargestDecodedTotal = int64_t{256} << 10;

// The header as extraction reads it: the stored names, and the total of
// their sizes (negative sizes end the list there, as they do extraction).
struct HeaderView {
  std::vector<std::string> names;
  int64_t total = 0;
};

HeaderView view_header(Input data) {
  HeaderView view;
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  format::LineReader lines(bytes);
  std::string line;
  if (!lines.next(line)) return view;  // the first line
  int level = 0;
  const bool segmented = segmented::parse_first_line(line, level);
  while (lines.next(line)) {
    int64_t size = -1;
    std::string name;
    if (segmented) {
      segmented::HeaderLine entry = segmented::parse_header_line(line);
      size = entry.size;
      name = std::move(entry.name);
    } else {
      format::HeaderLine entry;
      if (!format::parse_header_line_strictly(line, entry)) break;
      size = entry.size;
      name = entry.name;
    }
    if (size < 0) break;
    // Sizes up to 2^63 would wrap the sum; past the limit the total no
    // longer matters.
    view.total = size > kLargestDecodedTotal ? kLargestDecodedTotal + 1
                                             : std::min(view.total + size, kLargestDecodedTotal + 1);
    view.names.push_back(std::move(name));
  }
  return view;
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::string p = path.lexically_normal().string();
  const std::string r = root.lexically_normal().string();
  return p.compare(0, r.size(), r) == 0 && (p.size() == r.size() || p[r.size()] == '/');
}

bool present(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// Runs the calls with the scratch directory's cwd/ as the current directory
// (so that a write relative to it shows), and goes back afterwards.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& path) : saved_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (chdir(path.c_str()) != 0) changed_ = false;
  }
  ~InDirectory() {
    if (saved_ >= 0) {
      if (fchdir(saved_) != 0) std::abort();
      close(saved_);
    }
  }
  bool changed() const { return changed_ && saved_ >= 0; }

 private:
  int saved_;
  bool changed_ = true;
};

}  // namespace

std::string extract_entry(Input data) {
  Scratch scratch;
  const std::filesystem::path out = scratch.path() / "out";
  const std::filesystem::path cwd = scratch.path() / "cwd";
  const std::string archive = scratch.file("archive.tlv");
  std::filesystem::create_directory(out);
  std::filesystem::create_directory(cwd);
  if (!write_bytes(archive, data.data(), data.size())) return "cannot write the archive to the scratch directory";

  const HeaderView header = view_header(data);
  // Names that would land outside the scratch directory if taken as they
  // come, and were not there before.
  std::vector<std::filesystem::path> watched;
  for (const std::string& name : header.names) {
    if (name.empty() || name.find('\0') != std::string::npos) continue;
    const std::filesystem::path target = (out / name).lexically_normal();
    if (!inside(target, scratch.path()) && !present(target)) watched.push_back(target);
  }

  {
    InDirectory in(cwd);
    if (!in.changed()) return "cannot enter the scratch directory";
    std::vector<ArchiveEntry> entries;
    int level = 0;
    test_support::CollectingEvents listing;
    list_archive(archive, entries, level, listing);
    if (header.total <= kLargestDecodedTotal) {
      ExtractOptions options;
      options.directory = out.string();
      test_support::CollectingEvents extracting;
      extract_archive(archive, options, extracting);
      options.test_only = true;
      test_support::CollectingEvents testing;
      extract_archive(archive, options, testing);
      // Extracting again over what the first run left compares instead.
      options.test_only = false;
      test_support::CollectingEvents comparing;
      extract_archive(archive, options, comparing);
    }
  }

  std::string finding;
  for (const std::string& path : scratch.outside_writes())
    finding += "written outside the scratch directory: " + path + "\n";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name != "out" && name != "cwd" && name != "archive.tlv")
      finding += "written beside the extraction directory: " + name + "\n";
  }
  for (const auto& entry : std::filesystem::directory_iterator(cwd, error)) {
    finding += "written in the current directory: " + entry.path().filename().string() + "\n";
  }
  for (const std::filesystem::path& path : watched) {
    if (present(path)) {
      finding += "written outside the scratch directory: " + path.string() + "\n";
      std::filesystem::remove(path, error);
    }
  }
  return finding;
}

}  // namespace tolvu::fuzz
