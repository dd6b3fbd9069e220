/*
 * Checks which filter type create_filter derives from a file's leading bytes and name, which
 * object it builds for that type, and how file_order_key turns the outcome into a number. Each
 * test presets g_stream or the word transform, makes the call and reads the same globals back.
 * Without a coder a call yields no filter, so its result shows only there; with a null name the
 * preset type stands and goes straight to creation.
 */
#include "filters/filter_factory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "coder/coding_state.h"
#include "filters/default_filter.h"
#include "filters/exe_filter.h"
#include "filters/scratch_directory.h"
#include "wrt/text_filter.h"
#include "wrt/word_transform.h"

namespace tolvu {
namespace {

using Bytes = std::vector<uint8_t>;

// Detection and the key read and write process-wide values; each test starts
// from known ones and leaves them as it found them.
class FilterFactory : public ::testing::Test {
 protected:
  // Only these four values are put back afterwards. A test that changes another global, such as
  // active_text_filter, has to reset it itself.
  void SetUp() override {
    saved_type_ = g_stream.current_filter_type;
    WordTransform& wrt = word_transform();
    saved_options_ = wrt.wrt_options;
    saved_main_ = wrt.main_dictionary_index;
    saved_short_ = wrt.short_dictionary_index;
  }
  void TearDown() override {
    g_stream.current_filter_type = saved_type_;
    WordTransform& wrt = word_transform();
    wrt.wrt_options = saved_options_;
    wrt.main_dictionary_index = saved_main_;
    wrt.short_dictionary_index = saved_short_;
  }

  static void set_wrt_values(uint32_t options, int32_t main_index, int32_t short_index) {
    WordTransform& wrt = word_transform();
    wrt.wrt_options = options;
    wrt.main_dictionary_index = main_index;
    wrt.short_dictionary_index = short_index;
  }

  test::ScratchDirectory dir_;

 private:
  int saved_type_ = 0;
  uint32_t saved_options_ = 0;
  int32_t saved_main_ = 0;
  int32_t saved_short_ = 0;
};

// Binary bytes that no text detection takes for text.
const Bytes kBinary = {0x00, 0x01, 0x02, 0x03, 0xFE, 0x00, 0x00, 0x9C};

TEST_F(FilterFactory, MzMakesX86WhateverTheName) {
  for (const char* name : {"prog.exe", "notes.txt", "lib.c", "plain"}) {
    SCOPED_TRACE(name);
    dir_.write(name, {'M', 'Z', 0x90, 0x00});
    g_stream.current_filter_type = 4;
    EXPECT_EQ(create_filter(dir_.file(name).c_str(), nullptr), nullptr);
    EXPECT_EQ(g_stream.current_filter_type, FilterType::x86);
  }
}

// Both letters are needed, in this order and in capitals, and a file of one byte or none cannot
// match. The .tar names keep text detection out, so the result is plain none.
TEST_F(FilterFactory, NotX86) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"one.tar", {'M'}}, {"reversed.tar", {'Z', 'M', 0}}, {"lower.tar", {'m', 'z', 0}}, {"empty.tar", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write(c.name, c.bytes);
    g_stream.current_filter_type = 2;
    create_filter(dir_.file(c.name).c_str(), nullptr);
    EXPECT_EQ(g_stream.current_filter_type, FilterType::none);
  }
}

// Whether text detection looked at a file shows in the WRT option word: it
// is reset to its preset (and possibly changed by detection) only then.
TEST_F(FilterFactory, ExtensionDecidesWhetherTextDetectionRuns) {
  std::filesystem::create_directory(dir_.path() / "dir.c");
  std::filesystem::create_directory(dir_.path() / "dir.txt");
  // Only the last extension of the file itself counts, in either case: archive.tar.gz goes by gz,
  // dir.c/file has none and is detected, dir.txt/file.h goes by h and is not.
  const struct {
    const char* name;
    bool detected;
  } cases[] = {
      {"notes.TXT", true},   {"README", true},      {"archive.tar.gz", true}, {"dir.c/file", true},
      {"prog.C", false},     {"x.Cpp", false},      {"data.TAR", false},      {"dir.txt/file.h", false},
      {"a.dbf", false},      {"a.mdb", false},      {"a.hpp", false},         {"a.ps", false},
      {"a.hlp", false},      {"a.ini", false},      {"a.InF", false},         {"a.cc", true},
  };
  constexpr uint32_t kUntouched = 0xDEAD0000u;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write(c.name, kBinary);
    set_wrt_values(kUntouched, 7, 7);
    create_filter(dir_.file(c.name).c_str(), nullptr);
    EXPECT_EQ(word_transform().wrt_options != kUntouched, c.detected);
    EXPECT_NE(g_stream.current_filter_type, FilterType::x86);
    if (!c.detected) {
      EXPECT_EQ(g_stream.current_filter_type, FilterType::none);
    }
  }
}

