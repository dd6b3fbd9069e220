/*
 * Turns a transformed stream back into the original bytes, one per call. The first call reads the
 * header, loads the dictionaries and secures the side stream, and the file is then left at the
 * body. Each later token goes from decode_token through emit_char, which holds back spaces until
 * it is known whether they were line breaks, to write_output, which fills a small buffer that
 * next_byte drains. The counters and flags must change at the same characters as in the encoder,
 * or the side stream's decisions fall out of step.
 */
#include "wrt/wrt_decoder.h"

#include <string>
#include <vector>

#include "filters/filter.h"
#include "platform/file_io.h"
#include "wrt/word_transform.h"
#include "wrt/wrt_stream_bytes.h"

namespace tolvu {

namespace {

using namespace wrt_bytes;

int64_t file_length(std::FILE* file) {
  std::fseek(file, 0, SEEK_END);
  const long length = std::ftell(file);
  return length < 0 ? 0 : length;
}

// Reads a big-endian 32-bit number; false at the end of the file.
bool read_be32(std::FILE* file, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = platform::read_byte(file);
    if (c == EOF) return false;
    value = (value << 8) | static_cast<uint32_t>(c);
  }
  return true;
}

// A stored dictionary name must stay a plain file name in the dictionary
// directory.
bool plain_stem(const std::string& stem) {
  // The stem is built from raw stream bytes; a zero byte is refused too, because it would cut the
  // path short when the file is opened.
  for (const char ch : stem) {
    if (ch == '/' || ch == '\\' || ch == '\0') return false;
  }
  return true;
}

}  // namespace

// The side stream shares the engine's corrupted_ flag, so reading past its end also stops
// next_byte.
WrtDecoder::WrtDecoder(WordTransform& engine) : engine_(engine), side_stream_(engine.corrupted_, engine.report()) {}

int WrtDecoder::next_byte(Filter& source) {
  // Remembered so that the final flush runs once: the call that finishes the stream does it, and
  // later calls just drain the buffer and then return -1.
  const State state_at_call = state_;
  if (state_ == State::not_started) {
    start_decoding(source);
    output_position_ = output_fill_ = 0;
    state_ = State::decoding;
  }
  if (state_ == State::decoding && current_ != kEnd) {
    // A token may give no character at all, such as a capitals flag or a space that is held, so
    // this repeats until something is buffered or the body ends.
    while (output_position_ == output_fill_ && current_ != kEnd) {
      output_position_ = output_fill_ = 0;
      decode_token();
      if (engine_.corrupted_) {
        state_ = State::finished;
        break;
      }
    }
    if (output_position_ < output_fill_) return output_[output_position_++];
  }
  if (state_at_call != State::finished) {
    emit_char(kEnd);  // a space held at the very end
    state_ = State::finished;
  }
  if (output_position_ < output_fill_) return output_[output_position_++];
  return -1;
}

void WrtDecoder::start_decoding(Filter& source) {
  source_ = &source;
  engine_.selected_charset_row_ = 0;
  non_text_count_ = 0;
  current_ = kEnd;  // until the header proves sound, the stream yields nothing
  body_length_ = body_read_ = 0;
  held_ = kNoChar;
  prev_ = 0;
  last_emitted_ = kNoChar;
  capitalise_next_ = false;
  capitals_mode_ = 0;
  chars_emitted_ = 0;
  // Acts as a line break just before the first character, so the first line is measured like the
  // others: a space at index 5 gives 6, as does one at index 15 after a line break at index 9.
  line_start_ = -1;
  eol_type_ = 0;
  reset_flag_ = true;
  raw_countdown_ = 0;
  raw_window_ = 0;
  side_stream_.clear();
  std::FILE* file = source.temp_file;
  if (!file || !read_header(file, source)) return;
  current_ = next_body_byte();
}

