/*
 * Codes hand-built BMP and TIFF headers followed by filler bytes through an RgbImageModeler, then
 * checks at which byte positions the model adds inputs and which row width it returns. The bitmap
 * tests build a header from a struct of fields, code it, and count their expected ranges from the
 * position just after it; the TIFF tests count from the end of the signature instead. Nearly all
 * ranges rest on one rule: a byte is modelled while its position is not past image_end, so the
 * byte at image_end itself still counts. A driver carries one continuous stream, and whatever an
 * earlier header set stays in force until something replaces it. The closing tests work on whole
 * files, first by round trip and then by comparing archives with expected ones.
 */
#include "models/rgb_image_modeler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/image_model_harness.h"

namespace tolvu {
namespace {

using image_test::le16;
using image_test::le32;
using Driver = image_test::ModelDriver<RgbImageModeler>;

constexpr int kImageInputs = 54;  // six direct tables and eight contexts of six
// The literal is kept apart from the model's constant, so a change to kInputs stops the build here
// until the expected count is changed too.
static_assert(kImageInputs == RgbImageModeler::kInputs);

// The defaults describe a bitmap that is recognised: rows of 7 * 3 = 21 bytes padded to 24, five
// of them, 120 pixel bytes in all. Tests change single fields from there. The dimensions are
// signed so that a negative height can be written.
struct BitmapFields {
  int32_t width = 7;
  int32_t height = 5;
  int32_t pixel_offset = 54;
  int32_t info_size = 40;
  int32_t compression = 0;
  int bits_per_pixel = 24;
};

std::string bitmap_header(const BitmapFields& f) {
  // The file size field stays the same whatever the dimensions are, so no expected row width or
  // image end may be derived from it. The pixel offset of 54 equals the header's length, which
  // makes the byte after the header the first pixel byte.
  std::string h = "BM" + le32(54 + 3 * 1000) + le32(0) + le32(static_cast<uint32_t>(f.pixel_offset));
  h += le32(static_cast<uint32_t>(f.info_size)) + le32(static_cast<uint32_t>(f.width)) +
       le32(static_cast<uint32_t>(f.height));
  h += le16(1) + le16(static_cast<uint32_t>(f.bits_per_pixel)) + le32(static_cast<uint32_t>(f.compression));
  h += le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
  EXPECT_EQ(h.size(), 54u);
  return h;
}

// Neighbouring bytes differ by 7, or by 12 where i reaches a multiple of 24. "BM" would need a
// step of 11 and "II" a step of 0, so the filler cannot contain the start of another header by
// chance.
std::string pixels(int n, int seed = 1) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>((i * 7 + seed * 31 + (i / 24) * 5) & 255);
  return out;
}

// Codes `before`, then the header, and returns the position of the first
// pixel byte together with what the header printed.
struct Coded {
  int32_t first_pixel;
  std::string note;
};

// Notes caused by `before` are dropped first, so the returned note belongs to the header alone.
// The position is read before any pixel is coded.
Coded code_header(Driver& d, const std::string& before, const std::string& header) {
  d.code(before);
  d.take_notes();
  d.code(header);
  Coded coded{d.pos(), d.take_notes()};
  return coded;
}

// Both ends of the range are included. A failing ASSERT leaves only this helper, so the calling
// test goes on after the first wrong byte.
void expect_modelled(const Driver& d, int32_t from, int32_t through, int row_width) {
  for (int32_t pos = from; pos <= through; ++pos) {
    ASSERT_EQ(d.inputs_at(pos), kImageInputs) << "byte " << pos;
    ASSERT_EQ(d.result_at(pos), row_width) << "byte " << pos;
  }
}

// Callers start at byte 1, because byte 0 of a stream is modelled even without a header.
void expect_not_modelled(const Driver& d, int32_t from, int32_t through) {
  for (int32_t pos = from; pos <= through; ++pos) {
    ASSERT_EQ(d.inputs_at(pos), 0) << "byte " << pos;
    ASSERT_EQ(d.result_at(pos), 0) << "byte " << pos;
  }
}

TEST(RgbImageModeler, FirstByteOfTheStreamIsModelledWithRowWidthZero) {
  Driver d;
  d.code("ab");
  // Its calls come with bit_index 1..7, so the store never sees contexts:
  // only the six direct tables add inputs.
  const auto first = d.calls_at(0);
  // A call follows each coded bit, so nothing is recorded before the first bit, and the call after
  // the eighth bit already belongs to byte 1.
  ASSERT_EQ(first.size(), 7u);
  for (const auto& call : first) {
    EXPECT_EQ(call.inputs, 6);
    EXPECT_EQ(call.result, 0);
  }
  // With image_end at 0, byte 0 is still within the inclusive end and byte 1 is the first one past
  // it.
  EXPECT_EQ(d.inputs_at(1), 0);
  EXPECT_EQ(d.model().image_end(), 0);
}

TEST(RgbImageModeler, BitmapRowWidthIsPaddedToFourBytes) {
  struct Case {
    int32_t width, height, row_width;
    const char* note;
  };
  for (const Case& c : {Case{7, 5, 24, "BMP 7x5 "}, Case{5, 5, 16, "BMP 5x5 "}, Case{4, 2, 12, "BMP 4x2 "},
                        Case{1, 3, 4, "BMP 1x3 "}}) {
    SCOPED_TRACE(c.note);
    Driver d;
    BitmapFields f;
    f.width = c.width;
    f.height = c.height;
    const Coded h = code_header(d, "some bytes before ", bitmap_header(f));
    EXPECT_EQ(h.note, c.note);
    EXPECT_EQ(d.model().row_width(), c.row_width);
    // For the 7x5 case this is 24 * 5 = 120 bytes after the first pixel; the padding counts as
    // image data.
    const int32_t end = h.first_pixel + c.row_width * c.height;
    EXPECT_EQ(d.model().image_end(), end);
    // The 20 extra bytes reach position end + 19, which gives the check after the image something
    // to look at.
    d.code(pixels(c.row_width * c.height + 20));
    expect_not_modelled(d, 1, h.first_pixel - 1);
    // From the first pixel byte through one byte past the last.
    expect_modelled(d, h.first_pixel, end, c.row_width);
    expect_not_modelled(d, end + 1, end + 19);
  }
}

TEST(RgbImageModeler, BitmapHeadersThatAreNotRecognised) {
  struct Case {
    const char* what;
    BitmapFields fields;
    bool recognised;
  };
  BitmapFields rle, palette_offset, v4_header, eight_bit;
  rle.compression = 1;
  palette_offset.pixel_offset = 1078;
  v4_header.info_size = 108;
  eight_bit.bits_per_pixel = 8;  // the field is not looked at
  for (const Case& c : {Case{"compressed", rle, false}, Case{"offset 1078", palette_offset, false},
                        Case{"info header 108", v4_header, false}, Case{"8 bits, offset 54", eight_bit, true}}) {
    SCOPED_TRACE(c.what);
    Driver d;
    const Coded h = code_header(d, "x", bitmap_header(c.fields));
    d.code(pixels(200));
    if (c.recognised) {
      EXPECT_EQ(h.note, "BMP 7x5 ");
      expect_modelled(d, h.first_pixel, h.first_pixel + 120, 24);
    } else {
      EXPECT_EQ(h.note, "");
      expect_not_modelled(d, 1, d.pos() - 1);
    }
  }
}

// The row width is set even for a refused size: 65536 * 3 = 196608 is already a multiple of four.
// The image end stays at the position where the header was completed, and since the end is
// inclusive, that single byte is modelled.
TEST(RgbImageModeler, OversizedBitmapModelsExactlyOneByte) {
  struct Case {
    int32_t width, height, row_width;
  };
  for (const Case& c : {Case{65536, 5, 196608}, Case{7, 65536, 24}}) {
    SCOPED_TRACE(c.width);
    Driver d;
    BitmapFields f;
    f.width = c.width;
    f.height = c.height;
    const Coded h = code_header(d, "x", bitmap_header(f));
    EXPECT_EQ(h.note, "");
    EXPECT_EQ(d.model().image_end(), h.first_pixel);
    d.code(pixels(40));
    expect_not_modelled(d, 1, h.first_pixel - 1);
    expect_modelled(d, h.first_pixel, h.first_pixel, c.row_width);
    expect_not_modelled(d, h.first_pixel + 1, d.pos() - 1);
  }
}

TEST(RgbImageModeler, NegativeHeightPrintsButModelsNothing) {
  Driver d;
  BitmapFields f;
  f.height = -3;
  const Coded h = code_header(d, "x", bitmap_header(f));
  EXPECT_EQ(h.note, "BMP 7x-3 ");
  // 24 * -3 = -72 puts the end before the first pixel: 55 - 72 = -17, so no later position can
  // fall within the image.
  EXPECT_EQ(d.model().image_end(), h.first_pixel - 72);
  d.code(pixels(100));
  expect_not_modelled(d, 1, d.pos() - 1);
}

TEST(RgbImageModeler, BitmapHeaderInsideAnImageReplacesIt) {
  Driver d;
  const Coded outer = code_header(d, "x", bitmap_header(BitmapFields{}));
  d.code(pixels(30));
  BitmapFields inner;
  inner.width = 5;
  inner.height = 2;
  const Coded h = code_header(d, "", bitmap_header(inner));
  EXPECT_EQ(h.note, "BMP 5x2 ");
  d.code(pixels(60));
  // The inner header starts 30 bytes into the outer image's 120, so its own 54 bytes are still
  // modelled as outer pixels with row width 24.
  expect_modelled(d, outer.first_pixel, h.first_pixel - 1, 24);
  expect_modelled(d, h.first_pixel, h.first_pixel + 32, 16);
  // The outer image would have run to h.first_pixel + 36, since 120 - 30 - 54 = 36. Silence from
  // offset 33 on shows that its end was replaced, not kept alongside the new one.
  expect_not_modelled(d, h.first_pixel + 33, d.pos() - 1);
}

struct TiffEntry {
  uint32_t tag, type, count, value;
};

// "II*\0", the directory offset, then the directory and zero filler up to
// `length` bytes after the signature.
std::string tiff_start(uint32_t directory_offset, const std::vector<TiffEntry>& entries, size_t length) {
  // The directory is written right behind the offset field, at byte 8 counted from the signature,
  // whatever directory_offset says. Any other offset therefore points away from it.
  std::string t = le32(directory_offset) + le16(static_cast<uint32_t>(entries.size()));
  for (const TiffEntry& e : entries) t += le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value);
  t += le32(0);
  // This can also cut: sixteen entries need 4 + 2 + 16 * 12 + 4 = 202 bytes, and a length of 200
  // drops the last two, which belong to the closing zero field and not to an entry.
  t.resize(length, '\0');
  // The explicit length keeps the signature's zero byte, at which a plain literal would end.
  return std::string("II*\0", 4) + t;
}

