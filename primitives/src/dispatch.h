// Run-time processor dispatch of hot row kernels: a function marked PRIM_DISPATCH is
// compiled twice, for AVX2 and for the baseline, and the loader picks the clone the
// processor supports. Results are identical (integer and exactly rounded arithmetic;
// float kernels are written without reassociation and FP contraction stays off).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define PRIM_DISPATCH __attribute__((target_clones("avx2", "default")))
#else
#define PRIM_DISPATCH
#endif
