/*
 * Checks how a file's first bytes and name decide its filter type, and what that decision leaves
 * behind in the codec. Detection reads and changes the word transform's options and dictionary
 * indices, which outlive a single file, so the tests plant known values there before they call
 * detect(). The later tests follow the result onward, into the filter object made for a type and
 * into the key that orders files.
 */
#include "codec/file_type.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/format/single_stream_header.h"
#include "filters/default_filter.h"
#include "filters/exe_filter.h"
#include "filters/scratch_directory.h"
#include "support/recording_report.h"
#include "wrt/word_transform_filter.h"

namespace tolvu {
namespace {

using Bytes = std::vector<uint8_t>;

// A fresh codec per test.
class FileTypeTest : public ::testing::Test {
 protected:
  // Plants the state that an earlier detection would have left, so that a test can tell values
  // carried over from values set anew.
  void set_wrt_values(uint32_t options, int32_t main_index, int32_t short_index) {
    WordTransform& wrt = codec_.word_transform();
    wrt.set_wrt_options(options);
    wrt.set_dictionary_indices(main_index, short_index);
  }
  FileType detect(const char* name) { return detect_file_type(dir_.file(name).c_str(), codec_); }

  test::ScratchDirectory dir_;
  test_support::RecordingReport report_;
  // Declared after report_ because members are initialised in order of declaration and the codec
  // is given the report.
  Codec codec_{0, report_};
};

// Binary bytes that no text detection takes for text.
const Bytes kBinary = {0x00, 0x01, 0x02, 0x03, 0xFE, 0x00, 0x00, 0x9C};

// The signature outranks the name: notes.txt and lib.c become x86 as well, with just four bytes of
// content.
TEST_F(FileTypeTest, MzMakesX86WhateverTheName) {
  for (const char* name : {"prog.exe", "notes.txt", "lib.c", "plain"}) {
    SCOPED_TRACE(name);
    dir_.write(name, {'M', 'Z', 0x90, 0x00});
    EXPECT_EQ(detect(name).type, FilterType::x86);
  }
}

// A lone 'M', swapped letters, lower case and an empty file all miss the signature. The .tar names
// keep text detection out, so the type must be exactly none.
TEST_F(FileTypeTest, NotX86) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"one.tar", {'M'}}, {"reversed.tar", {'Z', 'M', 0}}, {"lower.tar", {'m', 'z', 0}}, {"empty.tar", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write(c.name, c.bytes);
    EXPECT_EQ(detect(c.name).type, FilterType::none);
  }
}

// Whether text detection looked at a file shows in the WRT option word: it
// is reset to its preset (and possibly changed by detection) only then.
TEST_F(FileTypeTest, ExtensionDecidesWhetherTextDetectionRuns) {
  // Directories with a dot in their names show that only the last path component counts:
  // dir.c/file is examined as text, dir.txt/file.h is not.
  std::filesystem::create_directory(dir_.path() / "dir.c");
  std::filesystem::create_directory(dir_.path() / "dir.txt");
  const struct {
    const char* name;
    bool detected;
  } cases[] = {
      {"notes.TXT", true}, {"README", true}, {"archive.tar.gz", true}, {"dir.c/file", true},
      {"prog.C", false},   {"x.Cpp", false}, {"data.TAR", false},      {"dir.txt/file.h", false},
      {"a.dbf", false},    {"a.mdb", false}, {"a.hpp", false},         {"a.ps", false},
      {"a.hlp", false},    {"a.ini", false}, {"a.InF", false},         {"a.cc", true},
  };
  // A marker that detection is expected never to produce itself, so finding it unchanged means
  // that the options were not reset.
  constexpr uint32_t kUntouched = 0xDEAD0000u;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write(c.name, kBinary);
    // Set again for each name, since a case that ran detection has overwritten the marker.
    set_wrt_values(kUntouched, 7, 7);
    const FileType found = detect(c.name);
    EXPECT_EQ(found.wrt_options != kUntouched, c.detected);
    EXPECT_EQ(codec_.word_transform().wrt_options(), found.wrt_options);
    EXPECT_NE(found.type, FilterType::x86);
    // With detection run, the type is left open apart from not being x86; without it, only none is
    // right.
    if (!c.detected) {
      EXPECT_EQ(found.type, FilterType::none);
    }
  }
}

// The name ends in .txt, which would normally start text detection, yet a file that cannot be
// opened must hand back the planted values 3 and 2 unchanged.
TEST_F(FileTypeTest, UnreadableFileIsTypeNoneAndLeavesWrtAlone) {
  set_wrt_values(0xDEAD0000u, 3, 2);
  const FileType found = detect("missing.txt");
  EXPECT_EQ(found.type, FilterType::none);
  EXPECT_EQ(found.wrt_options, 0xDEAD0000u);
  EXPECT_EQ(found.main_dictionary_index, 3);
  EXPECT_EQ(found.short_dictionary_index, 2);
}

// Covers byte values with a filter of their own (2, 3 and 4) and others, up to 255, which must
// yield the default filter rather than null. A new filter holds the given coder, no temporary file
// and a count of zero.
TEST_F(FileTypeTest, FilterObjectFollowsType) {
  std::FILE* archive = std::tmpfile();
  ArithmeticCoder coder(codec_.predictor(), CoderMode::compress, archive, 0);
  for (int type : {0, 1, 2, 3, 4, 5, 255}) {
    SCOPED_TRACE(type);
    auto filter = create_filter(filter_type_from_byte(static_cast<uint8_t>(type)), coder, codec_);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->coder, &coder);
    EXPECT_EQ(filter->temp_file, nullptr);
    EXPECT_EQ(filter->bytes_consumed, 0);
    if (type == 2) {
      EXPECT_NE(dynamic_cast<ExeFilter*>(filter.get()), nullptr);
    } else if (type == 3 || type == 4) {
      EXPECT_NE(dynamic_cast<WordTransformFilter*>(filter.get()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<DefaultFilter*>(filter.get()), nullptr);
    }
  }
  std::fclose(archive);
}

// Files that get no text detection are keyed with the values the most recent
// detection left behind.
TEST_F(FileTypeTest, OrderKeyCarriesWrtValuesOver) {
  dir_.write("a.tar", kBinary);
  dir_.write("b.exe", {'M', 'Z', 0});
  set_wrt_values(0x04ED, 1, 0);
  // Neither file changes the planted values, so both keys contain them: 0x3FFEF313 for a.tar and
  // 0x3FF6F313 for b.exe, which differ only by the 0x80000 for the type.
  EXPECT_EQ(format::order_key(detect("a.tar")), 0x3FFF7800 - 0x04ED - 0x8000);
  EXPECT_EQ(format::order_key(detect("b.exe")), 0x3FFF7800 - 0x80000 - 0x04ED - 0x8000);
}

}  // namespace
}  // namespace tolvu
