#include "models/gray_image_modeler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "models/image_model_harness.h"

namespace tolvu {
namespace {

using Driver = image_test::ModelDriver<GrayImageModeler>;

constexpr int kImageInputs = 199;  // seven direct tables and 32 contexts of six
static_assert(kImageInputs == GrayImageModeler::kInputs);

std::string pixels(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>((i * 11 + (i / 9) * 3) & 255);
  return out;
}

// Codes the header; returns the note it printed. The last header byte is
// coded separately so that the note can be seen to come with it.
struct Header {
  std::string before_last;  // printed while all but the last byte were coded
  std::string note;         // printed with the last byte
  int32_t first_pixel;
};

Header code_header(Driver& d, const std::string& header) {
  Header h;
  d.take_notes();
  d.code(header.substr(0, header.size() - 1));
  h.before_last = d.take_notes();
  d.take_notes();
  d.code(header.back());
  h.note = d.take_notes();
  h.first_pixel = d.pos();
  return h;
}

void expect_modelled(const Driver& d, int32_t from, int32_t through, int width) {
  for (int32_t pos = from; pos <= through; ++pos) {
    ASSERT_EQ(d.inputs_at(pos), kImageInputs) << "byte " << pos;
    ASSERT_EQ(d.result_at(pos), width) << "byte " << pos;
  }
}

void expect_not_modelled(const Driver& d, int32_t from, int32_t through) {
  for (int32_t pos = from; pos <= through; ++pos) {
    ASSERT_EQ(d.inputs_at(pos), 0) << "byte " << pos;
    ASSERT_EQ(d.result_at(pos), 0) << "byte " << pos;
  }
}

TEST(GrayImageModeler, FirstByteOfTheStreamIsModelledWithRowWidthZero) {
  Driver d;
  d.code("ab");
  // Bits 1..7 only: the store never gets contexts, the seven tables add inputs.
  const auto first = d.calls_at(0);
  ASSERT_EQ(first.size(), 7u);
  for (const auto& call : first) {
    EXPECT_EQ(call.inputs, 7);
    EXPECT_EQ(call.result, 0);
  }
  EXPECT_EQ(d.inputs_at(1), 0);
}

TEST(GrayImageModeler, NoteComesWithTheBlankAfterTheMaximumValue) {
  Driver d;
  d.code("x");
  const Header h = code_header(d, "P5\n9 6\n255\n");
  EXPECT_EQ(h.before_last, "");
  EXPECT_EQ(h.note, "PGM 9x6");
  EXPECT_EQ(d.model().row_width(), 9);
  EXPECT_EQ(d.model().image_end(), h.first_pixel + 54);
  d.code(pixels(70));
  expect_not_modelled(d, 1, h.first_pixel - 1);
  // The 54 pixels and the one byte after them.
  expect_modelled(d, h.first_pixel, h.first_pixel + 54, 9);
  expect_not_modelled(d, h.first_pixel + 55, d.pos() - 1);
}

TEST(GrayImageModeler, HeaderForms) {
  struct Case {
    const char* header;
    const char* note;
    int32_t width, height;
  };
  const Case cases[] = {
      {"P5 # a comment\n5\t5\r255 ", "PGM 5x5", 5, 5},
      {"P5\n16 5\n255\n", "PGM 16x5", 16, 5},
      {"P5\r\n\t 3  4\n\n255\t", "PGM 3x4", 3, 4},
      {"P5\n#one\n#two\r12 2\n255\n", "PGM 12x2", 12, 2},
      {"P5\n+7 0003\n255\n", "PGM 7x3", 7, 3},
      {"P5\n8x 2\n255\n", "PGM 8x2", 8, 2},  // conversion stops at the x
      // Numbers past 32 bits wrap: 2^32 + 9, 2^32 + 6, 2^64 + 255; a minus
      // sign negates modulo 2^32.
      {"P5\n4294967305 4294967302\n18446744073709551871\n", "PGM 9x6", 9, 6},
      {"P5\n-4294967287 2\n255\n", "PGM 9x2", 9, 2},
      // A token of 32 bytes is dropped with the byte after it: 33 digits
      // vanish, and of 34 only the last counts.
      {"P5\n111111111111111111111111111111111 7 3\n255\n", "PGM 7x3", 7, 3},
      {"P5\n1111111111111111111111111111111117 3\n255\n", "PGM 7x3", 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Driver d;
    d.code("x");
    const Header h = code_header(d, c.header);
    EXPECT_EQ(h.before_last, "");
    EXPECT_EQ(h.note, c.note);
    d.code(pixels(c.width * c.height + 5));
    expect_modelled(d, h.first_pixel, h.first_pixel + c.width * c.height, c.width);
    expect_not_modelled(d, h.first_pixel + c.width * c.height + 1, d.pos() - 1);
  }
}

TEST(GrayImageModeler, HeadersThatGiveNoImage) {
  for (const char* header : {"P5\n9 6\n65535\n", "P6\n9 6\n255\n", "P2\n9 6\n255\n", "P5\n0 6\n255\n", "P5\n9 0\n255\n",
                             "P5\n-9 6\n255\n", "P5\n9 -6\n255\n", "P5 # a comment that never ends 9 6 255 "}) {
    SCOPED_TRACE(header);
    Driver d;
    d.code("x");
    d.take_notes();
    d.code(header);
    d.code(std::string(80, 'z'));
    EXPECT_EQ(d.take_notes(), "");
    expect_not_modelled(d, 1, d.pos() - 1);
  }
}

TEST(GrayImageModeler, MaximumValueOtherThan255WaitsForTheNextSignature) {
  Driver d;
  d.code("x");
  d.take_notes();
  d.code("P5\n9 6\n100\n3 3 255\n");
  EXPECT_EQ(d.take_notes(), "");
  EXPECT_EQ(d.model().header_value_count(), 3);
  const Header h = code_header(d, "P5 3 3 255\n");
  EXPECT_EQ(h.note, "PGM 3x3");
  d.code(pixels(20));
  expect_modelled(d, h.first_pixel, h.first_pixel + 9, 3);
}

TEST(GrayImageModeler, SignatureInsideAnImageLeavesRowWidthZero) {
  Driver d;
  d.code("x");
  const Header h = code_header(d, "P5\n10 10\n255\n");
  d.code(pixels(20));
  d.code("P5 ");  // pixels that look like a signature
  const int32_t after = d.pos();
  d.code(pixels(100));
  expect_modelled(d, h.first_pixel, after - 1, 10);
  // The first bit after the signature gets nothing and returns 0; the rest
  // of that byte has no contexts, so only the seven tables add inputs.
  const auto calls = d.calls_at(after);
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].inputs, 0);
  EXPECT_EQ(calls[0].result, 0);
  for (int j = 1; j < 8; ++j) {
    EXPECT_EQ(calls[j].inputs, 7);
    EXPECT_EQ(calls[j].result, 0);
  }
  // The image goes on with row width 0 until its end.
  for (int32_t pos = after + 1; pos <= h.first_pixel + 100; ++pos) {
    ASSERT_EQ(d.inputs_at(pos), kImageInputs) << pos;
    ASSERT_EQ(d.result_at(pos), 0) << pos;
  }
  expect_not_modelled(d, h.first_pixel + 101, d.pos() - 1);
}

TEST(GrayImageModeler, TokenStartingAtTheLastCodedByteReadsTheRingEntryAtPos) {
  // When a token begins with the byte just coded, the test for the blank
  // after it reads the ring entry at pos, which is not coded yet: once the
  // ring has wrapped it holds the byte coded one ring length earlier. A
  // blank there splits "16" into 1 and 6.
  for (const bool blank_in_ring : {false, true}) {
    SCOPED_TRACE(blank_in_ring);
    Driver d(256);
    std::string filler(256, 'x');
    if (blank_in_ring) filler[6] = ' ';  // the ring entry of position 262, the '6'
    d.code(filler);
    d.take_notes();
    d.code("P5\n9 16\n255\n");
    const std::string note = d.take_notes();
    const GrayImageModeler& m = d.model();
    ASSERT_EQ(m.header_value_count(), 3);
    EXPECT_EQ(m.header_value(0), 9);
    if (blank_in_ring) {
      EXPECT_EQ(note, "");
      EXPECT_EQ(m.header_value(1), 1);
      EXPECT_EQ(m.header_value(2), 6);
    } else {
      EXPECT_EQ(note, "PGM 9x16");
      EXPECT_EQ(m.header_value(1), 16);
      EXPECT_EQ(m.header_value(2), 255);
    }
  }
}

// The header reading as the format states it: the whole header is re-read
// from header_start at every byte boundary. The model keeps its place
// instead; both must agree at every boundary.
struct LiteralHeaderReader {
  int32_t row_width = 0;
  int32_t image_end = 0;
  int32_t header_start = 0;
  int32_t values[3] = {};
  int32_t count = 0;
  bool signature = false;

