// Run settings of the denoise pipelines for colour photos in YCbCr (luma 0 .. 1, chroma
// centred on 0) carrying Gaussian RGB noise of a sigma in 8-bit units, shared by the
// tests and the benchmarks. The pipelines set their block geometry from the measured
// noise, so one row serves every sigma: strength 1, ramp 3, gain floor 0.11, local
// noise 1.5, chroma matched at full weight, light bilateral smoothing and no sharpening.
// Set-up: the alternative geometry rows with the Wiener pass (search windows of 24 to
// 48 instead of 48 to 64: the same gains within 0.1 dB at a fraction of the time).
#pragma once

namespace dnsettings {

constexpr bool kAltTable = true;
constexpr bool kWienerPass = true;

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

// CDnPipelineDTCWT::proc: the same non-local settings without match spread (a spread
// makes every non-local pass sharpen as it filters: at 1 the gains fall to 1 .. 4 dB),
// the wavelet chroma pass told of a luma noise that grows with the sigma (lumaGuideNoise
// 0.14 x sigma) and keeping a fifth of each chroma plane's noise level.
struct DualTreeSettings {
  int sigma;
  float gainFloor, strength, matchSpread, rampSpan, localNoiseScale, sharpen, lumaSmoothing, lumaGuideNoise,
      chromaKeep1, chromaKeep2, chromaSmoothing;
};

inline const DualTreeSettings kDualTree[] = {
    {10, 0.11f, 1.0f, 0.0f, 3.0f, 1.5f, 0.0f, 0.3f, 1.4f, 0.2f, 0.2f, 0.5f},
    {25, 0.11f, 1.0f, 0.0f, 3.0f, 1.5f, 0.0f, 0.3f, 3.5f, 0.2f, 0.2f, 0.5f},
    {50, 0.11f, 1.0f, 0.0f, 3.0f, 1.5f, 0.0f, 0.3f, 7.0f, 0.2f, 0.2f, 0.5f},
};

// Gain targets (dB) at sigma 10, 25 and 50.
inline const double kPipelineTargets[] = {5, 9, 11};

}  // namespace dnsettings
