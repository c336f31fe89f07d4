// Colour transforms on plane triples (three GIMG<float> planes of one size and step):
// the fixed luma-chroma twist and its inverse, a luma plane from RGB, and RGB <-> HLS.
#pragma once
#include "foundation/img.h"

// Forward twist in place: R, G, B become Y = 0.299 R + 0.587 G + 0.114 B and two chroma
// planes. With `plain` false the chroma carry offsets (grey maps to (v, 0.61176,
// 0.53725), so data in 0 .. 1 keeps positive chroma); with `plain` true they are centred
// on 0. Covers plane 0's width and height from the planes' region-of-interest origins,
// clipped to what lies inside plane 0. Returns 1.
int colorTwistRgbToYuv(GIMG<float>* const planes[3], bool plain);
// Inverse twist in place, with or without the offsets; returns 1.
int colorTwistYuvToRgb(GIMG<float>* const planes[3], bool plain);

// Y = (0.299 R + 0.587 G) + 0.114 B over Y's region of interest, in single precision;
// Y->status receives the primitives' status.
void rgbToLuma32f(const GIMG<float>* r, const GIMG<float>* g, const GIMG<float>* b, GIMG<float>* y);
void rgbToLuma32f(GIMG<float>* const planes[3], GIMG<float>* y);

// In place over plane 0's region of interest: R, G, B (0 .. 1) become hue (fraction of a
// turn), lightness and saturation, and back. hlsToRgb treats values outside 0 .. 1 as 0
// or 1. Both return 1.
int rgbToHls(GIMG<float>* const planes[3]);
int hlsToRgb(GIMG<float>* const planes[3]);