  static bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  static int32_t parse(const std::string& token) {
    size_t k = 0;
    bool negative = false;
    if (k < token.size() && (token[k] == '-' || token[k] == '+')) negative = token[k++] == '-';
    uint32_t v = 0;
    for (; k < token.size() && token[k] >= '0' && token[k] <= '9'; ++k)
      v = v * 10u + static_cast<uint32_t>(token[k] - '0');
    return static_cast<int32_t>(negative ? 0u - v : v);
  }

  void boundary(const CodingState& s) {
    const int32_t pos = s.history_position;
    signature = s.back(3) == 'P' && s.back(2) == '5' && blank(s.back(1));
    if (signature) {
      header_start = pos;
      count = 0;
      row_width = 0;
      return;
    }
    if (header_start != 0 && count != 3) {
      if (header_start < pos - 1) {
        int32_t i = header_start;
        while (count <= 2) {
          bool end = false;
          while (blank(s.at(i))) {
            if (i >= pos - 1) {
              end = true;
              break;
            }
            ++i;
          }
          if (end) break;
          if (s.at(i) == '#') {
            do {
              ++i;
            } while (!(s.at(i) == '\n' || s.at(i) == '\r' || i >= pos - 1));
          } else {
            std::string token;
            bool complete = false;
            for (;;) {
              token += static_cast<char>(s.at(i));
              ++i;
              if (blank(s.at(i))) {
                complete = true;
                break;
              }
              if (!(i < pos - 1 && token.size() < 32)) break;
            }
            if (complete) {
              values[count++] = parse(token);
              header_start = i;
            }
          }
          ++i;
          if (i >= pos - 1) break;
        }
      }
      if (count == 3 && values[2] == 255 && values[0] > 0 && values[1] > 0) {
        row_width = values[0];
        image_end = static_cast<int32_t>(static_cast<uint32_t>(values[0]) * static_cast<uint32_t>(values[1]) +
                                         static_cast<uint32_t>(pos));
      }
    }
    if (pos > image_end) row_width = 0;
  }
};

// Streams rich in header pieces: signatures, numbers short and long, blanks,
// comments with and without line ends, runs without blanks, plain bytes.
std::string header_soup(std::mt19937& random, size_t length) {
  const char* const pieces[] = {"P5\n", "P5 ", "P5\t", "P5\r", "P5", "P6\n", "255", "255\n", "#",        "# note\n",
                                "\n",   " ",   "\t",   "\r",   "-",  "+",    "9",   "12",    "3 4 255\n"};
  std::string out;
  while (out.size() < length) {
    const uint32_t kind = random() % 10;
    if (kind < 5) {
      out += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    } else if (kind < 7) {
      const uint32_t digits = random() % 4 == 0 ? 30 + random() % 8 : 1 + random() % 12;
      for (uint32_t k = 0; k < digits; ++k) out += static_cast<char>('0' + random() % 10);
    } else if (kind < 8) {
      out.append(random() % 60, random() % 2 ? '\0' : 'z');
    } else {
      for (uint32_t k = random() % 20; k > 0; --k) out += static_cast<char>(random() % 256);
    }
  }
  out.resize(length);
  return out;
}

// How the model differs from the literal reading at this boundary, or "".
std::string difference(const GrayImageModeler& m, const LiteralHeaderReader& literal, const image_test::Call& call,
                       int32_t pos) {
  const bool active = !literal.signature && pos <= literal.image_end;
  bool same = m.header_start() == literal.header_start && m.header_value_count() == literal.count &&
              m.image_end() == literal.image_end && call.result == (active ? literal.row_width : 0) &&
              call.inputs == (active ? kImageInputs : 0);
  for (int v = 0; v < literal.count && same; ++v) same = m.header_value(v) == literal.values[v];
  if (same) return "";
  char text[200];
  std::snprintf(text, sizeof text, "at %d: start %d/%d count %d/%d end %d/%d result %d inputs %d", pos,
                m.header_start(), literal.header_start, m.header_value_count(), literal.count, m.image_end(),
                literal.image_end, call.result, call.inputs);
  return text;
}

TEST(GrayImageModeler, HeaderReadingAgreesWithRereadingAtEveryBoundary) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // A small ring, so that the scan also reads ring entries not coded yet.
    Driver d(1024);
    LiteralHeaderReader literal;
    const std::string stream = header_soup(random, 3000);
    std::string first_difference;
    d.take_notes();
    for (size_t k = 0; k < stream.size() && first_difference.empty(); ++k) {
      d.code(static_cast<unsigned char>(stream[k]));
      literal.boundary(d.coding());
      first_difference = difference(d.model(), literal, d.last_call(), d.pos());
    }
    d.take_notes();
    EXPECT_EQ(first_difference, "");
  }
}

