// The engine's effect export with arbitrary arguments on a small image: every bit pattern
// of its float arguments, any strength, accent, scale and pixel type. The call returns
// -3 or renders; the sanitizers catch any undefined behaviour on the way.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vlisorbel30.h"

namespace {

float anyFloat(FuzzedDataProvider& in) {
  const uint32_t bits = in.ConsumeIntegral<uint32_t>();
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int w = in.ConsumeIntegralInRange(1, 40), h = in.ConsumeIntegralInRange(1, 40);
  const bool sixteen = in.ConsumeBool();
  const int scale = in.ConsumeIntegralInRange(1, 8);
  const int strength = in.ConsumeIntegralInRange(-2, 14), accent = in.ConsumeIntegralInRange(-3, 9);
  float thresholds[3], weights[3];
  for (float& t : thresholds) t = anyFloat(in);
  for (float& v : weights) v = anyFloat(in);
  const float radius = anyFloat(in), edgeRadius = anyFloat(in), sharpness = anyFloat(in), texture = anyFloat(in),
              invBoost = anyFloat(in), textureSize = anyFloat(in);

  const int bytes = sixteen ? 2 : 1, rowBytes = w * 3 * bytes + 4;
  std::vector<uint8_t> src(size_t(rowBytes) * h), dst(src.size());
  const std::vector<uint8_t> pixels = in.ConsumeRemainingBytes<uint8_t>();
  for (size_t i = 0; i < src.size(); ++i) src[i] = pixels.empty() ? uint8_t(i * 29) : pixels[i % pixels.size()];
  if (sixteen)  // samples in the host's 0..32768
    for (size_t i = 0; i + 1 < src.size(); i += 2) src[i + 1] &= 0x7F;
  dst = src;

  EngineImageDesc d{};
  d.pixelType = sixteen ? 3 : 1;
  d.src = src.data();
  d.srcRowBytes = rowBytes;
  d.dst = dst.data();
  d.dstRowBytes = rowBytes;
  d.width = w;
  d.height = h;
  d.scale = scale;
  const int rc = vlSorbelRGB2(&d, 1, strength, thresholds, weights, accent, radius, edgeRadius, sharpness, 0.025f,
                              texture, invBoost, textureSize);
  if (rc != 1 && rc != -3) std::abort();
  if (rc == -3 && dst != src) std::abort();  // refused before anything was written
  return 0;
}
