// Run settings of the denoise pipelines for colour photos in YCbCr (luma 0 .. 1, chroma
// centred on 0) carrying Gaussian RGB noise of a sigma in 8-bit units, shared by the
// tests and the benchmarks. The pipelines set their block geometry from the measured
// noise, so one row serves every sigma: strength 1, ramp 3, gain floor 0.11, local
// noise 1.5, chroma matched at full weight, light bilateral smoothing and no sharpening.
#pragma once

namespace dnsettings {

struct PipelineSettings {
  int sigma;
  float gainFloor, strength, lumaFactor, rampSpan, localNoiseScale, chromaMatchWeight, sharpen, lumaSmoothing,
      chromaSmoothing;
};

inline const PipelineSettings kPipeline[] = {
    {10, 0.11f, 1.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0.0f, 0.3f, 0.5f},
    {25, 0.11f, 1.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0.0f, 0.3f, 0.5f},
    {50, 0.11f, 1.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0.0f, 0.3f, 0.5f},
};

// Gain targets (dB) at sigma 10, 25 and 50.
inline const double kPipelineTargets[] = {5, 9, 11};

}  // namespace dnsettings
