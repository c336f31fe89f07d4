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

/* 8-bit <-> 15-bit single-channel conversions; both return 1. */
int psC1U8toU15(const uint8_t* src, int srcStep, int width, int height, uint16_t* dst, int dstStep);
int psC1U15toU8(const uint16_t* src, int srcStep, int width, int height, uint8_t* dst, int dstStep);

#ifdef __cplusplus
}
#endif

#endif
