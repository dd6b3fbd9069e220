/*
 * Writes a WRT stream: header, body, then a side stream of line-break decisions, with the total
 * length patched in at the front. encode_body takes characters from read_char and gathers letters
 * in word_; encode_word must write those out before the byte that follows them, or the output
 * would change order. When read_char meets bytes that are not two-byte UTF-8 it sets restart_,
 * encode_body returns, and encode_stream writes everything again without that option.
 */
#include "wrt/wrt_encoder.h"

#include <string>

#include "platform/file_io.h"
#include "wrt/word_transform.h"
#include "wrt/wrt_stream_bytes.h"

namespace tolvu {

namespace {

using namespace wrt_bytes;

bool is_ascii_upper(int c) { return c >= 'A' && c <= 'Z'; }
// Bytes that open (or keep open) a verbatim window in binary-tolerant mode.

void put_be32(std::FILE* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) platform::write_byte(static_cast<int>((value >> shift) & 0xFF), out);
}

// Powers of 23 modulo 2^32, for the hash of a word's tail.
struct HashPowers {
  // encode_word needs powers up to 1022, since a tail is shorter than its word and a word has at
  // most kWordLimit = 1023 letters. A higher limit needs a larger table.
  uint32_t power[1024];
  HashPowers() {
    power[0] = 1;
    for (int i = 1; i < 1024; ++i) power[i] = power[i - 1] * 23u;
  }
};
const HashPowers kHashPowers;

}  // namespace

void WrtEncoder::encode_stream(std::FILE* input, std::FILE* output, int32_t size) {
  WordTransform& e = engine_;
  input_ = input;
  output_ = output;
  size_ = size;
  pending_ = kNoChar;
  last_raw_ = kNoChar;
  e.selected_charset_row_ = 0;

  std::string main_path, short_path, main_stem, short_stem;
  if (e.wrt_options_ & kOptionUseDictionary) {
    const auto& names = e.catalog_.names;
    const int32_t main_index = e.main_dictionary_index_, short_index = e.short_dictionary_index_;
    if (e.detection_.main_stem_length > 0 && main_index >= 0 && static_cast<size_t>(main_index) < names.size()) {
      const std::string& name = names[static_cast<size_t>(main_index)];
      main_path = e.dictionary_path(name);
      main_stem = name.substr(4, static_cast<size_t>(e.detection_.main_stem_length));
    }
    if (e.detection_.short_stem_length > 0 && short_index >= 0 && static_cast<size_t>(short_index) < names.size()) {
      const std::string& name = names[static_cast<size_t>(short_index)];
      short_path = e.dictionary_path(name);
      short_stem = name.substr(kShortPrefix.size(), static_cast<size_t>(e.detection_.short_stem_length));
    }
  }

  const long input_start = std::ftell(input);
  const long stream_start = std::ftell(output);
  for (;;) {
    put_be32(output, 0);
    apply_option_fixups(e.wrt_options_, e.report());
    put(header_byte_a(e.wrt_options_, e.preprocessing_target_));
    put(header_byte_b(e.wrt_options_));
    if (!e.load_dictionaries(main_path, short_path, true)) return;
    if (e.wrt_options_ & kOptionUseDictionary) {
      put(e.selected_charset_row_);
      put(static_cast<int>(short_stem.size()));
      for (const char ch : short_stem) put(static_cast<uint8_t>(ch));
      put(static_cast<int>(main_stem.size()));
      for (const char ch : main_stem) put(static_cast<uint8_t>(ch));
    }
    side_stream_.start();
    e.eol_model_.reset();
    encode_body();
    if (!restart_) break;
    // The input is not two-byte UTF-8 after all: the option is off now and
    // the whole stream is written again. The reader starts afresh, as the
    // decoder does.
    restart_ = false;
    std::fseek(output, stream_start, SEEK_SET);
    std::fseek(input, input_start, SEEK_SET);
    pending_ = kNoChar;
    last_raw_ = kNoChar;
  }

  uint32_t side_length = 0;
  // Without decisions there is no side stream, just the length 0. The length follows the bytes, so
  // the side stream is found by working back from the end.
  if (side_stream_.decision_count() > 0) {
    const auto& bytes = side_stream_.finish();
    for (const uint8_t b : bytes) put(b);
    side_length = static_cast<uint32_t>(bytes.size());
  }
  put_be32(output, side_length);
  // The total counts its own four bytes: empty input without a dictionary gives 4 + 2 option bytes
  // + 4 for the side length = 10.
  const long stream_end = std::ftell(output);
  std::fseek(output, stream_start, SEEK_SET);
  put_be32(output, static_cast<uint32_t>(stream_end - stream_start));
  std::fseek(output, stream_end, SEEK_SET);
}

