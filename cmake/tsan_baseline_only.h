// Forced into every file of the race-detector build (VL_TSAN): functions built for
// several processors choose their version in a resolver that runs before the detector is
// set up, and would crash it, so this build makes only their baseline version.
#define target_clones(...) used
