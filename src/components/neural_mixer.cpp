#include "components/neural_mixer.h"

#include "components/neural_mixer_kernels.h"

namespace tolvu {

namespace {

inline int round_up8(int n) { return (n + 7) & ~7; }

constexpr int kRowAlignment = 32;  // 16-bit values: 64 bytes

inline int saturate16(int v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }

}  // namespace

int32_t dot_product_scalar(const int16_t* x, const int16_t* w, int n) {
  const int r = round_up8(n);
  uint32_t sum = 0;
  for (int k = 0; k < r; k += 2) {
    const uint32_t pair = static_cast<uint32_t>(x[k] * w[k]) + static_cast<uint32_t>(x[k + 1] * w[k + 1]);
    sum += static_cast<uint32_t>(static_cast<int32_t>(pair) >> 8);
  }
  return static_cast<int32_t>(sum);
}

void train_weights_scalar(const int16_t* x, int16_t* w, int n, int err) {
  const int r = round_up8(n);
  const int e = static_cast<int16_t>(err);
  for (int i = 0; i < r; ++i) {
    const int a = saturate16(2 * x[i]);
    const int b = (a * e) >> 16;
    const int d = saturate16(b + 1) >> 1;
    w[i] = static_cast<int16_t>(saturate16(w[i] + d));
  }
}

void dot_products_scalar(const int16_t* x, const int16_t* const* rows, int count, int n, int32_t* out) {
  for (int j = 0; j < count; ++j) out[j] = dot_product_scalar(x, rows[j], n);
}

void train_rows_scalar(const int16_t* x, int16_t* const* rows, const int32_t* errs, int count, int n) {
  for (int j = 0; j < count; ++j) train_weights_scalar(x, rows[j], n, errs[j]);
}

namespace {

const MixerKernels kScalarKernels = {"scalar", dot_product_scalar, train_weights_scalar, dot_products_scalar,
                                     train_rows_scalar};

// Asked once per process. The vector bodies exist only in x86 builds; their
// use depends on the CPU the binary runs on, not on the flags it was built
// with, so one binary runs everywhere.
struct CpuFeatures {
  bool sse2 = false;
  bool avx2 = false;
  CpuFeatures() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();  // may run before the run time's own initialiser
    sse2 = __builtin_cpu_supports("sse2");
    // Also false when the OS does not save the 256-bit registers.
    avx2 = __builtin_cpu_supports("avx2");
#endif
  }
};

const CpuFeatures& cpu_features() {
  static const CpuFeatures features;
  return features;
}

const MixerKernels& select_kernels() {
  if (const MixerKernels* k = mixer_kernels(MixerKernelKind::avx2)) return *k;
  if (const MixerKernels* k = mixer_kernels(MixerKernelKind::sse2)) return *k;
  return kScalarKernels;
}

}  // namespace

const MixerKernels* mixer_kernels(MixerKernelKind kind) {
  switch (kind) {
    case MixerKernelKind::scalar: return &kScalarKernels;
    case MixerKernelKind::sse2: return cpu_features().sse2 ? detail::sse2_mixer_kernels() : nullptr;
    case MixerKernelKind::avx2: return cpu_features().avx2 ? detail::avx2_mixer_kernels() : nullptr;
  }
  return nullptr;
}

const MixerKernels& active_mixer_kernels() {
  static const MixerKernels& kernels = select_kernels();
  return kernels;
}

int32_t dot_product(const int16_t* x, const int16_t* w, int n) { return active_mixer_kernels().dot_product(x, w, n); }
void train_weights(const int16_t* x, int16_t* w, int n, int err) { active_mixer_kernels().train_weights(x, w, n, err); }
void dot_products(const int16_t* x, const int16_t* const* rows, int count, int n, int32_t* out) {
  active_mixer_kernels().dot_products(x, rows, count, n, out);
}
void train_rows(const int16_t* x, int16_t* const* rows, const int32_t* errs, int count, int n) {
  active_mixer_kernels().train_rows(x, rows, errs, count, n);
}

