#include "driver/header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tolvu {
namespace {

std::vector<std::string> lines_of(const std::string& bytes, bool* ended_without_line = nullptr) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  std::vector<std::string> lines;
  while (const char* line = read_line(f)) lines.emplace_back(line);
  if (ended_without_line) *ended_without_line = true;
  std::fclose(f);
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

}  // namespace
}  // namespace tolvu
