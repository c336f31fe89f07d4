// The denoise family: the DCT, wavelet and non-local denoisers with their noise models
// and tile batches. It offers nothing to the engine's other folders (no family uses another);
// its tests and benchmarks include its headers directly.
#pragma once
