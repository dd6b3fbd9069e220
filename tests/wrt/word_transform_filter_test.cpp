// WordTransformFilter in both of its settings: the compressor's trial (stream in
// temp_file) and extraction (stream pulled from the coder), plus round trips
// of many kinds of text and damaged streams.
#include "wrt/word_transform_filter.h"

#include <gtest/gtest.h>

#include "coder/arithmetic_coder.h"
#include "wrt_test_support.h"

namespace tolvu::wrt_test {
namespace {

// Gives every test one main and one short dictionary. The catalog numbers both together,
// wrt-short-test.dic as 0 and wrt-test.dic as 1, and the calls to set_dictionary_indices(main,
// short) below rely on these numbers.
class WordTransformFilterTest : public WrtEngineTest {
 protected:
  void SetUp() override {
    WrtEngineTest::SetUp();
    DictionaryContent dict;
    dict.expected_words = 300;
    dict.words = {"the", "and", "hello", "world", "transform", "dictionary", "words", "text", "line", "with"};
    for (int i = 0; i < 300; ++i) dict.words.push_back("word" + std::to_string(i) + "x");
    add_dictionary("wrt-test.dic", dict);
    DictionaryContent short_dict;
    short_dict.words = {"with", "the"};
    add_dictionary("wrt-short-test.dic", short_dict);
  }

  // The options and dictionaries for one file, as the factory leaves them:
  // preset, then detection; optionally forced afterwards.
  void prepare(const Bytes& input, bool with_dictionaries) {
    WordTransform& e = engine();
    // The fixture does not create "none/", so that scan has no dictionaries to find.
    e.scan_dictionaries(with_dictionaries ? dir_.path() : dir_.path() + "none/", "wrt-*.dic");
    std::FILE* f = temp_file_with(input);
    e.set_options();
    e.detect_text(f, 10240, 5);
    std::fclose(f);
  }

