// The stream format: encoder examples, their decoding, and the header and
// side stream around the body.
#include <gtest/gtest.h>

#include "wrt_test_support.h"

namespace tolvu::wrt_test {
namespace {

constexpr uint32_t kExampleOptions = kOptionCapitalConversion | kOptionWordSurroundingModeling | kOptionUseDictionary |
                                     kOptionPureText;

class WrtStreamTest : public WrtEngineTest {
 protected:
  // A dictionary whose words 1 and 2 are hello and world: codewords 0x80, 0x81.
  void use_hello_world() {
    DictionaryContent dict;
    dict.words = {"hello", "world"};
    add_dictionary("wrt-en.dic", dict);
    choose_dictionaries(0, -1);
  }
  Bytes round_trip(const std::string& text) {
    const Bytes stream = encode(bytes_of(text));
    return decode(stream, text.size() + 16);
  }
};

TEST_F(WrtStreamTest, EncoderExamples) {
  use_hello_world();
  struct Case {
    std::string text;
    Bytes body;
  };
  const Case cases[] = {
      {"Hello world.", {0x7F, 0x80, 0x20, 0x81, 0x2E}},
      {"Hello world. Bye", {0x7F, 0x80, 0x20, 0x81, 0x20, 0x08, 0x2E, 0x20, 0x7F, 0x62, 0x79, 0x65}},
      {"ABc", {0x0B, 0x61, 0x62, 0x0C, 0x63}},
      {"aB", {0x61, 0x7F, 0x62}},
      {"(hello", {0x28, 0x0C, 0x20, 0x80}},
      {"\x07", {0x06, 0x07}},
      {"HELLO", {0x0B, 0x80}},
      {"\x80", {0x06, 0x80}},
  };
  for (const auto& c : cases) {
    engine().set_wrt_options(kExampleOptions);
    const Bytes stream = encode(bytes_of(c.text));
    EXPECT_EQ(body_of(stream), c.body) << c.text;
    EXPECT_EQ(text_of(decode(stream, 100)), c.text);
  }
}

TEST_F(WrtStreamTest, HeaderLayout) {
  use_hello_world();
  engine().set_wrt_options(kExampleOptions);
  const Bytes stream = encode(bytes_of("Hello world."));
  const Bytes expected = {0,    0,    0,    20,  // total length
                          0x5B, 0x20,            // target 3, pure text, surroundings, dictionary; capitals
                          0,                     // charset row
                          0,                     // no short dictionary
                          2,    'e',  'n',       // main dictionary "wrt-en.dic"
                          0x7F, 0x80, 0x20, 0x81, 0x2E, 0, 0, 0, 0};  // no side stream
  EXPECT_EQ(stream, expected);

  int32_t consumed = 0;
  EXPECT_EQ(text_of(decode(stream, 100, &consumed)), "Hello world.");
  EXPECT_EQ(consumed, 20);
}

TEST_F(WrtStreamTest, ShortDictionaryName) {
  DictionaryContent dict;
  dict.words = {"hello"};
  add_dictionary("wrt-short-en.dic", dict);
  add_dictionary("wrt-xx.dic", dict);
  choose_dictionaries(1, 0);
  engine().set_wrt_options(kExampleOptions);
  const Bytes stream = encode(bytes_of("hello"));
  const Bytes header(stream.begin() + 6, stream.begin() + 14);
  EXPECT_EQ(header, (Bytes{0, 2, 'e', 'n', 2, 'x', 'x', 0x80}));
  EXPECT_EQ(text_of(decode(stream, 100)), "hello");
}

TEST_F(WrtStreamTest, DecoderExamples) {
  use_hello_world();
  engine().set_wrt_options(kExampleOptions);
  const Bytes base = encode(bytes_of("x"));
  auto with_body = [&](const Bytes& body) {
    // Pushed byte by byte: g++ 12 under ThreadSanitizer warns falsely on
    // inserting a range here.
    Bytes stream(base.begin(), base.begin() + 11);
    stream.reserve(stream.size() + body.size() + 4);
    for (const uint8_t b : body) stream.push_back(b);
    for (int i = 0; i < 4; ++i) stream.push_back(0);
    stream[3] = static_cast<uint8_t>(stream.size());
    return stream;
  };
  struct Case {
    Bytes body;
    std::string text;
  };
  const Case cases[] = {
      {{'a', ' '}, "a "},                  // the held space comes out at the end
      {{'.', 0x0C, ' ', 0x80}, ".hello"},  // 12 drops the space after it
      {{'.', 0x0C, 'h', 'i'}, ".hi"},      // but nothing else
      {{'a', ' ', 0x08, '!'}, "a!"},
      {{0x7F, 'x', 0x81}, "Xworld"},
      {{0x0B, 0x80, 'x', 0x0C, 'y'}, "HELLOXy"},
      {{0x07, 'a'}, "\r\na"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(decode(with_body(c.body), 100)), c.text);
}

TEST_F(WrtStreamTest, LineStartSpace) {
  engine().set_wrt_options(kOptionPureText | kOptionLineStartSpace);
  struct Case {
    std::string text, body;
  };
  const Case cases[] = {
      {"a\nb\n c\n  d", "a\n b\nc\n   d"},
      {"a\n\nb", "a\n \n b"},
      {"a\n", "a\n"},  // the space owed to the missing last line is never written
  };
  for (const auto& c : cases) {
    engine().set_wrt_options(kOptionPureText | kOptionLineStartSpace);
    const Bytes stream = encode(bytes_of(c.text));
    EXPECT_EQ(text_of(body_of(stream)), c.body);
    EXPECT_EQ(text_of(decode(stream, 100)), c.text);
  }
  // A last line of one space cannot come back; the trial keeps such files
  // unfiltered.
  engine().set_wrt_options(kOptionPureText | kOptionLineStartSpace);
  EXPECT_EQ(text_of(round_trip("a\n ")), "a\n");
}

TEST_F(WrtStreamTest, Utf8) {
  engine().set_wrt_options(kOptionPureText | kOptionUtf8Preprocessing);
  Bytes stream = encode(bytes_of("caf\xC3\xA9!"));
  EXPECT_EQ(stream[5], 0x10);
  EXPECT_EQ(body_of(stream), (Bytes{'c', 'a', 'f', 0xE9, '!'}));
  EXPECT_EQ(text_of(decode(stream, 100)), "caf\xC3\xA9!");

  // A three-byte sequence: the stream is written again without the option.
  const std::string quote = "it\xE2\x80\x99s caf\xC3\xA9";
  stream = encode(bytes_of(quote));
  EXPECT_EQ(stream[5], 0x00);
  EXPECT_EQ(text_of(body_of(stream)), quote);
  EXPECT_EQ(engine().wrt_options() & kOptionUtf8Preprocessing, 0u);
  EXPECT_EQ(text_of(decode(stream, 100)), quote);

  // Line-start space before a two-byte letter, restored once.
  engine().set_wrt_options(kOptionPureText | kOptionUtf8Preprocessing | kOptionLineStartSpace);
  const std::string accented = "a\n \xC3\xA9";
  stream = encode(bytes_of(accented));
  EXPECT_EQ(stream[5], 0x10);
  EXPECT_EQ(body_of(stream), (Bytes{'a', '\n', 0xE9}));
  EXPECT_EQ(text_of(decode(stream, 100)), accented);
}

TEST_F(WrtStreamTest, LineBreakDecision) {
  engine().set_wrt_options(kOptionPureText | kOptionEolCoding);
  const Bytes stream = encode(bytes_of("ab,\ncd"));
  EXPECT_EQ(text_of(body_of(stream)), "ab, cd");
  // One decision and the line-break form were coded.
  EXPECT_EQ(engine().eol_model().n_break[152], 5);
  EXPECT_GE(stream.size(), 6u + 6u + 5u + 4u);
  EXPECT_EQ(text_of(decode(stream, 100)), "ab,\ncd");

  // CR LF pairs: one 7 where no decision is possible, a space where it is.
  engine().set_wrt_options(kOptionPureText | kOptionEolCoding);
  const std::string crlf = "one two\r\nthree\r\n4\r\n";
  const Bytes crlf_stream = encode(bytes_of(crlf));
  EXPECT_EQ(text_of(body_of(crlf_stream)), "one two three\x07"
                                           "4\x07");
  EXPECT_EQ(text_of(decode(crlf_stream, 100)), crlf);

  // Without decisions there is no side stream.
  engine().set_wrt_options(kOptionPureText | kOptionEolCoding);
  const Bytes plain = encode(bytes_of("1\n2\n"));
  EXPECT_EQ(Bytes(plain.end() - 4, plain.end()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(text_of(decode(plain, 100)), "1\n2\n");
}

TEST_F(WrtStreamTest, BytesBeyondTheStreamAreIgnored) {
  engine().set_wrt_options(kOptionPureText | kOptionEolCoding);
  Bytes stream = encode(bytes_of("ab,\ncd"));
  const size_t length = stream.size();
  stream.insert(stream.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  int32_t consumed = 0;
  EXPECT_EQ(text_of(decode(stream, 100, &consumed)), "ab,\ncd");
  EXPECT_EQ(consumed, static_cast<int32_t>(length));
}

TEST_F(WrtStreamTest, ShorterWords) {
  DictionaryContent dict;
  dict.words = {"national", "ization", "house"};
  add_dictionary("wrt-en.dic", dict);
  choose_dictionaries(0, -1);
  struct Case {
    std::string text;
    Bytes body;
  };
  const Case cases[] = {
      {"nationalist", {0x80, 'i', 's', 't'}},       // prefix of 8 letters
      {"realization", {'r', 'e', 'a', 'l', 0x81}},  // suffix of 7 letters
      {"houses", {'h', 'o', 'u', 's', 'e', 's'}},   // 5 letters are too few (bias 4)
      {"Nationals", {0x7F, 0x80, 's'}},
  };
  for (const auto& c : cases) {
    engine().set_options();
    engine().set_wrt_options(engine().wrt_options() & ~(kOptionEolCoding | kOptionUtf8Preprocessing));
    const Bytes stream = encode(bytes_of(c.text));
    EXPECT_EQ(body_of(stream), c.body) << c.text;
    EXPECT_EQ(text_of(decode(stream, 100)), c.text);
  }
}

TEST_F(WrtStreamTest, TransliterationRow) {
  DictionaryContent dict;
  dict.rows[0][0] = "\xC0\xC1\xC2";
  dict.rows[0][1] = "\xE0\xE1\xE2";
  dict.rows[1][0] = "\xB0\xB1\xB2";
  dict.rows[1][1] = "\xD0\xD1\xD2";
  dict.rows[5][0] = "ABV";
  dict.rows[5][1] = "abv";
  dict.words = {"\xE0\xE1\xE2\xE0", "\xE2\xE1\xE0"};
  add_dictionary("wrt-ru.dic", dict);
  choose_dictionaries(0, -1);

  // A text in the transliteration: its words are found in their Latin form.
  engine().set_options();
  engine().set_wrt_options(engine().wrt_options() & ~(kOptionEolCoding | kOptionUtf8Preprocessing));
  Bytes stream = encode(bytes_of("abva vba"));
  EXPECT_EQ(stream[6], 5);
  EXPECT_EQ(body_of(stream), (Bytes{0x80, ' ', 0x81}));
  EXPECT_EQ(text_of(decode(stream, 100)), "abva vba");

  // A text in row 1: words are coded in their row-0 form, literals written
  // back in row 1. With capital conversion the row's capitals stay codeword
  // bytes, so a capital of the row is escaped and ends the word before it.
  engine().set_options();
  engine().set_wrt_options(engine().wrt_options() & ~(kOptionEolCoding | kOptionUtf8Preprocessing));
  engine().set_byte_count(0xD0, 5);
  const std::string row1 = "\xD0\xD1\xD2\xD0 \xD2\xD1\xD0 \xD1\xD1\xD1 \xB0\xD1\xD2\xD0";
  stream = encode(bytes_of(row1));
  EXPECT_EQ(stream[6], 1);
  EXPECT_EQ(body_of(stream), (Bytes{0x80, ' ', 0x81, ' ', 0xD1, 0xD1, 0xD1, ' ', 0x06, 0xB0, 0xD1, 0xD2, 0xD0}));
  EXPECT_EQ(text_of(decode(stream, 100)), row1);
  engine().set_byte_count(0xD0, 0);
}

}  // namespace
}  // namespace tolvu::wrt_test
