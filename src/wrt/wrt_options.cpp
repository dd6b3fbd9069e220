/*
 * Translates between the option word and the two option bytes of a stream header, and drops
 * options that clash. One table drives both directions, so a bit is read back from where it was
 * written. Options outside the table leave no trace in the header and come from the preset when
 * decoding.
 */
#include "wrt/wrt_options.h"


namespace tolvu {

namespace {

struct HeaderBit {
  uint32_t option;
  int byte;  // 0 = byte A, 1 = byte B
  uint8_t mask;
};

// Masks for byte A start at 0x04 because its two low bits hold the target. No two rows may share
// both byte and mask.
constexpr HeaderBit kHeaderBits[] = {
    {kOptionLineStartSpace, 0, 0x04},          {kOptionPureText, 0, 0x08},
    {kOptionWordSurroundingModeling, 0, 0x10}, {kOptionEolCoding, 0, 0x20},
    {kOptionUseDictionary, 0, 0x40},           {kOptionUseNgrams, 0, 0x80},
    {kOptionUtf8Preprocessing, 1, 0x10},       {kOptionCapitalConversion, 1, 0x20},
    {kOptionDnaQuarterByte, 1, 0x40},          {kOptionRecordInterleaving, 1, 0x80},
};

}  // namespace

void apply_option_fixups(uint32_t& options, Report& report) {
  if (!(options & kOptionPureText)) options &= ~kOptionCapitalConversion;
  if (!(options & kOptionUseDictionary)) options &= ~kOptionUseNgrams;
  if (options & kOptionRecordInterleaving) options &= ~kOptionUseDictionary;
  // Of this pair, kOptionSpacelessWords survives.
  if ((options & kOptionWordSurroundingModeling) && (options & kOptionSpacelessWords)) {
    report.note("warning: kOptionWordSurroundingModeling and kOptionSpacelessWords collision\n");
    options &= ~kOptionWordSurroundingModeling;
  }
}

uint8_t header_byte_a(uint32_t options, int32_t target) {
  // With target 3 and kTarget3Preset the result is 0x03 | 0x08 | 0x10 | 0x20 | 0x40 = 0x7B.
  uint8_t a = static_cast<uint8_t>(target & 3);
  for (const auto& bit : kHeaderBits) {
    if (bit.byte == 0 && (options & bit.option)) a = static_cast<uint8_t>(a | bit.mask);
  }
  return a;
}

uint8_t header_byte_b(uint32_t options) {
  uint8_t b = 0;
  for (const auto& bit : kHeaderBits) {
    if (bit.byte == 1 && (options & bit.option)) b = static_cast<uint8_t>(b | bit.mask);
  }
  return b;
}

uint32_t options_from_header(uint32_t preset, uint8_t a, uint8_t b) {
  uint32_t options = preset;
  for (const auto& bit : kHeaderBits) {
    const uint8_t header = bit.byte == 0 ? a : b;
    if (header & bit.mask) {
      options |= bit.option;
    } else {
      // A clear bit overrides the preset too, so the header decides both ways.
      options &= ~bit.option;
    }
  }
  return options;
}

}  // namespace tolvu
