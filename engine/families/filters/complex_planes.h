// Real and complex float planes for frequency-domain filtering. A complex plane holds
// interleaved (real, imaginary) float pairs, one pair per pixel; sizes are in pixels and
// steps in bytes. Nothing is checked: callers supply matching buffers.
#pragma once
#include "foundation/plane_image.h"

// dst := (src, 0).
void realToComplex32f(const float* src, int srcStep, float* dst, int dstStep, const IppiSize* size);
// In place on dst: (re, im) := (re x s, im x s) with s the real src value.
void scaleComplexByReal32f(const float* src, int srcStep, float* dst, int dstStep, const IppiSize* size);
// dst := (src2.re x src1, src2.im x src1) with src1 real.
void complexMultiply32f(const float* src1, int step1, const float* src2, int step2, float* dst, int dstStep,
                        const IppiSize* size);
// dst := src.re, or src.im.
void complexRealPart32f(const float* src, int srcStep, float* dst, int dstStep, const IppiSize* size);
void complexImagPart32f(const float* src, int srcStep, float* dst, int dstStep, const IppiSize* size);
