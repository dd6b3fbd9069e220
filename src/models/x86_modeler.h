#pragma once
#include <cstdint>

#include "coder/coding_state.h"
#include "components/context_history_store.h"
#include "components/neural_mixer.h"

namespace tolvu {

// Opcode contexts for 32-bit x86 instruction streams. Instruction lengths
// vary, so rather than parse, each of the last twelve bytes is assumed in
// turn to be an opcode, with the prefixes that may precede it and the ModRM
// fields of the byte that follows it.
class X86Modeler {
 public:
  static constexpr int kContexts = 12;
  static constexpr int kInputs = ContextHistoryStore::kInputsPerContext * kContexts;

  explicit X86Modeler(StreamContext& stream);
  // Called once per coded bit while an x86 filtered stream is coded; sets the
  // kContexts contexts at the start of a byte and adds kInputs on every bit.
  int predict(NeuralMixer& mixer);

  // Context for the assumption that the byte i + 1 back is an opcode (i in
  // 0..11): bits 0..3 prefix flags, 4..11 opcode, 12..19 mod and r/m of the
  // byte after it, 20..27 extra.
  // The context of the opcode assumed i bytes back, from the bytes of s.
  static uint32_t opcode_context(const CodingState& s, int i, uint32_t extra);

 private:
  StreamContext& stream_;
  ContextHistoryStore store_;
};

}  // namespace tolvu
