#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/report.h"
#include "wrt/eol_model.h"

// The side-stream range coder of EOL coding: a 32-bit low/range coder with
// a carry word and a held-back byte, so that no byte is written until every
// carry that could reach it is known.
namespace tolvu {

class EolRangeEncoder {
 public:
  // Empties the output (room for 10240 bytes to start with).
  void start();
  // Codes a decision (0 space, 1 line break) with the counts of its context
  // and lets the context learn it.
  void encode_decision(EolModel& model, int context, int bit);
  // The one-time form of the file's line breaks: 1 CR LF, 2 LF.
  void encode_line_break_form(int form);
  // Flushes the coder; the output then is the side stream.
  const std::vector<uint8_t>& finish();

  int32_t decision_count() const { return decision_count_; }
  const std::vector<uint8_t>& output() const { return output_; }

 private:
  void add_to_low(uint32_t amount);
  void normalize();
  void shift();

  uint32_t low_ = 0;
  uint32_t carry_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  uint8_t cache_ = 0;
  uint32_t pending_ = 0;
  int32_t decision_count_ = 0;
  std::vector<uint8_t> output_;
};

class EolRangeDecoder {
 public:
  // corrupted is raised (and "File is corrupted! (RangeCoder)" printed) for
  // every byte read past the end of the side stream; such bytes read as 0.
  EolRangeDecoder(bool& corrupted, Report& report) : corrupted_(corrupted), report_(report) {}

  // Starts on a copy of the side stream.
  void start(const uint8_t* bytes, int32_t length);
  // Forgets any side stream without reading from it.
  void clear();
  int decode_decision(EolModel& model, int context);
  int decode_line_break_form();
  int32_t decision_count() const { return decision_count_; }

 private:
  uint8_t next_byte();
  void normalize();

  bool& corrupted_;
  Report& report_;
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  uint32_t code_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  int32_t decision_count_ = 0;
};

}  // namespace tolvu