// Parses the header, loads the dictionaries and secures the side stream;
// false for a stream that cannot be decoded (cut, damaged, unknown options
// or missing dictionaries), which then yields no byte.
bool WrtDecoder::read_header(std::FILE* file, Filter& source) {
  WordTransform& e = engine_;
  const int64_t length = file_length(file);
  std::fseek(file, 0, SEEK_SET);
  uint32_t total = 0;
  if (!read_be32(file, total)) return false;
  const int a = platform::read_byte(file);
  const int b = platform::read_byte(file);
  // Testing b is enough, since b is also missing when a is.
  if (b == EOF) return false;
  e.preprocessing_target_ = a & 3;
  // The preset depends on the target set just above, and the header's bits are then laid over it.
  e.set_options();
  if (e.preprocessing_target_ != kWrtTarget) return false;
  e.wrt_options_ = options_from_header(e.wrt_options_, static_cast<uint8_t>(a), static_cast<uint8_t>(b));
  apply_option_fixups(e.wrt_options_, e.report());
  if (e.wrt_options_ & kUnsupportedOptions) return false;

  int64_t header_size = 6;
  std::string main_path, short_path;
  if (e.wrt_options_ & kOptionUseDictionary) {
    const int row = platform::read_byte(file);
    if (row == EOF || row >= kCharsetRowCount) return false;
    e.selected_charset_row_ = row;
    // The short dictionary's stem comes first, then the main one's, each behind a single length
    // byte; an empty stem means no such dictionary.
    std::string stems[2];
    for (std::string& stem : stems) {
      const int n = platform::read_byte(file);
      if (n == EOF) return false;
      for (int i = 0; i < n; ++i) {
        const int c = platform::read_byte(file);
        if (c == EOF) return false;
        stem.push_back(static_cast<char>(c));
      }
      if (!plain_stem(stem)) return false;
    }
    // Six bytes hold the total length and the two option bytes; three more hold the charset row
    // and the two stem lengths. With stems "" and "eng" the header is 12 bytes.
    header_size = 6 + 3 + static_cast<int64_t>(stems[0].size() + stems[1].size());
    if (!stems[0].empty()) short_path = e.dictionary_path(std::string(kShortPrefix) + stems[0] + ".dic");
    if (!stems[1].empty()) main_path = e.dictionary_path("wrt-" + stems[1] + ".dic");
  }
  // The stream ends where its length field says; in the trial the file may
  // hold older bytes beyond it.
  const int64_t stream_end = total;
  if (stream_end < header_size + 4 || stream_end > length) return false;

  if (!e.load_dictionaries(main_path, short_path, false)) return false;
  row_ = e.selected_charset_row_;
  const uint32_t options = e.wrt_options_;
  utf8_ = options & kOptionUtf8Preprocessing;
  line_start_space_ = options & kOptionLineStartSpace;
  eol_coding_ = options & kOptionEolCoding;
  pure_text_ = options & kOptionPureText;
  dictionary_ = options & kOptionUseDictionary;

  std::fseek(file, static_cast<long>(stream_end - 4), SEEK_SET);
  uint32_t side_length = 0;
  if (!read_be32(file, side_length)) return false;
  // Checked before the buffer is allocated, so a damaged length cannot ask for more than the
  // stream holds.
  if (side_length > stream_end - header_size - 4) return false;
  if (side_length != 0) {
    std::vector<uint8_t> bytes(side_length);
    std::fseek(file, static_cast<long>(stream_end - 4 - side_length), SEEK_SET);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(platform::read_byte(file));
    e.eol_model_.reset();
    side_stream_.start(bytes.data(), static_cast<int32_t>(side_length));
  }

  std::fseek(file, static_cast<long>(header_size), SEEK_SET);
  source.bytes_consumed += static_cast<int32_t>(header_size + side_length + 4);
  // A stream of 1000 bytes with a 12-byte header and an 84-byte side stream has a body of 900
  // bytes, followed by the side stream and its four-byte length.
  body_length_ = stream_end - header_size - side_length - 4;
  body_read_ = 0;
  if (!pure_text_ && !dictionary_) {
    // With neither pure text nor a dictionary, the body is copied raw from its first byte.
    raw_window_ = raw_countdown_ = 1 << 30;
  } else {
    raw_window_ = pure_text_ ? 8 : 32;
    raw_countdown_ = 0;
  }
  return true;
}

int WrtDecoder::next_body_byte() {
  // The limit keeps the side stream behind the body from being decoded as text. If the source ends
  // early, body_read_ jumps to the limit so that it is not asked again.
  if (body_read_ >= body_length_) return kEnd;
  body_read_ += 1;
  const int c = source_->next_filtered_byte();
  if (c < 0) {
    body_read_ = body_length_;
    return kEnd;
  }
  return c;
}

