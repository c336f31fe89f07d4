// Gaussian low-pass / high-pass split of float images: lowPass receives the Gaussian of
// the image and the image keeps what the Gaussian removed (image - lowPass, sample by
// sample over the whole image), so lowPass + image gives the input back to float
// rounding. Every form returns 1; a MemoryException from the Gaussian or the resizing
// copy passes through with the image unchanged (the subtraction comes last).
#pragma once
#include "foundation/plane_image.h"

// Three planes, Gaussian of planefilter::guassFilter (one sigma, float kernel; the
// planes in parallel). That Gaussian leaves lowPass's first and last half-kernel
// columns as they were, so the image there is reduced by whatever lowPass held; with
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