std::vector<TiffEntry> directory(uint32_t width, uint32_t height, uint32_t compression, uint32_t samples,
                                 uint32_t type = 3) {
  return {{256, type, 1, width},
          {257, type, 1, height},
          {259, type, 1, compression},
          {277, type, 1, samples},
          {278, type, 1, height}};
}

TEST(RgbImageModeler, TiffDirectoryIsReadTwoHundredBytesAfterTheSignature) {
  Driver d;
  d.code("tiff follows: ");
  const int32_t start = d.pos() + 4;  // just after the signature
  const std::string tiff = tiff_start(8, directory(10, 8, 1, 3), 199);
  d.code(tiff.substr(0, 4));
  EXPECT_EQ(d.model().tiff_start(), start);
  d.take_notes();
  d.code(tiff.substr(4));
  const std::string before = d.take_notes();
  EXPECT_EQ(before, "");
  EXPECT_EQ(d.pos(), start + 199);
  EXPECT_EQ(d.model().image_end(), 0);

  d.take_notes();
  d.code(0);  // the 200th byte after the signature
  EXPECT_EQ(d.take_notes(), "TIFF 10x8x3 ");
  EXPECT_EQ(d.model().row_width(), 30);
  // The end is counted from the signature, not from where the directory is read: 10 * 3 * 8 = 240.
  // TIFF rows are not padded, so the width stays 30 where a bitmap would use 32.
  EXPECT_EQ(d.model().image_end(), start + 240);
  d.code(pixels(80));
  expect_not_modelled(d, 1, start + 199);
  expect_modelled(d, start + 200, start + 240, 30);
  expect_not_modelled(d, start + 241, d.pos() - 1);
}

