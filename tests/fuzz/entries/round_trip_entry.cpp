// Target 2: files of arbitrary contents and names, compressed and extracted.
//
// Input: a level byte (0, 1 or 4 by its value mod 3; a segmented archive of
// up to three segments when its value / 3 is odd), then per file a name
// length byte (up to 63), the name, a two-byte little-endian content length
// and the content; whatever is missing at the end is taken as empty.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz/entries/fuzz_entries.h"
#include "fuzz/entries/scratch.h"
#include "support/collecting_events.h"
#include "tolvu/archive.h"

namespace tolvu::fuzz {

namespace {

constexpr int kLevels[] = {0, 1, 4};
constexpr size_t kMostFiles = 8;

class Reader {
 public:
  explicit Reader(Input data) : data_(data) {}
  bool done() const { return at_ >= data_.size(); }
  int byte() { return at_ < data_.size() ? data_[at_++] : 0; }
  std::string bytes(size_t n) {
    n = std::min(n, data_.size() - std::min(at_, data_.size()));
    std::string out(reinterpret_cast<const char*>(data_.data()) + at_, n);
    at_ += n;
    return out;
  }

 private:
  Input data_;
  size_t at_ = 0;
};

// A name is only used when it stays below the source directory as given:
// the ones the library strips ("/", "../") would read from elsewhere.
bool stays_below(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  for (const auto& part : std::filesystem::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

std::string round_trip_entry(Input data) {
  Reader reader(data);
  const int mode = reader.byte();
  const int level = kLevels[mode % 3];
  const int threads = (mode / 3) % 2 != 0 ? 3 : 1;
  Scratch scratch;
  const std::filesystem::path source = scratch.path() / "in";
  const std::filesystem::path out = scratch.path() / "out";
  std::filesystem::create_directory(source);
  std::filesystem::create_directory(out);

  std::map<std::string, std::string> files;  // name as given -> contents
  std::vector<std::string> names;
  while (!reader.done() && names.size() < kMostFiles) {
    std::string name = reader.bytes(static_cast<size_t>(reader.byte() & 63));
    const size_t length = static_cast<size_t>(reader.byte()) | (static_cast<size_t>(reader.byte()) << 8);
    std::string contents = reader.bytes(length);
    std::erase(name, '\0');
    if (!stays_below(name) || files.count(name)) continue;
    const std::filesystem::path path = source / name;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // A name the file system takes differently (a directory, a part that is
    // a file already) is not a case of this target.
    if (std::filesystem::exists(path, error) || !write_bytes(path.string(), contents.data(), contents.size())) continue;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    files[name] = contents;
    names.push_back(name);
  }
  if (names.empty()) return "";

  CompressOptions options;
  options.level = level;
  options.threads = threads;
  options.directory = source.string();
  const std::string first = scratch.file("first.tlv");
  const std::string second = scratch.file("second.tlv");
  test_support::CollectingEvents compressing;
  const int compressed = compress_archive(first, names, options, compressing).exit_code();
  test_support::CollectingEvents again;
  const int compressed_again = compress_archive(second, names, options, again).exit_code();
  std::string first_bytes, second_bytes;
  const bool have_first = read_bytes(first, first_bytes);
  const bool have_second = read_bytes(second, second_bytes);
  if (compressed != compressed_again || have_first != have_second || first_bytes != second_bytes) {
    return "compressing the same files twice gave different archives";
  }
  if (!have_first) return compressed == 0 ? "compression succeeded but wrote no archive" : "";

  ExtractOptions extract;
  extract.directory = out.string();
  test_support::CollectingEvents extracting;
  const int extracted = extract_archive(first, extract, extracting).exit_code();
  if (compressed == 0 && extracted != 0) return "extraction failed: " + extracting.problems;

  std::string finding;
  for (const auto& [name, contents] : files) {
    std::string restored;
    const bool found = read_bytes((out / name).string(), restored);
    if (!found && compressed == 0) finding += name + ": not restored\n";
    if (found && restored != contents) finding += name + ": restored with different contents\n";
  }
  return finding;
}

}  // namespace tolvu::fuzz