  // Filters input into a temporary file with WordTransformFilter::encode and decodes
  // it back the way compress_file does; returns the decoded bytes and the
  // filtered stream.
  Bytes trial(const Bytes& input, Bytes* stream_out = nullptr, int32_t* consumed = nullptr) {
    std::FILE* source = temp_file_with(input);
    WordTransformFilter filter(nullptr, engine(), report_);
    filter.temp_file = std::tmpfile();
    engine().reset_decoding_state();
    filter.encode(source, static_cast<int32_t>(input.size()));
    // The position where encode stops is the length of the stream, so it has to be read before the
    // rewind.
    const long filtered = std::ftell(filter.temp_file);
    std::rewind(filter.temp_file);
    Bytes out;
    // Asks for no more bytes than the input had. A negative result means the stream ended early
    // and leaves a short output for the caller to compare.
    for (size_t i = 0; i < input.size(); ++i) {
      const int c = filter.decode();
      if (c < 0) break;
      out.push_back(static_cast<uint8_t>(c));
    }
    // 0 means decoding read the stream to its last byte and no further; a negative value means
    // bytes were left unread.
    if (consumed) *consumed = filter.bytes_consumed - static_cast<int32_t>(filtered);
    if (stream_out) {
      *stream_out = contents(filter.temp_file);
      stream_out->resize(static_cast<size_t>(filtered));
    }
    std::fclose(filter.temp_file);
    filter.temp_file = nullptr;
    std::fclose(source);
    return out;
  }
};

TEST_F(WordTransformFilterTest, ExtractionReadsExactlyTheStream) {
  const std::string text = "Hello world, the text with words\r\nand line after line\r\nof the transform.\r\n";
  const Bytes input = bytes_of(text);
  engine().scan_dictionaries(dir_.path(), "wrt-*.dic");
  engine().set_options();
  engine().set_wrt_options(engine().wrt_options() & ~kOptionUtf8Preprocessing);
  engine().set_dictionary_indices(1, 0);
  engine().set_stem_lengths(4, 4);
  Bytes stream;
  int32_t extra = -1;
  EXPECT_EQ(trial(input, &stream, &extra), input);
  EXPECT_EQ(extra, 0);  // the trial consumed exactly the stream

  // An archive at level 0: the stream, then the next file's bytes.
  Bytes archive = stream;
  // The foreign bytes make any reading past the stream show up in the file position.
  archive.insert(archive.end(), {0x04, 0x99});
  std::FILE* f = temp_file_with(archive);
  {
    ArithmeticCoder coder(predictor_, CoderMode::decompress, f, 0);
    WordTransformFilter filter(&coder, engine(), report_);
    // The trial above used the same engine, so its decoding state must be reset before a new
    // filter reads a stream from the start.
    engine().reset_decoding_state();
    Bytes out;
    for (size_t i = 0; i < input.size(); ++i) out.push_back(static_cast<uint8_t>(filter.decode()));
    EXPECT_EQ(out, input);
    EXPECT_EQ(std::ftell(f), static_cast<long>(stream.size()));
    EXPECT_EQ(filter.decode(), -1);
  }
  std::fclose(f);
}

TEST_F(WordTransformFilterTest, RoundTrips) {
  std::vector<std::pair<std::string, Bytes>> inputs;
  auto add = [&](const std::string& name, const std::string& text) { inputs.emplace_back(name, bytes_of(text)); };
  std::string prose;
  for (int i = 0; prose.size() < 30000; ++i) {
    prose += (i % 7 == 0 ? "The " : "the ") + std::string("word") + std::to_string(i % 300) + "x and hello world";
    prose += (i % 5 == 0) ? ".\n" : (i % 3 == 0 ? ",\n" : " ");
  }
  // Sampling skips the first 2000 bytes, so the padding lets detection see the text under test
  // from its beginning.
  std::string padded(2000, ' ');
  add("empty", "");
  add("one byte", "a");
  add("LF prose", padded + prose);
  std::string crlf;
  for (const char ch : prose) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  add("CRLF prose", padded + crlf);
  std::string mixed = crlf.substr(0, 15000) + prose.substr(0, 15000) + "\r\r\n\n\r";
  add("mixed line ends", padded + mixed);
  std::string capitals;
  for (int i = 0; capitals.size() < 20000; ++i) {
    capitals += (i % 4 == 0) ? "HELLO World, THE Transform's TEXT; ABc aB AbC x.Y\n" : "Hello WORLD the TeXt\n";
  }
  add("capitals", padded + capitals);
  std::string numbers;
  for (int i = 0; numbers.size() < 20000; ++i) numbers += std::to_string(i * 7919) + (i % 9 ? " " : "\n");
  add("numbers", padded + numbers);
  add("long line", padded + std::string(50000, 'x') + " " + std::string(300, 'q') + "\n" + std::string(3000, 'w') +
                       "hello" + std::string(1022, 'b'));
  std::string high;
  // 31 is odd, so each run of 128 bytes holds every value from 0x80 to 0xFF once.
  for (int i = 0; i < 20000; ++i) high.push_back(static_cast<char>(0x80 + (i * 31) % 128));
  add("high bytes", padded + prose.substr(0, 10000) + high);
  std::string utf8 = prose.substr(0, 20000);
  for (size_t i = 100; i + 10 < utf8.size(); i += 211) utf8.replace(i, 2, "\xC3\xA9");
  add("utf-8", padded + utf8);
  std::string binary;
  for (int i = 0; i < 30000; ++i) binary.push_back(static_cast<char>((i * i + 7 * i) >> 3));
  add("binary", padded + binary);
  std::string specials;
  for (int i = 0; specials.size() < 20000; ++i)
    specials += "a\x06\x07\x08\x0B\x0C\x7F b \x08. c\x0C d\r\n\x01\x02\x03 ";
  add("special bytes", padded + specials);
  add("spaces", padded + prose.substr(0, 5000) + "\n \n  \n   x  \n y\n\n\n  ");

  for (const bool dictionaries : {false, true}) {
    for (const auto& [name, input] : inputs) {
      // Detection runs once per input and dictionary setting; the loop below then replaces the
      // option bits for each trial.
      prepare(input, dictionaries);
      const uint32_t detected = engine().wrt_options();
      const std::vector<uint32_t> option_sets = {
          detected,
          kTarget3Preset,
          kTarget3Preset & ~kOptionPureText,
          kOptionPureText | kOptionEolCoding | kOptionLineStartSpace | kOptionUtf8Preprocessing,
          kTarget3Preset | kOptionLineStartSpace,
      };
      for (const uint32_t options : option_sets) {
        engine().set_wrt_options(options);
        // The flag outlasts a call and makes later streams end at once, so a failure under one
        // option set must not reach the next.
        engine().set_corrupted(false);
        Bytes stream;
        int32_t extra = -1;
        const Bytes out = trial(input, &stream, &extra);
        // An input that ends in a newline and a single space is not compared under the line-start
        // option. Two closing spaces, as in the "spaces" input, still are. The size test keeps
        // size() - 2 from wrapping on shorter inputs.
        const bool known_loss = (options & kOptionLineStartSpace) && input.size() >= 2 &&
                                input[input.size() - 2] == '\n' && input.back() == ' ';
        if (known_loss) continue;
        ASSERT_EQ(out.size(), input.size()) << name << " options " << std::hex << options << " dict " << dictionaries;
        ASSERT_TRUE(out == input) << name << " options " << std::hex << options << " dict " << dictionaries;
        // For an empty input trial never calls decode, so there is no reading to measure.
        if (!input.empty()) {
          EXPECT_EQ(extra, 0) << name;
        }
        EXPECT_FALSE(engine().corrupted()) << name;
      }
    }
  }
}

// Random text from a small alphabet of everything the transform treats
// specially.
TEST_F(WordTransformFilterTest, RandomTextRoundTrips) {
  // Repeated entries raise the odds of a piece: a single space fills three of the 42 slots and a
  // newline two.
  static const char* const kPieces[] = {
      "hello", "world", "the",      "The",  "THE",  "and",  "words", "dictionary", "Transform", "x",    "ab",
      "ABc",   " ",     " ",        " ",    "  ",   ".",    ",",     "'",          "(",         ")",    "\n",
      "\n",    "\r\n",  "\r",       "\n ",  "\n  ", "\t",   "\x06",  "\x07",       "\x08",      "\x0B", "\x0C",
      "\x7F",  "\x80",  "\xC3\xA9", "\xE9", "\xFF", "\x01", "0",     "123",        "word12x"};
  uint32_t x = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Gives 0 to 399 pieces; the first round has 12345 >> 8 = 48. The seed is fixed, so every run
    // builds the same texts.
    const int pieces = static_cast<int>((x >> 8) % 400);
    for (int i = 0; i < pieces; ++i) {
      x = x * 1103515245u + 12345u;
      text += kPieces[(x >> 16) % (sizeof kPieces / sizeof kPieces[0])];
    }
    x = x * 1103515245u + 12345u;
    const Bytes input = bytes_of(text);
    engine().scan_dictionaries(round % 2 ? dir_.path() : dir_.path() + "none/", "wrt-*.dic");
    // Odd rounds use the main dictionary, and rounds 1, 5, 9 and so on the short one too. Even
    // rounds have none, which is why kOptionUseDictionary is cleared for them below.
    if (round % 2) {
      engine().set_dictionary_indices(1, round % 4 == 1 ? 0 : -1);
      engine().set_stem_lengths(4, round % 4 == 1 ? 4 : 0);
    }
    uint32_t options = kTarget3Preset;
    // Flips a pseudo-random subset of these bits, so an option that the preset has on may go off
    // and the reverse.
    options ^= (x >> 4) & (kOptionUtf8Preprocessing | kOptionCapitalConversion | kOptionWordSurroundingModeling |
                           kOptionEolCoding | kOptionPureText | kOptionTryShorterWord);
    if ((x >> 20) & 1) options |= kOptionLineStartSpace;
    if (!(round % 2)) options &= ~kOptionUseDictionary;
    engine().set_wrt_options(options);
    engine().set_corrupted(false);
    const Bytes out = trial(input);
    const bool known_loss = (options & kOptionLineStartSpace) && input.size() >= 2 && input[input.size() - 2] == '\n' &&
                            input.back() == ' ';
    if (known_loss) continue;
    ASSERT_TRUE(out == input) << "round " << round << " options " << std::hex << options << "\n" << text;
  }
}

TEST_F(WordTransformFilterTest, FailedDictionaryLoadGivesAStreamThatDecodesToNothing) {
  engine().scan_dictionaries(dir_.path(), "wrt-*.dic");
  // Removed after the scan, so the catalog still lists index 1 and the failure comes when the file
  // is loaded.
  std::remove(dir_.file("wrt-test.dic").c_str());
  engine().set_options();
  engine().set_dictionary_indices(1, -1);
  engine().set_stem_lengths(4, 0);
  Bytes stream;
  take_problems();
  const Bytes out = trial(bytes_of("hello world"), &stream);
  EXPECT_EQ(take_problems(), (Problems{{ErrorCode::dictionary_missing, dir_.file("wrt-test.dic")}}));
  EXPECT_EQ(stream, (Bytes{0, 0, 0, 0, 0x7B, 0x30}));
  EXPECT_TRUE(out.empty());
}

TEST_F(WordTransformFilterTest, MissingDictionaryWhenDecoding) {
  engine().scan_dictionaries(dir_.path(), "wrt-*.dic");
  engine().set_options();
  engine().set_dictionary_indices(1, -1);
  engine().set_stem_lengths(4, 0);
  // Encoding comes first, while the dictionary still exists, so that only decoding meets the
  // missing file.
  const Bytes stream = encode(bytes_of("hello world"));
  std::remove(dir_.file("wrt-test.dic").c_str());
  // Empties both logs so that the checks below see only what decode reports.
  take_notes();
  take_problems();
  EXPECT_TRUE(decode(stream, 100).empty());
  EXPECT_EQ(take_notes(), "");
  EXPECT_EQ(take_problems(), (Problems{{ErrorCode::dictionary_missing, dir_.file("wrt-test.dic")}}));
}

TEST_F(WordTransformFilterTest, DictionaryNamesMatchWithoutCase) {
  std::rename(dir_.file("wrt-test.dic").c_str(), dir_.file("WRT-Test.DIC").c_str());
  engine().scan_dictionaries(dir_.path(), "wrt-*.dic");
  ASSERT_EQ(engine().catalog().names[1], "wrt-test.dic");
  engine().set_options();
  engine().set_dictionary_indices(1, -1);
  engine().set_stem_lengths(4, 0);
  const Bytes stream = encode(bytes_of("hello world"));
  // The file on disk is now "WRT-Test.DIC", yet this byte of the stream is expected in lower case.
  EXPECT_EQ(stream[9], 't');
  EXPECT_EQ(text_of(decode(stream, 100)), "hello world");
}

TEST_F(WordTransformFilterTest, CodewordOutsideTheTable) {
  engine().scan_dictionaries(dir_.path(), "wrt-*.dic");
  engine().set_options();
  engine().set_wrt_options(engine().wrt_options() & ~(kOptionUtf8Preprocessing | kOptionEolCoding));
  engine().set_dictionary_indices(-1, 0);  // two words only
  engine().set_stem_lengths(0, 4);
  Bytes stream = encode(bytes_of("ab with cd"));
  // ab, space, codeword of "with" (0x80), space, cd: point it past the table.
  const size_t at = stream.size() - 4 - 3 - 1;
  // The offset is counted from the end: 4 closing bytes, 3 for " cd" and 1 for the codeword. This
  // check confirms it before the byte is changed.
  ASSERT_EQ(stream[at], 0x80);
  stream[at] = 0x85;
  take_notes();
  take_problems();
  EXPECT_EQ(text_of(decode(stream, 100)), "ab ");
  EXPECT_EQ(take_notes(), "File is corrupted!\n");
  EXPECT_EQ(take_problems(), Problems{});
  EXPECT_TRUE(engine().corrupted());

  // From now on every stream ends at once, both ways.
  const Bytes later = encode(bytes_of("ab with cd"));
  EXPECT_EQ(body_of(later).size(), 0u);
  // Without this the next decode would end at once and never reach the longer codeword.
  engine().set_corrupted(false);

  // A four-byte codeword whose last byte is no class-1 byte.
  stream[at] = 0xF0;
  stream.insert(stream.begin() + static_cast<long>(at) + 1, {0xE0, 0xC0, 0xC0});
  // Three bytes were inserted into the body, so the length byte in the header has to grow by three
  // as well.
  stream[3] = static_cast<uint8_t>(stream[3] + 3);
  take_notes();
  decode(stream, 100);
  EXPECT_EQ(take_notes(), "error\nFile is corrupted!\n");
  EXPECT_EQ(take_problems(), Problems{});
}

TEST_F(WordTransformFilterTest, DamagedStreamsEndCleanly) {
  std::string prose(2000, ' ');
  for (int i = 0; prose.size() < 12000; ++i) {
    prose += "The word" + std::to_string(i % 300) + "x with hello World, ";
    if (i % 4 == 3) prose += "\r\n";
  }
  const Bytes input = bytes_of(prose);
  for (const bool dictionaries : {false, true}) {
    prepare(input, dictionaries);
    // Forced on so that the damage also meets line-break coding if detection left it out.
    engine().set_wrt_options(engine().wrt_options() | kOptionEolCoding);
    Bytes stream;
    ASSERT_EQ(trial(input, &stream), input);
    uint32_t x = 99;
    take_notes();
    for (int round = 0; round < 200; ++round) {
      Bytes damaged = stream;
      x = x * 1103515245u + 12345u;
      const size_t at = (x >> 8) % damaged.size();
      switch (round % 4) {
        // The mask lies between 1 and 128, never 0, so the byte does change.
        case 0: damaged[at] ^= static_cast<uint8_t>(1 + ((x >> 3) & 0x7F)); break;
        case 1: damaged.resize(at); break;
        case 2: damaged[at % 12] ^= static_cast<uint8_t>(1 << ((x >> 4) % 8)); break;  // the header
        // Cuts out up to 23 bytes just before the last four, which stay in place: at = 50 removes
        // 50 % 24 = 2 bytes, at = 48 none.
        default: damaged.erase(damaged.end() - 4 - static_cast<long>(at % 24), damaged.end() - 4); break;
      }
      engine().set_corrupted(false);
      const Bytes out = decode(damaged, input.size() * 4);
      // A damaged stream may decode to other bytes than the input, so only the return and the size
      // limit are checked.
      EXPECT_LE(out.size(), input.size() * 4);
    }
    take_notes();
  }
  engine().set_corrupted(false);
}

}  // namespace
}  // namespace tolvu::wrt_test
