// Forced into every file of the race-detector build (VL_TSAN): functions built for
// several processors choose their version in a resolver that runs before the detector is
// set up, and would crash it, so this build makes only their baseline version (and of the
// kernels built in a narrow and a wide form, only the narrow one is called).
#define target_clones(...) used
#define VL_BASELINE_ONLY 1
