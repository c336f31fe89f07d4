// Run-time processor dispatch of hot row kernels: a function marked PRIM_DISPATCH is
// compiled three times, for AVX-512 (the x86-64-v4 level), for AVX2 and for the
// baseline, and the loader picks the best clone the processor supports. Results are
// identical (integer and exactly rounded arithmetic; float kernels are written without
// reassociation, and the build never fuses a multiply and an add).
//
// Kernels written by hand in vectors of a fixed width come in two builds instead: a
// narrow one (8 floats, PRIM_DISPATCH) and a wide one (16 floats, PRIM_WIDE, for
// processors with AVX-512); primWideVectors() says which one to call.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && \
    !defined(VL_BASELINE_ONLY)
#define PRIM_DISPATCH __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#define PRIM_WIDE __attribute__((target("arch=x86-64-v4")))
namespace prim {
inline bool primWideVectors() {
  static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("x86-64-v4") != 0);
  return wide;
}
}  // namespace prim
#else
#define PRIM_DISPATCH
#define PRIM_WIDE
namespace prim {
inline bool primWideVectors() { return false; }
}  // namespace prim
#endif
