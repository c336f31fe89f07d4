// Run-time processor dispatch of the engine's hot row kernels. A function marked
// VL_KERNEL_CLONES is compiled three times, for AVX-512 (the x86-64-v4 level: 16 floats a
// register), for AVX2 and for the baseline, and the loader picks the best clone the
// processor supports. All clones give identical results: the same operations per element
// in the same order, never a fused multiply-add (the build turns fusing off), no
// approximate reciprocals.
//
// Kernels written by hand in vectors of a fixed width come in two builds instead: a
// narrow one (8 floats, VL_KERNEL_CLONES) and a wide one (16 floats, VL_KERNEL_WIDE);
// vl::wideVectors() says which one to call.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && \
    !defined(VL_BASELINE_ONLY)
#define VL_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#define VL_KERNEL_WIDE __attribute__((target("arch=x86-64-v4")))
namespace vl {
inline bool wideVectors() {
  static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("x86-64-v4") != 0);
  return wide;
}
}  // namespace vl
#else
#define VL_KERNEL_CLONES
#define VL_KERNEL_WIDE
namespace vl {
inline bool wideVectors() { return false; }
}  // namespace vl
#endif