int WrtDecoder::upper_row0(int c) const {
  if (c >= 'a' && c <= 'z') return c - 32;
  return engine_.charsets_.row0_to_upper(c);
}

void WrtDecoder::decode_token() {
  const int c = current_;
  const CodewordLayout& layout = engine_.layout_;

  // In a raw run bytes skip codewords, escapes and space holding. Each non-text byte restarts the
  // countdown, so the run ends after raw_window_ text bytes in a row.
  if (raw_countdown_ >= 1) {
    const int64_t before = chars_emitted_;
    write_output(c);
    chars_emitted_ += 1;
    last_emitted_ = c;
    if (!pure_text_ && is_non_text(c)) {
      non_text_count_ += 1;
      raw_countdown_ = raw_window_;
    } else if (--raw_countdown_ == 0) {
      reset_flag_ = true;
      // Where non-text is frequent the run goes on with a longer window: 2000 such bytes after
      // 2000 characters give 200000 / 7000 = 28, above 25. The added 5000 damps the ratio early in
      // the file.
      if (non_text_count_ * 100 / (before + 5000) > 25) raw_window_ = raw_countdown_ = 128;
    }
    current_ = next_body_byte();
    return;
  }

  if (dictionary_ && layout.usable[c]) {
    decode_codeword(c);
    current_ = next_body_byte();
    return;
  }

  if (!layout.escape_table[c]) {
    plain_byte(c);
    current_ = next_body_byte();
    return;
  }

  switch (c) {
    case kEscape: {
      // An escaped byte is literal, so pending capitals are cancelled and it goes to emit_char
      // without any case change.
      capitalise_next_ = false;
      capitals_mode_ = 0;
      const int literal = next_body_byte();
      if (literal != kEnd) {
        emit_char(literal);
        if (!pure_text_ && is_non_text(literal)) raw_countdown_ = raw_window_;
      }
      break;
    }
    case kDroppedSpace:
      // This works because emit_char has not yet written the space; it is forgotten before it
      // reaches the output.
      if (held_ == ' ') held_ = kNoChar;
      break;
    case kCrLf:
      emit_char('\r');
      plain_byte('\n');
      break;
    case kCapitalised:
      capitalise_next_ = true;
      capitals_mode_ = 0;
      break;
    case kCapitals: capitals_mode_ = 2; break;
    case kEndOfCapitals:
      capitalise_next_ = false;
      capitals_mode_ = 0;
      current_ = next_body_byte();
      // One space after the marker belongs to the coding and is swallowed; a second one would be
      // text. The next byte is already loaded, hence the return.
      if (current_ == ' ') current_ = next_body_byte();
      return;
    default: plain_byte(c); break;
  }
  current_ = next_body_byte();
}

void WrtDecoder::decode_codeword(int lead) {
  const CodewordLayout& layout = engine_.layout_;
  const int lead_index = layout.index_of(lead);
  int32_t value = 0;
  int length = 1;
  // An index below s1 ends a codeword, so a lead below it is a whole codeword. Otherwise
  // contributions are summed until such an index arrives, in at most four bytes, and
  // range_start(length) makes the byte count part of the value.
  if (lead_index >= layout.s1) {
    int32_t sum = layout.contribution(lead_index);
    for (;;) {
      const int index = layout.index_of(next_body_byte());
      length += 1;
      if (index < layout.s1) {
        sum += index;
        break;
      }
      if (length == 4) {
        engine_.report().note("error\n");
        break;
      }
      sum += layout.contribution(index);
    }
    value = sum + layout.range_start(length);
  } else {
    value = lead_index;
  }
  const WordTable& words = engine_.words_;
  // Values start at 0 and word numbers at 1, so the last valid value is count() - 1.
  if (value < 0 || value >= words.count()) {
    engine_.report().note("File is corrupted!\n");
    engine_.corrupted_ = true;
    return;
  }
  const int32_t number = value + 1;
  const uint8_t* text = words.word(number);
  const int n = words.length(number);
  uint8_t letters[kMaxDictionaryWordLength];
  // Case changes are made on a copy because the word table is reused by later streams.
  for (int i = 0; i < n; ++i) letters[i] = text[i];
  if (capitalise_next_) {
    capitalise_next_ = false;
    if (n > 0) letters[0] = static_cast<uint8_t>(upper_row0(letters[0]));
  }
  if (capitals_mode_ != 0) {
    // Capitals mode stays on after a word; a non-letter in plain_byte or a marker ends it. Case is
    // applied in row 0, the form the words are stored in, before the letters are mapped to the
    // stream's row.
    for (int i = 0; i < n; ++i) letters[i] = static_cast<uint8_t>(upper_row0(letters[i]));
  }
  const CharsetRows& charsets = engine_.charsets_;
  for (int i = 0; i < n; ++i) {
    int x = letters[i];
    if (row_ > 0) {
      if (charsets.is_lower(0, x)) {
        x = charsets.lower_between(0, row_, x);
      } else if (charsets.is_upper(0, x)) {
        x = charsets.upper_between(0, row_, x);
      }
    }
    emit_char(x);
  }
}