// The file is never written. Its .txt name would otherwise bring text detection, so unchanged WRT
// values show that the option word was not reset, while the stale type 2 is still replaced.
TEST_F(FilterFactory, UnreadableFileIsTypeNoneAndLeavesWrtAlone) {
  set_wrt_values(0xDEAD0000u, 3, 2);
  g_stream.current_filter_type = 2;
  create_filter(dir_.file("missing.txt").c_str(), nullptr);
  EXPECT_EQ(g_stream.current_filter_type, FilterType::none);
  EXPECT_EQ(word_transform().wrt_options, 0xDEAD0000u);
  EXPECT_EQ(word_transform().main_dictionary_index, 3);
  EXPECT_EQ(word_transform().short_dictionary_index, 2);
}

TEST_F(FilterFactory, ObjectFollowsType) {
  std::FILE* archive = std::tmpfile();
  ArithmeticCoder coder(CoderMode::compress, archive, 0);
  for (int type : {0, 1, 2, 3, 4, 5, 255}) {
    SCOPED_TRACE(type);
    g_stream.current_filter_type = type;
    auto filter = create_filter(nullptr, &coder);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->coder, &coder);
    EXPECT_EQ(filter->temp_file, nullptr);
    EXPECT_EQ(filter->bytes_consumed, 0);
    if (type == 2) {
      EXPECT_NE(dynamic_cast<ExeFilter*>(filter.get()), nullptr);
    } else if (type == 3 || type == 4) {
      EXPECT_NE(dynamic_cast<TextFilter*>(filter.get()), nullptr);
      EXPECT_EQ(active_text_filter, filter.get());
    } else {
      EXPECT_NE(dynamic_cast<DefaultFilter*>(filter.get()), nullptr);
    }
  }
  // Each filter is destroyed at the end of its loop pass, so the global must not go on pointing at
  // one.
  active_text_filter = nullptr;
  std::fclose(archive);
}

TEST_F(FilterFactory, NameAndCoderDetectThenCreate) {
  std::FILE* archive = std::tmpfile();
  ArithmeticCoder coder(CoderMode::compress, archive, 0);
  dir_.write("prog.bin", {'M', 'Z'});
  // Creation from this stale 0 would give a DefaultFilter, so an ExeFilter shows that detection
  // ran first.
  g_stream.current_filter_type = 0;
  auto filter = create_filter(dir_.file("prog.bin").c_str(), &coder);
  EXPECT_NE(dynamic_cast<ExeFilter*>(filter.get()), nullptr);
  std::fclose(archive);
}

// The rows fit key = 0x3FFF7800 - type * 0x40000 - options - main_index * 0x8000 - short_index *
// 0x800. An index of -1 therefore raises the key. Third row: 0x3FFF7800 - 0x100000 - 0x04ED -
// 0x8000 + 0x800 = 0x3FEEFB13.
TEST_F(FilterFactory, OrderKeyFormula) {
  const struct {
    int type;
    uint32_t options;
    int32_t main_index, short_index;
    int32_t key;
  } cases[] = {
      {0, 0, 0, 0, 0x3FFF7800},
      {2, 0, 0, 0, 0x3FF77800},
      {4, 0x04ED, 1, -1, 0x3FEEFB13},
      {3, 0x04AD, -1, -1, 0x3FF3FB53},
      {0, 0x04ED, 2, 5, 0x3FFF7800 - 0x04ED - 0x10000 - 0x2800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    g_stream.current_filter_type = c.type;
    set_wrt_values(c.options, c.main_index, c.short_index);
    EXPECT_EQ(file_order_key(), c.key);
  }
}

// Files that get no text detection are keyed with the values the most recent
// detection left behind.
TEST_F(FilterFactory, OrderKeyCarriesWrtValuesOver) {
  dir_.write("a.tar", kBinary);
  dir_.write("b.exe", {'M', 'Z', 0});
  set_wrt_values(0x04ED, 1, 0);
  // This call sets the type to none but keeps the options and main index 1, which still take off
  // 0x04ED and 0x8000. The x86 file below additionally takes off 2 * 0x40000 = 0x80000.
  create_filter(dir_.file("a.tar").c_str(), nullptr);
  EXPECT_EQ(file_order_key(), 0x3FFF7800 - 0x04ED - 0x8000);
  create_filter(dir_.file("b.exe").c_str(), nullptr);
  EXPECT_EQ(file_order_key(), 0x3FFF7800 - 0x80000 - 0x04ED - 0x8000);
}

}  // namespace
}  // namespace tolvu
