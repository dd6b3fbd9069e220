#pragma once
#include <cstdint>

#include "platform/report.h"

// The WRT flag word: one bit per feature of the transform. Bits that travel
// in a stream header are restored from it when decoding; the rest come from
// the preset of the stream's target.
namespace tolvu {

inline constexpr uint32_t kOptionUtf8Preprocessing = 0x1;
inline constexpr uint32_t kOptionUseNgrams = 0x2;
inline constexpr uint32_t kOptionCapitalConversion = 0x4;
inline constexpr uint32_t kOptionWordSurroundingModeling = 0x8;
inline constexpr uint32_t kOptionLineStartSpace = 0x10;
inline constexpr uint32_t kOptionEolCoding = 0x20;
inline constexpr uint32_t kOptionPureText = 0x40;
inline constexpr uint32_t kOptionUseDictionary = 0x80;
inline constexpr uint32_t kOptionRecordInterleaving = 0x100;
inline constexpr uint32_t kOptionDnaQuarterByte = 0x200;
inline constexpr uint32_t kOptionTryShorterWord = 0x400;
inline constexpr uint32_t kOptionSentenceCase = 0x800;
inline constexpr uint32_t kOptionSpacelessWords = 0x1000;
inline constexpr uint32_t kOptionCodewords0To5 = 0x2000;
inline constexpr uint32_t kOptionCodewords14To31 = 0x4000;
inline constexpr uint32_t kOptionCodewordsUppercase = 0x8000;
inline constexpr uint32_t kOptionCodewordsSymbols = 0x10000;
inline constexpr uint32_t kOptionSpaceAfterCaseFlag = 0x20000;

// Every stream this program writes uses target 3.
inline constexpr int32_t kWrtTarget = 3;
inline constexpr uint32_t kTarget3Preset = kOptionUtf8Preprocessing | kOptionCapitalConversion |
                                           kOptionWordSurroundingModeling | kOptionEolCoding | kOptionPureText |
                                           kOptionUseDictionary | kOptionTryShorterWord;
inline constexpr int32_t kTarget3PartialWordBias = 4;

// Options that other targets bring and that this program neither writes nor
// decodes.
inline constexpr uint32_t kUnsupportedOptions = kOptionUseNgrams | kOptionRecordInterleaving | kOptionDnaQuarterByte;

// Drops flags that cannot work together; run by the encoder before it
// writes the header and by the decoder after it has read it.
void apply_option_fixups(uint32_t& options, Report& report);

// The two option bytes of a stream header (target in bits 0..1 of the first).
uint8_t header_byte_a(uint32_t options, int32_t target);
uint8_t header_byte_b(uint32_t options);
// The options that header bytes a and b give on top of a preset.
uint32_t options_from_header(uint32_t preset, uint8_t a, uint8_t b);

}  // namespace tolvu
