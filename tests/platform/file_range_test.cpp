/*
 * Opens parts of one temporary file as streams of their own, and checks that positions count from
 * the start of the part and that reading stops at its end.
 */
#include "platform/file_range.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace tolvu {
namespace {

TEST(FileRange, ReadsAndSeeksWithinItsBytesOnly) {
  std::FILE* file = std::tmpfile();
  const std::string bytes = "0123456789abcdefghij";
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // The range reads through the descriptor, which does not see bytes still in this stream's
  // buffer.
  std::fflush(file);
  std::FILE* range = platform::open_file_range(fileno(file), 5, 10);
  ASSERT_NE(range, nullptr);
  char got[32] = {};
  EXPECT_EQ(std::fread(got, 1, sizeof got, range), 10u);
  EXPECT_EQ(std::string(got, 10), "56789abcde");
  // Three before the end of 10 is position 7, which is file byte 5 + 7 = 12, the 'c'.
  ASSERT_EQ(std::fseek(range, -3, SEEK_END), 0);
  EXPECT_EQ(std::ftell(range), 7);
  EXPECT_EQ(std::getc(range), 'c');
  std::rewind(range);
  EXPECT_EQ(std::getc(range), '5');
  std::fclose(range);

  // Past the end of the file the range ends early; two ranges read at once.
  std::FILE* tail = platform::open_file_range(fileno(file), 15, 100);
  std::FILE* head = platform::open_file_range(fileno(file), 0, 5);
  std::string a, b;
  // Both ranges use one descriptor, so a shared file offset would mix their bytes.
  std::thread one([&] {
    for (int c; (c = std::getc(tail)) != EOF;) a += static_cast<char>(c);
  });
  std::thread two([&] {
    for (int c; (c = std::getc(head)) != EOF;) b += static_cast<char>(c);
  });
  one.join();
  two.join();
  EXPECT_EQ(a, "fghij");
  EXPECT_EQ(b, "01234");
  std::fclose(tail);
  std::fclose(head);
  std::fclose(file);
}

}  // namespace
}  // namespace tolvu