int WrtEncoder::read_raw() {
  const int c = platform::read_byte(input_);
  if (c == EOF) at_end_ = true;
  return c;
}

// With line_start_space_, the spaces after an LF are rewritten: none becomes one, one becomes
// none, and two or more gain one. So LF, x is read as LF, space, x. Setting last_raw_ to the
// returned character keeps an added space from triggering the rule again. At the end of the input
// the result can be such an added space, so callers must test at_end_, not just the value.
int WrtEncoder::read_char() {
  int c;
  if (pending_ == kNoChar) {
    c = read_raw();
    if (line_start_space_ && last_raw_ == '\n') {
      if (c == ' ') {
        c = read_raw();
        if (c == ' ') pending_ = kTwoSpaces;
      } else {
        pending_ = c;
        c = ' ';
      }
    }
  } else if (pending_ == kTwoSpaces) {
    c = ' ';
    pending_ = ' ';
  } else {
    c = pending_;
    pending_ = kNoChar;
  }
  last_raw_ = c;
  chars_read_ += 1;
  if (c > 0x7F && utf8_) {
    // These two lead bytes cover U+0080 to U+00FF, which fit in one byte: C3 A9 gives 3 * 64 + 41
    // = 233. Any other byte above 0x7F drops the option and ends the pass.
    if (c == 0xC2 || c == 0xC3) {
      const int d = read_raw();
      if (d >= 0x80 && d <= 0xBF) return (c - 0xC0) * 64 + (d - 0x80);
    }
    utf8_ = false;
    engine_.wrt_options_ &= ~kOptionUtf8Preprocessing;
    restart_ = true;
  }
  return c;
}

