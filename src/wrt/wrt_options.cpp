#include "wrt/wrt_options.h"


namespace tolvu {

namespace {

struct HeaderBit {
  uint32_t option;
  int byte;  // 0 = byte A, 1 = byte B
  uint8_t mask;
};

constexpr HeaderBit kHeaderBits[] = {
    {OPTION_LINE_START_SPACE, 0, 0x04},   {OPTION_PURE_TEXT, 0, 0x08},
    {OPTION_WORD_SURROROUNDING_MODELING, 0, 0x10}, {OPTION_EOL_CODING, 0, 0x20},
    {OPTION_USE_DICTIONARY, 0, 0x40},     {OPTION_USE_NGRAMS, 0, 0x80},
    {OPTION_UTF8_PREPROCESSING, 1, 0x10}, {OPTION_CAPITAL_CONVERSION, 1, 0x20},
    {OPTION_DNA_QUARTER_BYTE, 1, 0x40},   {OPTION_RECORD_INTERLEAVING, 1, 0x80},
};

}  // namespace

void apply_option_fixups(uint32_t& options, Report& report) {
  if (!(options & OPTION_PURE_TEXT)) options &= ~OPTION_CAPITAL_CONVERSION;
  if (!(options & OPTION_USE_DICTIONARY)) options &= ~OPTION_USE_NGRAMS;
  if (options & OPTION_RECORD_INTERLEAVING) options &= ~OPTION_USE_DICTIONARY;
  if ((options & OPTION_WORD_SURROROUNDING_MODELING) && (options & OPTION_SPACELESS_WORDS)) {
    report.note("warning: OPTION_WORD_SURROROUNDING_MODELING and OPTION_SPACELESS_WORDS collision\n");
    options &= ~OPTION_WORD_SURROROUNDING_MODELING;
  }
}

uint8_t header_byte_a(uint32_t options, int32_t target) {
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
      options &= ~bit.option;
    }
  }
  return options;
}

}  // namespace tolvu
