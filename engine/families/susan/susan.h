// The SUSAN family: SUSAN smoothing and edge detection, also with a wavelet-edge front.
// It offers nothing to the engine's other folders (no family uses another); its tests and
// benchmarks include its headers directly.
#pragma once
