// Encrypted archives through every command: what goes in comes out with
// the passphrase, in every layout a catalogued archive takes; without it,
// with another one, or with any byte changed, moved or cut, nothing is read
// and no file is written; the passphrase is nowhere in the archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/collecting_events.h"
#include "support/files.h"
#include "support/gzip_stored.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using Tree = std::map<std::string, std::string>;

// Searched for as a whole in the archive and in the reported problems, so it has to be long and
// odd enough not to turn up there by chance.
constexpr std::string_view kPassphrase = "a known passphrase: tolvu-7f3a";

// Lends the text's bytes without copying them: the span is good only while the characters behind
// it live. The callers here pass literals or a view that lasts through the call.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Repeatable letters from a to t with a space now and then. The same seed and size give the same
// text, so a test can rebuild a file's contents instead of keeping them. The seed wraps modulo
// 2^32, and a space added after the last letter can make the text one byte longer than size.
std::string varied(uint32_t seed, size_t size) {
  std::string text;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    text += static_cast<char>('a' + (seed >> 16) % 20);
    if (seed % 9 == 0) text += ' ';
  }
  return text;
}

class Sealed : public test_support::TempDirectory {
 public:
  Sealed() : TempDirectory("tolvu-sealed") {}
  void put(const Tree& tree) {
    // Cleared first so that the input holds exactly this tree: a name dropped between two versions
    // must not linger and be stored again.
    fs::remove_all(dir() / "in");
    for (const auto& [name, bytes] : tree) write_file(dir() / "in" / name, bytes);
  }
  // Cheap keys: the cost of the derivation is no part of what is tested.
  CompressOptions options(int level = 1, int threads = 2) const {
    CompressOptions options;
    options.level = level;
    options.threads = threads;
    options.directory = (dir() / "in").string();
    options.recompress = true;
    options.encrypt = true;
    options.passphrase = bytes_of(kPassphrase);
    options.key_passes = 1;
    options.key_memory = 8192;
    return options;
  }
  std::string path() const { return (dir() / "a.tlv").string(); }
  // Works on a copy, x.tlv, so that a test can try damaged bytes and still go on updating a.tlv.
  // The files found on disk are returned whatever status says, so an empty Tree shows that a
  // failed call left no file behind.
  Tree extract(const std::string& bytes, Status& status, std::string_view passphrase = kPassphrase,
               const std::string& version = "", const std::vector<std::string>& selection = {}) const {
    write_file(dir() / "x.tlv", bytes);
    fs::remove_all(dir() / "out");
    // Made even though the extraction may write nothing: walking a missing directory would throw.
    fs::create_directories(dir() / "out");
    ExtractOptions options;
    options.directory = (dir() / "out").string();
    options.passphrase = bytes_of(passphrase);
    options.version = version;
    options.selection = selection;
    test_support::CollectingEvents events;
    status = extract_archive((dir() / "x.tlv").string(), options, events);
    messages += events.problems;
    Tree got;
    for (const auto& entry : fs::recursive_directory_iterator(dir() / "out")) {
      // Names are taken relative to out, so the result compares directly with the tree given to
      // put. Directories alone do not show in it.
      if (entry.is_regular_file()) got[fs::relative(entry.path(), dir() / "out").string()] = read_file(entry.path());
    }
    return got;
  }
  mutable std::string messages;
};

using test_support::gzip_stored;

// Repeats of several kinds: two files with the same 40000 bytes, a third with those bytes moved
// along by one between x and y, then a gzip file and an empty one.
Tree first_tree() {
  const std::string shared = varied(3, 40000);
  return {{"d/a.txt", varied(1, 3000)},
          {"d/b.txt", shared},
          {"d/c/same.txt", shared},
          {"d/c/runs.txt", "x" + shared + "y"},
          {"d/z.gz", gzip_stored(varied(7, 9000))},
          {"d/empty.txt", ""}};
}

TEST(SealedArchive, EveryLayoutRoundTripsWithItsPassphraseAlone) {
  const struct { int level, threads; } rows[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "-" << row.level << " -T" << row.threads);
    Sealed s;
    s.put(first_tree());
    test_support::CollectingEvents events;
    ASSERT_EQ(compress_archive(s.path(), {"d"}, s.options(row.level, row.threads), events), Status{})
        << events.problems;
    const std::string bytes = read_file(s.path());
    // A backward search that starts at position 0 can match only there, so this tests the first
    // bytes and nothing else.
    ASSERT_EQ(bytes.rfind("tolvu sealed\r\n", 0), 0u);
    EXPECT_EQ(bytes.find(kPassphrase), std::string::npos);
    EXPECT_EQ(bytes.find("same.txt"), std::string::npos);  // names are hidden
    Status status;
    Tree expected;
    for (const auto& [name, content] : first_tree()) expected[name] = content;
    EXPECT_EQ(s.extract(bytes, status), expected);
    EXPECT_EQ(status, Status{});
    // The bytes of same.txt are also those of d/b.txt, which is not selected: the file must come
    // out whole without its twin being written.
    EXPECT_EQ(s.extract(bytes, status, kPassphrase, "", {"d/c/same.txt"}),
              (Tree{{"d/c/same.txt", expected["d/c/same.txt"]}}));
    EXPECT_TRUE(s.extract(bytes, status, "another passphrase").empty());
    EXPECT_EQ(status.code, ErrorCode::wrong_passphrase);
    EXPECT_TRUE(s.extract(bytes, status, "").empty());
    EXPECT_EQ(status.code, ErrorCode::passphrase_needed);
    std::vector<ArchiveEntry> entries;
    ArchiveListing listing;
    listing.passphrase = bytes_of(kPassphrase);
    test_support::CollectingEvents listed;
    EXPECT_EQ(list_archive(s.path(), entries, listing, listed), Status{}) << listed.problems;
    EXPECT_EQ(entries.size(), 8u);  // six files and two directories
  }
}

