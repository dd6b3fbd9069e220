// Times the mixer loop bodies this CPU runs, on the shape of one coded bit:
// seven weight sets of n inputs, one dot product and one training step each.
// Usage: mixer_bench [n ...]   (default: 64 200 648)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "components/aligned_array.h"
#include "components/neural_mixer_kernels.h"

using namespace tolvu;

namespace {

constexpr int kSets = 7;

double nanoseconds_per_bit(const MixerKernels& k, int n, uint32_t& sink) {
  AlignedArray<int16_t, 16> inputs(n);
  AlignedArray<int16_t, 16> weights(n * kSets);
  std::mt19937 rng(12345);
  for (int i = 0; i < n; ++i) inputs[i] = static_cast<int16_t>(static_cast<int>(rng() % 4095) - 2047);
  for (int i = 0; i < n * kSets; ++i) weights[i] = static_cast<int16_t>(static_cast<int>(rng() % 8192) - 4096);

  const int bits = 20000000 / n + 1000;
  const auto start = std::chrono::steady_clock::now();
  for (int b = 0; b < bits; ++b) {
    for (int j = 0; j < kSets; ++j) {
      int16_t* w = &weights[j * n];
      const int32_t dot = k.dot_product(inputs.data(), w, n);
      sink += static_cast<uint32_t>(dot);
      // Errors of both signs, as after a coded bit.
      k.train_weights(inputs.data(), w, n, ((b + j) & 1) ? 301 : -287);
    }
  }
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(stop - start).count() / bits;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back((std::atoi(argv[i]) + 7) & ~7);
  if (sizes.empty()) sizes = {64, 200, 648};

  uint32_t sink = 0;
  std::printf("%-8s %6s %14s %10s\n", "body", "n", "ns per bit", "speed-up");
  for (int n : sizes) {
    double scalar_ns = 0;
    for (MixerKernelKind kind : {MixerKernelKind::scalar, MixerKernelKind::sse2, MixerKernelKind::avx2}) {
      const MixerKernels* k = mixer_kernels(kind);
      if (!k) continue;
      double best = 1e300;
      for (int round = 0; round < 3; ++round) {
        const double ns = nanoseconds_per_bit(*k, n, sink);
        if (ns < best) best = ns;
      }
      if (kind == MixerKernelKind::scalar) scalar_ns = best;
      std::printf("%-8s %6d %14.1f %9.2fx\n", k->name, n, best, scalar_ns / best);
    }
  }
  std::printf("(active: %s; checksum %08x)\n", active_mixer_kernels().name, sink);
  return 0;
}