TEST(RgbImageModeler, TiffDirectoriesThatGiveNoImage) {
  struct Case {
    const char* what;
    uint32_t offset;
    std::vector<TiffEntry> entries;
  };
  std::vector<TiffEntry> long_values = directory(10, 8, 1, 3, 4);
  std::vector<TiffEntry> counted = directory(10, 8, 1, 3);
  counted[0].count = 2;
  // The two small images hold 10 * 6 * 3 = 180 and 10 * 5 * 3 = 150 bytes, so both would be over
  // before the directory is read at byte 200.
  for (const Case& c :
       {Case{"compression 5", 8, directory(10, 8, 5, 3)}, Case{"byte fields", 8, directory(10, 8, 1, 3, 1)},
        Case{"directory at 16", 16, directory(10, 8, 1, 3)}, Case{"180 bytes of pixels", 8, directory(10, 6, 1, 3)},
        Case{"width x height 50", 8, directory(10, 5, 1, 3)}, Case{"four samples", 8, directory(10, 8, 1, 4)},
        Case{"width counted twice", 8, counted}}) {
    SCOPED_TRACE(c.what);
    Driver d;
    d.code("x");
    d.take_notes();
    d.code(tiff_start(c.offset, c.entries, 200));
    EXPECT_EQ(d.take_notes(), "");
    EXPECT_EQ(d.model().tiff_start(), 0);
    EXPECT_EQ(d.model().row_width(), 0);
    d.code(pixels(60));
    expect_not_modelled(d, 1, d.pos() - 1);
  }
  // Long (type 4) fields are read like short ones.
  Driver d;
  d.code("x");
  d.take_notes();
  d.code(tiff_start(8, long_values, 200));
  EXPECT_EQ(d.take_notes(), "TIFF 10x8x3 ");
}

