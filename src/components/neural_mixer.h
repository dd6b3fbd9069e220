#pragma once
#include <cstdint>
#include <memory>

#include "components/aligned_array.h"
#include "components/fixed_point.h"

namespace tolvu {

// The two vector routines of the mixer. n is rounded up to a multiple of 8;
// x and w are 16-byte aligned and padded to that length. These run the body
// chosen for this CPU (neural_mixer_kernels.h).
//
// dot_product: sum over pairs k of (x[2k]w[2k] + x[2k+1]w[2k+1]) >> 8, each
// pair sum and the total in wrapping 32-bit arithmetic.
// train_weights: w[i] += x[i] * err / 65536, rounded to nearest (ties up),
// with 16-bit saturation at every step.
int32_t dot_product(const int16_t* x, const int16_t* w, int n);
void train_weights(const int16_t* x, int16_t* w, int n, int err);

// Both over count weight sets of the same inputs: out[j] is the dot product
// of x with rows[j]; rows[j] is trained with errs[j]. Same length and
// alignment rules as above; count >= 0. out has room for count rounded up to
// a multiple of 8: a body may write whole groups of eight sums, and what it
// writes past count is of no meaning.
void dot_products(const int16_t* x, const int16_t* const* rows, int count, int n, int32_t* out);
void train_rows(const int16_t* x, int16_t* const* rows, const int32_t* errs, int count, int n);

// Scalar definitions; the vector bodies must agree with these bit for bit.
int32_t dot_product_scalar(const int16_t* x, const int16_t* w, int n);
void train_weights_scalar(const int16_t* x, int16_t* w, int n, int err);
void dot_products_scalar(const int16_t* x, const int16_t* const* rows, int count, int n, int32_t* out);
void train_rows_scalar(const int16_t* x, int16_t* const* rows, const int32_t* errs, int count, int n);

// Gated two-layer mixer of logit-domain inputs. Per bit the caller selects a
// few weight sets by small contexts (consecutive ranges); each selected set
// yields a probability and a second layer of one weight set combines them.
class NeuralMixer {
 public:
  NeuralMixer(int inputs, int weight_sets, int selection_limit, int initial_weight);

  void add_input(int x) {
    // The bound holds by construction; the check keeps a model that breaks it
    // from writing past the row.
    if (input_count_ < input_stride_) inputs_[input_count_++] = static_cast<int16_t>(x);
  }

  // Room for k more inputs that the caller fills in order; the bound is
  // checked once for the block. A block that would not fit goes to a scratch
  // row instead, exactly as add_input drops an input past the row.
  int16_t* reserve_inputs(int k) {
    if (input_count_ + k > input_stride_) {
      overflow_.resize(k);
      return overflow_.data();
    }
    int16_t* slots = &inputs_[input_count_];
    input_count_ += k;
    return slots;
  }

  void select_weight_set(int context, int range) {
    const int32_t set = base_ + context;
    selected_[selected_count_++] = set;
    base_ += range;
    // The sets are spread over megabytes and chosen just before predict;
    // asking for the first line of each row now overlaps the first misses of
    // all of them. The rest of a row is read in order, which the hardware's
    // stream prefetcher follows: asking for every line (about 20 instructions
    // a set) measured no faster.
    __builtin_prefetch(&weights_[set * row_stride_]);
  }

  // Trains the sets selected for the previous bit on coded_bit, then clears
  // the layer for the next bit.
  void learn(int coded_bit);

  // Probability (12 bits) that the next bit is 1. coded_bit is the bit just
  // coded, on which the second layer trains here.
  int predict(int coded_bit);

  int input_count() const { return input_count_; }
  int input_stride() const { return input_stride_; }
  int weight_set_count() const { return weight_set_count_; }
  int selection_limit() const { return selection_limit_; }
  int selected_count() const { return selected_count_; }
  int output(int j) const { return outputs_[j]; }
  int input(int i) const { return inputs_[i]; }
  int weight(int set, int i) const { return weights_[set * row_stride_ + i]; }
  NeuralMixer* next_layer() { return next_layer_.get(); }

 private:
  // input_stride_ is the room for inputs (the requested count rounded up to
  // 8); each weight set takes row_stride_ values, rounded up further so that
  // every row starts a cache line and no vector load of it splits one.
  int32_t input_stride_;
  int32_t row_stride_;
  int32_t weight_set_count_;
  int32_t selection_limit_;
  AlignedArray<int16_t, 64> inputs_;
  AlignedArray<int16_t, 64> weights_;
  AlignedArray<int32_t> selected_;
  int32_t selected_count_ = 0;
  int32_t base_ = 0;
  int32_t input_count_ = 0;
  AlignedArray<int32_t> outputs_;
  AlignedArray<int16_t> overflow_;
  // Scratch for one call of the multi-set loops: the rows and their errors.
  AlignedArray<int16_t*> rows_;
  AlignedArray<int32_t> errors_;
  std::unique_ptr<NeuralMixer> next_layer_;
  // The loop bodies for this CPU, fixed when the mixer is created. A final
  // layer has one set and uses the single-set bodies.
  int32_t (*dot_product_)(const int16_t* x, const int16_t* w, int n);
  void (*train_weights_)(const int16_t* x, int16_t* w, int n, int err);
  void (*dot_products_)(const int16_t* x, const int16_t* const* rows, int count, int n, int32_t* out);
  void (*train_rows_)(const int16_t* x, int16_t* const* rows, const int32_t* errs, int count, int n);
};

}  // namespace tolvu
