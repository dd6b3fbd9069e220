/*
 * Drives a WordTable by hand through adding, lookup, reset and hashing. Words get numbers from 1
 * in the order they are accepted, and find answers 0 for a word that holds none. Every test starts
 * from a table that SetUp has reset and then given room for text and for numbers, in that order.
 */
#include "wrt/word_table.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvu {
namespace {

const uint8_t* u(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class WordTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.reset();
    table.prepare_text(4096);
    table.prepare_numbers(100);
  }
  bool add(const std::string& w) { return table.add(u(w), static_cast<int>(w.size())); }
  int32_t find(const std::string& w) { return table.find(u(w), static_cast<int>(w.size())); }
  WordTable table;
};

TEST_F(WordTableTest, NumbersInLoadOrder) {
  EXPECT_TRUE(add("hello"));
  EXPECT_FALSE(add("hi"));  // too short: the number is reused
  EXPECT_TRUE(add("world"));
  EXPECT_FALSE(add("hello"));  // a duplicate keeps its first number
  EXPECT_TRUE(add("abc"));
  EXPECT_EQ(table.count(), 3);
  EXPECT_EQ(find("hello"), 1);
  EXPECT_EQ(find("world"), 2);
  EXPECT_EQ(find("abc"), 3);
  EXPECT_EQ(find("hi"), 0);
  EXPECT_EQ(find("worl"), 0);
  EXPECT_EQ(table.length(2), 5);
  // Six bytes are compared, one more than the length, so the zero stored after the word is checked
  // too.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.word(2)), 6), std::string("world\0", 6));
}

TEST_F(WordTableTest, HashValue) {
  // Each step multiplies the hash so far by 23 and adds the next byte, so "ab" gives 97*23 + 98 =
  // 2329.
  EXPECT_EQ(word_hash(u("ab"), 2), 97u * 23 + 98);
  // Equal hashes: 98*529 + 97*23 + 99 = 97*529 + 120*23 + 99 = ...
  EXPECT_EQ(word_hash(u("bac"), 3), word_hash(u("axc"), 3));
  EXPECT_EQ(word_hash(u("bac"), 3), word_hash(u("awz"), 3));
  EXPECT_EQ(word_hash(u("bac"), 3), word_hash(u("b`z"), 3));
}

TEST_F(WordTableTest, ThreeSlotsPerWord) {
  // Four words of one length and one hash: the fourth finds no free slot.
  EXPECT_TRUE(add("bac"));
  EXPECT_TRUE(add("axc"));
  EXPECT_TRUE(add("awz"));
  EXPECT_FALSE(add("b`z"));
  // The refused word used up no number, so this one gets 4, not 5.
  EXPECT_TRUE(add("other"));
  EXPECT_EQ(find("bac"), 1);
  EXPECT_EQ(find("axc"), 2);
  EXPECT_EQ(find("awz"), 3);
  EXPECT_EQ(find("b`z"), 0);
  EXPECT_EQ(find("other"), 4);
}

TEST_F(WordTableTest, ResetForgetsEverything) {
  add("hello");
  table.reset();
  table.prepare_text(64);
  table.prepare_numbers(10);
  EXPECT_EQ(find("hello"), 0);
  EXPECT_TRUE(add("hello"));
  EXPECT_EQ(find("hello"), 1);
}

}  // namespace
}  // namespace tolvu