TEST(RgbImageModeler, TiffEntriesAreReadUpToTheirCountAndWhileWhollyCoded) {
  // The 16th entry (number 15) starts 14 bytes before the directory is read
  // and counts; entries past the directory's count are not read.
  std::vector<TiffEntry> entries = {{256, 3, 1, 10}, {257, 3, 1, 8}, {259, 3, 1, 1}};
  while (entries.size() < 15) entries.push_back({300, 3, 1, 0});
  // This entry alone gives the number of samples, so the "x3" in the note shows that the 16th
  // entry was read.
  entries.push_back({277, 3, 1, 3});
  {
    Driver d;
    d.code("x");
    d.take_notes();
    d.code(tiff_start(8, entries, 200));
    EXPECT_EQ(d.take_notes(), "TIFF 10x8x3 ");
  }
  std::vector<TiffEntry> past_count = directory(10, 8, 1, 3);
  // Compression 5 is refused in the test above, so the note can appear only if this sixth entry is
  // skipped.
  past_count.push_back({259, 3, 1, 5});
  std::string tiff = tiff_start(8, past_count, 200);
  // Index 8 is the low byte of the entry count, behind four bytes of signature and four of offset.
  tiff[8] = 5;  // the count says five entries
  Driver d;
  d.code("x");
  d.take_notes();
  d.code(tiff);
  EXPECT_EQ(d.take_notes(), "TIFF 10x8x3 ");
}

TEST(RgbImageModeler, TiffImageEndingAtTheDirectoryModelsThatByteWithRowWidthZero) {
  // 10 x 20 x 1 = 200 bytes: the image would end exactly where it is found.
  Driver d;
  d.code("x");
  const int32_t start = d.pos() + 4;
  d.take_notes();
  d.code(tiff_start(8, directory(10, 20, 1, 1), 200));
  EXPECT_EQ(d.take_notes(), "");
  EXPECT_EQ(d.model().tiff_start(), 0);
  EXPECT_EQ(d.model().image_end(), start + 200);
  d.code(pixels(10));
  // Unlike byte 0 of the stream, this byte also gets a call at bit_index 0, so the context tables
  // take part and all 54 inputs appear although the row width is 0.
  EXPECT_EQ(d.inputs_at(start + 200), kImageInputs);
  EXPECT_EQ(d.result_at(start + 200), 0);
  expect_not_modelled(d, start + 201, d.pos() - 1);
}

