// Gaussian low-pass / high-pass split of float images: lowPass receives the Gaussian of
// the image and the image keeps what the Gaussian removed (image - lowPass, sample by
// sample over the whole image), so lowPass + image gives the input back to float
// rounding. Every form returns 1; a MemoryException from the Gaussian or the resizing
// copy passes through with the image unchanged (the subtraction comes last).
#pragma once
#include <functional>

#include "foundation/plane_image.h"

// Three planes, Gaussian of planefilter::guassFilter (one sigma, float kernel; bands of
// rows in parallel, through a scratch image of its own). That Gaussian leaves lowPass's
// first and last half-kernel columns as they were, so the image there is reduced by whatever lowPass held; with
// sigma <= 0.4 it writes nothing at all. Returns 0 (nothing changed) when lowPass is
// smaller than the image, else 1.
int guassLPFHPF(PlaneImage3<float>& image, PlaneImage3<float>& lowPass, float sigma);

// The same on the calling thread, the Gaussian running through the caller's scratch plane
// (0 when it is smaller than the image).
int guassLPFHPFSerial(PlaneImage3<float>& image, PlaneImage3<float>& lowPass, PlaneImage<float>& scratch,
                      float sigma);

// One plane: lowPass := copy of the image (reallocated when its size differs), smoothed
// in place by the one-plane Gaussian of 16-bit arithmetic (sigma in both directions), so
// lowPass is integer-valued and saturated to int16 over the whole plane.
int guassLPFHPF_C1(PlaneImage<float>& image, PlaneImage<float>& lowPass, float sigma);

// The splits of several planes at once on the engine's pool, in two passes over bands of
// rows, through the caller's work planes: the same samples as the forms above, planes of
// one size, none shared. rowsDone(y0, y1), when given, follows each band in its chunk
// once rows y0 .. y1 - 1 of every image and lowPass are final.
using SplitRowsDone = std::function<void(int y0, int y1)>;

// The float Gaussian of guassLPFHPF on each plane, one scratch plane each (lowPass and
// scratch at least the image's size).
void guassLPFHPFBands(const PlaneImage<float>* images, const PlaneImage<float>* lowPasses,
                      const PlaneImage<float>* scratch, int count, float sigma, const SplitRowsDone& rowsDone = {});

// The 16-bit Gaussian of guassLPFHPF_C1 on each plane (lowPass of the image's size), two
// int16 scratch planes each (2 k and 2 k + 1 for plane k, at least the image's size).
void guassLPFHPFBands_C1(const PlaneImage<float>* images, const PlaneImage<float>* lowPasses,
                         const PlaneImage<int16_t>* scratch, int count, float sigma,
                         const SplitRowsDone& rowsDone = {});
