/*
 * Chooses the bytes that may form codewords, splits them into four classes and converts word
 * values into codeword bytes. build has to run first, because the other methods rely on the class
 * sizes and index tables it leaves. write turns a value into bytes; the way back is to sum
 * contribution over the bytes and add range_start for the codeword's length.
 */
#include "wrt/codeword_layout.h"

#include <cstring>

#include "wrt/wrt_options.h"

namespace tolvu {

namespace {

constexpr uint8_t kSymbolBytes[] = {0x23, 0x26, 0x3C, 0x3E, 0x40, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

}  // namespace

void CodewordLayout::build(uint32_t options, int charset_row, const CharsetRows& charsets, int32_t expected_words) {
  std::memset(usable, 0, sizeof usable);
  std::memset(escape_table, 0, sizeof escape_table);
  std::memset(index_of_byte, 0, sizeof index_of_byte);
  std::memset(byte_of_index, 0, sizeof byte_of_index);
  usable_count = 0;
  s1 = s2 = s3 = s4 = m2 = m3 = max_words = 0;

  const bool dictionary = options & kOptionUseDictionary;
  const bool capitals = options & kOptionCapitalConversion;
  for (int c = 0x80; c <= 0xFF; ++c) usable[c] = true;
  if (options & kOptionCodewordsSymbols) {
    for (const uint8_t c : kSymbolBytes) usable[c] = true;
  }
  if (options & kOptionCodewords0To5) {
    for (int c = 0; c <= 5; ++c) usable[c] = true;
  }
  if (options & kOptionCodewords14To31) {
    for (int c = 14; c <= 31; ++c) usable[c] = true;
  }
  const bool marks_spaces = options & (kOptionWordSurroundingModeling | kOptionSpacelessWords);
  for (int c = 0; c < 256; ++c) {
    if (dictionary && (charsets.is_lower(charset_row, c) || (charsets.is_upper(charset_row, c) && !capitals))) {
      usable[c] = false;
    }
    // Computed before 'A'..'Z' can join below, so those letters may become codeword bytes without
    // being marked in escape_table.
    escape_table[c] = (dictionary && usable[c]) || c == 6 || c == 7 || c == 11 || c == 12 || c == 127 ||
                      (c == 8 && marks_spaces);
  }
  if ((options & kOptionCodewordsUppercase) && capitals) {
    for (int c = 'A'; c <= 'Z'; ++c) usable[c] = true;
  }
  if (!dictionary) return;

  int32_t at_or_below_bf = 0, at_or_below_df = 0, at_or_below_ef = 0;
  for (int c = 0; c < 256; ++c) {
    if (!usable[c]) continue;
    index_of_byte[c] = static_cast<uint8_t>(usable_count);
    byte_of_index[usable_count] = static_cast<uint8_t>(c);
    usable_count += 1;
    if (c <= 0xBF) at_or_below_bf += 1;
    if (c <= 0xDF) at_or_below_df += 1;
    if (c <= 0xEF) at_or_below_ef += 1;
  }
  // Indices rise with byte values, so these byte limits are also index limits. With just
  // 0x80..0xFF usable the sizes are 64, 32, 16 and 16, which gives m2 = 2048, m3 = 32768 and
  // max_words = 559168.
  s1 = at_or_below_bf;
  s2 = at_or_below_df - at_or_below_bf;
  s3 = at_or_below_ef - at_or_below_df;
  s4 = usable_count - at_or_below_ef;

  if (s1 < 4 || s2 < 4 || s3 < 4 || s4 < 4) {
    const int32_t n = usable_count;
    const int32_t q = n / 4;
    s2 = s3 = s4 = q;
    s1 = n - 3 * q;
    // Takes the smallest equal size i for classes 2 to 4 whose four-byte codewords alone outnumber
    // the expected words, leaving class 1 as large as possible. With n = 40 and 1000 words, i = 3
    // gives 27 * 31 = 837 and i = 4 gives 64 * 28 = 1792, so the sizes become 28, 4, 4, 4. If no i
    // is enough, the near-equal split stands.
    for (int32_t i = 0; i < q; ++i) {
      if (static_cast<int64_t>(i) * i * i * (n - 3 * i) > expected_words) {
        s1 = n - 3 * i;
        s2 = s3 = s4 = i;
        break;
      }
    }
  }
  m2 = s1 * s2;
  m3 = m2 * s3;
  max_words = s1 + m2 + m3 + m3 * s4;
}

int CodewordLayout::write(int32_t k, uint8_t out[4]) const {
  if (k < s1) {
    out[0] = byte_of_index[k];
    return 1;
  }
  // With s1 = 64 and s2 = 32, k = 200 leaves kk = 136, so the indices are 64 + 2 and 8. Reading
  // back, 64 * 2 + 8 plus the range start 64 is 200 again.
  if (k < s1 + m2) {
    const int32_t kk = k - s1;
    out[0] = byte_of_index[s1 + kk / s1];
    out[1] = byte_of_index[kk % s1];
    return 2;
  }
  if (k < s1 + m2 + m3) {
    const int32_t kk = k - s1 - m2;
    const int32_t r = kk % m2;
    out[0] = byte_of_index[s1 + s2 + kk / m2];
    out[1] = byte_of_index[s1 + r / s1];
    out[2] = byte_of_index[r % s1];
    return 3;
  }
  const int32_t kk = k - s1 - m2 - m3;
  const int32_t r = kk % m3;
  const int32_t t = r % m2;
  out[0] = byte_of_index[s1 + s2 + s3 + kk / m3];
  out[1] = byte_of_index[s1 + s2 + r / m2];
  out[2] = byte_of_index[s1 + t / s1];
  out[3] = byte_of_index[t % s1];
  return 4;
}

int32_t CodewordLayout::contribution(int index) const {
  switch (class_of_index(index)) {
    case 1: return index;
    case 2: return s1 * (index - s1);
    case 3: return m2 * (index - s1 - s2);
    default: return m3 * (index - s1 - s2 - s3);
  }
}

int32_t CodewordLayout::range_start(int length) const {
  switch (length) {
    case 1: return 0;
    case 2: return s1;
    case 3: return s1 + m2;
    default: return s1 + m2 + m3;
  }
}

}  // namespace tolvu
