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