void WrtEncoder::encode_body() {
  const uint32_t options = engine_.wrt_options_;
  utf8_ = options & kOptionUtf8Preprocessing;
  capitals_ = options & kOptionCapitalConversion;
  surroundings_ = options & kOptionWordSurroundingModeling;
  line_start_space_ = options & kOptionLineStartSpace;
  eol_coding_ = options & kOptionEolCoding;
  pure_text_ = options & kOptionPureText;
  dictionary_ = options & kOptionUseDictionary;
  try_shorter_ = options & kOptionTryShorterWord;
  row_ = engine_.selected_charset_row_;
  const CharsetRows& charsets = engine_.charsets_;
  const bool* escape_table = engine_.layout_.escape_table;

  raw_countdown_ = 0;
  word_length_ = 0;
  word_case_ = 0;
  eol_type_ = 0;
  reset_flag_ = true;
  line_start_ = 0;
  prev_ = 0;
  non_text_count_ = 0;
  at_end_ = false;
  if (!pure_text_ && !dictionary_) {
    raw_window_ = raw_countdown_ = 1 << 30;
  } else {
    raw_window_ = pure_text_ ? 8 : 32;
  }

  int c = read_char();
  chars_read_ = 0;
  for (;;) {
    if (at_end_) {
      encode_word();
      return;
    }
    if (restart_ || engine_.corrupted_ || c < 0) return;

    // In the verbatim window a non-text byte restarts the countdown; the window closes after
    // raw_window_ text bytes in a row, the last of them still copied.
    if (raw_countdown_ >= 1) {
      if (!pure_text_ && is_non_text(c)) {
        non_text_count_ += 1;
        raw_countdown_ = raw_window_;
      } else if (--raw_countdown_ == 0) {
        reset_flag_ = true;
        // Integer division makes this 26 percent or more. At 5000 characters it takes 2600
        // non-text bytes: 260000 / 10000 = 26. The window then reopens and stays at 128.
        if (non_text_count_ * 100 / (chars_read_ + 5000) > 25) {
          raw_window_ = raw_countdown_ = 128;
        }
      }
      put(c);
      c = read_char();
      continue;
    }

    if (escape_table[c]) {
      encode_word();
      put(kEscape);
      put(c);
      if (!pure_text_ && is_non_text(c)) raw_countdown_ = raw_window_;
      prev_ = c;
      c = read_char();
      continue;
    }

    if (is_ascii_lower(c) || charsets.is_lower(row_, c)) {
      if (row_ > 0) c = charsets.lower_between(row_, 0, c);
      if (word_length_ == 0) {
        word_case_ = 0;
        word_[word_length_++] = static_cast<uint8_t>(c);
      } else if (word_case_ == 2) {
        // ABCdef leaves as a word in capitals, the end mark and a new word def; nothing else in
        // the body would separate the two.
        encode_word();
        if (capitals_) put(kEndOfCapitals);
        word_case_ = 0;
        word_[word_length_++] = static_cast<uint8_t>(c);
      } else {
        word_[word_length_++] = static_cast<uint8_t>(c);
      }
      if (word_length_ == kWordLimit) encode_word();
      prev_ = c;
      c = read_char();
      continue;
    }

    // A second capital right after the first makes a word in capitals. A capital after lower case
    // starts a new word, so McDonald is coded as Mc and Donald.
    if (is_ascii_upper(c) || charsets.is_upper(row_, c)) {
      if (row_ > 0) c = charsets.upper_between(row_, 0, c);
      if (word_length_ == 0) {
        word_case_ = 1;
      } else if (word_case_ == 1 && word_length_ == 1) {
        word_case_ = 2;
      } else if (word_case_ == 1 || word_case_ == 0) {
        encode_word();
        word_case_ = 1;
      }
      word_[word_length_++] = static_cast<uint8_t>(c);
      if (word_length_ == kWordLimit) encode_word();
      prev_ = c;
      c = read_char();
      continue;
    }

    encode_word();
    const int c2 = read_char();
    if (!eol_coding_ || !(c == ' ' || c == '\n' || (c == '\r' && c2 == '\n'))) {
      if (!surroundings_ || c <= 0x20) {
        put(c);
      } else if (is_ascii_letter(prev_)) {
        // The space pair would only be dropped again at the very end.
        if (chars_read_ >= size_) {
          put(c);
        } else {
          // The word gets a space after it, as in running text: a comma after a word becomes
          // space, kDroppedSpace, comma.
          put(' ');
          put(kDroppedSpace);
          put(c);
        }
      } else if (is_ascii_lower(c2)) {
        put(c);
        // The mark comes before the added space and so tells it from a real one.
        put(kEndOfCapitals);
        put(' ');
      } else {
        put(c);
      }
      prev_ = c;
      c = c2;
      continue;
    }
    line_break_stage(c, c2);
  }
}

// A space, LF or CR LF in c with the character after it in c2; leaves the
// next character to process in c.
void WrtEncoder::line_break_stage(int& c, int c2) {
  // eol_type_ stays 0 until the first break coded as a decision fixes the form, 1 for CR LF or 2
  // for LF, which is sent once. After that, a bare LF in form 1 and the CR of a CR LF in form 2 go
  // into the body as they are.
  EolModel& model = engine_.eol_model_;
  if (reset_flag_) {
    reset_flag_ = false;
    model.reset();
  }
  if (c == '\r') {
    if (eol_type_ == 2) {
      put('\r');  // the LF comes next, as a character of its own
      prev_ = '\r';
      c = c2;
      return;
    }
    const int c3 = read_char();
    // c3 lies one character further on than c2 does for a plain LF, so the line start moves too:
    // abcd gives a length of 5 with either break.
    line_start_ += 1;
    const int context = eol_context(prev_, c3, chars_read_ - line_start_);
    if (context >= 0) {
      side_stream_.encode_decision(model, context, 1);
      if (eol_type_ == 0) {
        eol_type_ = 1;
        side_stream_.encode_line_break_form(1);
      }
    }
    line_start_ = chars_read_;
    put(context >= 0 ? ' ' : kCrLf);
    prev_ = '\r';
    c = c3;
    return;
  }
  if (c == '\n' && eol_type_ == 1) {
    put('\n');
    line_start_ = chars_read_;
  } else {
    // A space and a line break both leave as a space; the decision, 1 for a break, tells them
    // apart. A negative context means no decision, so the character itself is written.
    const int context = eol_context(prev_, c2, chars_read_ - line_start_);
    if (context >= 0) {
      side_stream_.encode_decision(model, context, c == '\n' ? 1 : 0);
      put(' ');
      if (c == '\n' && eol_type_ == 0) {
        eol_type_ = 2;
        side_stream_.encode_line_break_form(2);
      }
    } else {
      put(c);
    }
    if (c == '\n') line_start_ = chars_read_;
  }
  prev_ = c;
  c = c2;
}