void WrtDecoder::plain_byte(int c) {
  const CharsetRows& charsets = engine_.charsets_;
  // In capitals mode the first non-letter passes unchanged and ends the mode, so "abc1d" becomes
  // "ABC1d". The one-letter flag below is used up by the next byte even if that is no letter.
  if (capitals_mode_ != 0) {
    if (capitals_mode_ == 2) capitals_mode_ = 1;
    if (c >= 'a' && c <= 'z') {
      c -= 32;
    } else if (charsets.is_lower(row_, c)) {
      c = charsets.lower_to_upper(row_, c);
    } else {
      capitals_mode_ = 0;
    }
  } else if (capitalise_next_) {
    capitalise_next_ = false;
    if (c >= 'a' && c <= 'z') {
      c -= 32;
    } else if (charsets.is_lower(row_, c)) {
      c = charsets.lower_to_upper(row_, c);
    }
  }
  emit_char(c);
}

void WrtDecoder::emit_char(int c) {
  // A space waits here until the next character is known, because the line-break decision depends
  // on both neighbours.
  if (held_ == kNoChar) {
    if (c == ' ') {
      held_ = ' ';
      return;
    }
  } else {
    if (eol_coding_) {
      // The model starts afresh at the first held space of the stream and at the first one after a
      // raw run.
      if (reset_flag_) {
        reset_flag_ = false;
        engine_.eol_model_.reset();
      }
      // For 'e' before and 't' after at length 43 the context is 640 + 10 + 85 + 2 = 737. A
      // negative context has no decision in the side stream, so none may be read.
      const int context = eol_context(prev_, c, chars_emitted_ - line_start_);
      if (context >= 0 && side_stream_.decode_decision(engine_.eol_model_, context)) held_ = '\n';
    }
    if (held_ == '\n') {
      // The form is stored once, right after the decision for the first break, so it must be read
      // at exactly this point.
      if (eol_type_ == 0) eol_type_ = side_stream_.decode_line_break_form();
      if (eol_type_ == 1) {
        prev_ = '\r';
        write_output('\r');
        chars_emitted_ += 1;
        last_emitted_ = '\r';
      }
      line_start_ = chars_emitted_;
    }
    write_output(held_);
    chars_emitted_ += 1;
    last_emitted_ = held_;
    if (c == ' ') {
      prev_ = held_;
      held_ = ' ';
      return;
    }
    held_ = kNoChar;
  }
  if (c == '\n') line_start_ = chars_emitted_;
  prev_ = c;
  // The end marker serves to flush a held space and is never written itself.
  if (c == kEnd) return;
  write_output(c);
  chars_emitted_ += 1;
  last_emitted_ = c;
}

// One decoded character: two bytes for a folded UTF-8 letter, and the
// space at the start of each line toggled back.
void WrtDecoder::write_output(int c) {
  // A line that starts with a space loses it, and any other line gains one. The caller still
  // counts a dropped space in chars_emitted_ and last_emitted_, so the toggle applies once per
  // line.
  if (line_start_space_ && last_emitted_ == '\n') {
    if (c == ' ') return;
    put(' ');
  }
  if (utf8_ && c > 0x7F) {
    // For example, 0xE9 becomes 0xC3 0xA9.
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else {
    put(c);
  }
}

}  // namespace tolvu
