#include "models/x86_modeler.h"

#include <gtest/gtest.h>

#include <vector>

#include "coder/coding_state.h"

namespace tolvu {
namespace {

// A stream of its own whose history ends with the given bytes, as if just
// coded (the last one most recent).
class X86Contexts : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_.settings.level = 0;
    stream_.coding.resize_history(4096);
  }

  void coded(const std::vector<uint8_t>& bytes) {
    int32_t pos = 1000;
    for (uint8_t c : bytes) stream_.coding.history[pos++] = c;
    stream_.coding.history_position = pos;
  }

  StreamContext stream_;
};

TEST_F(X86Contexts, OpcodeContextFields) {
  // 0x66 0F B6 C1: movzx with operand-size prefix; C1 was coded last.
  coded({0x55, 0x67, 0x66, 0x0F, 0xB6, 0xC1});
  const struct {
    int i;
    uint32_t extra;
    uint32_t context;
  } cases[] = {
      {1, 0, 0xC1B69},       // opcode B6 after 0F (1) and 66 (8), ModRM C1
      {0, 0, 0x00C14},       // opcode C1, B6 no prefix, 0F two back (4), nothing after it yet
      {2, 0, 0x860F2 + 12},  // opcode 0F after 66 (2) and 67 (12), mod/rm of B6 = 86
      {3, 0, 0x07663},       // opcode 66 after 67 (3), 55 no prefix, mod/rm of 0F = 07
      {1, 0xAB, 0xABC1B69},  // extra byte in bits 20..27
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(X86Modeler::opcode_context(stream_.coding, c.i, c.extra), c.context);
  }
}

TEST_F(X86Contexts, AddsSeventyTwoInputsPerBit) {
  X86Modeler model(stream_);
  NeuralMixer mixer(512, 8, 1, 128);
  coded({0xE8, 0x10, 0x00, 0x00, 0x00});
  model.predict(mixer);
  EXPECT_EQ(mixer.input_count(), 72);
}

}  // namespace
}  // namespace tolvu
