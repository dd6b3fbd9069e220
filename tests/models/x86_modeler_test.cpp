#include "models/x86_modeler.h"

#include <gtest/gtest.h>

#include <vector>

#include "coder/coding_state.h"

namespace tolvu {
namespace {

// Puts bytes into the shared history as if just coded (the last one most
// recent) and restores the previous state afterwards.
class X86Contexts : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_position_ = g_coding.history_position;
    if (g_coding.history.size() < 4096) g_coding.resize_history(4096);
  }
  void TearDown() override { g_coding.history_position = saved_position_; }

  static void coded(const std::vector<uint8_t>& bytes) {
    int32_t pos = 1000;
    for (uint8_t c : bytes) g_coding.history[pos++] = c;
    g_coding.history_position = pos;
  }

 private:
  int32_t saved_position_ = 0;
};

TEST_F(X86Contexts, OpcodeContextFields) {
  // 0x66 0F B6 C1: movzx with operand-size prefix; C1 was coded last.
  coded({0x55, 0x67, 0x66, 0x0F, 0xB6, 0xC1});
  const struct {
    int i;
    uint32_t extra;
    uint32_t context;
  } cases[] = {
      {1, 0, 0xC1B69},      // opcode B6 after 0F (1) and 66 (8), ModRM C1
      {0, 0, 0x00C14},      // opcode C1, B6 no prefix, 0F two back (4), nothing after it yet
      {2, 0, 0x860F2 + 12}, // opcode 0F after 66 (2) and 67 (12), mod/rm of B6 = 86
      {3, 0, 0x07663},      // opcode 66 after 67 (3), 55 no prefix, mod/rm of 0F = 07
      {1, 0xAB, 0xABC1B69}, // extra byte in bits 20..27
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(X86Modeler::opcode_context(c.i, c.extra), c.context);
  }
}

TEST_F(X86Contexts, AddsSeventyTwoInputsPerBit) {
  const int saved_level = g_stream.level;
  g_stream.level = 0;
  X86Modeler model;
  g_stream.level = saved_level;
  NeuralMixer mixer(512, 8, 1, 128);
  coded({0xE8, 0x10, 0x00, 0x00, 0x00});
  const int saved_bit = g_coding.bit_index, saved_partial = g_coding.partial_byte;
  g_coding.bit_index = 0;
  g_coding.partial_byte = 1;
  model.predict(mixer);
  EXPECT_EQ(mixer.input_count(), 72);
  g_coding.bit_index = saved_bit;
  g_coding.partial_byte = saved_partial;
}

}  // namespace
}  // namespace tolvu