int32_t WrtEncoder::find_word(const uint8_t* letters, int length, uint32_t hash) const {
  const int32_t number = engine_.words_.find(letters, length, hash);
  // Numbers count from 1, which frees 0 for "not found"; the largest with a codeword is max_words
  // - 1.
  return number < engine_.layout_.max_words ? number : 0;
}

void WrtEncoder::write_codeword(int32_t number) {
  uint8_t bytes[4];
  const int n = engine_.layout_.write(number - 1, bytes);
  for (int i = 0; i < n; ++i) put(bytes[i]);
}

void WrtEncoder::write_literal(const uint8_t* letters, int length) {
  if (row_ == 0) {
    for (int i = 0; i < length; ++i) put(letters[i]);
    return;
  }
  const CharsetRows& charsets = engine_.charsets_;
  for (int i = 0; i < length; ++i) {
    int c = letters[i];
    if (charsets.is_lower(0, c)) {
      c = charsets.lower_between(0, row_, c);
    } else if (charsets.is_upper(0, c)) {
      c = charsets.upper_between(0, row_, c);
    }
    put(c);
  }
}

// Writes the gathered letters as a case flag, if any, and then a codeword, a codeword beside a
// literal rest, or a literal. Lowering comes before the lookup, so The becomes kCapitalised and
// the entry for "the". Without capitals_ the letters keep their case and no flag is written.
void WrtEncoder::encode_word() {
  const int n = word_length_;
  if (n == 0) return;
  word_length_ = 0;
  uint8_t* w = word_;
  const CharsetRows& charsets = engine_.charsets_;
  auto lower = [&](int c) { return is_ascii_upper(c) ? c + 32 : charsets.row0_to_lower(c); };

  int word_case = capitals_ ? word_case_ : 0;
  int flag = 0;
  if (word_case == 1) {
    flag = kCapitalised;
    w[0] = static_cast<uint8_t>(lower(w[0]));
  } else if (word_case == 2) {
    flag = kCapitals;
    for (int i = 0; i < n; ++i) w[i] = static_cast<uint8_t>(lower(w[i]));
  }
  if (flag) put(flag);
  if (!dictionary_ || n < 3) {
    write_literal(w, n);
    return;
  }

  // Hashes of every prefix; the hash of a tail follows from them.
  uint32_t prefix_hash[kWordLimit + 1];
  prefix_hash[0] = 0;
  for (int i = 0; i < n; ++i) prefix_hash[i + 1] = prefix_hash[i] * 23u + w[i];
  const int32_t number = find_word(w, n, prefix_hash[n]);
  if (number > 0) {
    write_codeword(number);
    return;
  }
  if (try_shorter_) {
    // With a bias of 4 the shortest part has 7 letters: a word of 10 tries lengths 9, 8 and 7, all
    // prefixes before any suffix, and a word of 7 tries none.
    const int shortest = engine_.partial_word_bias_ + 3;
    // Dictionary words are at most 255 bytes long.
    const int longest = n - 1 < kMaxDictionaryWordLength ? n - 1 : kMaxDictionaryWordLength;
    for (int p = longest; p >= shortest; --p) {
      const int32_t prefix = find_word(w, p, prefix_hash[p]);
      if (prefix > 0) {
        write_codeword(prefix);
        write_literal(w + p, n - p);
        return;
      }
    }
    for (int q = longest; q >= shortest; --q) {
      const int from = n - q;
      // Taking the head, shifted by q places, from the whole hash leaves that of the tail, modulo
      // 2^32. For abc and q = 2: 53666 - 97 * 529 = 2353 = 98 * 23 + 99, the hash of bc.
      const uint32_t hash = prefix_hash[n] - prefix_hash[from] * kHashPowers.power[q];
      const int32_t suffix = find_word(w + from, q, hash);
      if (suffix > 0) {
        write_literal(w, from);
        write_codeword(suffix);
        return;
      }
    }
  }
  write_literal(w, n);
}

}  // namespace tolvu
