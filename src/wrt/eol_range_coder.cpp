/*
 * Packs space-or-break decisions into bytes and reads them back by dividing a 32-bit range in
 * proportion to the model's counts. Encoding runs start, the encode calls, then finish. Decoding
 * has to repeat the same calls in the same order with a model in the same starting state, since
 * both sides update it after each decision. Both also shift by one byte whenever the range falls
 * below 2^24, which keeps them in step.
 */
#include "wrt/eol_range_coder.h"


namespace tolvu {

namespace {

constexpr uint32_t kTop = 1u << 24;

}  // namespace

void EolRangeEncoder::start() {
  low_ = 0;
  carry_ = 0;
  range_ = 0xFFFFFFFF;
  cache_ = 0;
  pending_ = 0;
  decision_count_ = 0;
  output_.clear();
  output_.reserve(10240);
}

void EolRangeEncoder::add_to_low(uint32_t amount) {
  const uint32_t before = low_;
  low_ += amount;
  // A sum that wrapped is smaller than the old value; the carry waits here for shift to apply it.
  if (low_ < before) carry_ += 1;
}

void EolRangeEncoder::shift() {
  // A top byte of 0xFF could still become 0x00 through a later carry, so it is counted instead of
  // written. A held 0x12 with two pending bytes comes out as 12 FF FF without a carry and as 13 00
  // 00 with one.
  if (carry_ == 0 && (low_ >> 24) == 0xFF) {
    pending_ += 1;
  } else {
    output_.push_back(static_cast<uint8_t>((cache_ + carry_) & 0xFF));
    const uint8_t held = static_cast<uint8_t>((0xFF + carry_) & 0xFF);
    for (; pending_ > 0; --pending_) output_.push_back(held);
    cache_ = static_cast<uint8_t>(low_ >> 24);
  }
  carry_ = 0;
  low_ <<= 8;
}

void EolRangeEncoder::normalize() {
  while (range_ < kTop) {
    shift();
    range_ <<= 8;
  }
}

void EolRangeEncoder::encode_decision(EolModel& model, int context, int bit) {
  const uint32_t space = static_cast<uint32_t>(model.n_space[context]);
  const uint32_t line_break = static_cast<uint32_t>(model.n_break[context]);
  // normalize keeps range_ at 2^24 or more and the model keeps the sum at 0x7FFF or less, so r is
  // at least 512 here.
  const uint32_t r = range_ / (space + line_break);
  if (bit) {
    add_to_low(space * r);
    range_ = line_break * r;
  } else {
    range_ = space * r;
  }
  normalize();
  model.update(context, bit);
  decision_count_ += 1;
}

void EolRangeEncoder::encode_line_break_form(int form) {
  const uint32_t r = range_ / 2;
  if (form == 2) add_to_low(r);
  range_ = r;
  normalize();
  decision_count_ += 1;
}

const std::vector<uint8_t>& EolRangeEncoder::finish() {
  // Four shifts empty low_; the fifth then sees a zero top byte and releases the held byte with
  // any pending ones.
  for (int i = 0; i < 5; ++i) shift();
  return output_;
}

void EolRangeDecoder::clear() {
  bytes_.clear();
  position_ = 0;
  code_ = 0;
  range_ = 0xFFFFFFFF;
  decision_count_ = 0;
}

void EolRangeDecoder::start(const uint8_t* bytes, int32_t length) {
  clear();
  bytes_.assign(bytes, bytes + length);
  // The first byte comes from the encoder's initial cache_ and is shifted out again, leaving the
  // next four in code_.
  for (int i = 0; i < 5; ++i) code_ = (code_ << 8) | next_byte();
}

uint8_t EolRangeDecoder::next_byte() {
  if (position_ >= bytes_.size()) {
    report_.note("File is corrupted! (RangeCoder)\n");
    corrupted_ = true;
    position_ += 1;
    return 0;
  }
  return bytes_[position_++];
}

void EolRangeDecoder::normalize() {
  while (range_ < kTop) {
    code_ = (code_ << 8) | next_byte();
    range_ <<= 8;
  }
}

int EolRangeDecoder::decode_decision(EolModel& model, int context) {
  const uint32_t space = static_cast<uint32_t>(model.n_space[context]);
  const uint32_t line_break = static_cast<uint32_t>(model.n_break[context]);
  const uint32_t r = range_ / (space + line_break);
  int bit = 0;
  // A range narrower than the total only comes from a damaged side stream:
  // the decision is read as a space.
  if (r != 0) {
    if (code_ / r >= space) {
      bit = 1;
      code_ -= space * r;
      range_ = line_break * r;
    } else {
      range_ = space * r;
    }
    normalize();
  }
  model.update(context, bit);
  decision_count_ += 1;
  return bit;
}

int EolRangeDecoder::decode_line_break_form() {
  const uint32_t r = range_ / 2;
  range_ = r;
  int form = 1;
  if (code_ >= r) {
    code_ -= r;
    form = 2;
  }
  // range_ can only be 0 here after damage; keep it non-zero so that
  // normalising ends.
  if (range_ == 0) range_ = 1;
  normalize();
  decision_count_ += 1;
  return form;
}

}  // namespace tolvu
