// A stand-in engine for the application's tests: the same two entry points, with a
// behaviour chosen by $VL_FAKE_ENGINE so that every result of the effect can be driven.
//   invert (default): reports progress twice, then writes the inverted source (255 - v,
//                     or 32768 - v) into dst and returns 1; 0 when progress says stop
//   cancel:           one progress report, then 0
//   fail:             -3
//   noop:             1 without writing dst
// With $VL_FAKE_ENGINE_LOG set, each effect call appends one line of its arguments.
// vlFakeEngineSetTailHook(hook, context) makes "invert" call hook(context) after its last
// progress report, before it writes dst: what happens while the engine finishes a render.
// The display conversion is nearest-neighbour, 16-bit samples shown as min(255, v >> 7);
// with $VL_FAKE_DISPLAY=fail it writes nothing and returns -1001.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vlisorbel30.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string behaviour() {
  const char* b = std::getenv("VL_FAKE_ENGINE");
  return b && *b ? b : "invert";
}

void logCall(const EngineImageDesc* d, int strength, const float* thr, const float* weights, int accent, float radius,
             float edgeRadius, float sharpness, float reservedFloat, float texture, float invBoost, float textureSize) {
  const char* path = std::getenv("VL_FAKE_ENGINE_LOG");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f,
                 "type=%d w=%d h=%d scale=%d progress=%d strength=%d thr=%.9g,%.9g,%.9g weights=%g,%g,%g accent=%d "
                 "radius=%.9g edgeRadius=%.9g sharpness=%.9g reserved=%.9g texture=%.9g invBoost=%.9g "
                 "textureSize=%.9g\n",
                 d->pixelType, d->width, d->height, d->scale, d->progress != nullptr, strength, thr[0], thr[1], thr[2],
                 weights[0], weights[1], weights[2], accent, radius, edgeRadius, sharpness, reservedFloat, texture,
                 invBoost, textureSize);
    std::fclose(f);
  }
}

void (*gTailHook)(void*) = nullptr;
void* gTailContext = nullptr;

}  // namespace

FAKE_EXPORT void vlFakeEngineSetTailHook(void (*hook)(void*), void* context) {
  gTailHook = hook;
  gTailContext = context;
}

FAKE_EXPORT int vlSorbelRGB2(const EngineImageDesc* d, int, int strength, const float* thresholds,
                             const float* weights, int accent, float radius, float edgeRadius, float sharpness,
                             float reservedFloat, float texture, float invBoost, float textureSize) {
  if (!d || !d->src || !d->dst || !d->srcRowBytes || !d->dstRowBytes || !d->width || !d->height || d->scale < 1)
    return -3;
  logCall(d, strength, thresholds, weights, accent, radius, edgeRadius, sharpness, reservedFloat, texture, invBoost,
          textureSize);
  const std::string b = behaviour();
  if (b == "fail") return -3;
  if (b.rfind("code:", 0) == 0) return std::atoi(b.c_str() + 5);  // this failure code, as the engine returns it
  if (b == "noop") return 1;
  if (b == "cancel") {
    if (d->progress) d->progress(1, 10, d->ctx);
    return 0;
  }
  // Working memory through the caller's callbacks, as the engine takes it.
  void* strip = d->alloc ? d->alloc(64) : nullptr;
  for (int step = 1; step <= 2; ++step)
    if (d->progress && d->progress(step * 5000, 10000, d->ctx) == 0) {
      if (strip) d->free(strip, d->ctx);
      return 0;
    }
  if (strip) d->free(strip, d->ctx);
  if (gTailHook) gTailHook(gTailContext);
  const bool sixteen = d->pixelType == 3;
  for (int y = 0; y < d->height; ++y) {
    const uint8_t* s = d->src + static_cast<ptrdiff_t>(y) * d->srcRowBytes;
    uint8_t* t = d->dst + static_cast<ptrdiff_t>(y) * d->dstRowBytes;
    for (int i = 0; i < d->width * 3; ++i) {
      if (sixteen) {
        uint16_t v;
        std::memcpy(&v, s + 2 * i, 2);
        v = uint16_t(32768 - (v > 32768 ? 32768 : v));
        std::memcpy(t + 2 * i, &v, 2);
      } else {
        t[i] = uint8_t(255 - s[i]);
      }
    }
  }
  return 1;
}

#ifndef VL_FAKE_NO_DISPLAY
FAKE_EXPORT int PSImageICC2QImage(const IccProfilePair*, const VLPSImage* image, uint8_t* dst, int32_t dstRowBytes,
                                  int32_t maxW, int32_t maxH, float scale) {
  const char* display = std::getenv("VL_FAKE_DISPLAY");
  if (!image || !image->data || !dst || (display && std::strcmp(display, "fail") == 0)) return -1001;
  if (image->pixelType != 1 && image->pixelType != 3) return -3;
  const bool same = scale > 0.99f && scale < 1.01f;
  const int w = same ? (maxW < image->width ? maxW : image->width) : maxW;
  const int h = same ? (maxH < image->height ? maxH : image->height) : maxH;
  const int bytes = image->pixelType == 3 ? 2 : 1;
  for (int y = 0; y < h; ++y) {
    const int sy = same ? y : std::min(image->height - 1, int(y / scale));
    for (int x = 0; x < w; ++x) {
      const int sx = same ? x : std::min(image->width - 1, int(x / scale));
      const uint8_t* p = image->data + static_cast<ptrdiff_t>(sy) * image->rowBytes + sx * 3 * bytes;
      uint8_t* q = dst + static_cast<ptrdiff_t>(y) * dstRowBytes + x * 4;
      for (int c = 0; c < 3; ++c) {
        int v = p[c];
        if (bytes == 2) {
          uint16_t s;
          std::memcpy(&s, p + 2 * c, 2);
          v = s >> 7 > 255 ? 255 : s >> 7;
        }
        q[2 - c] = uint8_t(v);
      }
      q[3] = 255;
    }
  }
  return 1;
}
#endif
