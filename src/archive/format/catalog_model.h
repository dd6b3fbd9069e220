#pragma once
// The model of a catalog's coded stream: one configuration whatever the
// archive's level, so that a catalog reads without any segment and without
// knowing how its segments were coded. Four direct tables (orders 0 to 3 of
// the bytes before) mixed by one weight set per partial byte.
//
// Measured on the catalog of a synthetic tree of 200,000 small files
// (bench/catalog_bench.cpp --clustered: 5.9 MB of numbers and names before
// coding, 1.6 MB of checksums stored apart): this model codes the numbers
// and names to 7.3 bytes a file (15.3 with the checksums) in 2.2 s each
// way, with 32 MB of tables. A Codec of level 1 (the models of the
// archive's streams, 41 MB) gave 6.9 bytes a file in 7.0 s: less than half
// a byte a file for three times the time, and a catalog's format would
// follow every change to those models. Choices measured on the same tree:
// orders 0-3 alone, no column contexts, 19.1 bytes a file (times spread over
// three days; 18.1 with column contexts); a mixer set per column as well as
// per partial byte, 1 byte a file less than the partial byte alone (16.05);
// the word context, 0.12 less.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/direct_probability_table.h"
#include "components/fixed_point.h"
#include "components/neural_mixer.h"

namespace tolvu {

class CatalogModel {
 public:
  // ends: where each column of the coded bytes ends; bytes of a column are
  // modelled apart from the others'. Kept by reference.
  // The hashed tables grow with the bytes to code (the last end), up to
  // 4 Mi entries each: a catalog of a few files takes no tens of MB.
  explicit CatalogModel(const std::vector<uint64_t>& ends)
      : ends_(ends),
        hashed_entries_(hashed_entries(ends.empty() ? 0 : ends.back())),
        order1_(hashed_entries_),
        order2_(hashed_entries_),
        order3_(hashed_entries_),
        word_table_(hashed_entries_) {}
  CatalogModel(const CatalogModel&) = delete;
  CatalogModel& operator=(const CatalogModel&) = delete;

  // The coder's call after every coded bit: P(next bit = 1) in 12 bits.
  int next(int bit) {
    partial_ = partial_ * 2 + static_cast<uint32_t>(bit);
    if (partial_ >= 256) {
      history_ = (history_ << 8) | (partial_ & 0xFF);
      partial_ = 1;
      ++position_;
      while (column_ + 1 < ends_.size() && position_ >= ends_[column_]) ++column_;
      const uint32_t column = static_cast<uint32_t>(column_ & 0xFF);
      order0_.set_context(static_cast<int32_t>(column));
      order1_.set_context(static_cast<int32_t>(combine_hash(column, history_ & 0xFF)));
      order2_.set_context(static_cast<int32_t>(combine_hash(column, history_ & 0xFFFF, 2)));
      order3_.set_context(static_cast<int32_t>(combine_hash(column, history_ & 0xFFFFFF, 3)));
      // The letters and digits since the last other byte: in names, the
      // word so far, whatever the bytes before it.
      const uint32_t byte = history_ & 0xFF;
      const bool letter = (byte | 0x20) - 'a' < 26 || byte - '0' < 10;
      word_ = letter ? (word_ + byte + 1) * 0x2F0B3A49u : 0;
      word_table_.set_context(static_cast<int32_t>(combine_hash(column, word_, 4)));
    }
    const int partial = static_cast<int>(partial_);
    mixer_.learn(bit);
    mixer_.add_input(stretch(order0_.learn_then_lookup(bit, partial)));
    mixer_.add_input(stretch(order1_.learn_then_lookup(bit, partial)));
    mixer_.add_input(stretch(order2_.learn_then_lookup(bit, partial)));
    mixer_.add_input(stretch(order3_.learn_then_lookup(bit, partial)));
    mixer_.add_input(stretch(word_table_.learn_then_lookup(bit, partial)));
    mixer_.add_input(256);
    mixer_.select_weight_set(partial, 256);
    mixer_.select_weight_set(static_cast<int>(column_ & 0xFF), 256);
    const int p = mixer_.predict(bit);
    return p < 1 ? 1 : (p > 4094 ? 4094 : p);
  }

 private:
  static int stretch(int p16) { return logit(p16 >> 4); }

  // Sixteen entries a byte, a power of two from 64 Ki to 4 Mi.
  static int32_t hashed_entries(uint64_t bytes) {
    int32_t entries = int32_t{1} << 16;
    while (entries < (int32_t{1} << 22) && static_cast<uint64_t>(entries) < bytes * 16) entries *= 2;
    return entries;
  }

  const std::vector<uint64_t>& ends_;
  int32_t hashed_entries_;
  DirectProbabilityTable order0_{256 * 256};
  DirectProbabilityTable order1_;
  DirectProbabilityTable order2_;
  DirectProbabilityTable order3_;
  DirectProbabilityTable word_table_;
  NeuralMixer mixer_{6, 512, 2, 16384};
  uint32_t partial_ = 1;  // the bits of the byte so far, after a leading 1
  uint32_t history_ = 0;  // the last four bytes
  uint32_t word_ = 0;
  uint64_t position_ = 0;  // bytes coded
  size_t column_ = 0;
};

}  // namespace tolvu