TEST(SealedArchive, VersionsAreSealedAsPartsUnderTheSameKey) {
  Sealed s;
  Tree tree = first_tree();
  s.put(tree);
  test_support::CollectingEvents events;
  // No archive stands at this path yet, so the first update makes it, and what it stores is
  // version 1.
  ASSERT_EQ(update_archive(s.path(), {"d"}, s.options(), events), Status{}) << events.problems;
  const std::string one = read_file(s.path());
  Tree second = tree;
  // To the archive a move is one name gone and another with the same bytes. Version 2 has that,
  // one new file, and the rest unchanged.
  second["d/moved.txt"] = second["d/a.txt"];
  second.erase("d/a.txt");
  second["d/new.txt"] = varied(9, 900);
  s.put(second);
  CompressOptions more = s.options();
  more.encrypt = false;  // adding to an encrypted archive needs its passphrase only
  ASSERT_EQ(update_archive(s.path(), {"d"}, more, events), Status{}) << events.problems;
  const std::string two = read_file(s.path());
  // An update only appends: the first archive must still be there, byte for byte, at the start of
  // the second. The cut and splice checks in the next test rely on the same layout.
  ASSERT_EQ(two.compare(0, one.size(), one), 0);
  Status status;
  EXPECT_EQ(s.extract(two, status, kPassphrase, "1"), tree);
  EXPECT_EQ(s.extract(two, status), second);
  EXPECT_EQ(status, Status{});
  // Adding with another passphrase is refused before anything is coded.
  CompressOptions wrong = more;
  wrong.passphrase = bytes_of("not it");
  // Gives the refused update something to store, so that unchanged archive bytes show a refusal
  // and not a lack of work.
  second["d/later.txt"] = "later\n";
  s.put(second);
  EXPECT_EQ(update_archive(s.path(), {"d"}, wrong, events).code, ErrorCode::wrong_passphrase);
  EXPECT_EQ(read_file(s.path()), two);
  // Adding to a plain archive cannot make it encrypted.
  Sealed plain;
  plain.put(tree);
  CompressOptions clear = plain.options();
  clear.encrypt = false;
  ASSERT_EQ(compress_archive(plain.path(), {"d"}, clear, events), Status{});
  EXPECT_EQ(update_archive(plain.path(), {"d"}, plain.options(), events).code, ErrorCode::cannot_add);
}

TEST(SealedArchive, AnyChangedMovedOrCutByteReadsNothing) {
  Sealed s;
  s.put({{"d/a.txt", varied(1, 500)}, {"d/b.txt", varied(2, 700)}});
  test_support::CollectingEvents events;
  ASSERT_EQ(update_archive(s.path(), {"d"}, s.options(0, 1), events), Status{});
  const std::string one = read_file(s.path());
  s.put({{"d/a.txt", varied(1, 500)}, {"d/b.txt", varied(3, 700)}});
  CompressOptions more = s.options(0, 1);
  more.encrypt = false;
  ASSERT_EQ(update_archive(s.path(), {"d"}, more, events), Status{});
  const std::string two = read_file(s.path());
  Status status;
  // Every third byte in turn, through both parts. XOR with 0x04 flips one bit, so the byte always
  // differs: at 0, the t (0x74) of the opening line becomes p (0x70).
  for (size_t at = 0; at < two.size(); at += 3) {
    SCOPED_TRACE(at);
    std::string changed = two;
    changed[at] ^= 0x04;
    EXPECT_TRUE(s.extract(changed, status).empty());
    EXPECT_FALSE(status.ok());
  }
  // Cut inside a part: nothing. (Cut where a part ends, it is the archive
  // it was before the version: version 1, whole.)
  for (size_t keep = 1; keep < two.size(); keep += 41) {
    if (keep == one.size()) continue;
    EXPECT_TRUE(s.extract(two.substr(0, keep), status).empty()) << keep;
    EXPECT_FALSE(status.ok());
  }
  // The second part put after another archive's first, made under the same
  // passphrase: refused.
  Sealed other;
  // The same files and passphrase as the first version of s, so that only the making of the
  // archive sets the two first parts apart.
  other.put({{"d/a.txt", varied(1, 500)}, {"d/b.txt", varied(2, 700)}});
  ASSERT_EQ(update_archive(other.path(), {"d"}, other.options(0, 1), events), Status{});
  const std::string foreign = read_file(other.path());
  EXPECT_TRUE(s.extract(foreign + two.substr(one.size()), status).empty());
  EXPECT_FALSE(status.ok());
  // Covers the problems of every extract call on s above, the failed ones included.
  EXPECT_EQ(s.messages.find(kPassphrase), std::string::npos);
}

}  // namespace
}  // namespace tolvu