NeuralMixer::NeuralMixer(int inputs, int weight_sets, int selection_limit, int initial_weight)
    : input_stride_(round_up8(inputs)),
      row_stride_((input_stride_ + kRowAlignment - 1) & -kRowAlignment),
      weight_set_count_(weight_sets),
      selection_limit_(selection_limit),
      inputs_(input_stride_ + 8),
      weights_(row_stride_ * weight_sets),
      selected_(selection_limit),
      outputs_(round_up8(selection_limit)),  // room for whole groups of sums
      rows_(selection_limit),
      errors_(selection_limit),
      dot_product_(active_mixer_kernels().dot_product),
      train_weights_(active_mixer_kernels().train_weights),
      dot_products_(active_mixer_kernels().dot_products),
      train_rows_(active_mixer_kernels().train_rows) {
  for (int32_t i = 0; i < row_stride_ * weight_sets; ++i) weights_[i] = static_cast<int16_t>(initial_weight);
  for (int32_t j = 0; j < outputs_.size(); ++j) outputs_[j] = 2048;
  if (selection_limit > 1) next_layer_ = std::make_unique<NeuralMixer>(selection_limit, 1, 1, 32767);
}

void NeuralMixer::learn(int coded_bit) {
  // Locals, so that the stores into the scratch arrays need not be assumed
  // to change the mixer's own fields.
  const int32_t selected = selected_count_;
  const int32_t stride = row_stride_;
  const int32_t* sets = selected_.data();
  const int32_t* outputs = outputs_.data();
  int16_t* weights = weights_.data();
  int16_t** rows = rows_.data();
  int32_t* errors = errors_.data();
  int count = 0;
  for (int32_t j = 0; j < selected; ++j) {
    const int err = (coded_bit * 4096 - outputs[j]) * 7;
    // A zero error moves no weight ((0 + 1) >> 1 = 0); it is common once a
    // set has learned to predict 0 with certainty, as in long runs of zeros.
    if (static_cast<int16_t>(err) != 0) {
      rows[count] = weights + sets[j] * stride;
      errors[count++] = err;
    }
  }
  if (count == 1) {
    train_weights_(inputs_.data(), rows_[0], input_count_, errors_[0]);
  } else if (count > 1) {
    train_rows_(inputs_.data(), rows_.data(), errors_.data(), count, input_count_);
  }
  selected_count_ = 0;
  base_ = 0;
  input_count_ = 0;
}

int NeuralMixer::predict(int coded_bit) {
  // One store of eight zeros pads the last block; the row has room for it.
  int16_t* tail = &inputs_[input_count_];
  for (int i = 0; i < 8; ++i) tail[i] = 0;
  input_count_ = round_up8(input_count_);
  if (!next_layer_) {
    outputs_[0] = logistic(dot_product_(inputs_.data(), weights_.data(), input_count_) >> 8);
    return outputs_[0];
  }
  NeuralMixer& layer = *next_layer_;
  layer.learn(coded_bit);
  const int32_t count = selected_count_;
  const int32_t stride = row_stride_;
  const int32_t* sets = selected_.data();
  int16_t* weights = weights_.data();
  int16_t** rows = rows_.data();
  for (int32_t j = 0; j < count; ++j) rows[j] = weights + sets[j] * stride;
  int32_t* outputs = outputs_.data();
  dot_products_(inputs_.data(), rows, count, input_count_, outputs);
  int16_t* next_inputs = layer.reserve_inputs(count);
  for (int32_t j = 0; j < count; ++j) {
    outputs[j] = logistic(outputs[j] >> 5);
    next_inputs[j] = static_cast<int16_t>(logit(outputs[j]));
  }
  layer.select_weight_set(0, 1);
  return layer.predict(coded_bit);
}

}  // namespace tolvu
