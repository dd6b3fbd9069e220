#include "archive/format/single_stream_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tolvu {
namespace {

// The lines of header bytes, read both ways: from memory and from a stream.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  format::LineReader reader(bytes);
  while (reader.next(line)) lines.push_back(line);

  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  std::vector<std::string> streamed;
  while (format::read_line(f, line)) streamed.push_back(line);
  std::fclose(f);
  EXPECT_EQ(streamed, lines);
  return lines;
}

TEST(ReadLine, EndsAtLineFeedAndDropsCarriageReturns) {
  EXPECT_EQ(lines_of("a\r\nb\rc\n\nd"), (std::vector<std::string>{"a", "bc", ""}));
}

TEST(ReadLine, EndOfHeaderByteEndsWithoutALine) {
  EXPECT_EQ(lines_of("one\r\ntwo\x1athree\n"), (std::vector<std::string>{"one"}));
}

TEST(ReadLine, At511BytesTheNextByteIsLost) {
  const std::string full(511, 'x');
  // CR LF after 511 characters: the CR is lost and the LF gives an empty line.
  EXPECT_EQ(lines_of(full + "\r\nnext\n"), (std::vector<std::string>{full, "", "next"}));
  // A 512th character is lost; the rest of the physical line comes next.
  EXPECT_EQ(lines_of(full + "YZ\n"), (std::vector<std::string>{full, "Z"}));
  // A line feed right after 511 characters ends the line as usual.
  EXPECT_EQ(lines_of(full + "\nnext\n"), (std::vector<std::string>{full, "next"}));
}

TEST(FirstLine, LevelIsTheLastCharacter) {
  const struct {
    const char* line;
    bool accepted;
    int level;
  } cases[] = {{"tolvu -5", true, 5}, {"tolvu -0", true, 0}, {"tolvu -x", true, 4},
               {"tolvu -", true, 4},  {"tolvu 5", false, 0}, {"tolv -5", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int level = 0;
    EXPECT_EQ(format::parse_first_line(c.line, level), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(level, c.level);
    }
  }
  EXPECT_EQ(format::first_line('7'), "tolvu -7\r\n");
}

TEST(HeaderLine, SizeAndNameRoundTrip) {
  EXPECT_EQ(format::header_line(123, "dir/a b.txt"), "123\tdir/a b.txt\r\n");
  const format::HeaderLine entry = format::parse_header_line("123\tdir/a b.txt");
  EXPECT_EQ(entry.size, 123);
  EXPECT_EQ(entry.name, "dir/a b.txt");
  EXPECT_EQ(format::parse_header_line("abc").size, 0);
}

TEST(OrderKey, Formula) {
  const struct {
    FilterType type;
    uint32_t options;
    int32_t main_index, short_index;
    int32_t key;
  } cases[] = {
      {FilterType::none, 0, 0, 0, 0x3FFF7800},
      {FilterType::x86, 0, 0, 0, 0x3FF77800},
      {FilterType::text, 0x04ED, 1, -1, 0x3FEEFB13},
      {FilterType::binary_text, 0x04AD, -1, -1, 0x3FF3FB53},
      {FilterType::none, 0x04ED, 2, 5, 0x3FFF7800 - 0x04ED - 0x10000 - 0x2800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(format::order_key({c.type, c.options, c.main_index, c.short_index}), c.key);
  }
}

}  // namespace
}  // namespace tolvu
