#pragma once
#include <cstdint>

// The mixer's two hot loops in one body per instruction set. The scalar body
// is the definition; the vector bodies are proven equal to it by the tests.
// The body in use is chosen once, from the CPU's features, when the process
// first asks for it; nothing is decided per call.
//
// This header is included by the vector translation units, which are
// compiled for their own instruction set: it must declare only, so that no
// inline code built with wider instructions can be picked by the linker for
// the rest of the program.
namespace tolvu {

struct MixerKernels {
  const char* name;
  int32_t (*dot_product)(const int16_t* x, const int16_t* w, int n);
  void (*train_weights)(const int16_t* x, int16_t* w, int n, int err);
  // The same two loops over several weight sets at once, so that each block
  // of inputs is loaded (and doubled, for training) once for all of them.
  void (*dot_products)(const int16_t* x, const int16_t* const* rows, int count, int n, int32_t* out);
  void (*train_rows)(const int16_t* x, int16_t* const* rows, const int32_t* errs, int count, int n);
};

enum class MixerKernelKind { scalar, sse2, avx2 };

// The body for kind, or null when this build or this CPU cannot run it.
const MixerKernels* mixer_kernels(MixerKernelKind kind);

// The widest body this CPU runs, resolved on first use and fixed thereafter.
const MixerKernels& active_mixer_kernels();

namespace detail {
// Defined by the vector translation units; null where the body is not built.
const MixerKernels* sse2_mixer_kernels();
const MixerKernels* avx2_mixer_kernels();
}  // namespace detail

}  // namespace tolvu
