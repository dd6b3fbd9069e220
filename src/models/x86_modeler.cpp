#include "models/x86_modeler.h"

#include <cstddef>

#include "coder/coding_state.h"

namespace tolvu {

namespace {

// 1, 2, 3 for the two-byte escape, operand-size and address-size prefixes.
uint32_t prefix_code(uint8_t c) {
  switch (c) {
    case 0x0F: return 1;
    case 0x66: return 2;
    case 0x67: return 3;
    default: return 0;
  }
}

}  // namespace

X86Modeler::X86Modeler(StreamContext& stream)
    : stream_(stream), store_((size_t{128} << 10) << stream_.settings.level, kContexts, stream_.settings.table_pages) {}

uint32_t X86Modeler::opcode_context(const CodingState& s, int i, uint32_t extra) {
  const uint32_t flags = prefix_code(s.back(i + 2)) + 4 * prefix_code(s.back(i + 3));
  const uint32_t modrm = i >= 1 ? (s.back(i) & 0xC7u) : 0;  // no byte follows the newest yet
  return flags | (uint32_t{s.back(i + 1)} << 4) | (modrm << 12) | (extra << 20);
}

int X86Modeler::predict(NeuralMixer& mixer) {
  const CodingState& s = stream_.coding;
  if (s.bit_index == 0) {
    // The farther assumptions are weaker on their own; the last byte sharpens them.
    for (int i = 0; i < kContexts; ++i) store_.set_context(opcode_context(s, i, i >= 5 ? s.back(1) : 0u));
  }
  store_.mix_into(mixer, stream_.random, s.coded_bit, s.bit_index, s.partial_byte, s.c1());
  return 0;
}

}  // namespace tolvu
