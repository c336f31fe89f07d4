/* The C interface of the image-processing engine libvlisorbel30. */
#ifndef VLISORBEL30_H
#define VLISORBEL30_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Caller callbacks: allocate(size) returns memory or null; free(p, ctx) releases it;
   progress(done, total, ctx) returns 0 to cancel and anything else to go on. */
typedef void* (*EngineAllocFn)(long size);
typedef void (*EngineFreeFn)(void* p, void* ctx);
typedef int (*EngineProgressFn)(int done, int total, void* ctx);

/* Descriptor of an effect call (read only by the engine). pixelType 1 = RGB 8-bit,
   3 = RGB 16-bit in 0..32768; scale (at least 1) divides every radius; progress may be
   null; ctx is handed back to free and progress. */
typedef struct EngineImageDesc {
  int32_t pixelType;
  uint8_t* src;
  int32_t srcRowBytes;
  uint8_t* dst;
  int32_t dstRowBytes;
  int32_t width;
  int32_t height;
  int32_t scale;
  EngineAllocFn alloc;
  EngineFreeFn free;
  EngineProgressFn progress;
  void* ctx;
} EngineImageDesc;

/* The edge-smoothing effect from desc->src into desc->dst. Returns 1 done (also when
   there is nothing to do, dst then unwritten), 0 cancelled by progress, -1 tiling failed,
   -3 descriptor rejected, n - 1000 internal failure with code n, -1000 any other. */
int vlSorbelRGB2(const EngineImageDesc* desc, int reservedInt, int strength, const float* thresholds,
                 const float* weights, int accent, float radius, float edgeRadius, float sharpness,
                 float reservedFloat, float texture, float invBoost, float textureSize);

/* Library set-up; both return 0. */
int vlSetupLib(int option);
int setDebugTrace(void);

/* 8-bit <-> 15-bit single-channel conversions (16-bit samples in 0..32768), over width x
   height samples, steps in bytes. psC1U8toU15: dst = src * 128; returns 1.
   psC1U15toU8: dst = min(round(max(src - 128, 0) / 128), 255), ties to even; returns 1,
   or an engine code - 1000 when its temporary cannot be allocated (-898, -888, -887) or
   was damaged (-897). */
int psC1U8toU15(const uint8_t* src, int srcStep, int width, int height, uint16_t* dst, int dstStep);
int psC1U15toU8(const uint16_t* src, int srcStep, int width, int height, uint8_t* dst, int dstStep);

#ifdef __cplusplus
}
#endif

#endif