TEST(RgbImageModeler, GrayTiffRowIsItsWidth) {
  Driver d;
  d.code("x");
  const int32_t start = d.pos() + 4;
  d.take_notes();
  d.code(tiff_start(8, directory(40, 8, 1, 1), 200));
  EXPECT_EQ(d.take_notes(), "TIFF 40x8x1 ");
  d.code(pixels(200));
  // One sample per pixel gives 40 * 8 = 320 bytes from the signature, of which the first 200 have
  // passed when the directory is read.
  expect_modelled(d, start + 200, start + 320, 40);
  expect_not_modelled(d, start + 321, d.pos() - 1);
}

// End to end: the built program on image files.

using image_test::fixture;
using image_test::round_trip;

const char* const kRgbFixtures[] = {"rose-48x32.bmp", "rose-13x9.bmp", "rose-40x24.tif", "rose-gray-48x32.tif"};

std::string note_for(const std::string& name) {
  if (name == "rose-48x32.bmp") return "BMP 48x32 ";
  if (name == "rose-13x9.bmp") return "BMP 13x9 ";
  if (name == "rose-40x24.tif") return "TIFF 40x24x3 ";
  // Stands for rose-gray-48x32.tif; a fixture added to the list without a line of its own would be
  // expected to print this note.
  return "TIFF 48x32x1 ";
}

void check_round_trips(int level) {
  const std::string text = image_test::read_file(image_test::conformance("inputs", "text.c"));
  const std::string object = image_test::read_file(image_test::conformance("inputs", "object.h"));
  for (const std::string name : kRgbFixtures) {
    SCOPED_TRACE(name);
    const std::string image = fixture(name);
    const std::string note = note_for(name);
    // Alone: the note appears on the file's line when compressing and again
    // when extracting.
    std::string out = round_trip(level, {{name, image}});
    EXPECT_NE(out.find(name + ": " + note), std::string::npos) << out;
    // Searching again from one past the first match demands a second occurrence, the one printed
    // on extraction.
    EXPECT_NE(out.find(note, out.find(note) + 1), std::string::npos) << out;
    // In the middle of another file (a name kept from text detection).
    out = round_trip(level, {{"embedded.tar", text.substr(0, 1000) + image + object}});
    EXPECT_NE(out.find("embedded.tar: " + note), std::string::npos) << out;
    // Cut short in its pixels, with another file right after it.
    const std::string cut = image.substr(0, image.size() / 2);
    out = round_trip(level, {{"cut.tar", cut}, {"after.tar", object}});
    // The header survives the cut and still announces the full image, so the note is printed
    // although the file ends before the image does.
    EXPECT_NE(out.find("cut.tar: " + note), std::string::npos) << out;
  }
}

TEST(RgbImageRoundTrip, Level1) { check_round_trips(1); }
TEST(RgbImageRoundTrip, Level4) { check_round_trips(4); }
TEST(SlowRgbImageRoundTrip, Level8) { check_round_trips(8); }

using image_test::conformance_archive;
using image_test::expected_archive;

TEST(RgbImageConformance, TinyBitmapLevel1) {
  // Equality of whole archives is stricter than a round trip: a changed prediction can still
  // decode correctly but would alter the bytes. EXPECT_TRUE keeps a failure from printing both
  // binary strings.
  EXPECT_TRUE(conformance_archive(1, "tiny.bmp") == expected_archive(1, "tiny.bmp"));
}

TEST(RgbImageConformance, TinyBitmapLevel4) {
  // The 54 header bytes and the type byte are coded on the generic path
  // with every level-4 model.
  EXPECT_TRUE(conformance_archive(4, "tiny.bmp") == expected_archive(4, "tiny.bmp"));
}

// Both image models treat the first byte of every stream as image data; the
// plain files show that this is what the format expects.
TEST(RgbImageConformance, FirstByteOfPlainFiles) {
  for (const char* name : {"text.c", "object.h", "mixed.tar"}) {
    EXPECT_TRUE(conformance_archive(1, name) == expected_archive(1, name)) << name;
  }
}

}  // namespace
}  // namespace tolvu