// End to end: the built program on PGM files.

using image_test::conformance_archive;
using image_test::expected_archive;
using image_test::fixture;
using image_test::round_trip;

void check_round_trips(int level) {
  const std::string text = image_test::read_file(image_test::conformance("inputs", "text.c"));
  const std::string object = image_test::read_file(image_test::conformance("inputs", "object.h"));
  struct Fixture {
    const char* name;
    const char* note;
  };
  for (const Fixture& f : {Fixture{"rose-64x48.pgm", "PGM 64x48"}, Fixture{"rose-37x23-comment.pgm", "PGM 37x23"}}) {
    SCOPED_TRACE(f.name);
    const std::string name = f.name, note = f.note;
    const std::string image = fixture(name);
    // Alone; the note is printed on the file's line in both directions.
    std::string out = round_trip(level, {{name, image}});
    const size_t first = out.find(name + ": " + note);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(name + ": " + note, first + 1), std::string::npos) << out;
    // In the middle of another file.
    out = round_trip(level, {{"embedded.tar", text.substr(0, 1000) + image + object}});
    EXPECT_NE(out.find("embedded.tar: " + note), std::string::npos) << out;
    // Cut short in its pixels, with another file right after it.
    out = round_trip(level, {{"cut.tar", image.substr(0, image.size() / 2)}, {"after.tar", object}});
    EXPECT_NE(out.find("cut.tar: " + note), std::string::npos) << out;
    // A signature among the pixels: the model stays on with row width 0
    // while the generic models run beside it.
    std::string signed_pixels = image;
    signed_pixels.replace(image.size() / 3, 3, "P5\n");
    out = round_trip(level, {{name, signed_pixels}});
    EXPECT_NE(out.find(name + ": " + note), std::string::npos) << out;
  }
}

TEST(GrayImageRoundTrip, Level1) { check_round_trips(1); }
TEST(GrayImageRoundTrip, Level4) { check_round_trips(4); }
TEST(SlowGrayImageRoundTrip, Level8) { check_round_trips(8); }

TEST(GrayImageConformance, TinyPgmLevel1) {
  EXPECT_TRUE(conformance_archive(1, "tiny.pgm") == expected_archive(1, "tiny.pgm"));
}

TEST(GrayImageConformance, TinyPgmLevel4) {
  // The header and the type byte go through the generic path with every
  // level-4 model.
  EXPECT_TRUE(conformance_archive(4, "tiny.pgm") == expected_archive(4, "tiny.pgm"));
}

}  // namespace
}  // namespace tolvu
