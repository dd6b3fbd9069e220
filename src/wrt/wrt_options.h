#pragma once
#include <cstdint>

#include "platform/report.h"

// The WRT flag word: one bit per feature of the transform. Bits that travel
// in a stream header are restored from it when decoding; the rest come from
// the preset of the stream's target.
namespace tolvu {

inline constexpr uint32_t OPTION_UTF8_PREPROCESSING = 0x1;
inline constexpr uint32_t OPTION_USE_NGRAMS = 0x2;
inline constexpr uint32_t OPTION_CAPITAL_CONVERSION = 0x4;
inline constexpr uint32_t OPTION_WORD_SURROROUNDING_MODELING = 0x8;
inline constexpr uint32_t OPTION_LINE_START_SPACE = 0x10;
inline constexpr uint32_t OPTION_EOL_CODING = 0x20;
inline constexpr uint32_t OPTION_PURE_TEXT = 0x40;
inline constexpr uint32_t OPTION_USE_DICTIONARY = 0x80;
inline constexpr uint32_t OPTION_RECORD_INTERLEAVING = 0x100;
inline constexpr uint32_t OPTION_DNA_QUARTER_BYTE = 0x200;
inline constexpr uint32_t OPTION_TRY_SHORTER_WORD = 0x400;
inline constexpr uint32_t OPTION_SENTENCE_CASE = 0x800;
inline constexpr uint32_t OPTION_SPACELESS_WORDS = 0x1000;
inline constexpr uint32_t OPTION_CODEWORDS_0_5 = 0x2000;
inline constexpr uint32_t OPTION_CODEWORDS_14_31 = 0x4000;
inline constexpr uint32_t OPTION_CODEWORDS_UPPERCASE = 0x8000;
inline constexpr uint32_t OPTION_CODEWORDS_SYMBOLS = 0x10000;
inline constexpr uint32_t OPTION_SPACE_AFTER_CASE_FLAG = 0x20000;

// Every stream this program writes uses target 3.
inline constexpr int32_t kWrtTarget = 3;
inline constexpr uint32_t kTarget3Preset = OPTION_UTF8_PREPROCESSING | OPTION_CAPITAL_CONVERSION |
                                           OPTION_WORD_SURROROUNDING_MODELING | OPTION_EOL_CODING |
                                           OPTION_PURE_TEXT | OPTION_USE_DICTIONARY | OPTION_TRY_SHORTER_WORD;
inline constexpr int32_t kTarget3PartialWordBias = 4;

// Options that other targets bring and that this program neither writes nor
// decodes.
inline constexpr uint32_t kUnsupportedOptions = OPTION_USE_NGRAMS | OPTION_RECORD_INTERLEAVING | OPTION_DNA_QUARTER_BYTE;

// Drops flags that cannot work together; run by the encoder before it
// writes the header and by the decoder after it has read it.
void apply_option_fixups(uint32_t& options, Report& report);

// The two option bytes of a stream header (target in bits 0..1 of the first).
uint8_t header_byte_a(uint32_t options, int32_t target);
uint8_t header_byte_b(uint32_t options);
// The options that header bytes a and b give on top of a preset.
uint32_t options_from_header(uint32_t preset, uint8_t a, uint8_t b);

}  // namespace tolvu
